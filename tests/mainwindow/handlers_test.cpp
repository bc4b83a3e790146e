// The main window's list and toolbar handlers: the heading lock, heading
// presses keeping the selection and recording the sort, keys, the contextual
// menu answered by entry, the delete caption timer, enabling and arrows.
#include <gtest/gtest.h>

#include <QAction>
#include <QTextEdit>
#include <QHeaderView>
#include <QMenu>
#include <QTest>
#include <QToolButton>
#include <QUrl>

#include "common/testutil.h"
#include "controls/selectalllists.h"
#include "editing/editfieldundoabletextedit.h"
#include "editing/speller.h"
#include "editing/spellerstuff.h"
#include "mainwindow/fakeservices.h"
#include "mainwindow/messagelist.h"
#include "mainwindow/windowmain.h"
#include "mainwindow/named.h"
#include "menus/bevelpopup.h"
#include "menus/menubackend.h"
#include "platform/alerts.h"
#include "platform/clock.h"

using mainwindow::WindowMain;

namespace {

// A window whose folder menu holds a user folder named "Delete".
class testWindow : public WindowMain {
public:
    using WindowMain::arrows_Down;
    using WindowMain::arrows_Up;
    using WindowMain::delCaption_timer;
    using WindowMain::delete_but_MouseEnter;
    using WindowMain::delete_but_MouseExit;
    using WindowMain::inBox_keyDown;
    using WindowMain::lastTabFromInbox;
    using WindowMain::message_lb_ConstructContextualMenu;
    using WindowMain::message_lb_ContextualMenuAction;
    using WindowMain::message_lb_HeaderPressed;
    using WindowMain::message_lb_KeyDown;
    using WindowMain::message_lb_MouseDown;
    using WindowMain::WindowMain;
    // Takes the place of the real folder list in the "Move to" menu, with one entry labelled like
    // the Delete command. The pointer is kept so a test can choose exactly that entry.
    void fillMoveMenu(QMenu* menu) override { folderDelete = menu->addAction("Delete"); }
    // Owned by the menu it was added to, and set anew each time a menu is filled.
    QAction* folderDelete = nullptr;
    // The handlers' targets, observed rather than run.
    void cmdOpenClose(bool open) override { standInCalls << QStringLiteral("cmdOpenClose %1").arg(open); }
    // Only records the call, so a test can tell that a key or a menu entry reached the command
    // without any message being deleted.
    void cmdDelete() override { standInCalls << "cmdDelete"; }
    void cmdPrint() override { standInCalls << "cmdPrint"; }
    void cmdFind() override { standInCalls << "cmdFind"; }
    // The status is recorded as its text, so status 6 appears as "cmdSetMessagesStatus 6".
    void cmdSetMessagesStatus(deliveryStatus status) override {
        standInCalls << "cmdSetMessagesStatus " + deliveryStatusText(status);
    }
    // Records only the message's ID and drops the flags. The link positions are emptied because
    // they are offsets into the pane's text and mean nothing for another message.
    void setEditFieldWithMessageText(QWidget*, const QString& messageID, bool, bool, bool) override {
        pane().setURLpos({});
        standInCalls << "setEditFieldWithMessageText " + messageID;
    }
    // The calls in the order they came. SetUp and select() clear it, so a test sees only what its
    // own steps cause.
    QStringList standInCalls;
};

// The services, with the application quitting or not.
struct quittingServices : mainwindowtest::fakeServices {
    // Lets a test decide whether the application is quitting, which the window asks when it is
    // closed.
    bool isQuitting() override { return quitting; }
    bool quitting = false;
};

// A shown window over six messages in folder 1, with fakes for the desktop, clock and services.
struct handlersFixture : ::testing::Test {
    platform::FakeDesktop desktop;
    platform::FakeClock clock;
    quittingServices app;
    menus::RecordingMenuBackend backend;
    SpellerStuff spelling;
    // Declared after the services it is built on, so it is destroyed before them.
    std::unique_ptr<testWindow> w;
    void SetUp() override {
        for (int i = 0; i < 6; ++i)
            app.add(QStringLiteral("m%1").arg(i), 1, 3.8e9 + i, QString("s%1").arg(5 - i), "6",
                    QString("w%1").arg(i % 3));
        w = std::make_unique<testWindow>(mainwindow::windowMainServices{
            desktop, clock, app, backend, spelling, {}, {}, [](double&, QWidget*) { return false; }});
        // The record in which heading presses note the sort. It is this class so that a test can
        // cast back to it and read the values.
        w->myState = std::make_shared<mainwindow::kavimoWinStateNew>();
        // The sort is set before loading, so the rows are in date order from the start: row 0 is
        // m0 and row 5 is m5. The arrow tests rely on this.
        list().setColumnSortDirection(5, 1);
        list().setSortedColumn(5);
        list().load(1);
        w->show();
        w->standInCalls.clear();
    }
    mainwindow::messageList& list() { return *w->message_lb(); }
    // Rows are looked up by ID at the time of the call, so it works under any sort. The calls
    // raised by selecting are cleared at the end, and an empty list leaves nothing selected.
    void select(const QStringList& ids) {
        list().clearSelection();
        for (const QString& id : ids) list().setRowSelected(list().getMessageIDrow(id), true);
        w->standInCalls.clear();
    }
};

}  // namespace

