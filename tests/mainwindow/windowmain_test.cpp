// The main window's form offscreen: every control at its form rectangle at
// 700 x 435, what growing the window moves, keyboard order, and a screenshot.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <map>

#include "desk/attention.h"
#include "builtin/builtinresources.h"
#include "controls/selectalllists.h"
#include "editing/editfieldundoabletextedit.h"
#include "editing/speller.h"
#include "editing/spellerstuff.h"
#include "mainwindow/fakeservices.h"
#include "mainwindow/locklayout.h"
#include "mainwindow/messagelist.h"
#include "mainwindow/windowmain.h"
#include "mainwindow/named.h"
#include "menus/bevelpopup.h"
#include "menus/menubackend.h"
#include "platform/alerts.h"
#include "platform/clock.h"

using mainwindow::WindowMain;

namespace {

// The window with its caption timer as the tests reach it.
struct timerWindow : WindowMain {
    using WindowMain::delCaption_timer;
    using WindowMain::WindowMain;
};

// The fakes come before w, so they are destroyed after it and the window can still reach them
// while it is torn down. Each test gets a window that is built but not yet shown, so tests that
// read the layout call show() themselves.
struct windowFixture : ::testing::Test {
    platform::FakeDesktop desktop;
    platform::FakeClock clock;
    mainwindowtest::fakeServices app;
    menus::RecordingMenuBackend backend;
    SpellerStuff spelling;
    std::unique_ptr<timerWindow> w;
    void SetUp() override {
        // The last callback returns false and leaves the double it was handed as it was.
        w = std::make_unique<timerWindow>(mainwindow::windowMainServices{
            desktop, clock, app, backend, spelling, {}, {}, [](double&, QWidget*) { return false; }});
    }
    // The rectangle is in the parent's coordinates. The lookup result is dereferenced at once, so
    // the name must belong to an existing widget; the caption timer, for one, can't be asked for
    // here.
    QRect at(const QString& name) const { return named(*w, name)->geometry(); }
};

// The form's rectangles (left, top, width, height) at 700 x 435.
const std::map<QString, QRect> formRects{
    {"message_lb", {20, 38, 660, 88}},
    {"inBox", {20, 138, 660, 113}},
    {"icons", {20, 263, 491, 24}},
    {"outBox", {20, 287, 491, 101}},
    {"dests_lb", {525, 290, 155, 98}},
    {"send_but", {615, 400, 65, 20}},
    {"alert_but", {540, 400, 65, 20}},
    {"to_bvb", {525, 263, 35, 24}},
    {"clear_but", {465, 400, 65, 20}},
    {"groups_bvb", {563, 263, 117, 24}},
    {"arrows", {3, 36, 16, 32}},
    {"attach_well_mac", {624, 5, 56, 28}},
    {"attach_well_pic", {630, 6, 16, 20}},
    {"scanning", {679, 5, 16, 16}},
    {"transferProgressBar", {20, 405, 339, 10}},
    {"flasherPic", {5, 17, 11, 14}},
    {"winMenuSeparator", {-4, -1, 735, 4}},
    {"messageCount_txt", {516, 19, 162, 12}},
    {"delay_bvb", {371, 398, 36, 22}},
    {"attachments_bvb", {410, 398, 36, 22}},
    {"v_div", {515, 263, 7, 125}},
    {"destGuessField", {527, 251, 153, 11}},
    {"h_div_bottom", {20, 254, 660, 7}},
    {"transferProgressCaption", {20, 415, 339, 15}},
    {"h_div_top", {20, 129, 660, 7}},
    {"priority_bvb", {332, 399, 36, 22}},
    {"folders_bvb", {20, 15, 133, 24}},
    {"transfer_bvb", {161, 15, 50, 18}},
    {"status_bvb", {216, 15, 50, 18}},
    {"reply_but", {271, 15, 40, 18}},
    {"forward_but", {316, 15, 40, 18}},
    {"print_but", {362, 15, 40, 18}},
    {"delete_but", {407, 15, 40, 18}},
    {"find_but", {452, 15, 40, 18}},
};
// Listed from left to right. The gap check below compares neighbours in this list, so the order
// matters.
const QStringList toolbar{"folders_bvb", "transfer_bvb", "status_bvb", "reply_but",
                          "forward_but", "print_but",    "delete_but", "find_but"};

}  // namespace

