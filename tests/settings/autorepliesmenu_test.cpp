#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QMenu>
#include <QTemporaryDir>

#include "common/testutil.h"
#include "settings/rlautoreplies.h"
#include "settings/widgets/armenuitem.h"

namespace {
// The menu as the menu bar builds it: a separator and the edit item.
struct MenuBarMenu {
    MenuBarMenu() {
        menu.setTitle("&AutoReplies");
        menu.addSeparator();
        edit = menu.addAction("&Edit...");
    }
    QString shown() const {
        QStringList out;
        for (QAction* a : menu.actions())
            out << (a->isSeparator() ? QString("-") : a->text()) + (a->isEnabled() ? "" : "(off)") +
                       (a->isChecked() ? "(v)" : "");
        return out.join(" | ");
    }
    QMenu menu;
    QAction* edit;
};
}  // namespace

TEST(AutoRepliesMenu, QtMenuFollowsTheList) {
    QTemporaryDir dir;
    MenuBarMenu bar;
    QString active;
    QStringList chosen;
    qtAutoRepliesMenu menu(&bar.menu, [&](const QString& name) {
        chosen << name;
        active = name;
    });
    auto replies = RLautoReplies::create(dir.path(), &menu, [&] { return active; });

    replies->updateMenu();
    replies->updateMenu();
    EXPECT_EQ(bar.shown(), "Unavailable | Gone Home | Back Soon | Gone To Lunch | On Vacation | - | &Edit...");
    for (int i = 0; i < 5; ++i) {
        auto* item = qobject_cast<ARMenuItem*>(bar.menu.actions().at(i));
        ASSERT_NE(item, nullptr);
        EXPECT_TRUE(item->isCheckable());
    }
    EXPECT_EQ(bar.menu.actions().last(), bar.edit);

    // Choosing an item makes it the active auto reply; the next enabling ticks it.
    bar.menu.actions().at(2)->trigger();
    EXPECT_EQ(chosen, QStringList({"Back Soon"}));
    replies->enableMenuItems();
    EXPECT_EQ(bar.shown(), "Unavailable | Gone Home | Back Soon(v) | Gone To Lunch | On Vacation | - | &Edit...");
    bar.menu.adjustSize();
    bar.menu.grab().save(QDir(QCoreApplication::applicationDirPath()).filePath("autoreplies_menu.png"));

    replies->unenableMenuItems();
    EXPECT_EQ(bar.shown(),
              "Unavailable(off) | Gone Home(off) | Back Soon(off)(v) | Gone To Lunch(off) | On Vacation(off) | - | "
              "&Edit...(off)");

    // The active name no longer in the list: nothing ticked.
    aHash incoming;
    incoming.set("Meeting", Value("In a meeting."));
    incoming.set("_", Value("Meeting"));
    replies->clear();
    EXPECT_TRUE(replies->applyChanges(incoming));
    replies->enableMenuItems();
    EXPECT_EQ(bar.shown(), "Meeting | - | &Edit...");

    // A name with "&" shows as it is and is chosen and ticked by its name.
    aHash rnd;
    rnd.set("R&D", Value("With the lab."));
    rnd.set("_", Value("R&D"));
    replies->clear();
    EXPECT_TRUE(replies->applyChanges(rnd));
    bar.menu.actions().at(0)->trigger();
    EXPECT_EQ(chosen.last(), "R&D");
    replies->enableMenuItems();
    EXPECT_EQ(bar.shown(), "R&&D(v) | - | &Edit...");

    // None: only the separator and the edit item, which is enabled.
    aHash none;
    replies->clear();
    EXPECT_TRUE(replies->applyChanges(none));
    replies->unenableMenuItems();
    replies->enableMenuItems();
    EXPECT_EQ(bar.shown(), "- | &Edit...");
    testutil::pumpEvents();  // removed items are deleted later
}
