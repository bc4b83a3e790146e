// Alerts on QMessageBox, the process control and its window registry, the
// alert registry, the internal error dialog, the hidden window and the
// editors' single instances, offscreen.
#include <QApplication>
#include <QEventLoop>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "desk/alertregistry.h"
#include "desk/systemalerts.h"
#include "appwindows/windowquitoptions.h"
#include "appwindows/windowrlinternalerrorwindow.h"
#include "common/testutil.h"
#include "foundation/errors.h"
#include "platform/alerts.h"
#include "platform/clock.h"
#include "platform/widgets/processdeclares.h"
#include "platform/widgets/widgetdesktop.h"
#include "platform/widgets/windowregistry.h"
#include "shots.h"

namespace {

// What a message box showed while it ran, copied out because the box is no longer up when the
// alert call returns. The starting values remain if no box was ever seen.
struct seenBox {
    QString title, text, informative;
    QStringList buttons;
    QString defaultButton;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    bool mainVisible = false;
};

// Once the box runs: records what it shows, saves its picture and presses the
// button with the given caption (Return when empty).
void answerBox(seenBox& seen, const QString& press, const QString& shot, QWidget* main) {
    // Call this before the alert: the alert blocks in the box's own event loop, and the zero timer
    // fires inside that loop. The record is held by reference and must live until then, while the
    // caption and picture name are copied.
    QTimer::singleShot(0, [&seen, press, shot, main] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_TRUE(box);
        seen.title = box->windowTitle();
        seen.text = box->text();
        seen.informative = box->informativeText();
        seen.icon = box->icon();
        // Taken while the box is up, since looking afterwards couldn't tell whether the window
        // came back before or after the box.
        seen.mainVisible = main && main->isVisible();
        for (QAbstractButton* b : box->buttons()) seen.buttons << b->text();
        seen.defaultButton = box->defaultButton() ? box->defaultButton()->text() : QString();
        // Qt's own name for the label, looked up so its format can be checked. Plain text makes
        // "<i>y</i>" appear as typed instead of in italics.
        if (auto* label = box->findChild<QLabel*>("qt_msgbox_informativelabel")) {
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
        }
        // The picture comes before the press, which closes the box.
        saveShot(*box, shot);
        if (press.isEmpty()) {
            // Return goes to the box and not to a chosen button, so it also checks which button is
            // the default.
            QTest::keyClick(box, Qt::Key_Return);
            return;
        }
        for (QAbstractButton* b : box->buttons())
            if (b->text() == press) b->click();
    });
}

}  // namespace

TEST(SystemAlerts, FourFormsOnMessageBoxesWithTheProgramBroughtForwardFirst) {
    QApplication::setApplicationName("Kavimo");
    // The registry, the process control and the desktop each build on the one before; this order
    // also takes them down in reverse.
    platform::WindowRegistry windows(qApp);
    platform::ProcessDeclares process(windows);
    platform::widgetDesktop desktop(&process);
    QWidget main;
    main.show();
    process.ProcessShowHideApp(false);
    // The window must really be hidden first, or finding it visible during the alert would prove
    // nothing.
    ASSERT_FALSE(main.isVisible());

    seenBox note;
    answerBox(note, QString(), "SystemAlert_note", &main);
    SystemAlerts::SystemAlert(desktop, "Just a note");
    EXPECT_TRUE(note.mainVisible);  // shown again before the box ran
    EXPECT_TRUE(process.isCarbonAppVisible());
    EXPECT_EQ(note.icon, QMessageBox::Information);
    EXPECT_EQ(note.text, "Just a note");
    EXPECT_EQ(note.informative, "");
    EXPECT_EQ(note.buttons.size(), 1);
    EXPECT_EQ(note.title, "Kavimo");

    // Kind 0 is critical, 1 information and 2 a warning. The short form above has no kind and
    // shows the same icon as kind 1.
    const std::pair<int, QMessageBox::Icon> kinds[] = {
        {0, QMessageBox::Critical}, {1, QMessageBox::Information}, {2, QMessageBox::Warning}};
    for (auto [kind, icon] : kinds) {
        seenBox typed;
        answerBox(typed, QString(), QStringLiteral("SystemAlert_type%1").arg(kind), &main);
        // Markup in both texts checks that they reach the box unchanged; the label's format is
        // checked inside answerBox.
        SystemAlerts::SystemAlert(desktop, kind, "<b>x</b>", "because <i>y</i>");
        EXPECT_EQ(typed.icon, icon);
        EXPECT_EQ(typed.text, "<b>x</b>");
        EXPECT_EQ(typed.informative, "because <i>y</i>");
    }

    struct row {
        bool okCancel;
        const char* press;
        QStringList buttons;
        bool answer;
    };
    // The first caption of each pair means true. The last row presses Return instead of a caption
    // and must get the same answer as OK.
    const row rows[] = {{false, "Yes", {"Yes", "No"}, true},
                        {false, "No", {"Yes", "No"}, false},
                        {true, "OK", {"OK", "Cancel"}, true},
                        {true, "Cancel", {"OK", "Cancel"}, false},
                        {true, "", {"OK", "Cancel"}, true}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.press);
        seenBox q;
        answerBox(q, r.press, r.okCancel ? "SystemAlert_okCancel" : "SystemAlert_yesNo", &main);
        EXPECT_EQ(SystemAlerts::SystemAlert(desktop, 1, "Import?", QString(), r.okCancel), r.answer);
        // The order of the buttons follows the platform's style, so both lists are sorted and only
        // the captions count.
        QStringList sorted = q.buttons;
        sorted.sort();
        QStringList expected = r.buttons;
        expected.sort();
        EXPECT_EQ(sorted, expected);
        EXPECT_EQ(q.defaultButton, r.buttons.front());
    }
}