// The timer counts as a control but has no place on the form, so the 35 names stand against 34
// rectangles in formRects.
TEST_F(windowFixture, ThirtyFiveControlsInCreationOrderAtTheirFormPlaces) {
    ASSERT_EQ(mainwindow::mainLayout::controlNames().size(), 35);
    EXPECT_EQ(mainwindow::mainLayout::controlNames()[24], "delCaption_timer");
    EXPECT_NE(w->delCaption_timer(), nullptr);
    EXPECT_FALSE(w->delCaption_timer()->isActive());
    w->show();
    EXPECT_EQ(w->size(), QSize(700, 435));
    // The form's own size is also the smallest one, so the layout tests only need to grow the
    // window.
    EXPECT_EQ(w->minimumSize(), QSize(700, 435));
    EXPECT_EQ(w->windowTitle(), "Kavimo");
    for (const auto& [name, rect] : formRects) {
        QRect got = at(name);
        // The count label's left edge depends on how far the toolbar grew, so it can't be compared
        // with the form here; its two edges are checked after the loop.
        if (name == "messageCount_txt") continue;
        if (toolbar.contains(name)) {
            // Toolbar buttons keep their place in the row and grow only to fit their captions.
            EXPECT_EQ(got.top(), rect.top()) << name.toStdString();
            EXPECT_GE(got.width(), rect.width()) << name.toStdString();
            // A button that grows pushes the ones after it to the right, so a left edge may lie
            // beyond the form's but not before it.
            EXPECT_GE(got.left(), rect.left()) << name.toStdString();
        } else {
            EXPECT_EQ(got, rect) << name.toStdString();
        }
    }
    // The row keeps its order and gaps.
    for (int i = 1; i < toolbar.size(); ++i) {
        // QRect::right() is left + width - 1, so both sides of the comparison carry the same
        // one-pixel offset. For folders_bvb and transfer_bvb the form gives 161 - 152 = 9.
        const int formGap = formRects.at(toolbar[i]).left() - formRects.at(toolbar[i - 1]).right();
        EXPECT_EQ(at(toolbar[i]).left() - at(toolbar[i - 1]).right(), formGap) << toolbar[i].toStdString();
    }
    // The count label gives up at its left what the row grew, keeping its right edge.
    EXPECT_GT(at("messageCount_txt").left(), at("find_but").right());
    // The form's right edge is 516 + 162 - 1 = 677, which must hold however wide the buttons'
    // captions turn out.
    EXPECT_EQ(at("messageCount_txt").right(), formRects.at("messageCount_txt").right());
    EXPECT_EQ(w->folders().transfer_bvb()->getCaption(), "Move");
    EXPECT_EQ(named<QToolButton>(*w, "delete_but")->text(), "Delete");
    EXPECT_EQ(w->compose().send_but()->text(), "Send");
    EXPECT_EQ(w->compose().alert_but()->text(), "Flick");
    EXPECT_EQ(w->message_lb()->font().pointSize(), 12);
    EXPECT_EQ(w->folders().transfer_bvb()->font().pointSize(), 11);
    EXPECT_EQ(named<QLabel>(*w, "messageCount_txt")->font().pointSize(), 10);
    EXPECT_EQ(named<QLabel>(*w, "transferProgressCaption")->font().pointSize(), 9);
    EXPECT_TRUE(named<editFieldUndoableTextEdit>(*w, "inBox")->isReadOnly());
    EXPECT_FALSE(w->compose().outBox()->isReadOnly());
    // isHidden() tells whether the widget itself was hidden, so it isn't confused by the state of
    // a parent.
    for (QWidget* hidden : {named(*w, "attach_well_mac"), named(*w, "attach_well_pic"), named(*w, "scanning"),
                            named(*w, "transferProgressBar"), named(*w, "winMenuSeparator"), named(*w, "priority_bvb")})
        EXPECT_TRUE(hidden->isHidden()) << hidden->objectName().toStdString();
    EXPECT_FALSE(named<QFrame>(*w, "winMenuSeparator")->isEnabled());
    // Section 3 is the fourth column, the one 120 wide in the widths below.
    EXPECT_EQ(w->message_lb()->rowsModel()->headerData(3, Qt::Horizontal, Qt::DisplayRole).toString(), "Who");
    // The sixth width, that of column 5, is asked of the list instead of being written here as a
    // number.
    EXPECT_EQ(w->message_lb()->columnWidthsText(),
              QStringLiteral("18,23,0,120,*,%1,18,0,0,0,0").arg(w->message_lb()->dateColumnMinimum()));
}