// Each case is tried twice, by calling the handler and by a real click on the heading, so both the
// answer and its effect are checked.
TEST_F(handlersFixture, TheHeadingLockHoldsUnlessOptionIsHeld) {
    struct Case {
        QString setting;
        Qt::KeyboardModifiers mods;
        bool swallowed;
    } cases[] = {{"true", Qt::NoModifier, true}, {"true", Qt::AltModifier, false}, {"false", Qt::NoModifier, false}};
    for (const Case& c : cases) {
        app.prefs["lockMessageListHeader"] = c.setting;
        // The handler takes the modifier from the desktop, not from the mouse event, which is why
        // the click below can be sent with no modifier.
        desktop.modifiers = c.mods;
        EXPECT_EQ(w->message_lb_MouseDown(30, 5), c.swallowed);
        // Through the heading itself: a swallowed press does not sort.
        list().setColumnSortDirection(5, 1);
        // Puts the sort back to column 5, since a press that was let through in an earlier case
        // would have left it on 4.
        list().setSortedColumn(5);
        list().sort();
        QHeaderView* h = list().horizontalHeader();
        // Aims 5 pixels inside the heading of column 4, at half its height. The press goes to the
        // viewport, which is where a header view receives its mouse events.
        QTest::mouseClick(h->viewport(), Qt::LeftButton, Qt::NoModifier,
                          QPoint(h->sectionViewportPosition(4) + 5, h->height() / 2));
        EXPECT_EQ(list().sortedColumn(), c.swallowed ? 5 : 4) << c.setting.toStdString() << " " << int(c.mods);
    }
}

// The selection has to follow the messages, not the row numbers, when sorting moves them.
TEST_F(handlersFixture, AHeadingPressKeepsTheSelectionAndRecordsTheSort) {
    select({"m1", "m3", "m4"});
    EXPECT_TRUE(w->message_lb_HeaderPressed(4));
    EXPECT_EQ(list().sortedColumn(), 4);
    // The IDs come in row order, not in the order they were selected. Subjects are s(5 - I), so m4
    // has s1, m3 has s2 and m1 has s4.
    EXPECT_EQ(list().selectedIDs(), (QStringList{"m4", "m3", "m1"}));  // by subject: m4 (s1), m3 (s3), m1 (s4)
    auto* record = dynamic_cast<mainwindow::kavimoWinStateNew*>(w->myState.get());
    EXPECT_EQ(record->sortColumn(), 4);
    // Column 4 was not the sorted one before, so this press sorts by it in its own direction, 1,
    // without reversing.
    EXPECT_EQ(record->sortDirection(), 1);
    EXPECT_TRUE(w->standInCalls.isEmpty());  // sorting raises no selection change
    // The sorted column's heading reverses it; another column keeps its last direction.
    w->message_lb_HeaderPressed(4);
    // The second press finds the column already sorted and flips 1 to -1.
    EXPECT_EQ(list().columnSortDirection(4), -1);
    EXPECT_EQ(record->sortDirection(), -1);
    w->message_lb_HeaderPressed(3);
    EXPECT_EQ(list().columnSortDirection(3), 1);
    // Column 3 was sorted in between, so this press only returns to column 4 and keeps its -1.
    // Reversing here would give 1.
    w->message_lb_HeaderPressed(4);
    EXPECT_EQ(list().columnSortDirection(4), -1);
    // The three messages are still selected after four presses.
    EXPECT_EQ(list().selCount(), 3);
    // Not while a layout is being applied.
    w->initializingWinStates = true;
    // A false answer means the press was not acted on, so applying a layout cannot be disturbed by
    // a sort.
    EXPECT_FALSE(w->message_lb_HeaderPressed(3));
}

