/*
 * Tests the window that lists the users, hides or shows them by a tick and deletes them. The
 * fixture supplies the user list, a fake messenger, a fake desktop and a record of status
 * refreshes, and open builds a window on them for the user "Me". Ticks and deletions stay in the
 * window until OK, which writes the hidden marks to the list and sends the deletions as a message,
 * while Cancel drops them. The tests therefore look at the window's rows, the list, the messenger
 * and the saved file separately.
 */
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>
#include <QStandardItemModel>

#include "common/testutil.h"
#include "controls/selectalllists.h"
#include "destfixture.h"
#include "foundation/errors.h"
#include "foundation/hash.h"
#include "tools/windowusers.h"
#include "toolstest.h"

using tools::WindowUsers;

namespace {

class UsersTest : public toolstest::destFixture {
protected:
    // Refreshes noted while the test set up its users are cleared first, so that what is found
    // later was caused by the window. Users have to be added before this call to get a row.
    std::unique_ptr<WindowUsers> open() {
        status.refreshes.clear();
        return std::make_unique<WindowUsers>(WindowUsers::services{list, "Me", prefs, messenger, desk.fake});
    }
    QString cell(WindowUsers& w, int row, int col) { return w.model->item(row, col)->text(); }
    // Gives -1 when no row has the name. Rows move up when one is deleted, so tests look the
    // number up anew instead of keeping it.
    int rowOf(WindowUsers& w, const QString& name) { return int(w.rowNames().indexOf(name)); }
    std::shared_ptr<aHash> prefs = std::make_shared<aHash>();
};

TEST_F(UsersTest, RowsShowStatusServerAndTicksAndTheWidthFollowsOption) {
    user("Ann", "on");
    user("Bob", "via");
    // The "1" under h marks a user as hidden, which the window shows as a row without a tick.
    user("Cy", "off")->setData("h", "1");
    user("Hub", "on", "s");
    auto w = open();
    // rowNames gives the bare names, while the first cell may carry an addition such as "Hub
    // (server)". The own user has a row too.
    EXPECT_EQ(w->rowNames(), (QStringList{"Ann", "Bob", "Cy", "Hub", "Me"}));
    EXPECT_EQ(cell(*w, 0, 1), QStringLiteral("on at 10.0.0.2"));
    EXPECT_EQ(cell(*w, 1, 1), QStringLiteral("on via Hub"));
    EXPECT_EQ(cell(*w, 1, 3), QStringLiteral("Hub"));
    EXPECT_EQ(cell(*w, 2, 1), QStringLiteral("off"));
    EXPECT_EQ(cell(*w, 3, 0), QStringLiteral("Hub (server)"));
    EXPECT_FALSE(w->rowTicked(2));
    EXPECT_TRUE(w->rowTicked(0));
    EXPECT_EQ(w->width(), 449);
    EXPECT_TRUE(w->users->isColumnHidden(2));
    toolstest::showActive(w.get());
    toolstest::saveShot(w.get(), "users_window");
    EXPECT_EQ(testutil::unnamedControls(w.get()), "");

    // The key has to be down before the window is built, because the width is already settled when
    // open returns. One server gives 499, and with a second one and the key still down it is 599
    // and the server column shows.
    desk.fake.modifiers = Qt::AltModifier;
    EXPECT_EQ(open()->width(), 499);
    user("Hub2", "on", "s");
    auto wide = open();
    EXPECT_EQ(wide->width(), 599);
    EXPECT_FALSE(wide->users->isColumnHidden(3));
    toolstest::showActive(wide.get());
    toolstest::saveShot(wide.get(), "users_window_option");
}

TEST_F(UsersTest, TheUsersCommandGrowsTheWindowForLongListsWithinTheMainWindow) {
    // The numbers are padded to two digits, from "User 00" to "User 39". With the own row that
    // makes 41.
    for (int i = 0; i < 40; ++i) user(QString("User %1").arg(i, 2, 10, QChar('0')), "off");
    QWidget main;
    main.resize(800, 500);
    main.show();
    auto w = std::make_unique<WindowUsers>(WindowUsers::services{list, "Me", prefs, messenger, desk.fake}, &main);
    w->setWindowFlag(Qt::Window);
    w->showOn(&main);
    EXPECT_EQ(w->windowModality(), Qt::WindowModal);
    EXPECT_EQ(w->height(), 470);  // 41 users want 656 more pixels; the main window allows 470
    EXPECT_TRUE(w->isVisible());
}

TEST_F(UsersTest, UsersThatAreOnAreNamedInTheAlert) {
    // The names joined by a comma and a space may take 72 characters: 35 + 2 + 35 fits and is
    // listed, 35 + 2 + 36 makes 73 and gives the general wording. The second name comes first in
    // the alert because the rows are gone through from the bottom up.
    const QString a(35, 'a'), b35(35, 'b'), b36(36, 'b');
    struct Case {
        QStringList on;
        QString alert;
    } cases[] = {
        {{"Ann"}, "1:Ann is currently on.  Please turn off before deleting."},
        {{a, b35}, "1:" + b35 + ", " + a + " are currently on.  Please turn off before deleting."},  // 72
        {{a, b36}, "1:Many users are currently on.  Please turn off before deleting."},              // 73
    };
    for (const Case& c : cases) {
        for (const QString& n : c.on) user(n, "on");
        user("Zed", "off");
        auto w = open();
        desk.fake.alerts.clear();
        QList<int> rows;
        // Selects every row, the own one included, so that a single click meets users who are on,
        // one who is off and the own user.
        for (int r = 0; r < w->model->rowCount(); ++r) rows << r;
        w->selectRows(rows);
        w->delete_but->click();
        EXPECT_EQ(desk.fake.alerts, QStringList{c.alert});
        EXPECT_EQ(w->deleteNames, QStringList{"Zed"});
        EXPECT_EQ(w->rowNames().size(), c.on.size() + 1);  // the users that are on and the own row stay
        // Clears out this case's users who are on, or they would show up in the next alert. Zed is
        // still in the list, since his deletion never got an OK.
        for (const QString& n : c.on) list->delete_(n, 0, false);
    }
}

TEST_F(UsersTest, TheOwnRowIsNeverDeleted) {
    user("Zed", "off");
    auto w = open();
    EXPECT_FALSE(w->delete_but->isEnabled());
    w->selectRows({rowOf(*w, "Me")});
    EXPECT_FALSE(w->delete_but->isEnabled());
    // The own row alone leaves the button off. Together with another row the button works, but it
    // passes over the own row without an alert.
    w->selectRows({rowOf(*w, "Me"), rowOf(*w, "Zed")});
    EXPECT_TRUE(w->delete_but->isEnabled());
    w->delete_but->click();
    EXPECT_EQ(w->rowNames(), QStringList{"Me"});
    EXPECT_TRUE(desk.fake.alerts.isEmpty());
}

TEST_F(UsersTest, TickThenUntickSavesNothingAndCancelSendsNothing) {
    user("Ann", "off");
    auto w = open();
    // The two changes cancel out, so OK has to find nothing to do. It must not even leave an empty
    // h entry behind, which the check on the user's data covers.
    w->setRowTicked(0, false);
    w->setRowTicked(0, true);
    w->ok_but->click();
    EXPECT_TRUE(status.refreshes.isEmpty());
    EXPECT_TRUE(messenger.deletions.isEmpty());
    EXPECT_FALSE(list->dest("Ann")->data && list->dest("Ann")->data->contains("h"));
    auto c = open();
    c->selectRows({0});
    c->delete_but->click();
    // Delete only takes the row out of the window and notes the name. The list and the messenger
    // hear of it on OK, so here Ann remains.
    c->cancel_but->click();
    EXPECT_TRUE(messenger.deletions.isEmpty());
    EXPECT_TRUE(list->dest("Ann"));
}

// A change whose write fails is kept in memory and the user is told.
TEST_F(UsersTest, OkWhoseWriteFailsTellsTheUser) {
    user("Ann", "off");
    testutil::writeFile(dir.path() + "/plain", "not a folder");
    // The path runs through a plain file where a folder is needed, so saving is bound to fail,
    // whatever rights the test runs with.
    list->file = dir.path() + "/plain/users";
    auto w = open();
    w->setRowTicked(0, false);
    desk.fake.alerts.clear();
    w->ok_but->click();
    EXPECT_EQ(desk.fake.alerts, QStringList{"2:The user list could not be saved."});
    EXPECT_EQ(list->dest("Ann")->getData("h"), QStringLiteral("1"));
}

TEST_F(UsersTest, HiddenIsWrittenAsOneOrEmptyWithTheKeyKept) {
    user("Ann", "off");
    user("Dan", "off")->setData("h", "1");
    auto w = open();
    w->setRowTicked(rowOf(*w, "Ann"), false);
    w->setRowTicked(rowOf(*w, "Dan"), true);
    w->ok_but->click();
    EXPECT_EQ(list->dest("Ann")->getData("h"), QStringLiteral("1"));
    ASSERT_TRUE(list->dest("Dan")->data);
    EXPECT_TRUE(list->dest("Dan")->data->contains("h"));
    // Showing a user again empties the value but keeps its key, which is why contains is checked
    // separately: a missing key could read the same.
    EXPECT_EQ(list->dest("Dan")->getData("h"), QString());
    // Two rows changed, yet the status is refreshed only once.
    EXPECT_EQ(status.refreshes, QStringList{""});
    EXPECT_FALSE(list->savePending());
    // The saved list holds the change.
    auto reread =
        RLdestinationList::create(nodeFiles::destinationListFile(dir.path()), nodeFiles::deletedNamesFile(dir.path()),
                                  nodeFiles::privateNotesFile(dir.path()), &node);
    // A second list made from the same files shows that the change reached the disk and not just
    // the list in memory.
    EXPECT_EQ(reread->dest("Ann")->getData("h"), QStringLiteral("1"));
}

TEST_F(UsersTest, TwoDeletionsGoOutInOrderAndThisCopysOwnMailRemovesThem) {
    user("Ann", "off");
    user("Bob", "off");
    user("Cy", "on");
    // Plays the arrival of this copy's own message: the names sent are deleted from the list here,
    // as the mail would do it.
    messenger.ownCopy = [this](const QStringList& names) {
        for (const QString& n : names) list->delete_(n, clock.fake.totalSeconds(), true);
    };
    auto w = open();
    w->selectRows({rowOf(*w, "Ann"), rowOf(*w, "Bob")});
    w->delete_but->click();
    w->ok_but->click();
    // Both names travel in one message, not one message each.
    ASSERT_EQ(messenger.deletions.size(), 1);
    EXPECT_EQ(messenger.deletions[0], (QStringList{"Bob", "Ann"}));  // removed from the bottom up
    EXPECT_FALSE(list->dest("Ann"));
    EXPECT_FALSE(list->dest("Bob"));
    EXPECT_TRUE(list->dest("Cy"));
}

TEST_F(UsersTest, UsersGoneFromTheListAreSkipped) {
    user("Ann", "off");
    user("Bob", "off");
    auto w = open();
    // Ann leaves the list after the window was built, so her row is out of date. Deleting or
    // unticking it must neither bring her back nor count as a change.
    list->delete_("Ann", 0, false);
    w->selectRows({rowOf(*w, "Ann"), rowOf(*w, "Bob")});
    w->delete_but->click();
    EXPECT_EQ(w->deleteNames, QStringList{"Bob"});
    w->setRowTicked(rowOf(*w, "Ann"), false);
    w->ok_but->click();
    EXPECT_FALSE(list->dest("Ann"));
    EXPECT_TRUE(status.refreshes.isEmpty());
}

}  // namespace