// Controls fall into three groups when the window gets wider: those that stretch, those that shift
// right and the rest, which stay. A new control belongs in one of the two lists below unless it is
// meant to stay put.
TEST_F(windowFixture, GrowingMovesExactlyTheLockedControls) {
    w->show();
    std::map<QString, QRect> before;
    // The names include the caption timer, which is no widget, so names without one are passed
    // over.
    for (const QString& n : mainwindow::mainLayout::controlNames())
        if (named(*w, n)) before[n] = at(n);
    const int N = 40;
    w->resize(700 + N, 435);
    static_cast<mainwindow::mainStateWindow&>(*w).settleLayout();
    // These keep their left edge and gain N in width: message_lb goes from 660 to 700.
    const QStringList widened{"message_lb",
                              "inBox",
                              "h_div_top",
                              "h_div_bottom",
                              "messageCount_txt",
                              "transferProgressBar",
                              "transferProgressCaption",
                              "icons",
                              "outBox",
                              "winMenuSeparator"};
    // These keep their size and move by N: send_but goes from left 615 to 655. As outBox widens by
    // the same amount, the gap of 4 between its end at 511 and v_div at 515 is kept.
    const QStringList movedRight{"attach_well_mac", "scanning",       "dests_lb",    "send_but",  "alert_but",
                                 "to_bvb",          "clear_but",      "groups_bvb",  "delay_bvb", "attachments_bvb",
                                 "v_div",           "destGuessField", "priority_bvb"};
    for (const auto& [n, r] : before) {
        // adjusted(0, 0, N, 0) moves only the right edge, while translated(N, 0) moves the whole
        // rectangle.
        if (widened.contains(n)) EXPECT_EQ(at(n), r.adjusted(0, 0, N, 0)) << n.toStdString();
        else if (movedRight.contains(n)) EXPECT_EQ(at(n), r.translated(N, 0)) << n.toStdString();
        else EXPECT_EQ(at(n), r) << n.toStdString();
    }
    // The width stays at 740 and only the height grows now, but the rectangles are still compared
    // with those taken at 700 x 435, so the expected values hold both changes.
    w->resize(700 + N, 435 + N);
    static_cast<mainwindow::mainStateWindow&>(*w).settleLayout();
    // The reading pane takes up the whole extra height, 113 to 153. What lies below it moves down
    // by N, and the list and divider above it stay.
    EXPECT_EQ(at("inBox"), before["inBox"].adjusted(0, 0, N, N));
    EXPECT_EQ(at("h_div_bottom"), before["h_div_bottom"].adjusted(0, 0, N, 0).translated(0, N));
    EXPECT_EQ(at("transferProgressBar").top(), before["transferProgressBar"].top() + N);
    EXPECT_EQ(at("transferProgressCaption").top(), before["transferProgressCaption"].top() + N);
    EXPECT_EQ(at("message_lb"), before["message_lb"].adjusted(0, 0, N, 0));
    EXPECT_EQ(at("h_div_top").top(), before["h_div_top"].top());
    EXPECT_EQ(at("folders_bvb"), before["folders_bvb"]);
}

