// Folders: the folder, move and status pop-ups and their menu-bar copies,
// showing a folder, which folders are on screen, the folder name dialog and
// the folder commands, and choices carried out by role.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QTimer>

#include "desk/attention.h"
#include "composefixture.h"
#include "editing/editfieldundoablekeychecker.h"
#include "mainwindow/menuitems.h"
#include "mainwindow/messagelist.h"
#include "mainwindow/windowfoldername.h"

using namespace composetest;

namespace {

// Separators come out as whatever Text their item holds, which is "-" in the lists the tests
// expect, so a separator counts as an entry and positions in the result match positions in Items.
QStringList texts(const HCMenu& m) {
    QStringList out;
    for (const auto& i : m.Items) out << i->Text;
    return out;
}
// Writes each separator as "-" whatever its own text is, so one expected list serves both the
// pop-up and its menu-bar copy, and an index found in one can be used in the other.
QStringList texts(const QMenu* m) {
    QStringList out;
    for (QAction* a : m->actions()) out << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return out;
}
// Joins all the ticked labels, so comparing with a single name also proves that nothing else is
// ticked: a stale tick would give "In,Sent". None ticked gives an empty string.
QString checkedOf(const HCMenu& m) {
    QStringList out;
    for (const auto& i : m.Items)
        if (i->Checked) out << i->Text;
    return out.join(",");
}
// Works like checkedOf for the greyed entries. On the move menu this should be the folder on
// screen, or nothing when that folder is not offered as a target.
QString disabledOf(const HCMenu& m) {
    QStringList out;
    for (const auto& i : m.Items)
        if (!i->Enabled) out << i->Text;
    return out.join(",");
}
// Compares the text the menu bar holds, where "&" in a folder name is doubled, and takes the first
// match when labels repeat. Returns null when there is none, so callers check before triggering.
QAction* actionNamed(QMenu* m, const QString& text) {
    for (QAction* a : m->actions())
        if (a->text() == text) return a;
    return nullptr;
}

// Adds to the compose fixture a way to define user folders and a way to answer the folder name
// dialog.
class FoldersTest : public ComposeTest {
protected:
    // Numbers the folders from 100 in the order given, not in menu order: {"b", "a"} makes b 100
    // and a 101, though the menus list a first. Each call starts at 100 again, so folders of an
    // earlier call must be deleted first. The tests call it before makeWindow.
    void folders(const QStringList& names) {
        int32_t id = 100;
        for (const QString& n : names) app.foldersStore->newFolder(n, id++);
    }
    // Answers the next modal folder name dialog with text, then OK or Cancel.
    void answerDialog(const QString& text, bool ok) {
        // The zero timer fires only once an event loop runs, which here is the dialog's own. So
        // this must be called before the command that opens the dialog, as that command returns
        // only after the dialog closes. The text and the flag are captured by copy because
        // answerDialog has returned by then.
        QTimer::singleShot(0, [=, this] {
            auto* d = qobject_cast<mainwindow::WindowFolderName*>(QApplication::activeModalWidget());
            // With no dialog open the answer is dropped, and the test fails on its later
            // expectations instead of crashing on a null pointer.
            if (!d) return;
            auto* field = named<QLineEdit>(*d, "name");
            // Read before the field is overwritten, since this is the name the dialog itself
            // offered.
            dialogShown = field->text();
            field->setText(text);
            // Goes through the real button, so a disabled OK would leave the dialog open.
            named<QPushButton>(*d, ok ? "OK_but" : "Cancel_but")->click();
        });
    }
    // What the name field held when the last answered dialog opened, for example "Work" when
    // renaming that folder.
    QString dialogShown;
};

}  // namespace