TEST(ProcessDeclares, HideAndShowFollowTheWindowListAndShowTheSameWindowsAgain) {
    platform::WindowRegistry windows(qApp);
    platform::ProcessDeclares process(windows);
    EXPECT_EQ(&process.windowList(), &windows);
    QWidget a, b, c;
    a.show();
    b.show();
    c.show();
    // Each window shown goes to the front, so showing a, b, c lists them as c, b, a.
    EXPECT_EQ(windows.frontToBack(), (std::vector<QWidget*>{&c, &b, &a}));
    a.activateWindow();
    QApplication::setActiveWindow(&a);
    // Activation moves a window that is already listed: c, b, a becomes a, c, b.
    EXPECT_EQ(windows.frontToBack().front(), &a);
    c.close();
    // Closing takes a window out of the list; showing it again enters it at the front.
    EXPECT_EQ(windows.frontToBack(), (std::vector<QWidget*>{&a, &b}));
    c.show();
    c.hide();  // hidden, not closed: in the list, and not brought back
    EXPECT_EQ(windows.frontToBack(), (std::vector<QWidget*>{&c, &a, &b}));
    // Hiding the program has to remember which windows were visible, here a and b, because c was
    // hidden on its own and must stay so later.
    process.ProcessShowHideApp(false);
    EXPECT_FALSE(process.isCarbonAppVisible());
    EXPECT_FALSE(a.isVisible());
    EXPECT_FALSE(b.isVisible());
    // The hidden program's windows keep their places; none is front.
    EXPECT_EQ(windows.frontToBack(), (std::vector<QWidget*>{&c, &a, &b}));
    // The list still holds three windows, but the frontmost one has to be visible, so there is
    // none.
    EXPECT_EQ(windows.frontmostVisible(), nullptr);
    process.ProcessShowHideApp(true);
    EXPECT_TRUE(process.isCarbonAppVisible());
    EXPECT_TRUE(a.isVisible());
    EXPECT_TRUE(b.isVisible());
    EXPECT_FALSE(c.isVisible());
    // The windows brought back keep their order and go ahead of c, which led the list while
    // hidden.
    EXPECT_EQ(windows.frontToBack(), (std::vector<QWidget*>{&a, &b, &c}));
    {
        // Deleted without being closed first. The registry must drop it all the same, or its list
        // would keep a pointer to a dead window.
        auto* gone = new QWidget;
        gone->show();
        delete gone;
    }
    EXPECT_EQ(windows.frontToBack().size(), 3u);
    EXPECT_FALSE(process.GetFrontMacProcess());
    ASSERT_TRUE(process.GetCurrentMacProcess());
    process.BringMacProcessToFront(std::nullopt);  // none does nothing
    process.ProcessBringAppToFront(&a);
    // BringAppToFront leaves a visible window at the head of the list, so both lookups agree.
    EXPECT_EQ(windows.frontmostVisible(), windows.frontToBack().front());
    // Offscreen there is no tray: a second launch is the way back.
    process.showTrayIcon(QIcon(), "Kavimo");
    // With no tray icon to draw on, setting the mark must have no effect.
    process.setTrayMark("2");
    EXPECT_FALSE(process.hasTray());
}

