/*
 * Fills a font list row by row and selects the current font once all rows are in.
 */
#include "settings/widgets/fontutilities.h"

#include <QFontDatabase>

#include "platform/task.h"
#include "settings/widgets/popupmenurows_widgets.h"

namespace fontUtilities {

void fontUtilsFillFontMenu(popupMenuRows& menu, const QString& fontName, const QStringList& fonts) {
    int selected = -1;
    for (int i = 0; i < fonts.size(); ++i) {
        menu.addRow(fonts.at(i));
        // Case is ignored, so "geneva" finds "Geneva"; without a match selected stays -1 and
        // setListIndex is not called.
        if (fonts.at(i).compare(fontName, Qt::CaseInsensitive) == 0) selected = i;
        platform::syncYield();
    }
    if (selected >= 0) menu.setListIndex(selected);
}

void fontUtilsFillFontMenu(QComboBox* menu, const QString& fontName) {
    if (!menu) return;
    comboBoxRows rows(menu);
    fontUtilsFillFontMenu(rows, fontName, QFontDatabase::families());
}

}  // namespace fontUtilities