// Builds a fresh window for each mix of trash setting and user folders, then compares the pop-ups
// with their menu-bar copies as different folders are shown.
TEST_F(FoldersTest, TheMenusForTheTrashSettingAndTheUserFolders) {
    struct Case {
        const char* trashOptions;
        QStringList user;
        QStringList folderMenu, moveMenu;
        // The number of built-in entries before the first separator of the folder menu: All, In,
        // Sent and Trash give 4, and without Trash it is 3.
        int offset;
    } cases[] = {
        {"720",
         {},
         {"All", "In", "Sent", "Trash", "-", "New...", "Rename...", "Delete", "Empty Trash"},
         {"In", "Sent", "Trash"},
         4},
        {"0", {}, {"All", "In", "Sent", "-", "New...", "Rename...", "Delete"}, {"All", "In", "Sent"}, 3},
        {"720",
         {"b", "a"},
         {"All", "In", "Sent", "Trash", "-", "a", "b", "-", "New...", "Rename...", "Delete", "Empty Trash"},
         {"In", "Sent", "Trash", "-", "a", "b"},
         4},
        {"0",
         {"b", "a"},
         {"All", "In", "Sent", "-", "a", "b", "-", "New...", "Rename...", "Delete"},
         {"All", "In", "Sent", "-", "a", "b"},
         3},
    };
    // The setting changes two menus in different ways: with "720" the folder menu gains Trash and
    // the move menu offers Trash but not All, while with "0" the move menu offers All and no
    // Trash.
    for (const Case& c : cases) {
        SCOPED_TRACE(QString("%1 %2").arg(c.trashOptions, c.user.join(",")).toStdString());
        app.prefs["trashOptions"] = c.trashOptions;
        // Removes the user folders of the round before, because the store outlives the window. It
        // also runs in rounds where neither name is defined.
        for (const char* k : {"a", "b"}) app.foldersStore->delete_(k);
        folders(c.user);
        makeWindow();
        EXPECT_EQ(texts(*w->folders().folderMenu()), c.folderMenu);
        EXPECT_EQ(texts(*w->folders().moveMenu()), c.moveMenu);
        EXPECT_EQ(w->folders().FolderOffsetToUserItems(), c.offset);
        EXPECT_EQ(w->folders().FolderBuiltInItemsCount(), c.offset);
        EXPECT_EQ(texts(w->folders().theFolderMenu()), c.folderMenu);
        EXPECT_EQ(texts(w->folders().MailMoveTo()), c.moveMenu);
        // The order matters as well as the labels, since a status is chosen by its index:
        // "Checked" is 3 and "Replied" is 5.
        EXPECT_EQ(texts(w->folders().mailStatus()),
                  (QStringList{"Unread", "*", "!", "Checked", "?", "Replied", "Read", "(none)"}));
        // The window opens on "In".
        EXPECT_EQ(w->folders().folders_bvb()->getCaption(), "In");
        EXPECT_EQ(checkedOf(*w->folders().folderMenu()), "In");
        // The folder on screen is greyed as a move target, as its messages are there already.
        EXPECT_EQ(disabledOf(*w->folders().moveMenu()), "In");
        // Each folder shown marks the menus; Rename and Delete only for a user folder.
        const int rename = c.user.isEmpty() ? c.offset + 2 : c.offset + int(c.user.size()) + 3;
        // Starts away from "In", where the window opened, and ends on it, so each step is a real
        // change of folder and the marks have to move.
        for (const QString& shown : QStringList{"Sent", "All", "a", "In"}) {
            if (shown == "a" && c.user.isEmpty()) continue;
            w->cmdLoadFolder(shown);
            EXPECT_EQ(checkedOf(*w->folders().folderMenu()), shown);
            // The pop-up's index is valid in the menu bar because both lists were found equal
            // above, separators included.
            EXPECT_EQ(
                w->folders().theFolderMenu()->actions()[texts(*w->folders().folderMenu()).indexOf(shown)]->isChecked(),
                true);
            // The index counts past the separators. With four built-ins and no user folder, "-" is
            // 4, "New..." 5 and "Rename..." 6, which is offset + 2. With a and b added there is a
            // second separator, and 4 + 2 + 3 = 9.
            EXPECT_EQ(w->folders().folderMenu()->Items[size_t(rename)]->Text, "Rename...");
            EXPECT_EQ(w->folders().folderMenu()->Items[size_t(rename)]->Enabled, shown == "a");
            EXPECT_EQ(w->folders().folderMenu()->Items[size_t(rename + 1)]->Enabled, shown == "a");
            EXPECT_EQ(w->folders().theFolderMenu()->actions()[rename]->isEnabled(), shown == "a");
            // "All" is greyed only where the move menu lists it, which is the "0" setting. With
            // "720" it is no target at all, so nothing is greyed while it is shown.
            const QString expectDisabled = c.moveMenu.contains(shown) ? shown : QString();
            EXPECT_EQ(disabledOf(*w->folders().moveMenu()), expectDisabled) << shown.toStdString();
        }
        // Two rebuilds in a row give the same items.
        w->folders().setupMenus(QString(), false);
        // A rebuild that added to the old items instead of replacing them would show up here as
        // doubled entries.
        w->folders().setupMenus(QString(), false);
        EXPECT_EQ(texts(*w->folders().folderMenu()), c.folderMenu);
        EXPECT_EQ(texts(w->folders().theFolderMenu()), c.folderMenu);
        // Destroys the window before the next round changes the setting and the folders it was
        // built from.
        w.reset();
    }
}