// A true answer means the key was used up; false lets it go on to its usual handling.
TEST_F(handlersFixture, KeysAndSelectionChanges) {
    EXPECT_TRUE(w->message_lb_KeyDown(Qt::Key_Backspace, Qt::NoModifier));
    EXPECT_FALSE(w->message_lb_KeyDown(Qt::Key_Backspace, Qt::ControlModifier));
    // Moves the clock on first, so the time stored for Tab can be told from its starting value.
    clock.advance(1000);
    // Tab is noted but not used up, so it can still move the focus.
    EXPECT_FALSE(w->message_lb_KeyDown(Qt::Key_Tab, Qt::NoModifier));
    EXPECT_EQ(w->lastTabFromInbox(), clock.ticks());
    // One entry only: plain Backspace deletes, and Backspace with Control does not.
    EXPECT_EQ(w->standInCalls, QStringList{"cmdDelete"});

    w->standInCalls.clear();
    list().selectOnlyThisRow(2);
    list().setFocus();
    // A real key event, so the list's own handling moves the selection from row 2 to row 3.
    QTest::keyClick(&list(), Qt::Key_Down);  // an arrow step selects like a click
    EXPECT_EQ(list().listIndex(), 3);
    list().setRowSelected(0, true);
    // One selected row opens the message, first for row 2 and then for row 3. Adding row 0 makes
    // two selected rows, and the message is closed.
    EXPECT_EQ(w->standInCalls, (QStringList{"cmdOpenClose 1", "cmdOpenClose 1", "cmdOpenClose 0"}));
}

// Entries are told apart by the action itself and not by its label, so a folder called "Delete"
// cannot delete messages.
TEST_F(handlersFixture, TheContextualMenuAnswersByEntry) {
    select({"m2"});
    auto menu = w->message_lb_ConstructContextualMenu();
    QStringList texts;
    for (QAction* a : menu->actions()) texts << a->text();
    // The empty text is the separator. It takes a place, so Reply is 3, Forward 4, Print 5 and
    // Delete 6, the indexes used below.
    EXPECT_EQ(texts, (QStringList{"Move to", "Set status to", "", "Reply", "Forward", "Print", "Delete"}));
    EXPECT_TRUE(menu->actions()[3]->isEnabled());
    ASSERT_NE(w->folderDelete, nullptr);
    // A folder entry is not handled here, so the answer is false and no command is recorded.
    EXPECT_FALSE(w->message_lb_ContextualMenuAction(w->folderDelete));
    EXPECT_TRUE(w->standInCalls.isEmpty());  // the folder named "Delete" only moves
    w->message_lb_ContextualMenuAction(menu->actions()[6]);
    w->message_lb_ContextualMenuAction(menu->actions()[3]);
    EXPECT_EQ(w->standInCalls, (QStringList{"cmdDelete"}));
    // Reply prepares the answer to the one selected message in the compose field.
    EXPECT_TRUE(w->compose().outBox()->toPlainText().startsWith("Re: s"))
        << w->compose().outBox()->toPlainText().toStdString();

    select({"m1", "m2"});
    menu = w->message_lb_ConstructContextualMenu();
    // Reply and Forward need exactly one message, while Print also works on two.
    EXPECT_FALSE(menu->actions()[3]->isEnabled());
    EXPECT_FALSE(menu->actions()[4]->isEnabled());
    EXPECT_TRUE(menu->actions()[5]->isEnabled());
}