// A failure in a button's handler reaches the exception reporter once, from
// the button's own click, and the window's loop goes on.
TEST_F(UsersTest, AFailureInAButtonHandlerIsReportedAndTheLoopGoesOn) {
    // Deleting a user who is on raises an alert, and this desktop throws from it, so the exception
    // starts inside the button's handler.
    struct failingAlerts : platform::FakeDesktop {
        void systemAlert(int, const QString&, const QString&) override { throw NilObjectException(); }
    } failing;
    user("Ann", "on");
    user("Zed", "off");
    WindowUsers w(WindowUsers::services{list, "Me", prefs, messenger, failing});
    w.selectRows({rowOf(w, "Ann")});
    QTest::mouseClick(w.delete_but, Qt::LeftButton);
    // The report lands on the fixture's desktop, not on the failing one given to the window, and
    // names the exception, the window and the button.
    EXPECT_EQ(desk.fake.boxes, QStringList{"NilObjectException in WindowUsers.delete_but:  "});
    w.selectRows({rowOf(w, "Zed")});
    // Zed is off, so this click raises no alert. It shows that the window still works after the
    // failure.
    QTest::mouseClick(w.delete_but, Qt::LeftButton);
    EXPECT_EQ(w.deleteNames, QStringList{"Zed"});
}

namespace {

// Escape closes the window as Cancel does (nothing written); Return presses
// OK, its default button, which writes the change.
TEST_F(UsersTest, EscapeCancelsAndReturnAccepts) {
    for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Return}) {
        SCOPED_TRACE(key == Qt::Key_Escape ? "Escape" : "Return");
        // Sets the mark back at the start of each pass, so that the unticking below is a real
        // change both times.
        user("Ann", "off")->setData("h", "");
        auto w = open();
        toolstest::showActive(w.get());
        w->setRowTicked(rowOf(*w, "Ann"), false);
        // A real key press goes to the widget with the focus, so the test sends it there and uses
        // the window only if nothing has the focus.
        QTest::keyClick(w->focusWidget() ? w->focusWidget() : w.get(), key);
        EXPECT_FALSE(w->isVisible());
        EXPECT_EQ(w->result(), key == Qt::Key_Return ? QDialog::Accepted : QDialog::Rejected);
        EXPECT_EQ(list->dest("Ann")->getData("h"), key == Qt::Key_Return ? QStringLiteral("1") : QString());
    }
}

}  // namespace