// Checks first which folder numbers count as on screen, then which rows the list really loads, and
// last when the new-mail picture stops.
TEST_F(FoldersTest, WhichFoldersAreOnScreen) {
    folders({"Work"});
    makeWindow();
    // Work is the first folder defined, so its number is 100. "All" covers 0, 1, 2 and 100 but not
    // the Trash, 3.
    struct Case {
        QString shown;
        QList<int32_t> current;
    } cases[] = {{"All", {0, 1, 2, 100}}, {"In", {1}}, {"Trash", {3}}, {"Work", {100}}};
    for (const Case& c : cases) {
        w->cmdLoadFolder(c.shown);
        // Asks about every number in use, not only the expected ones, so a folder wrongly taken as
        // current is caught too.
        for (int32_t id : {0, 1, 2, 3, 100})
            EXPECT_EQ(w->isFolderCurrent(id), c.current.contains(id)) << c.shown.toStdString() << " " << id;
    }
    // "All" lists every folder but the Trash, with its folder column.
    app.add("i", 1, 3.8e9), app.add("s", 2, 3.8e9), app.add("t", 3, 3.8e9), app.add("w", 100, 3.8e9);
    // The new-mail picture blinks until "All" or "In" is shown.
    w->setNewMessageFlasher(std::make_unique<flasher>(clock.fake, named<QLabel>(*w, "flasherPic"), QPixmap()));
    // Must be running before the folder is shown, or finding it stopped would prove nothing.
    w->newMessageFlasher()->start();
    w->cmdLoadFolder("All");
    turn();
    // Four envelopes were filed, one in each of 1, 2, 3 and 100. The one in 3 is left out, which
    // makes three rows, and its row lookup gives -1.
    EXPECT_EQ(w->message_lb()->rowCount(), 3);
    EXPECT_EQ(w->message_lb()->getMessageIDrow("t"), -1);
    EXPECT_GT(w->message_lb()->actualColumnWidth(2), 0);
    EXPECT_FALSE(w->newMessageFlasher()->running());
    // Started again because showing "All" stopped it. A user folder must leave it running.
    w->newMessageFlasher()->start();
    w->cmdLoadFolder("Work");
    turn();
    EXPECT_EQ(w->message_lb()->rowCount(), 1);
    // Width 0 hides the folder column where every row would name the same folder.
    EXPECT_EQ(w->message_lb()->actualColumnWidth(2), 0);
    EXPECT_TRUE(w->newMessageFlasher()->running());  // the new-mail indicator goes on
}