// Holding a modifier sends the button nothing by itself, so a timer looks at the modifiers while
// the mouse is over it. The fake clock drives the timer in steps of 100.
TEST_F(handlersFixture, TheDeleteCaptionFollowsOptionWithinOneTick) {
    app.prefs["trashOptions"] = "1";
    // The caption depends on the folder shown as well as on the setting, so the folder is fixed to
    // "In" before the button is set.
    w->folders().folders_bvb()->setCaption("In");
    w->setDeleteButtonCaption();
    EXPECT_EQ(named<QToolButton>(*w, "delete_but")->text(), "Trash");
    EXPECT_EQ(named<QToolButton>(*w, "delete_but")->toolTip(), "Move selected messages to Trash");
    w->delete_but_MouseEnter();
    EXPECT_TRUE(w->delCaption_timer()->isActive());
    desktop.modifiers = Qt::AltModifier;
    clock.advance(100);
    EXPECT_EQ(named<QToolButton>(*w, "delete_but")->text(), "Delete");
    // The menu entry changes together with the button, so the two never name different actions.
    EXPECT_EQ(w->folders().deleteMenuText(), "&Delete");
    desktop.modifiers = Qt::NoModifier;
    clock.advance(100);
    EXPECT_EQ(named<QToolButton>(*w, "delete_but")->text(), "Trash");
    w->delete_but_MouseExit();
    // The timer is looked at only after another tick, so the test does not demand that it stop at
    // the moment the mouse leaves.
    clock.advance(100);
    EXPECT_FALSE(w->delCaption_timer()->isActive());

    app.prefs["trashOptions"] = "0";
    w->setDeleteButtonCaption();
    EXPECT_EQ(named<QToolButton>(*w, "delete_but")->text(), "Delete");
    w->delete_but_MouseEnter();
    // With this setting the button says "Delete" anyway, so there is no change for a timer to
    // watch for.
    EXPECT_FALSE(w->delCaption_timer()->isActive());
}

// The buttons follow the number of selected rows: none, two, and for Reply exactly one.
TEST_F(handlersFixture, EnablingAndArrows) {
    select({});
    w->enableInBoxButtons();
    EXPECT_FALSE(named<QToolButton>(*w, "delete_but")->isEnabled());
    EXPECT_FALSE(named<QToolButton>(*w, "reply_but")->isEnabled());
    select({"m1", "m2"});
    w->enableInBoxButtons();
    EXPECT_TRUE(named<QToolButton>(*w, "delete_but")->isEnabled());
    EXPECT_TRUE(w->folders().transfer_bvb()->isEnabled());
    // Reply answers a single message, so two selected rows leave it off while Delete and the move
    // pop-up are on.
    EXPECT_FALSE(named<QToolButton>(*w, "reply_but")->isEnabled());

    select({"m4"});
    w->arrows_Down();
    EXPECT_EQ(list().selectedIDs(), QStringList{"m5"});
    EXPECT_TRUE(w->standInCalls.contains("setEditFieldWithMessageText m5"));
    // Moving to m5 first puts its text in the pane and then sets status 6, which is "Read" in the
    // status menu.
    EXPECT_EQ(w->standInCalls.last(), "cmdSetMessagesStatus 6");
    w->standInCalls.clear();
    w->arrows_Down();
    // m5 is in the last row, so there is nowhere to go: the window beeps and loads nothing. The
    // beep count is never reset, so it runs on to 2 at the top row and 3 with no selection.
    EXPECT_EQ(desktop.beeps, 1);
    EXPECT_TRUE(w->standInCalls.isEmpty());
    select({"m0"});
    w->arrows_Up();
    EXPECT_EQ(desktop.beeps, 2);
    select({});
    w->arrows_Up();
    EXPECT_EQ(desktop.beeps, 3);
}

