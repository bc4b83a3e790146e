/*
 * Checks that buildMenu adds a separator and one item per attachment after the actions a menu
 * already has, and adds nothing for an empty attacher. The last argument chooses between file
 * names and full paths as item text.
 */
#include <QAction>
#include <QMenu>

#include "records/attachmentsmenu_widgets.h"
#include "records/rlattacher.h"
#include "records/attachfixture.h"

using namespace attachtest;

using AttachmentsMenuTest = AttachTest;

TEST_F(AttachmentsMenuTest, AppendsSeparatorAndItemsAfterWhatIsThere) {
    makeFile(path("a.txt"), "a");
    makeFile(path("gone.txt"), "g");
    makeFile(path("D/inner"), "i");
    RLattacher attacher;
    QMenu menu;
    menu.addAction("Remove All");
    attachmentsMenu::buildMenu(attacher, &menu, false);
    EXPECT_EQ(menu.actions().size(), 1) << "nothing for an empty attacher";

    attacher.add(path("a.txt"));
    attacher.add(path("D"));
    attacher.add(path("gone.txt"));
    // Removed after being added, so the attacher still lists it and its item comes out disabled.
    QFile::remove(path("gone.txt"));
    attachmentsMenu::buildMenu(attacher, &menu, false);
    const auto actions = menu.actions();
    ASSERT_EQ(actions.size(), 5);
    EXPECT_EQ(actions[0]->text(), "Remove All");
    EXPECT_TRUE(actions[1]->isSeparator());
    EXPECT_EQ(actions[2]->text(), "a.txt");
    EXPECT_EQ(actions[3]->text(), "D");
    EXPECT_EQ(actions[4]->text(), "gone.txt");
    EXPECT_TRUE(actions[2]->isEnabled());
    EXPECT_FALSE(actions[4]->isEnabled());

    QMenu paths;
    attachmentsMenu::buildMenu(attacher, &paths, true);
    // Index 0 is the separator, added even to a menu that was empty.
    EXPECT_EQ(paths.actions()[1]->text(), path("a.txt"));
    attachmentsMenu::buildMenu(attacher, nullptr, true);  // no button: nothing happens
}