TEST_F(windowFixture, SplittersMoveTheirNeighbours) {
    w->show();
    // The divider goes down 30: the list grows from 88 to 118, and the pane starts at 168 instead
    // of 138 and shrinks to 83, so its bottom edge stays at 251.
    named<controls::divider>(*w, "h_div_top")->moveDivider(30, true, true);
    EXPECT_EQ(at("h_div_top").top(), 129 + 30);
    EXPECT_EQ(at("message_lb").height(), 88 + 30);
    EXPECT_EQ(at("inBox"), QRect(20, 168, 660, 83));
    // Twenty more each way: the pane gets 660 + 20 wide and 83 + 20 high, still starting at the
    // moved top of 168.
    w->resize(720, 455);
    static_cast<mainwindow::mainStateWindow&>(*w).settleLayout();
    EXPECT_EQ(at("inBox"), QRect(20, 168, 680, 103));  // the move survives a resize
    // Moving left by 20 gives that width to the recipients list. outBox had gained 20 from the
    // resize and loses it again, back to 491.
    named<controls::divider>(*w, "v_div")->moveDivider(-20, true, true);
    EXPECT_EQ(at("dests_lb").width(), 155 + 20);
    EXPECT_EQ(at("outBox").width(), 491 + 20 - 20);
}

TEST_F(windowFixture, KeyboardOrderAndFocus) {
    w->show();
    w->activateWindow();
    QApplication::setActiveWindow(w.get());
    // Without an active window focusWidget() can be null, and the walk below dereferences it, so
    // the test stops here if activation fails.
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    // Send and Flick take the focus while there is something to send.
    w->compose().send_but()->setEnabled(true);
    w->compose().alert_but()->setEnabled(true);
    w->message_lb()->setFocus();
    QStringList visited;
    for (int i = 0; i < 8; ++i) {
        visited << QApplication::focusWidget()->objectName();
        // The focus chain holds every widget, also those Tab would skip, so the inner loop passes
        // over the ones that are hidden, disabled or don't accept Tab. It ends at the latest on
        // the widget it started from, if that still qualifies.
        QWidget* next = QApplication::focusWidget()->nextInFocusChain();
        while (!(next->focusPolicy() & Qt::TabFocus) || !next->isVisible() || !next->isEnabled())
            next = next->nextInFocusChain();
        next->setFocus(Qt::TabFocusReason);
    }
    // The bottom buttons are visited from right to left: Send at 615, Flick at 540, then clear_but
    // at 465.
    EXPECT_EQ(visited.mid(0, 8), (QStringList{"message_lb", "inBox", "icons", "outBox", "dests_lb", "send_but",
                                              "alert_but", "clear_but"}));
    // Pop-ups and bevel buttons never take the focus; no button is the default.
    for (const char* n : {"to_bvb", "groups_bvb", "folders_bvb", "transfer_bvb", "status_bvb", "reply_but",
                          "forward_but", "print_but", "delete_but", "find_but", "delay_bvb", "attachments_bvb",
                          "priority_bvb", "arrows", "flasherPic", "v_div", "h_div_top", "h_div_bottom"})
        EXPECT_EQ(named(*w, n)->focusPolicy(), Qt::NoFocus) << n;
    for (QPushButton* b : w->findChildren<QPushButton*>()) {
        EXPECT_FALSE(b->isDefault());
        EXPECT_FALSE(b->autoDefault());
    }
    // Select All reaches the list, the pane and the recipients list as command targets.
    EXPECT_NE(dynamic_cast<menus::CommandTarget*>(w->message_lb()), nullptr);
    // The pane is first taken as its editFieldUndoable base, and the command target is looked for
    // from there.
    EXPECT_NE(dynamic_cast<menus::CommandTarget*>(
                  static_cast<editFieldUndoable*>(named<editFieldUndoableTextEdit>(*w, "inBox"))),
              nullptr);
    EXPECT_NE(dynamic_cast<menus::CommandTarget*>(w->recipients().dests_lb()), nullptr);
}