namespace {
// Gives the point halfway between the cursor places before and after the character, in the pane's
// viewport coordinates. Both must be on the same line, and position + 1 may not go past the end of
// the text.
QPoint middleOf(QTextEdit* e, int position) {
    QTextCursor a(e->document()), b(e->document());
    a.setPosition(position);
    b.setPosition(position + 1);
    const QRect ra = e->cursorRect(a), rb = e->cursorRect(b);
    return QPoint((ra.left() + rb.left()) / 2, ra.center().y());
}
}  // namespace

// Link positions are kept as pairs of start and end, where the end is start + length + 1.
TEST_F(handlersFixture, LinksInTheReadingPane) {
    auto* pane = static_cast<QTextEdit*>(named<editFieldUndoableTextEdit>(*w, "inBox"));
    pane->setPlainText("See also: http://example.com/abcdef and more text after it");
    //                  0123456789 -> the link starts at 10 and is 20 characters long
    w->pane().setURLpos({10, 10 + 20 + 1});
    QTest::qWait(10);
    // Tests both edges of the pair {10, 31}: the 20 characters take positions 10 to 29, so 9 and
    // 30 are off the link. linkAt answers with the link's index, here 0, or -1.
    struct Case {
        int position;
        bool onLink;
    } cases[] = {{9, false}, {10, true}, {20, true}, {29, true}, {30, false}};
    for (const Case& c : cases)
        EXPECT_EQ(w->pane().linkAt(middleOf(pane, c.position)), c.onLink ? 0 : -1) << c.position;
    // Past the end of the text there is no character, so no link.
    const QPoint past = middleOf(pane, 57) + QPoint(200, 0);
    // The text has 58 characters, so this link is marked beyond its end. The point lies 200 pixels
    // right of the last character, at 57, and must not count as on the link although the marked
    // range would include it.
    w->pane().setURLpos({50, 70});
    EXPECT_EQ(w->pane().linkAt(past), -1);
    // Puts the real link back for the clicks below.
    w->pane().setURLpos({10, 31});

    // A click within 2 pixels opens the link; a drag only selects it.
    const QPoint at = middleOf(pane, 15);
    // A press is taken over only on a link, and the place is remembered for comparison when the
    // button is released.
    ASSERT_TRUE(w->pane().inBox_mouseDown(at.x(), at.y()));
    w->pane().inBox_MouseUp(at.x() + 2, at.y() - 2);
    EXPECT_EQ(desktop.urls, QStringList{"http://example.com/a"});  // the marked 20 characters
    ASSERT_TRUE(w->pane().inBox_mouseDown(at.x(), at.y()));
    w->pane().inBox_MouseUp(at.x() + 3, at.y());
    // Moving 3 pixels is over the limit, so no second address is opened.
    EXPECT_EQ(desktop.urls.size(), 1);
    EXPECT_EQ(pane->textCursor().selectionStart(), 10);
    EXPECT_EQ(pane->textCursor().selectedText(), "http://example.com/a");
    // Position 5 is in plain text, so the press is left to the pane's normal handling.
    EXPECT_FALSE(w->pane().inBox_mouseDown(middleOf(pane, 5).x(), middleOf(pane, 5).y()));

    // Clearing the pane empties the link list.
    w->setEditFieldWithMessageText(pane, "m1", false, true, false);
    EXPECT_TRUE(w->pane().URLpos().isEmpty());
}

