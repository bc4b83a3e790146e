/*
 * Exercises the store of named groups, each a list of names joined by ";", through its three ways
 * of changing: setAllGroups, applyChanges and nameChange. They differ in whom they tell and
 * whether they save, so the tests watch three places: a listener registered per group, the fake
 * main window's recorded calls and the file. A fresh store from open() reads the same directory
 * and so shows what was saved.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "common/testutil.h"
#include "foundation/storetestutil.h"
#include "settings/kvgroups.h"
#include "settingstestutil.h"

using settingstest::FakeMainWindow;

namespace {
class Listener : public prefsClient {
public:
    void prefChanged(const QString& key, const Value& n, const Value&) override { calls << key + "=" + n.toString(); }
    QStringList calls;
};

QString groupsOf(hash& h) {
    QStringList out;
    for (int i = 0; i < h.len(); ++i) out << h.nthKey(i) + "=" + h.nthValue(i).toString();
    return out.join(",");
}

class KVgroupsTest : public ::testing::Test {
protected:
    KVgroupsPtr open() {
        // The flag is read whenever the store asks for the window, and a null answer stands for a
        // main window that isn't there yet. The getter captures the fixture, so a store must not
        // outlive its test.
        return KVgroups::create(dir.path(),
                                [this]() -> settingsMainWindow* { return windowExists ? &window : nullptr; });
    }
    QTemporaryDir dir;
    FakeMainWindow window;
    bool windowExists = true;
};
}  // namespace

TEST_F(KVgroupsTest, ReplaceMergeAndEmpty) {
    storetest::WriteCounter writes;
    auto groups = open();
    EXPECT_EQ(groups->file, dir.filePath("groups"));
    EXPECT_EQ(groups->len(), 0);
    EXPECT_EQ(writes.count(groups->file), 0);  // no defaults, nothing written

    Listener l;
    groups->registerPrefClient(&l, "Sales");
    aHash first;
    first.set("Sales", Value("ann;bob"));
    first.set("Ops", Value("cy"));
    EXPECT_TRUE(groups->setAllGroups(first, false));
    EXPECT_EQ(groupsOf(*groups), "Sales=ann;bob,Ops=cy");
    EXPECT_EQ(writes.count(groups->file), 1);
    EXPECT_EQ(window.calls, QStringList({"refreshGroups"}));
    // Sales was set and has a listener, yet setAllGroups tells only the window; applyChanges tells
    // both.
    EXPECT_TRUE(l.calls.isEmpty());

    aHash merge;
    merge.set("Ops", Value("cy;dee"));
    merge.set("Board", Value(""));
    // Merging changes Ops in its place, appends Board and leaves Sales alone. A group with no
    // members is still a group.
    EXPECT_TRUE(groups->setAllGroups(merge, true));
    EXPECT_EQ(groupsOf(*groups), "Sales=ann;bob,Ops=cy;dee,Board=");
    EXPECT_EQ(groupsOf(*open()), "Sales=ann;bob,Ops=cy;dee,Board=");

    aHash replace;
    replace.set("Ops", Value("eve"));
    EXPECT_TRUE(groups->setAllGroups(replace, false));
    EXPECT_EQ(groupsOf(*open()), "Ops=eve");

    aHash none;
    EXPECT_TRUE(groups->setAllGroups(none, false));
    EXPECT_EQ(groups->len(), 0);
    EXPECT_TRUE(testutil::readFile(groups->file).isEmpty());
    EXPECT_EQ(open()->len(), 0);  // no defaults come back
}

TEST_F(KVgroupsTest, BeforeTheMainWindowExists) {
    windowExists = false;
    auto groups = open();
    aHash g;
    g.set("Sales", Value("ann"));
    EXPECT_TRUE(groups->setAllGroups(g, false));
    groups->updateMenu();
    EXPECT_TRUE(groups->applyChanges(g));
    EXPECT_EQ(groupsOf(*open()), "Sales=ann");
    EXPECT_TRUE(window.calls.isEmpty());
}

TEST_F(KVgroupsTest, ApplyChangesTellsListenersAndRebuildsThePopUp) {
    auto groups = open();
    Listener l;
    groups->registerPrefClient(&l, "Sales");
    aHash g;
    g.set("Sales", Value("ann"));
    EXPECT_TRUE(groups->applyChanges(g));
    EXPECT_EQ(l.calls, QStringList({"Sales=ann"}));
    EXPECT_EQ(window.calls, QStringList({"refreshGroups"}));
    EXPECT_EQ(groupsOf(*open()), "Sales=ann");
}

TEST_F(KVgroupsTest, NameChange) {
    // A name is replaced only where it matches a whole entry, so bobby stays. In a changed group
    // the trailing ";" is dropped, "bob;ann;" becoming "rob;ann", while the empty entry inside
    // "bob;;ann" is kept.
    auto groups = open();
    aHash g;
    g.set("Three", Value("ann;bob;cy"));
    g.set("Contains", Value("bobby;ann"));
    g.set("Trailing", Value("bob;ann;"));
    g.set("Inner", Value("bob;;ann"));
    g.set("None", Value("dee"));
    EXPECT_TRUE(groups->setAllGroups(g, false));
    Listener l;
    for (const char* k : {"Three", "Contains", "Trailing", "Inner", "None"}) groups->registerPrefClient(&l, k);
    // Counting starts after the setup has saved and refreshed the window, so what follows is due
    // to nameChange alone. It changes the groups in memory and tells the listeners of changed
    // groups, leaving the file and the window as they were.
    storetest::WriteCounter writes;
    window.calls.clear();

    groups->nameChange("bob", "rob");
    EXPECT_EQ(groupsOf(*groups), "Three=ann;rob;cy,Contains=bobby;ann,Trailing=rob;ann,Inner=rob;;ann,None=dee");
    EXPECT_EQ(l.calls, QStringList({"Three=ann;rob;cy", "Trailing=rob;ann", "Inner=rob;;ann"}));
    EXPECT_EQ(writes.count(groups->file), 0);
    EXPECT_TRUE(window.calls.isEmpty());

    l.calls.clear();
    groups->nameChange("zed", "zoe");
    EXPECT_TRUE(l.calls.isEmpty());
}
