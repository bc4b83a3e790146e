#include <gtest/gtest.h>

#include <QComboBox>
#include <QFontDatabase>

#include "settings/widgets/fontutilities.h"
#include "settings/widgets/popupmenurows_widgets.h"

TEST(FontUtilities, FillFontMenu) {
    const QStringList families = QFontDatabase::families();
    ASSERT_FALSE(families.isEmpty());

    QComboBox known;
    fontUtilities::fontUtilsFillFontMenu(&known, families.last());
    EXPECT_EQ(known.count(), families.size());
    EXPECT_EQ(known.currentIndex(), families.size() - 1);
    EXPECT_EQ(known.itemText(0), families.first());

    // A name no font has: every font appended, the selection left as it was.
    QComboBox unknown;
    fontUtilities::fontUtilsFillFontMenu(&unknown, "No Such Font 12345");
    EXPECT_EQ(unknown.count(), families.size());
    EXPECT_EQ(unknown.currentIndex(), 0);  // a combo box selects its first row by itself

    // The last of equal names wins.
    QComboBox box;
    comboBoxRows rows(&box);
    fontUtilities::fontUtilsFillFontMenu(rows, "Sans", {"Serif", "Sans", "Mono", "sans"});
    EXPECT_EQ(box.currentIndex(), 3);
    QComboBox none;
    comboBoxRows noneRows(&none);
    none.addItem("kept");
    none.setCurrentIndex(0);
    fontUtilities::fontUtilsFillFontMenu(noneRows, "Absent", {"Serif"});
    EXPECT_EQ(none.currentIndex(), 0);
}