TEST(ProcessDeclares, ASecondLaunchFindsTheFirstAndBringsItBack) {
    QTemporaryDir dir;
    platform::WindowRegistry windows(qApp);
    platform::ProcessDeclares first(windows), second(windows);
    // Two objects with one name play two launches inside a single process. The name lies in the
    // temporary folder, so a running program or another test can't be mistaken for the first
    // launch.
    first.instanceName = second.instanceName = dir.filePath("instance");
    QWidget main;
    main.show();
    // The first call finds nobody and also claims the name; without it the second object would
    // have nothing to find.
    EXPECT_FALSE(first.macProcessSameCreatorRunning("BKWK"));
    // Hidden beforehand, so that being visible at the end can only come from the second launch.
    first.ProcessShowHideApp(false);
    int launches = 0;
    QObject::connect(&first, &platform::ProcessDeclares::secondLaunch, [&] { launches++; });
    EXPECT_TRUE(second.macProcessSameCreatorRunning("BKWK"));
    // The second launch gets its answer at once, but the first hears of it through the event loop,
    // so the test has to wait for the signal.
    EXPECT_TRUE(testutil::waitFor([&] { return launches == 1; }));
    EXPECT_TRUE(first.isCarbonAppVisible());
    EXPECT_TRUE(main.isVisible());
}

TEST(ProcessDeclares, ASecondLaunchMayRunAModalWindowWhileItsConnectionGoes) {
    // Coming back may show the password prompt, whose own loop runs while the
    // second launch's connection closes and is deleted.
    QTemporaryDir dir;
    platform::WindowRegistry windows(qApp);
    platform::ProcessDeclares first(windows), second(windows);
    first.instanceName = second.instanceName = dir.filePath("instance");
    EXPECT_FALSE(first.macProcessSameCreatorRunning("BKWK"));
    int launches = 0;
    // Counts first and then blocks for 300 ms in a loop of its own, as a password prompt would.
    // The closing connection is handled in that inner loop while this handler is still running.
    QObject::connect(&first, &platform::ProcessDeclares::secondLaunch, [&] {
        launches++;
        QEventLoop modal;
        QTimer::singleShot(300, &modal, &QEventLoop::quit);
        modal.exec();
    });
    EXPECT_TRUE(second.macProcessSameCreatorRunning("BKWK"));
    EXPECT_TRUE(testutil::waitFor([&] { return launches == 1; }));
    // Launching again shows that the first instance still listens after the nested loop and tells
    // of each launch separately.
    EXPECT_TRUE(second.macProcessSameCreatorRunning("BKWK"));
    EXPECT_TRUE(testutil::waitFor([&] { return launches == 2; }));
}

// ---------------------------------------------------------------- alert registry

TEST(AlertRegistry, CloseAllAlertsClosesEveryWindowOnceEvenWhenOneGoesMidWalk) {
    alertRegistry registry;
    registry.closeAllAlerts();  // nothing open: nothing happens
    QStringList closed;
    // Reports its id when closed and takes itself out of the registry, as a real alert does.
    struct alertWindow : QWidget {
        alertRegistry* reg;
        QString id;
        QStringList* closed;
        // This window is deleted, not closed, so its own closeEvent never runs: its id isn't
        // recorded and it doesn't call remove(). The walk must notice by itself that it is gone.
        alertWindow* alsoCloses = nullptr;
        void closeEvent(QCloseEvent* e) override {
            *closed << id;
            // Changes the registry in the middle of closeAllAlerts(), so the walk can't rely on a
            // fixed count or on positions it took earlier.
            reg->remove(id);
            // A window whose close takes another one with it (the user's close meanwhile).
            if (alsoCloses) delete std::exchange(alsoCloses, nullptr);
            e->accept();
        }
    };
    std::vector<alertWindow*> windows;
    for (QString id : {"m1", "m2", "m3"}) {
        auto* w = new alertWindow;
        // In this first round the windows delete themselves on closing, so the pointers kept in
        // the list are dead after closeAllAlerts() and are only cleared.
        w->setAttribute(Qt::WA_DeleteOnClose);
        w->reg = &registry;
        w->id = id;
        w->closed = &closed;
        w->show();
        registry.enter(id, w);
        windows.push_back(w);
    }
    EXPECT_EQ(registry.count(), 3);
    EXPECT_EQ(registry.alerts.nthKey(0), "m1");
    registry.closeAllAlerts();
    // The alerts close from the newest to the oldest, the reverse of the order they were entered
    // in.
    EXPECT_EQ(closed, QStringList({"m3", "m2", "m1"}));
    EXPECT_EQ(registry.count(), 0);

    // Three again; closing the last takes the middle one along.
    closed.clear();
    windows.clear();
    for (QString id : {"n1", "n2", "n3"}) {
        // No deletion on close this time: the test still owns what is left after the walk.
        auto* w = new alertWindow;
        w->reg = &registry;
        w->id = id;
        w->closed = &closed;
        w->show();
        registry.enter(id, w);
        windows.push_back(w);
    }
    // Closing n3 deletes n2, the very window the backward walk would take next. It has to go on to
    // n1 without touching n2.
    windows[2]->alsoCloses = windows[1];
    registry.closeAllAlerts();
    EXPECT_EQ(closed, QStringList({"n3", "n1"}));
    EXPECT_EQ(registry.count(), 0);
    // Only the first and the third are left to delete; the middle one went in the third's
    // closeEvent, and deleting it again would be a double delete.
    delete windows[0];
    delete windows[2];
}

