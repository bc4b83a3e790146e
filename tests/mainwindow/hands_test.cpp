// The main window under real keys through its menu bar: the reading pane
// keeps its text whatever is typed, pasted or cut, Tab walks the window's
// controls instead of the list's cells, Select All selects every row as one
// change and opens nothing, and focusing the list or the pane counts as
// activity.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QMainWindow>
#include <QHelpEvent>
#include <QTest>
#include <QToolTip>

#include "editing/editfieldundoabletextedit.h"
#include "editing/speller.h"
#include "platform/screens.h"
#include "mainwindow/messagelist.h"
#include "mainwindow/windowfakes.h"
#include "mainwindow/named.h"

namespace {

struct handsFixture : ::testing::Test, mainwindowtest::builtWindow {
    // Builds the window over `count` messages in folder 1, all unread but the
    // first, and makes it the active window with the bar's keys live.
    void open(int count) {
        for (int i = 0; i < count; ++i)
            message(QStringLiteral("m%1").arg(i), 1, 3.8e9 - i * 60, QStringLiteral("Subject %1\rBody %1").arg(i),
                    i == 0 ? "6" : "0");
        build();
        bar->watchShortcuts(qApp);
        bar->attachWindow(w.get());
        bar->setFrontWindowSource([this] { return w.get(); });
        w->show();
        w->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
        list().load(1);
        app.calls.clear();
    }
    QString pane() const { return named<editFieldUndoableTextEdit>(*w, "inBox")->toPlainText(); }
    void key(QWidget* at, Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        desktop.modifiers = mods;
        QTest::keyClick(at, k, mods);
        desktop.modifiers = Qt::NoModifier;
    }
    QStringList markedRead() const { return app.calls.filter(QStringLiteral("setMessageStatus")); }
};

}  // namespace

TEST_F(handsFixture, TheReadingPaneKeepsItsTextWhateverIsTyped) {
    open(3);
    select({"m0"});
    const QString shown = pane();
    ASSERT_TRUE(shown.contains("Body 0"));
    QGuiApplication::clipboard()->setText(QStringLiteral("pasted over"));
    struct Keys {
        const char* name;
        std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>> keys;
    } cases[] = {
        {"Ctrl+V", {{Qt::Key_V, Qt::ControlModifier}}},
        {"Ctrl+A, Ctrl+V", {{Qt::Key_A, Qt::ControlModifier}, {Qt::Key_V, Qt::ControlModifier}}},
        {"Ctrl+A, Ctrl+X", {{Qt::Key_A, Qt::ControlModifier}, {Qt::Key_X, Qt::ControlModifier}}},
        {"Ctrl+A, Delete", {{Qt::Key_A, Qt::ControlModifier}, {Qt::Key_Delete, Qt::NoModifier}}},
        {"Ctrl+A, Backspace", {{Qt::Key_A, Qt::ControlModifier}, {Qt::Key_Backspace, Qt::NoModifier}}},
        {"Ctrl+A, letter", {{Qt::Key_A, Qt::ControlModifier}, {Qt::Key_Q, Qt::NoModifier}}},
        {"Ctrl+A, Return", {{Qt::Key_A, Qt::ControlModifier}, {Qt::Key_Return, Qt::NoModifier}}},
        {"Shift+Insert", {{Qt::Key_Insert, Qt::ShiftModifier}}},
        {"Ctrl+A, Shift+Delete", {{Qt::Key_A, Qt::ControlModifier}, {Qt::Key_Delete, Qt::ShiftModifier}}},
        {"Ctrl+Backspace", {{Qt::Key_End, Qt::ControlModifier}, {Qt::Key_Backspace, Qt::ControlModifier}}},
        {"Ctrl+K", {{Qt::Key_Home, Qt::ControlModifier}, {Qt::Key_K, Qt::ControlModifier}}},
        {"Ctrl+Z", {{Qt::Key_Z, Qt::ControlModifier}}},
    };
    for (const Keys& c : cases) {
        SCOPED_TRACE(c.name);
        named<editFieldUndoableTextEdit>(*w, "inBox")->setFocus();
        named<editFieldUndoableTextEdit>(*w, "inBox")->setSelection(0, 0);
        for (const auto& [k, mods] : c.keys) key(named<editFieldUndoableTextEdit>(*w, "inBox"), k, mods);
        EXPECT_EQ(pane(), shown);
    }
    // The Edit commands as the bar runs them for the focused pane, and their enabling.
    named<editFieldUndoableTextEdit>(*w, "inBox")->setFocus();
    named<editFieldUndoableTextEdit>(*w, "inBox")->setSelection(0, 5);
    for (const char* command : {"EditPaste", "EditCut", "EditClear", "EditUndo"}) {
        bar->runCommand(command);
        EXPECT_EQ(pane(), shown) << command;
    }
    bar->refresh(Qt::NoModifier);
    for (const char* off : {"EditPaste", "EditCut", "EditClear", "EditUndo"})
        EXPECT_FALSE(bar->item(off)->isEnabled()) << off;
    EXPECT_TRUE(bar->item("EditCopy")->isEnabled());
    // Select and copy still work.
    key(named<editFieldUndoableTextEdit>(*w, "inBox"), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(named<editFieldUndoableTextEdit>(*w, "inBox")->selLength(), int(shown.size()));
    key(named<editFieldUndoableTextEdit>(*w, "inBox"), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), shown);
}