// Gives user folders the names of commands and of a separator, then checks that choosing one shows
// the folder and does not run the command of that name.
TEST_F(FoldersTest, ChoicesAreCarriedOutByRoleNotByText) {
    folders({"New...", "Delete", "Empty Trash", "-", "R&D"});
    makeWindow();
    // The menu bar shows names as they stand, a lone "-" as a hyphen.
    EXPECT_NE(actionNamed(w->folders().theFolderMenu(), "R&&D"), nullptr);
    EXPECT_NE(actionNamed(w->folders().theFolderMenu(), QString("\u2010")), nullptr);
    // Alerts may already be on record, so the test compares the count before and after rather than
    // expecting none.
    const int alerts = desktop.alerts.size();
    for (const QString name : {"New...", "Delete", "Empty Trash", "R&D"}) {
        SCOPED_TRACE(name.toStdString());
        // The user folder's item, after the user-folder separator.
        QAction* folderItem = nullptr;
        // Looks in the action's data, which holds the role and the plain name. The text would not
        // do for "R&D", which the menu bar writes as "R&&D".
        for (QAction* a : w->folders().theFolderMenu()->actions())
            if (a->data().toStringList() == QStringList{"folder", name}) folderItem = a;
        ASSERT_NE(folderItem, nullptr);
        EXPECT_NE(dynamic_cast<mainwindow::folderMenuItem*>(folderItem), nullptr);
        folderItem->trigger();
        // The caption has the plain name with a single "&", so the doubling stays inside the menu
        // bar.
        EXPECT_EQ(w->folders().folders_bvb()->getCaption(), name);
        // Had the "Empty Trash" command run instead of the folder, it would have asked for
        // confirmation.
        EXPECT_TRUE(app.confirms.isEmpty());
    }
    EXPECT_EQ(desktop.alerts.size(), alerts);
    // The pop-up answers by position: the user folder "Delete" is shown.
    const int at = int(texts(*w->folders().folderMenu()).indexOf("Delete"));
    // "Delete" occurs twice, as the folder and as the command below it. A first index smaller than
    // the last proves that the position found is the folder's.
    ASSERT_LT(at, int(texts(*w->folders().folderMenu()).lastIndexOf("Delete")));
    // Stands for a pick in the pop-up: the handler reads the choice from SelectedItem. The loop
    // above left "R&D" on screen, so the caption has to change.
    w->folders().folderMenu()->SelectedItem = at;
    w->folders().folders_bvb_Change(w->folders().folderMenu());
    EXPECT_EQ(w->folders().folders_bvb()->getCaption(), "Delete");
    // The handler sets the choice back to 0 once it has carried it out.
    EXPECT_EQ(w->folders().folderMenu()->SelectedItem, 0);
    // No choice changes nothing.
    w->folders().folders_bvb_Change(nullptr);
    EXPECT_EQ(w->folders().folders_bvb()->getCaption(), "Delete");
    // The status copy sets the status by index.
    auto* replied = dynamic_cast<mainwindow::statusMenuItem*>(actionNamed(w->folders().mailStatus(), "Replied"));
    // The cast gives null both for a missing entry and for one of another type, so this single
    // check covers the two.
    ASSERT_NE(replied, nullptr);
    // The item carries the status number as its name, not its label, and "Replied" is at index 5.
    EXPECT_EQ(replied->name(), "5");
    EXPECT_NE(dynamic_cast<mainwindow::moveMenuItem*>(actionNamed(w->folders().MailMoveTo(), "Sent")), nullptr);
    app.add("r1", 1, 3.8e9);
    w->cmdLoadFolder("In");
    turn();
    // The status command works on the selected rows, so without this there would be no message to
    // set.
    w->message_lb()->selectOnlyThisRow(w->message_lb()->getMessageIDrow("r1"));
    replied->trigger();
    EXPECT_TRUE(app.calls.contains("setMessageStatus r1 5")) << app.calls.join("|").toStdString();
}

// Sets the chosen index on each pop-up and calls its change handler directly, as a pick would,
// then looks at the store, the list and the recorded calls.
TEST_F(FoldersTest, TheMoveAndStatusPopUps) {
    folders({"Work"});
    makeWindow();
    app.add("m1", 1, 3.8e9), app.add("m2", 1, 3.9e9);
    w->cmdLoadFolder("In");
    turn();
    w->message_lb()->selectOnlyThisRow(w->message_lb()->getMessageIDrow("m2"));
    // Move: "In", "Sent", "Trash", "-", "Work"; the user folder by its place.
    w->folders().moveMenu()->SelectedItem = 4;
    // Index 4 counts the separator: In 0, Sent 1, Trash 2, "-" 3, Work 4. Work is the first user
    // folder, hence number 100 in the envelope.
    w->folders().transfer_bvb_Change(w->folders().moveMenu());
    EXPECT_EQ(app.envelopes["m2"]->folderID, 100);
    // The row goes because the list shows "In", which m2 has just left.
    EXPECT_EQ(w->message_lb()->getMessageIDrow("m2"), -1);
    EXPECT_EQ(w->folders().moveMenu()->SelectedItem, 0);
    w->folders().transfer_bvb_Change(nullptr);
    // Status: the index is the status.
    w->message_lb()->selectOnlyThisRow(w->message_lb()->getMessageIDrow("m1"));
    // Drops the calls recorded so far, so the comparison below sees only what the status choice
    // causes.
    app.calls.clear();
    w->folders().statusMenu()->SelectedItem = 3;
    w->folders().status_bvb_Change(w->folders().statusMenu());
    EXPECT_EQ(app.calls.filter("setMessageStatus"), QStringList{"setMessageStatus m1 3"});
}

