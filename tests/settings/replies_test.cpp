/*
 * Checks two stores of ready-made texts against real files in a temporary folder: quick replies
 * kept in an order, and auto-replies that also drive a menu. The menu test gives its store a fake
 * menu and a callback that reads a local string, so assigning that string changes which item
 * counts as active. Its steps build on one another, as list, menu and active name all carry over
 * from the step before.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "common/testutil.h"
#include "settings/kvflickbacks.h"
#include "settings/rlautoreplies.h"
#include "settingstestutil.h"

using settingstest::Rows;

namespace {
// An AutoReplies menu as a list of "text[flags]" items: e enabled, v ticked.
class FakeMenu : public autoRepliesMenu {
public:
    struct Item {
        QString text;
        bool enabled = true;
        bool checked = false;
    };
    // The separator and the edit item are there before any reply. The edit item has to stay last,
    // because setEditEnabled finds it by that place.
    FakeMenu() { items = {{"-"}, {"Edit..."}}; }
    int count() override { return int(items.size()); }
    QString itemText(int i) override { return items.at(i).text; }
    void removeItem(int i) override { items.removeAt(i); }
    void insertItem(int i, const QString& t) override { items.insert(i, Item{t}); }
    void setItemEnabled(int i, bool e) override { items[i].enabled = e; }
    void setItemChecked(int i, bool c) override { items[i].checked = c; }
    void setEditEnabled(bool e) override { items.last().enabled = e; }
    QString shown() const {
        QStringList out;
        for (const Item& i : items) out << i.text + (i.enabled ? "" : "(off)") + (i.checked ? "(v)" : "");
        return out.join(" | ");
    }
    QList<Item> items;
};
}  // namespace

TEST(KVflickbacks, DefaultsInTheirOrderAndBackAfterEmptying) {
    QTemporaryDir dir;
    auto quick = KVflickbacks::create(dir.path());
    EXPECT_EQ(quick->file, dir.filePath("Flickbacks"));
    EXPECT_EQ(listUtilities::toStrings(*quick->getOrder()),
              QStringList({"Yes", "No", "OK", "Thanks", "I'm Busy", "Take Message", "I'll Take It", "Hold"}));
    EXPECT_EQ(quick->get("I'll Take It").toString(), "I'll take the call, please put it through.");
    // An empty name still yields a text rather than nothing.
    EXPECT_EQ(quick->get("").toString(), "Yes.");
    // The file: items in the defaults' order, then the order key.
    EXPECT_TRUE(testutil::readFile(quick->file)
                    .startsWith("I'm Busy\r\nsI'm busy right now. Please try again later.\r\nThanks\r\n"));
    EXPECT_TRUE(quick->loadFromListBox(Rows{}));
    // Emptying the list does not last: the next create on the same folder brings the eight
    // defaults back.
    EXPECT_EQ(KVflickbacks::create(dir.path())->getOrder()->len(), 8);
}

TEST(RLautoReplies, MenuFollowsTheList) {
    QTemporaryDir dir;
    FakeMenu menu;
    QString active;
    auto replies = RLautoReplies::create(dir.path(), &menu, [&] { return active; });
    EXPECT_EQ(replies->file, dir.filePath("AutoReplies"));
    EXPECT_EQ(replies->get("Back Soon").toString(), "I'm out.  I'll be back soon.");

    replies->updateMenu();
    EXPECT_EQ(menu.shown(), "Unavailable | Gone Home | Back Soon | Gone To Lunch | On Vacation | - | Edit...");
    replies->updateMenu();  // twice: no duplicates
    EXPECT_EQ(menu.shown(), "Unavailable | Gone Home | Back Soon | Gone To Lunch | On Vacation | - | Edit...");

    // Lower case on purpose: the active name has to match "Gone Home" whatever its case.
    active = "gone home";
    replies->enableMenuItems();
    EXPECT_EQ(menu.shown(), "Unavailable | Gone Home(v) | Back Soon | Gone To Lunch | On Vacation | - | Edit...");
    // Switching off leaves the tick alone and skips the separator, so the active reply can still
    // be seen in the greyed menu.
    replies->unenableMenuItems();
    EXPECT_EQ(menu.shown(),
              "Unavailable(off) | Gone Home(off)(v) | Back Soon(off) | Gone To Lunch(off) | On Vacation(off) | - | "
              "Edit...(off)");

    // The active one gone from the list: nothing ticked.
    EXPECT_TRUE(replies->loadFromListBox(Rows{{"Meeting", "In a meeting."}, {"Unavailable", "Away."}}));
    replies->updateMenu();
    replies->enableMenuItems();
    EXPECT_EQ(menu.shown(), "Meeting | Unavailable | - | Edit...");

    // None at all: the separator and the edit item, the edit item enabled.
    EXPECT_TRUE(replies->loadFromListBox(Rows{}));
    // The edit item goes off first, so the check below shows that enableMenuItems turns it on
    // again even when there is no reply to enable.
    replies->unenableMenuItems();
    replies->updateMenu();
    replies->enableMenuItems();
    EXPECT_EQ(menu.shown(), "- | Edit...");

    // A merge from control mail rebuilds the menu.
    aHash incoming;
    incoming.set("Sick", Value("Off sick."));
    incoming.set("_", Value("Sick"));
    // No updateMenu call follows, so applyChanges has to put the new item above the separator by
    // itself.
    EXPECT_TRUE(replies->applyChanges(incoming));
    EXPECT_EQ(menu.shown(), "Sick | - | Edit...");
}