TEST_F(handsFixture, TabWalksTheWindowsControlsNotTheListsCells) {
    open(3);
    select({"m0"});
    app.calls.clear();
    list().setFocus();
    const QStringList forward = {"inBox", "icons", "outBox", "dests_lb"};
    for (const QString& next : forward) {
        key(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget()->objectName(), next);
    }
    for (auto it = forward.rbegin() + 1; it != forward.rend(); ++it) {
        key(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_EQ(QApplication::focusWidget()->objectName(), *it);
    }
    key(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), &list());
    // Tab past the list's last cell, many times over, opens nothing.
    for (int i = 0; i < 12; ++i) {
        list().setFocus();
        key(&list(), Qt::Key_Tab);
    }
    EXPECT_EQ(list().selCount(), 1);
    EXPECT_EQ(list().getSelectedMessageID(), "m0");
    EXPECT_EQ(markedRead(), QStringList());
}

TEST_F(handsFixture, SelectAllSelectsTenThousandRowsAndOpensNone) {
    open(10000);
    int changes = 0;
    QObject::connect(list().selectionModel(), &QItemSelectionModel::selectionChanged, [&] { ++changes; });
    list().setFocus();
    key(&list(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(list().selCount(), 10000);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(markedRead(), QStringList());
    EXPECT_EQ(list().cell(0, 10), "6");
    EXPECT_EQ(list().cell(1, 10), "0");
    EXPECT_TRUE(pane().isEmpty());
    // The toolbar follows the selection: many rows, no reply.
    EXPECT_TRUE(named<QToolButton>(*w, "delete_but")->isEnabled());
    EXPECT_FALSE(named<QToolButton>(*w, "reply_but")->isEnabled());
}

TEST_F(handsFixture, FocusOnTheListOrThePaneCountsAsActivity) {
    open(2);
    w->compose().outBox()->setFocus();
    for (QWidget* control :
         {static_cast<QWidget*>(&list()), static_cast<QWidget*>(named<editFieldUndoableTextEdit>(*w, "inBox"))}) {
        const int before = app.resets;
        control->setFocus(Qt::MouseFocusReason);
        EXPECT_EQ(app.resets, before + 1) << control->objectName().toStdString();
        w->compose().outBox()->setFocus();
    }
}

// The program's frame holds the window under its menu bar; the stored layout
// of a frame larger than the first-run size comes back the same at every
// restart.
TEST_F(handsFixture, TheSplitterLayoutHoldsOverRestartsInALargerFrame) {
    using mainwindow::WindowMain;
    // A screen the larger frame fits on.
    platform::ScopedFakeScreens screens{{{QRect(0, 0, 1920, 1200), QRect(0, 0, 1920, 1200)}}};
    std::vector<std::vector<int>> places;
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        QMainWindow frame;
        auto* win = new mainwindowtest::recordingWindow(services());
        frame.setCentralWidget(win);
        mainwindow::mainStateWindow& layout = *win;
        frame.setMenuBar(new QMenuBar);
        frame.resize(mainwindow::mainLayout::formWidth,
                     mainwindow::mainLayout::formHeight + frame.menuBar()->sizeHint().height());
        win->Constructor(states);
        if (run == 0) {
            // The user moves a splitter and makes the frame larger; the resize records both.
            frame.show();
            layout.forceMoveDivider("h_div_top", 30);
            frame.resize(frame.size() + QSize(200, 150));
            QTest::qWait(1);
        }
        places.push_back({layout.controlRect("h_div_top").top(), layout.controlRect("h_div_bottom").top(),
                          layout.controlRect("v_div").left(), layout.controlRect("inBox").height()});
        win->Event_Close();  // the quit stores the layout
        EXPECT_EQ(frame.size(),
                  (QSize(mainwindow::mainLayout::formWidth + 200,
                         mainwindow::mainLayout::formHeight + 150 + frame.menuBar()->sizeHint().height())));
    }
    EXPECT_EQ(places[1], places[0]);
    EXPECT_EQ(places[2], places[0]);
}

// Hovering a toolbar control shows its help text.
TEST_F(handsFixture, TheToolbarShowsItsHelpWhenHovered) {
    open(2);
    select({"m0"});
    const std::pair<QWidget*, QString> helps[] = {
        {w->folders().transfer_bvb(), "Transfer selected messages to new folder"},
        {w->folders().status_bvb(), "Select status for selected messages"},
        {named<QToolButton>(*w, "reply_but"), "Reply to selected message"},
        {named<QToolButton>(*w, "forward_but"), "Forward selected message"},
        {named<QToolButton>(*w, "print_but"), "Print selected messages"},
        {named<QToolButton>(*w, "find_but"), "Open Find Window"},
        {named<QToolButton>(*w, "delete_but"), "Delete selected messages"},  // no Trash in use
    };
    for (const auto& [control, help] : helps) {
        SCOPED_TRACE(control->objectName().toStdString());
        const QPoint at = control->rect().center();
        QTest::mouseMove(control, at);
        QHelpEvent hover(QEvent::ToolTip, at, control->mapToGlobal(at));
        QApplication::sendEvent(control, &hover);
        EXPECT_TRUE(QToolTip::isVisible()) << control->isEnabled() << control->isActiveWindow()
                                           << control->toolTip().toStdString() << control->isVisible();
        EXPECT_EQ(QToolTip::text(), help);
        QToolTip::hideText();
    }
}