TEST_F(handlersFixture, OnlyWebMailAndFtpLinksOpen) {
    struct Case {
        QString text, opened;
    } cases[] = {
        {"https://example.com/x?y=1", "https://example.com/x?y=1"},
        {"www.example.com", "http://www.example.com"},
        {"ann@example.com", "mailto:ann@example.com"},
        {"ftp://files.example.com/a", "ftp://files.example.com/a"},
        {"javascript:alert(1)", ""},
        {"file:///etc/passwd", ""},
        {"smb://server/share", ""},
        {"http://", ""},
    };
    // Counts the refusals so far, because the desktop's beep count runs on through all cases and
    // each refusal must add exactly one.
    int beeps = 0;
    for (const Case& c : cases) {
        desktop.urls.clear();
        const bool opened = w->pane().openLink(c.text);
        EXPECT_EQ(opened, !c.opened.isEmpty()) << c.text.toStdString();
        if (opened) EXPECT_EQ(desktop.urls, QStringList{c.opened});
        else EXPECT_EQ(desktop.beeps, ++beeps) << c.text.toStdString();
    }
    // The address test on a long near-miss costs about what reading the
    // text as an address (which follows it) costs, timed beside it.
    const QString nearMiss = QString(20000, 'a') + "@" + QString(20000, 'b') + "@";
    // These values choose which of the two pieces of work the timed function does.
    enum { readAsAddress, addressTest };
    const double overReading = testutil::growth(
        [&](int which) {
            // The result is thrown away, as only the time taken matters.
            if (which == readAsAddress) (void)QUrl(nearMiss, QUrl::StrictMode).isValid();
            else EXPECT_FALSE(w->pane().openLink(nearMiss));
        },
        readAsAddress, addressTest);
    // The second "@" at the very end spoils the address, so a test that kept starting over would
    // grow far beyond one reading of these 40002 characters.
    EXPECT_LT(overReading, 4);
}

// In the reading pane the arrow keys move through the list: Right goes on to the next message and
// Up goes back.
TEST_F(handlersFixture, PaneKeys) {
    select({"m2"});
    EXPECT_TRUE(w->inBox_keyDown(Qt::Key_Right));
    EXPECT_EQ(list().selectedIDs(), QStringList{"m3"});
    EXPECT_TRUE(w->inBox_keyDown(Qt::Key_Up));
    EXPECT_EQ(list().selectedIDs(), QStringList{"m2"});
    // A letter key is used up here, while Tab is passed on and its time noted, as in the list.
    EXPECT_TRUE(w->inBox_keyDown(Qt::Key_A));
    EXPECT_FALSE(w->inBox_keyDown(Qt::Key_Tab));
    EXPECT_EQ(w->lastTabFromInbox(), clock.ticks());
    select({});
    // With nothing selected the key is still used up, but the only effect is a beep, the first in
    // this test.
    EXPECT_TRUE(w->inBox_keyDown(Qt::Key_Left));
    EXPECT_EQ(desktop.beeps, 1);
}

// The same command name goes to three controls, and each carries it out in its own way.
TEST_F(handlersFixture, SelectAllReachesListPaneAndRecipients) {
    select({});
    w->message_lb()->handle("EditSelectAll");
    EXPECT_EQ(list().selCount(), list().rowCount());
    auto* pane = static_cast<QTextEdit*>(named<editFieldUndoableTextEdit>(*w, "inBox"));
    pane->setPlainText("some text");
    // The command is handled by the editFieldUndoable side of the control, so the pointer is cast
    // to that base rather than to QTextEdit.
    static_cast<editFieldUndoable*>(named<editFieldUndoableTextEdit>(*w, "inBox"))->handle("EditSelectAll");
    EXPECT_EQ(pane->textCursor().selectedText(), "some text");
    int asked = 0;
    // The recipients list does not select by itself but raises a signal, so the test counts how
    // often it asks.
    QObject::connect(w->recipients().dests_lb(), &controls::destsListBox::doSelectAll, [&] { ++asked; });
    w->recipients().dests_lb()->handle("EditSelectAll");
    EXPECT_EQ(asked, 1);
}

TEST_F(handlersFixture, ClosingStoresTheColumnWidths) {
    // 150 differs from the 120 the fake preferences start with, so the stored value must come from
    // the heading.
    list().horizontalHeader()->resizeSection(3, 150);
    app.quitting = true;  // the main window closes only at quit
    w->close();
    // Column 3 is stored under the key "colWwho", as text.
    EXPECT_EQ(app.prefs["colWwho"], "150");
    EXPECT_GE(app.prefSaves, 1);
}