// ---------------------------------------------------------------- small windows

TEST(WindowRLInternalErrorWindow, ReturnContinuesAndEscapeQuitsWith0) {
    struct row {
        Qt::Key key;
        int quits;
    };
    for (row r : {row{Qt::Key_Return, 0}, row{Qt::Key_Escape, 1}}) {
        platform::ScopedFakeDesktop desktop;
        WindowRLInternalErrorWindow w(desktop.fake);
        QString shown;
        // Queued before init(), which doesn't return until the window is answered; the timer fires
        // in its loop while the window is still up.
        QTimer::singleShot(0, [&] {
            shown = w.error_txt->text();
            saveShot(w, "WindowRLInternalErrorWindow");
            QTest::keyClick(&w, r.key);
        });
        w.init("KeyNotFoundException $1");
        // The "$1" stays as it is: the message is put after the prefix without any substitution.
        EXPECT_EQ(shown, "Internal Error: KeyNotFoundException $1");
        // The fake desktop only counts the request and the program runs on, so the window also has
        // to close by itself after Escape.
        EXPECT_EQ(desktop.fake.quits, r.quits);
        if (r.quits) {
            EXPECT_EQ(desktop.fake.lastStatus, 0);
        }
        EXPECT_FALSE(w.isVisible());
    }
    // A fresh window that is never run, for the captions and the default button it has from the
    // start.
    platform::ScopedFakeDesktop desktop;
    WindowRLInternalErrorWindow w(desktop.fake);
    EXPECT_EQ(w.windowTitle(), "Internal Error");
    EXPECT_EQ(w.StaticText1->text(), "An internal error has occurred.");
    EXPECT_EQ(w.continue_but->text(), "Continue");
    EXPECT_EQ(w.quit_but->text(), "Quit");
    EXPECT_TRUE(w.continue_but->isDefault());
}

// A failure in a button's handler reaches the exception reporter once, from
// the button's own click, and the window's loop goes on: Continue still
// answers.
TEST(WindowRLInternalErrorWindow, AFailureInAButtonHandlerIsReportedAndTheLoopGoesOn) {
    // Stands in for any button handler that fails: pressing Quit throws instead of quitting.
    struct failingQuit : platform::FakeDesktop {
        void quit(int) override { throw NilObjectException(); }
    } failing;
    // The window works with the failing desktop, while the exception reporter shows its box on
    // this one, so the report can be told apart from the failure.
    platform::ScopedFakeDesktop reporter;
    WindowRLInternalErrorWindow w(failing);
    QTimer::singleShot(0, [&] {
        QTest::mouseClick(w.quit_but, Qt::LeftButton);
        // Reaches the window only if its loop survived the exception from the click before;
        // otherwise nothing would answer it.
        QTest::mouseClick(w.continue_but, Qt::LeftButton);
    });
    w.init("x");
    // Exactly one box: an exception passed on from the click to an outer handler would be reported
    // twice. The text names the exception, the window and the control.
    EXPECT_EQ(reporter.fake.boxes, QStringList{"NilObjectException in WindowRLInternalErrorWindow.quit_but:  "});
    EXPECT_FALSE(w.isVisible());
}

// Every control of the program's own small windows has an object name and
// an accessible name, so the test driver and a screen reader find it.
TEST(AppWindows, EveryControlIsNamedForTheDriverAndScreenReaders) {
    platform::ScopedFakeDesktop desktop;
    platform::ScopedFakeClock clock;
    struct row {
        const char* window;
        // A function and not a finished window, so each one is built inside its own trace and
        // destroyed before the next row.
        std::function<std::unique_ptr<QWidget>()> make;
    };
    const row rows[] = {
        {"WindowQuitOptions", [&] { return std::make_unique<WindowQuitOptions>(clock.fake, nullptr, nullptr); }},
        {"WindowRLInternalErrorWindow", [&] { return std::make_unique<WindowRLInternalErrorWindow>(desktop.fake); }},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.window);
        std::unique_ptr<QWidget> w = r.make();
        // The result is text, empty when every control has its names, so a failure prints which
        // ones lack them.
        EXPECT_EQ(testutil::unnamedControls(w.get()), "");
    }
}