TEST_F(windowFixture, Screenshot) {
    // Twelve messages an hour apart, m11 the newest. Only m0 to m2 have status "0", which gives
    // the "unread: 3" expected below.
    for (int i = 0; i < 12; ++i) {
        auto e = app.add(QStringLiteral("m%1").arg(i), 1, 3.8e9 + i * 3600,
                         QStringList{"Lunch on Friday", "Printer on 2nd floor is out of toner", "Budget review",
                                     "Re: keys to the meeting room"}[i % 4],
                         i < 3 ? "0" : (i % 3 ? "6" : "5"), QStringList{"Ann", "Bob", "Carol"}[i % 3]);
        if (i % 5 == 1) e->flags = "2";
        if (i % 4 == 2) e->enclosures = 1;
        auto m = std::make_shared<RLmessage>();
        m->set("date", Value(3.8e9 + i * 3600));
        m->set("orig", Value(e->who));
        m->set("to", Value(QStringLiteral("Dan")));
        m->set("text", Value(e->subject + "\rThe new box is on its way; see www.kavimo.example/office"));
        m->set("KVtype", Value(QStringLiteral("mail")));
        // Stored under the envelope's id, so that selecting the row finds this text.
        app.messages[e->id] = m;
    }
    builtin::builtinResources pictures;
    w->message_lb()->setPictures(mainwindow::builtinListPictures(pictures));
    ASSERT_NE(pictures.iconMail(), nullptr);
    w->folders().folders_bvb()->setCaption("In");
    w->message_lb()->restoreColumnWidths(false);
    // Direction -1 on the date column puts the newest first, so row 1 selected below is m10. Its
    // status is already "6", and showing it leaves the unread count at three.
    w->message_lb()->setColumnSortDirection(5, -1);
    w->message_lb()->setSortedColumn(5);
    w->show();
    w->makeNewWindowState();  // the first-run layout: seven rows
    w->message_lb()->load(1);
    w->message_lb()->selectOnlyThisRow(1);
    w->show();
    // Lets the event loop run, so that pending layout and painting are done before the window is
    // grabbed.
    QTest::qWait(20);
    const QString dir = QCoreApplication::applicationDirPath() + "/screenshots";
    QDir().mkpath(dir);
    // The picture is written beside the test program and compared with nothing; the test only
    // requires that it can be saved.
    ASSERT_TRUE(w->grab().save(dir + "/windowmain_700x435.png"));
    // Rows count from 0 and the label from 1, so row 1 reads "Message 2".
    EXPECT_EQ(named<QLabel>(*w, "messageCount_txt")->text(), "Message 2 of 12 (unread: 3)");
    // The count is shown whole, on two lines where the toolbar leaves too little room.
    const QLabel* count = named<QLabel>(*w, "messageCount_txt");
    // Measures the text wrapped to the label's width; if it needs more lines than fit, the
    // rectangle gets taller than the label and the check fails.
    const QRect need =
        count->fontMetrics().boundingRect(count->rect(), Qt::TextWordWrap | Qt::AlignRight, count->text());
    EXPECT_TRUE(count->rect().contains(need)) << need.width() << "x" << need.height();
}

TEST_F(windowFixture, FirstRunLayout) {
    w->show();
    // A new-mail picture blinking: showing "In" stops it.
    w->setNewMessageFlasher(std::make_unique<flasher>(clock, named<QLabel>(*w, "flasherPic"), QPixmap()));
    w->newMessageFlasher()->start();
    w->makeNewWindowState();
    auto* record = dynamic_cast<mainwindow::kavimoWinStateNew*>(w->myState.get());
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->sortColumn(), 5);
    EXPECT_EQ(record->sortDirection(), -1);
    EXPECT_EQ(w->folders().folders_bvb()->getCaption(), "In");
    EXPECT_FALSE(w->newMessageFlasher()->running());
    const QRect list = at("message_lb");
    EXPECT_GE(list.height(), 7 * mainwindow::messageList::minimumRowHeight);
    // The same distance as on the form, where the list ends at 38 + 88 = 126 and the divider
    // starts at 129.
    EXPECT_EQ(at("h_div_top").top(), list.top() + list.height() + 3);
    // 251 is the pane's bottom edge on the form, 138 + 113. Any height beyond 435 moves it down by
    // the same amount.
    EXPECT_EQ(at("inBox").top() + at("inBox").height(), 251 + (w->height() - 435));  // a large font grows the window
    EXPECT_GE(at("inBox").height(), mainwindow::mainLayout::paneMinimum);
    EXPECT_EQ(record->topDivH(), at("h_div_top").top());
    // The record's bytes round-trip through the serializer.
    mainwindow::kavimoWinStateNew back;
    // Read into a fresh record, so the bytes compared next can only come from what was
    // unserialized or from a new record's defaults.
    EXPECT_TRUE(back.unserialize(record->serialize()));
    EXPECT_EQ(back.serialize(), record->serialize());
}