// The "All" view covers In and Sent, so a message moved between them keeps its row. The Trash is
// outside the view, so a move there takes the row away.
TEST_F(FoldersTest, MovingFromTheAllViewKeepsRowsUnlessToTheTrash) {
    makeWindow();
    app.add("m1", 1, 3.8e9), app.add("m2", 1, 3.9e9);
    w->cmdLoadFolder("All");
    turn();
    // "Sent" must come first: m1 still has a row after it and can be selected again. After "Trash"
    // there would be no row left to select.
    for (const auto& [target, stays] : {std::pair<QString, bool>{"Sent", true}, {"Trash", false}}) {
        SCOPED_TRACE(target.toStdString());
        w->message_lb()->selectOnlyThisRow(w->message_lb()->getMessageIDrow("m1"));
        QAction* item = actionNamed(w->folders().MailMoveTo(), target);
        ASSERT_NE(item, nullptr);
        item->trigger();
        EXPECT_EQ(app.envelopes["m1"]->folderID, target == "Sent" ? 2 : 3);
        EXPECT_EQ(w->message_lb()->getMessageIDrow("m1") >= 0, stays);
    }
}

// Calls the dialog's OK handler directly, without a modal loop, so a refused name and an accepted
// one can be tried in turn on one dialog.
TEST_F(FoldersTest, TheFolderNameDialogRefusesTakenNames) {
    folders({"Work"});
    makeWindow();
    mainwindow::WindowFolderName d(desktop, clock.fake, *app.foldersStore, w.get());
    auto* field = named<QLineEdit>(d, "name");
    auto* okButton = named<QPushButton>(d, "OK_but");
    // Makes sure the controls are found by name before the pointers are used below.
    ASSERT_TRUE(field && okButton && named<QPushButton>(d, "Cancel_but") && named<QLabel>(d, "StaticText1"));
    // Names are compared without regard to case, against built-in folders as well as user folders.
    // The folder's own name is no clash, so "Work" may become "wORK" but not "All". Two spaces
    // pass, as no folder has that name.
    struct Case {
        QString orig, typed;
        bool accepted;
    } cases[] = {{"", "trash", false}, {"", "IN", false},      {"", "work", false},    {"", "Fresh", true},
                 {"", "  ", true},     {"Work", "Work", true}, {"Work", "wORK", true}, {"Work", "All", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE((c.orig + "->" + c.typed).toStdString());
        // The alert list is compared as a whole below, so one left from an earlier case would fail
        // an accepted name.
        desktop.alerts.clear();
        field->clear();
        d.prepare(c.orig);
        EXPECT_EQ(field->text(), c.orig);
        field->setText(c.typed);
        d.OK_but_Action();
        EXPECT_EQ(d.accepted(), c.accepted);
        EXPECT_EQ(desktop.alerts, c.accepted ? QStringList() : QStringList{"0:That folder name is already in use."});
    }
    field->clear();
    // An empty name is kept out by greying the button, while a taken name is refused by the OK
    // handler.
    EXPECT_FALSE(okButton->isEnabled());
    // ";" and "|" never reach the name.
    d.show();
    field->setFocus();
    // Five keys are typed and three arrive. Key events are used here because they take the path of
    // real typing.
    QTest::keyClicks(field, "a;b|c");
    EXPECT_EQ(field->text(), "abc");
    EXPECT_TRUE(okButton->isEnabled());
    QTest::qWait(10);
    ASSERT_TRUE(d.grab().save(shotPath("windowfoldername.png")));
}

// Follows one folder through its life: "Work" with number 100 is renamed to "Archive", cannot be
// deleted while a message is in it, and is deleted once empty. The steps build on each other.
TEST_F(FoldersTest, NewRenameAndDelete) {
    folders({"Work"});
    makeWindow();
    // New: listed, saved, not shown.
    answerDialog("Projects", true);
    // Returns only after the queued answer has closed the dialog, so the store can be checked at
    // once.
    w->folders().folderNew();
    EXPECT_TRUE(app.foldersStore->defined("Projects"));
    EXPECT_TRUE(texts(*w->folders().folderMenu()).contains("Projects"));
    EXPECT_EQ(w->folders().folders_bvb()->getCaption(), "In");
    // Cancel changes nothing.
    answerDialog("Other", false);
    w->folders().folderNew();
    EXPECT_FALSE(app.foldersStore->defined("Other"));

    // Rename keeps the folder's number and its rows.
    app.add("w1", 100, 3.8e9);
    w->cmdLoadFolder("Work");
    turn();
    answerDialog("Archive", true);
    w->folders().folderRename();
    // The rename dialog opens with the name of the folder on screen.
    EXPECT_EQ(dialogShown, "Work");
    EXPECT_FALSE(app.foldersStore->defined("Work"));
    // Envelopes refer to the folder by number. As 100 is kept, w1 stays in the folder without
    // being written again.
    EXPECT_EQ(app.foldersStore->get("Archive").toInt(), 100);
    EXPECT_EQ(w->folders().folders_bvb()->getCaption(), "Archive");
    EXPECT_EQ(w->message_lb()->rowCount(), 1);
    // Five entries come first: All, In, Sent, Trash and the separator. User folders therefore
    // start at 5, and "Archive" is sorted before "Projects".
    EXPECT_EQ(texts(*w->folders().folderMenu()).mid(5, 2), (QStringList{"Archive", "Projects"}));
    EXPECT_EQ(checkedOf(*w->folders().folderMenu()), "Archive");
    // Built-in folders are never renamed.
    w->folders().cmdFolderRename("In", "Inbox");
    EXPECT_FALSE(app.foldersStore->defined("Inbox"));

    // Delete refuses a folder with rows, then removes the emptied one.
    w->folders().cmdFolderDelete();
    // Delete works on the folder on screen, which still lists w1.
    EXPECT_EQ(desktop.alerts.last(), "1:This folder is not empty!");
    EXPECT_TRUE(app.foldersStore->defined("Archive"));
    // Changes the envelope behind the window's back, so the folder has to be shown again before
    // the list drops the row.
    app.envelopes["w1"]->folderID = 1;
    w->cmdLoadFolder("Archive");
    turn();
    // A stored message the list does not show still keeps the folder.
    const int32_t archive = app.foldersStore->get("Archive").toInt();
    // Filed after the list was loaded and not shown again, so the list is empty while the store
    // still has a message with the folder's number. Checking rows alone would delete the folder
    // and leave that message without one.
    app.add("unseen", archive, 3.8e9);
    ASSERT_EQ(w->message_lb()->rowCount(), 0);
    desktop.alerts.clear();
    w->folders().cmdFolderDelete();
    EXPECT_EQ(desktop.alerts, QStringList{"1:This folder is not empty!"});
    EXPECT_TRUE(app.foldersStore->defined("Archive"));
    app.envelopes["unseen"]->folderID = 1;
    w->folders().cmdFolderDelete();
    EXPECT_FALSE(app.foldersStore->defined("Archive"));
    // The window cannot stay on a folder that is gone, so it returns to "In".
    EXPECT_EQ(w->folders().folders_bvb()->getCaption(), "In");
    EXPECT_FALSE(texts(*w->folders().folderMenu()).contains("Archive"));
}

// Covers the question before emptying, the choice not to be asked again, and what happens to the
// list on screen.
TEST_F(FoldersTest, EmptyingTheTrash) {
    makeWindow();
    app.add("t1", 3, 3.8e9);
    w->cmdLoadFolder("Trash");
    turn();
    ASSERT_EQ(w->message_lb()->rowCount(), 1);
    // Cancel: nothing deleted.
    app.confirmAnswer = false;
    // Asks first; with the answer set to false no deleteFolder call may be recorded.
    w->folders().cmdEmptyTrash();
    EXPECT_EQ(app.confirms,
              QStringList{"confirmDelete:Are you sure you want to delete all the messages in the trash?"});
    EXPECT_FALSE(app.calls.contains("deleteFolder 3"));
    // OK with "Don't show again": emptied, and never asked again.
    app.confirmAnswer = true;
    app.confirmDontShowAgain = true;
    w->folders().cmdEmptyTrash();
    EXPECT_EQ(app.calls.count("deleteFolder 3"), 1);
    // The fake only records deleteFolder and keeps the envelope, so the empty list shows that the
    // window clears its own rows.
    EXPECT_EQ(w->message_lb()->rowCount(), 0);
    w->folders().cmdEmptyTrash();
    // Three commands but two questions: the cancelled one and the one answered with "Don't show
    // again". The third goes straight to the deletion, which makes two deleteFolder calls.
    EXPECT_EQ(app.confirms.size(), 2);
    EXPECT_EQ(app.calls.count("deleteFolder 3"), 2);
    // Another folder shown: its list is left alone.
    app.add("i1", 1, 3.8e9);
    w->cmdLoadFolder("In");
    turn();
    // Empties without the question. The list shows "In", so its row must survive.
    w->folders().doEmptyTrash();
    EXPECT_EQ(w->message_lb()->rowCount(), 1);
}
