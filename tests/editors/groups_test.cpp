/*
 * Drives the groups editor and its name dialog through their real widgets, then judges the outcome
 * by the groups found on disk. The editor works on a copy of the groups. The check boxes show the
 * current group and are written back to the copy when another group becomes current or OK is
 * pressed, and OK alone puts the copy in the store. Names come from a separate dialog that reports
 * through a callback, so a test must answer or cancel it before going on. Dialogs are deleted by
 * deferred events, which the tests deliver themselves.
 */
#include <QApplication>
#include <QClipboard>
#include <QStandardItemModel>
#include <QTest>

#include "controls/selectalllists.h"
#include "editing/editfieldundoablekeychecker.h"
#include "editors/windowgroups.h"
#include "common/testutil.h"
#include "editorsfixture.h"

using namespace editors;
using editorstest::EditorsTest;
using editorstest::openWindow;

namespace {

// Starts from two stored groups, set in unsorted order. "Former User" is not among the known
// users, so that member of Sales has no row in the editor.
class GroupsEditor : public EditorsTest {
protected:
    GroupsEditor() {
        aHash stored;
        stored.set("Sales", Value(QString("Ann Lee;Former User")));
        stored.set("Admin", Value(QString("Cy Wu")));
        EXPECT_TRUE(groups->setAllGroups(stored, false));
        // Seeding the store may itself ask for a refresh; from here on the count covers only what
        // the test does.
        mainWindow.groupRefreshes = 0;
    }
    // Opens the editor, or returns the one already open.
    WindowGroups& openGroups() { return *doEditGroups(*services, open); }
    QStringList groupRows(WindowGroups& w) {
        QStringList out;
        for (int i = 0; i < w.groups->count(); ++i) out << w.groups->item(i)->text();
        return out;
    }
    void selectGroup(WindowGroups& w, const QString& name) {
        // This match ignores letter case but needs the whole name.
        const auto items = w.groups->findItems(name, Qt::MatchFixedString);
        // A failed ASSERT leaves only this helper; the test itself carries on with the old
        // selection.
        ASSERT_EQ(items.size(), 1);
        w.groups->setCurrentItem(items.first());
    }
    // Clicks the check box of a user's row.
    void toggle(WindowGroups& w, const QString& user) {
        // Works on the list's model, so it also reaches rows that are scrolled out of view. A name
        // without a row changes nothing.
        auto* model = static_cast<QStandardItemModel*>(w.dests->model());
        for (int r = 0; r < model->rowCount(); ++r)
            if (model->item(r)->text() == user)
                model->item(r)->setCheckState(model->item(r)->checkState() == Qt::Checked ? Qt::Unchecked
                                                                                          : Qt::Checked);
    }
    QString checked(WindowGroups& w) { return w.destsHandler->getCurrentSelections(); }
    // The stored groups as "name=members" in name order.
    QString stored() {
        // A second store opened on the same folder, so the result is what was really written and
        // not what the first one holds in memory.
        auto reloaded = KVgroups::create(dir.path(), [] { return nullptr; });
        QStringList out;
        for (int i = 0; i < reloaded->len(); ++i) out << reloaded->nthKey(i) + "=" + reloaded->nthValue(i).toString();
        // Sorted here, so the order of the result says nothing about the order in the store or the
        // editor.
        out.sort(Qt::CaseInsensitive);
        return out.join(" ");
    }
    // Answers the open name dialog.
    void answer(const QString& name) {
        auto* d = openWindow<WindowGroupName>();
        ASSERT_NE(d, nullptr);
        d->groupName->setText(name);
        d->ok_but->click();
        // The test runs no event loop that would delete the closed dialog, so the deletion is
        // forced.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

}  // namespace

TEST_F(GroupsEditor, OpensWithGroupsSortedAndNothingSelected) {
    WindowGroups& w = openGroups();
    EXPECT_EQ(w.windowTitle(), "Groups");
    // The store was given Sales before Admin, so the order comes from the editor.
    EXPECT_EQ(groupRows(w), (QStringList{"Admin", "Sales"}));
    EXPECT_EQ(w.dests_txt->text(), "Users:");
    EXPECT_FALSE(w.delete_but->isEnabled());
    EXPECT_FALSE(w.rename_but->isEnabled());
    EXPECT_FALSE(w.dests->isEnabled());
    EXPECT_EQ(&openGroups(), &w);  // a second command raises the same editor
    selectGroup(w, "Sales");
    EXPECT_EQ(w.dests_txt->text(), "Users in \"Sales\":");
    // "Former User" belongs to the group too but has no row to tick.
    EXPECT_EQ(checked(w), "Ann Lee");
    EXPECT_TRUE(w.delete_but->isEnabled() && w.rename_but->isEnabled() && w.dests->isEnabled());
    editorstest::saveShot(&w, "groups");
    EXPECT_EQ(testutil::unnamedControls(&w), "");
}

TEST_F(GroupsEditor, ChecksForAAndBThenOkStoreEachOnceInListOrder) {
    WindowGroups& w = openGroups();
    selectGroup(w, "Admin");
    // Ticked in reverse, Bob before Ann, while the store must get them in list order.
    toggle(w, "Bob Stone");
    toggle(w, "Ann Lee");
    // Making Sales current writes the ticks for Admin back to the copy; the boxes then show Sales
    // alone.
    selectGroup(w, "Sales");
    EXPECT_EQ(checked(w), "Ann Lee");
    toggle(w, "Cy Wu");
    w.ok_but->click();
    EXPECT_EQ(open.theWindowGroups, nullptr);
    EXPECT_EQ(mainWindow.groupRefreshes, 1);
    // Sales lost the member who has no row once it had been current
    EXPECT_EQ(stored(), "Admin=Ann Lee;Bob Stone;Cy Wu Sales=Ann Lee;Cy Wu");
}

TEST_F(GroupsEditor, AMemberWithoutARowStaysWhileTheGroupIsNotCurrent) {
    WindowGroups& w = openGroups();
    selectGroup(w, "Admin");
    // Only the current group, Admin, is rebuilt from the check boxes. Sales was never shown, so
    // its stored text passes through untouched.
    w.ok_but->click();
    EXPECT_EQ(stored(), "Admin=Cy Wu Sales=Ann Lee;Former User");
}

TEST_F(GroupsEditor, NewWhileACurrentWritesABackAndAddsAnEmptyLastGroup) {
    WindowGroups& w = openGroups();
    selectGroup(w, "Sales");
    toggle(w, "Bob Stone");
    // Sales is current with an unsaved tick for Bob, which has to be written back before the boxes
    // are cleared for the new group.
    w.new_but->click();
    answer("Aardvarks");
    // A new group goes to the end of the list; sorting happens when the editor opens.
    EXPECT_EQ(groupRows(w), (QStringList{"Admin", "Sales", "Aardvarks"}));
    EXPECT_EQ(w.curGroupName, "Aardvarks");
    EXPECT_EQ(checked(w), "");
    EXPECT_EQ(w.dests_txt->text(), "Users in \"Aardvarks\":");
    toggle(w, "Cy Wu");
    w.ok_but->click();
    EXPECT_EQ(stored(), "Aardvarks=Cy Wu Admin=Cy Wu Sales=Ann Lee;Bob Stone");
}

TEST_F(GroupsEditor, RenameKeepsUnsavedChecks) {
    WindowGroups& w = openGroups();
    selectGroup(w, "Sales");
    toggle(w, "Bob Stone");
    w.rename_but->click();
    auto* d = openWindow<WindowGroupName>();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->groupName->text(), "Sales");
    // OK stays off while the name is unchanged.
    EXPECT_FALSE(d->ok_but->isEnabled());
    editorstest::saveShot(d, "groupname_rename");
    answer("Marketing");
    EXPECT_EQ(groupRows(w), (QStringList{"Admin", "Marketing"}));
    EXPECT_EQ(w.dests_txt->text(), "Users in \"Marketing\":");
    // The tick for Bob was never written back before the rename, so it must end up under the new
    // name, with no group left under the old one.
    w.ok_but->click();
    EXPECT_EQ(stored(), "Admin=Cy Wu Marketing=Ann Lee;Bob Stone");
}

TEST_F(GroupsEditor, DeleteThenCancelLeavesTheStore) {
    const QString before = stored();
    WindowGroups& w = openGroups();
    selectGroup(w, "Sales");
    w.delete_but->click();
    EXPECT_EQ(groupRows(w), QStringList{"Admin"});
    EXPECT_TRUE(w.groups->selectedItems().isEmpty());
    EXPECT_EQ(w.dests_txt->text(), "Users:");
    EXPECT_FALSE(w.dests->isEnabled());
    EXPECT_EQ(checked(w), "");
    // The group is already gone from the working copy, while the store still has it until OK.
    EXPECT_FALSE(w.g.defined("Sales"));
    w.cancel_but->click();
    EXPECT_EQ(open.theWindowGroups, nullptr);
    EXPECT_EQ(mainWindow.groupRefreshes, 0);
    EXPECT_EQ(stored(), before);
}

TEST_F(GroupsEditor, SelectAllWithNoGroupChangesNoGroupAndOkStoresTheCopy) {
    WindowGroups& w = openGroups();
    // The command works although the list is disabled, but with no current group the ticks belong
    // to nobody and are not written back.
    EXPECT_TRUE(w.handle("EditSelectAll"));
    EXPECT_EQ(checked(w), "Ann Lee;Bob Stone;Cy Wu");
    w.ok_but->click();
    // OK stores the copy and asks for a refresh even when no group was changed.
    EXPECT_EQ(mainWindow.groupRefreshes, 1);
    EXPECT_EQ(stored(), "Admin=Cy Wu Sales=Ann Lee;Former User");
}

TEST_F(GroupsEditor, HiddenUsersAreListed) {
    hiddenUsers = {"Hid Den"};
    WindowGroups& w = openGroups();
    // Three known users and the hidden one.
    EXPECT_EQ(w.destsHandler->rowCount(), 4);
}

TEST_F(GroupsEditor, GroupNameTable) {
    const struct {
        const char* label;
        QString original, typed;
        // Two separate checks: okEnabled is decided as the text changes, accepted when OK is
        // clicked. A name already taken passes the first and fails the second, which is why both
        // are needed.
        bool okEnabled;
        bool accepted;
    } cases[] = {
        {"empty", "", "", false, false},
        {"All", "", "All", false, false},
        {"all", "", "all", false, false},
        {"ALL", "", "ALL", false, false},
        {"begins with All", "", "Allies", true, true},
        {"case-only rename", "Sales", "sales", false, false},
        {"unchanged rename", "Sales", "Sales", false, false},
        {"duplicate in other case", "", "admin", true, false},
        {"rename onto another", "Sales", "ADMIN", true, false},
        {"blanks", "", "   ", true, true},
        {"leading blank", "", " Team", true, true},
    };
    // The dialog gets a pointer to this map, so it is declared outside the loop and outlives each
    // dialog. Only the names matter here, so the values are empty.
    aHash working;
    working.set("Sales", Value(QString()));
    working.set("Admin", Value(QString()));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Without this, alerts from earlier rows would be joined into the text compared below.
        desktop.alerts.clear();
        auto* d = new WindowGroupName(*services);
        int ended = 0;
        bool ok = false;
        QString name;
        d->init(c.original, &working, [&](bool accepted, const QString& n) {
            ended++;
            ok = accepted;
            name = n;
        });
        EXPECT_FALSE(d->ok_but->isEnabled());  // off until the text changes
        // Setting the text already in the field is no change and would leave OK as it was. The
        // detour, such as "Sales" to "Salesx" to "Sales", makes the last call a real change in
        // every row.
        d->groupName->setText(c.typed + "x");
        d->groupName->setText(c.typed);
        EXPECT_EQ(d->ok_but->isEnabled(), c.okEnabled);
        // Has no effect while OK is off, so those rows reach the check below with ok still false.
        d->ok_but->click();
        EXPECT_EQ(ok, c.accepted);
        if (c.accepted) {
            EXPECT_EQ(ended, 1);
            EXPECT_EQ(name, c.typed);
        } else if (c.okEnabled) {
            EXPECT_EQ(desktop.alerts.join(","), "1:That group name is already taken, please use a different name.");
            // A refused name keeps the dialog open with its text, so the user can correct it; the
            // callback has not run yet.
            EXPECT_EQ(ended, 0);
            EXPECT_EQ(d->groupName->text(), c.typed);
            d->cancel_but->click();
            EXPECT_EQ(ended, 1);
            EXPECT_FALSE(ok);
        } else {
            d->cancel_but->click();
        }
        // The callback holds references to this row's locals, so the dialog must be gone before
        // they are.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(GroupsEditor, GroupNamesRefuseSeparatorsTypedAndPasted) {
    auto* d = new WindowGroupName(*services);
    aHash working;
    d->init("", &working, [](bool, const QString&) {});
    editorstest::saveShot(d, "groupname_new");
    EXPECT_EQ(testutil::unnamedControls(d), "");
    // The semicolon already separates members in a stored group.
    for (const QString& bad : {QString(";"), QString("|"), QString("\t"), QString("\r"), QString("\n")}) {
        d->groupName->setText("ab");
        d->groupName->setSelection(2, 0);
        const int beeps = desktop.beeps;
        // Only these two are typed as characters; the others are tried by pasting alone.
        if (bad == ";" || bad == "|") {
            QTest::keyClicks(d->groupName, bad);
            EXPECT_EQ(d->groupName->text(), "ab");
        }
        // The separator sits between good characters to show that the paste is refused as a whole:
        // the field keeps "ab" and does not become "abxy".
        QApplication::clipboard()->setText("x" + bad + "y");
        d->groupName->doPasteChecked();
        EXPECT_EQ(d->groupName->text(), "ab");
        EXPECT_GT(desktop.beeps, beeps);
    }
    d->cancel_but->click();
}

// The keys of the name dialog, typed into its field as the user types them:
// Return presses OK (the default button) once the name is acceptable,
// Escape presses Cancel; a name refused leaves Return without effect.
TEST_F(GroupsEditor, ReturnAcceptsTheNameDialogAndEscapeCancelsIt) {
    struct row {
        const char* what;
        const char* typed;
        Qt::Key key;
        // How often the callback must have run right after the key; 0 means that the dialog is
        // still open.
        int ended;
        bool accepted;
    };
    const row rows[]{
        {"Return with a new name", "Team", Qt::Key_Return, 1, true},
        {"Enter with a new name", "Team", Qt::Key_Enter, 1, true},
        {"Escape with a new name", "Team", Qt::Key_Escape, 1, false},
        {"Return with no name: OK is off", "", Qt::Key_Return, 0, false},
        {"Escape with no name", "", Qt::Key_Escape, 1, false},
    };
    aHash working;
    // The map stays empty, so no name can be refused as taken.
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        auto* d = new WindowGroupName(*services);
        int ended = 0;
        bool ok = false;
        QString name;
        d->init("", &working, [&](bool accepted, const QString& n) {
            ++ended;
            ok = accepted;
            name = n;
        });
        d->activateWindow();
        d->groupName->setFocus();
        QTest::keyClicks(d->groupName, r.typed);
        QTest::keyClick(d->groupName, r.key);
        EXPECT_EQ(ended, r.ended);
        EXPECT_EQ(ok, r.accepted);
        if (r.accepted) {
            EXPECT_EQ(name, r.typed);
        }
        // Return with OK off leaves the dialog open, and it must be closed before the next row.
        // This runs the callback too, but after the checks.
        if (!ended) d->cancel_but->click();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Escape closes the editor as Cancel does (the store kept); Return presses
// OK, its default button.
TEST_F(GroupsEditor, EscapeCancelsAndReturnAccepts) {
    // The order matters: Escape leaves Sales in the store, so the second round can select it
    // again. After Return it is gone.
    for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Return}) {
        SCOPED_TRACE(key == Qt::Key_Escape ? "Escape" : "Return");
        const QString before = stored();
        WindowGroups& w = openGroups();
        selectGroup(w, "Sales");
        w.delete_but->click();
        // Deleting the group disables the list and two buttons, so the focus may have moved or
        // vanished; the window itself takes the key if no widget has the focus.
        QTest::keyClick(w.focusWidget() ? w.focusWidget() : &w, key);
        EXPECT_EQ(open.theWindowGroups, nullptr);
        if (key == Qt::Key_Escape) EXPECT_EQ(stored(), before);
        else EXPECT_NE(stored(), before);
    }
}
