// The hiding handler with a fake desktop, fake alerts and a fake prompt over
// real (offscreen) windows: the hide states, the notifications, closing
// alerts, the moves and the cascade of new alerts.
#include <QEvent>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "lock/hidinghandler.h"
#include "lock/inactivepasswordtimer.h"
#include "lockfakes.h"
#include "platform/clock.h"
#include "platform/screens.h"

using namespace locktest;
using lock::KVhidingHandlerCarbon;

namespace {

// The windows in desktop.order stand front to back, main first. The handler works on the fakes and
// windows through references and pointers, so it is declared after them and is destroyed before
// them.
class HandlerTest : public ::testing::Test {
protected:
    void SetUp() override {
        identity = makeIdentity(dir.path());
        mainWin.setObjectName("main");
        logWin.setObjectName("log");
        usersWin.setObjectName("users");
        mainWin.setGeometry(40, 60, 300, 200);
        logWin.setGeometry(400, 80, 250, 150);
        usersWin.setGeometry(120, 300, 200, 180);
        for (QWidget* w : {&mainWin, &logWin, &usersWin}) w->show();
        desktop.order = {&mainWin, &logWin, &usersWin};
        main.w = &mainWin;
        make();
    }
    // Builds a new handler over the same windows and fakes, so that a table can start each case
    // afresh. The fakes' handler pointers must follow, or they would point at the destroyed one.
    // The hidden state of the fake desktop is reset, but windows are not shown again,
    // desktop.calls is not cleared and the identity keeps its values; tests see to these
    // themselves.
    void make() {
        handler = std::make_unique<KVhidingHandlerCarbon>(
            lock::hidingServices{desktop, alerts, *identity, [this](const QString& s) { logged << s; }}, &main, &prompt,
            QStringLiteral("the hash"));
        alerts.handler = handler.get();
        prompt.handler = handler.get();
        desktop.hiddenWithApp.clear();
        desktop.appVisible = true;
    }
    // A new alert, hidden as the program makes it, entered at the front.
    QWidget* newAlert(const QString& name, QRect g) {
        auto w = std::make_unique<QWidget>();
        w->setObjectName(name);
        w->setWindowTitle(name);
        w->setGeometry(g);
        QWidget* raw = w.get();
        alertsOwned.push_back(std::move(w));
        alerts.placed[raw] = false;
        desktop.order.insert(desktop.order.begin(), raw);
        return raw;
    }
    bool allVisible() { return mainWin.isVisible() && logWin.isVisible() && usersWin.isVisible(); }
    bool noneVisible() { return !mainWin.isVisible() && !logWin.isVisible() && !usersWin.isVisible(); }

    QTemporaryDir dir;
    std::shared_ptr<preferences> identity;
    FakeDesktop desktop;
    FakeAlerts alerts;
    FakePrompt prompt;
    FakeMain main;
    QWidget mainWin, logWin, usersWin;
    std::vector<std::unique_ptr<QWidget>> alertsOwned;
    std::unique_ptr<KVhidingHandlerCarbon> handler;
    QStringList logged;
};

// The tests read the states as numbers: 0 active, 1 in the background but visible, 2 hidden, 3
// locked, 4 with the password prompt up. The constructor picks 0 or 2 from main.wasActivated, so
// the flag has to be changed before make().
TEST_F(HandlerTest, StartsHiddenUntilTheMainWindowWasActivated) {
    EXPECT_EQ(handler->hideState, 0);
    main.wasActivated = false;
    make();
    EXPECT_EQ(handler->hideState, 2);
    handler->handleActivation();
    EXPECT_EQ(handler->hideState, 0);
}

// One way of leaving the program. The first rule that fits decides: states 3 and 4 stay; an armed
// lock switch gives 3; a program still visible gives 1; onHiding gives 3 and takes the windows
// out; otherwise the state is 2. So from 2 with visible and onHiding both true the result is 1,
// not 3.
struct DeactivationCase {
    int from;
    bool lockSwitch, appVisible, onHiding;
    int to;
    bool windowsOut;
};

TEST_F(HandlerTest, DeactivationTable) {
    // The lock switch rows lead to 3 with the windows still showing, because doHideForPassword is
    // what takes them out before that deactivation; only the onHiding rows leave it to
    // handleDeactivation.
    const DeactivationCase cases[] = {
        {0, true, false, false, 3, false},  {1, true, false, false, 3, false},  {2, true, true, false, 3, false},
        {0, false, true, false, 1, false},  {2, false, true, true, 1, false},   {0, false, false, true, 3, true},
        {1, false, false, true, 3, true},   {0, false, false, false, 2, false}, {2, false, false, false, 2, false},
        {3, false, false, false, 3, false}, {4, true, true, true, 4, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "from " << c.from << " switch " << c.lockSwitch << " visible "
                                        << c.appVisible << " onHiding " << c.onHiding);
        for (QWidget* w : {&mainWin, &logWin, &usersWin}) w->show();
        make();
        identity->set("onHiding", Value(c.onHiding));
        handler->hideState = c.from;
        handler->hidingForPasswordSwitch = c.lockSwitch;
        // hideApp takes the windows down by itself. They are shown again so that noneVisible()
        // tells only what handleDeactivation did.
        if (!c.appVisible) {
            desktop.hideApp();
            for (QWidget* w : {&mainWin, &logWin, &usersWin}) w->show();
        }
        handler->alertsInFront.emplace_back(&logWin);
        handler->handleDeactivation();
        EXPECT_EQ(handler->hideState, c.to);
        EXPECT_TRUE(handler->alertsInFront.empty());
        EXPECT_EQ(noneVisible(), c.windowsOut);
        if (c.from < 3) {
            EXPECT_FALSE(handler->hidingForPasswordSwitch);
        }
    }
}

// An activation from 0, 1 or 2 ends in 0 without a password. With an alert in front it is the
// alert that was activated, so the windows stay out; in state 4 the prompt is already up and the
// activation changes nothing.
TEST_F(HandlerTest, ActivationTable) {
    struct Case {
        int from;
        bool alertInFront;
        int to;
        bool windowsBack;
    };
    const Case cases[] = {{0, false, 0, true}, {1, false, 0, true}, {2, false, 0, true},
                          {0, true, 0, false}, {2, true, 0, false}, {4, false, 4, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "from " << c.from << " alert in front " << c.alertInFront);
        for (QWidget* w : {&mainWin, &logWin, &usersWin}) w->show();
        make();
        handler->moveOutVisibleWindows();
        handler->hideState = c.from;
        if (c.alertInFront) handler->alertsInFront.emplace_back(&logWin);
        handler->handleActivation();
        EXPECT_EQ(handler->hideState, c.to);
        EXPECT_EQ(allVisible(), c.windowsBack);
        EXPECT_TRUE(prompt.asked.isEmpty());
    }
}

TEST_F(HandlerTest, HideAndLockThenTheRightPasswordBringsEveryWindowBack) {
    const QRect before[] = {mainWin.geometry(), logWin.geometry(), usersWin.geometry()};
    desktop.calls.clear();
    // Hiding and locking are two steps: this call takes the windows out, arms
    // hidingForPasswordSwitch and hides the program, and the next deactivation turns the armed
    // switch into state 3.
    handler->doHideForPassword();
    EXPECT_TRUE(identity->get("onLaunchOnce").toBool());
    EXPECT_TRUE(noneVisible());
    EXPECT_TRUE(handler->hidingForPasswordSwitch);
    EXPECT_TRUE(desktop.calls.contains("hide"));
    EXPECT_TRUE(desktop.calls.contains("tray"));  // the tooltip is the product name only
    EXPECT_EQ(handler->hideState, 0);             // the deactivation that follows locks
    handler->handleDeactivation();
    EXPECT_EQ(handler->hideState, 3);

    prompt.answers = {true};
    handler->handleActivation();
    ASSERT_EQ(prompt.asked, QStringList{"the hash"});
    // The state is 4 while the prompt is up, so an activation caused by the prompt itself does not
    // ask a second time.
    EXPECT_EQ(prompt.statesSeen, std::vector<int>{4});
    EXPECT_EQ(handler->hideState, 0);
    EXPECT_TRUE(allVisible());
    EXPECT_EQ(mainWin.geometry(), before[0]);
    EXPECT_EQ(logWin.geometry(), before[1]);
    EXPECT_EQ(usersWin.geometry(), before[2]);
    EXPECT_TRUE(handler->movedWindows.empty());
}

// The windows come back in the order they had when taken away (the front
// one shown last), whatever the window list says by the unlock: the window
// manager's focus may move it while they are out of sight.
TEST_F(HandlerTest, AnUnlockShowsTheWindowsBackToFrontAsTheyWereTakenAway) {
    struct showOrder : QObject {
        QStringList shown;
        bool eventFilter(QObject* o, QEvent* e) override {
            if (e->type() == QEvent::Show) shown << o->objectName();
            return false;
        }
    } watch;
    for (QWidget* w : {&mainWin, &logWin, &usersWin}) w->installEventFilter(&watch);
    handler->doHideForPassword();
    handler->handleDeactivation();
    ASSERT_EQ(handler->hideState, 3);
    // Reversed on purpose: a handler that read the list again at the unlock would show main first
    // and users last.
    desktop.order = {&usersWin, &logWin, &mainWin};
    prompt.answers = {true};
    handler->handleActivation();
    EXPECT_EQ(watch.shown, (QStringList{"users", "log", "main"}));
    for (QWidget* w : {&mainWin, &logWin, &usersWin}) w->removeEventFilter(&watch);
}

// A refusal goes 3, 4 and back to 3, with the windows still recorded as taken away, so the next
// right password can bring all of them back.
TEST_F(HandlerTest, ARefusedPromptLocksAgain) {
    handler->doHideForPassword();
    handler->handleDeactivation();
    prompt.answers = {false};
    handler->handleActivation();
    EXPECT_EQ(handler->hideState, 3);
    EXPECT_TRUE(noneVisible());
    // The lock of a refused prompt does not arm the switch: the next unlock is not undone.
    EXPECT_FALSE(handler->hidingForPasswordSwitch);
    prompt.answers = {true};
    handler->handleActivation();
    EXPECT_EQ(handler->hideState, 0);
    EXPECT_TRUE(allVisible());
}

TEST_F(HandlerTest, ThePromptIsNeverTakenAway) {
    prompt.window.show();
    // Visible and in front, the prompt would be the first window taken out by the sweep. It has to
    // be spared there and in a direct moveWindow call, or nobody could enter the password.
    desktop.order.insert(desktop.order.begin(), &prompt.window);
    handler->doHideForPassword();
    EXPECT_TRUE(prompt.window.isVisible());
    EXPECT_FALSE(handler->isMoved(&prompt.window));
    handler->moveWindow(&prompt.window);
    EXPECT_TRUE(prompt.window.isVisible());
}

TEST_F(HandlerTest, AFailedIdentityWriteIsLoggedAndTheLockStillHappens) {
    // The identity's folder is gone: its save fails.
    QDir(dir.path()).removeRecursively();
    handler->doHideForPassword();
    handler->handleDeactivation();
    EXPECT_EQ(handler->hideState, 3);
    EXPECT_TRUE(noneVisible());
    EXPECT_FALSE(logged.isEmpty());
}

struct NotificationCase {
    int state;
    bool bring;
    const char* calls;    // desktop calls, in order
    bool alertVisible;    // the alert shows
    bool windowsVisible;  // the three windows show afterwards
    bool alertInFront;    // the alert is among alertsInFront
    bool alertMoved;      // the alert is kept out of sight
};

TEST_F(HandlerTest, NotificationTable) {
    // From state 3 on, both values of bring give the same: the program comes to the front, and the
    // alert is kept out unseen. From 2 with bring false the alert shows by itself while the three
    // windows stay hidden, and it enters alertsInFront so that its closing can undo this.
    const NotificationCase cases[] = {
        {0, true, "", true, true, false, false},
        {1, true, "front:all", true, true, false, false},
        {2, true, "front:all,forward", true, true, false, false},
        {3, true, "front:all", false, false, false, true},
        {4, true, "front:all", false, false, false, true},
        {0, false, "", true, true, false, false},
        {1, false, "front:alert", true, true, true, false},
        {2, false, "front:alert", true, false, true, false},
        {3, false, "front:all", false, false, false, true},
        {4, false, "front:all", false, false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "state " << c.state << " bring " << c.bring);
        for (QWidget* w : {&mainWin, &logWin, &usersWin}) w->show();
        make();
        // Locked: the windows are out of sight; locked or hidden: the program is hidden.
        if (c.state >= 3) handler->moveOutVisibleWindows();
        if (c.state >= 2) desktop.hideApp();
        handler->hideState = c.state;
        desktop.calls.clear();
        QWidget* alert = newAlert("alert", QRect(500, 500, 200, 100));
        bool everShown = false;
        struct Watch : QObject {
            bool* shown;
            bool eventFilter(QObject*, QEvent* e) override {
                if (e->type() == QEvent::Show) *shown = true;
                return false;
            }
        } watch;
        watch.shown = &everShown;
        alert->installEventFilter(&watch);
        handler->handleNotification(c.bring, true, alert);
        EXPECT_EQ(desktop.calls.join(","), QString(c.calls));
        EXPECT_EQ(alert->isVisible(), c.alertVisible);
        EXPECT_EQ(everShown, c.alertVisible);  // locked: never shown, not even for a moment
        EXPECT_EQ(allVisible(), c.windowsVisible);
        EXPECT_EQ(handler->alertsInFront.size() == 1, c.alertInFront);
        EXPECT_EQ(handler->isMoved(alert), c.alertMoved);
        // Bringing the windows back forgets the recorded state.
        EXPECT_EQ(handler->oldState, c.state == 2 && c.bring ? 0 : c.state);
        // A notification does not set the state itself; that is left to the activation or
        // deactivation that follows.
        EXPECT_EQ(handler->hideState, c.state);
        alert->removeEventFilter(&watch);
        alerts.placed.erase(alert);
        alertsOwned.clear();
    }
}

TEST_F(HandlerTest, AnAlertArrivingWhileLockedAsksForThePasswordAndComesBackAfterIt) {
    handler->doHideForPassword();
    handler->handleDeactivation();
    QWidget* alert = newAlert("flick", QRect(300, 300, 200, 100));
    handler->handleNotification(false, true, alert);
    EXPECT_FALSE(alert->isVisible());
    // The answer can still be set here, after handleNotification has returned, because the prompt
    // is queued and opens only when the events below run.
    prompt.answers = {true};
    QTest::qWait(0);
    QCoreApplication::processEvents();
    EXPECT_EQ(prompt.asked.size(), 1);
    EXPECT_EQ(handler->hideState, 0);
    EXPECT_TRUE(alert->isVisible());
    EXPECT_EQ(alert->geometry(), QRect(300, 300, 200, 100));
    EXPECT_TRUE(allVisible());
}

// Each alert brought in front writes the current state over oldState. The first records 1; the
// second comes when the program is already active and records 0, so closing both leaves the
// desktop nothing to undo.
TEST_F(HandlerTest, ASecondAlertInFrontRecordsStateZeroSoClosingRestoresNothing) {
    handler->hideState = 1;
    QWidget* a1 = newAlert("a1", QRect(10, 100, 100, 50));
    handler->handleNotification(false, true, a1);
    EXPECT_EQ(handler->oldState, 1);
    handler->hideState = 0;  // the first alert's activation
    QWidget* a2 = newAlert("a2", QRect(10, 100, 100, 50));
    handler->handleNotification(false, true, a2);
    EXPECT_EQ(handler->oldState, 0);
    EXPECT_EQ(handler->alertsInFront.size(), 2u);
    desktop.calls.clear();
    handler->WindowAlertClosing(a1, false, false);
    handler->WindowAlertClosing(a2, false, false);
    EXPECT_TRUE(desktop.calls.isEmpty());
}

TEST_F(HandlerTest, ClosingTheLastAlertInFront) {
    // Old state 2: the program hides again. Old state 1 would give the front
    // back to the program that had it, which the desktop does not tell:
    // nothing happens.
    for (int old : {1, 2}) {
        SCOPED_TRACE(old);
        make();
        if (old == 2) desktop.hideApp();
        handler->hideState = old;
        QWidget* a = newAlert("a", QRect(10, 100, 100, 50));
        handler->handleNotification(false, true, a);
        desktop.calls.clear();
        handler->WindowAlertClosing(a, false, false);
        EXPECT_TRUE(handler->alertsInFront.empty());
        EXPECT_EQ(desktop.calls.join(","), old == 2 ? QString("hide") : QString());
        // Closing it again (it is no longer in front) does nothing.
        desktop.calls.clear();
        handler->WindowAlertClosing(a, false, false);
        EXPECT_TRUE(desktop.calls.isEmpty());
    }
}

TEST_F(HandlerTest, OpenOrReplyClosesAllAlertsBringsEveryWindowBackAndShowsTheMainWindow) {
    desktop.hideApp();
    handler->hideState = 2;
    QWidget* a1 = newAlert("a1", QRect(10, 100, 100, 50));
    handler->handleNotification(false, true, a1);
    QWidget* a2 = newAlert("a2", QRect(10, 100, 100, 50));
    handler->handleNotification(false, true, a2);
    EXPECT_TRUE(noneVisible());
    desktop.calls.clear();
    // Closing all alerts makes them report their own closing back to the handler while this call
    // is still running. inWindowAlertClosing turns those reports away; without it the last one
    // would find oldState 2 and hide the program that is just being opened. The flag has to be
    // false again at the end, or later closings would be ignored too.
    handler->WindowAlertClosing(a2, true, true);
    EXPECT_EQ(alerts.closeAllCalls, 1);
    EXPECT_FALSE(a1->isVisible());
    EXPECT_FALSE(a2->isVisible());
    EXPECT_TRUE(allVisible());
    EXPECT_TRUE(handler->alertsInFront.empty());
    EXPECT_FALSE(handler->inWindowAlertClosing);
    // The alerts' own closing reports reached the guard: nothing was hidden again.
    EXPECT_FALSE(desktop.calls.contains("hide"));
}

TEST_F(HandlerTest, MovesHideEachWindowOnceAndRestoreTheExactGeometry) {
    QWidget hiddenBefore;
    hiddenBefore.setGeometry(5, 5, 50, 50);
    // In the list but not showing: it must be neither taken out nor shown on the way back, or a
    // window that was hidden before would suddenly appear.
    desktop.order.push_back(&hiddenBefore);
    const QRect g[] = {mainWin.geometry(), logWin.geometry(), usersWin.geometry()};
    handler->moveOutVisibleWindows();
    // A second sweep finds nothing visible and adds no entries: three windows stay three, and the
    // geometry first recorded is kept.
    handler->moveOutVisibleWindows();
    EXPECT_EQ(handler->movedWindows.size(), 3u);
    EXPECT_TRUE(noneVisible());
    EXPECT_FALSE(handler->isMoved(&hiddenBefore));
    handler->oldState = 2;
    handler->alertsInFront.emplace_back(&logWin);
    handler->moveBackVisibleWindows();
    EXPECT_TRUE(allVisible());
    EXPECT_FALSE(hiddenBefore.isVisible());
    EXPECT_EQ(mainWin.geometry(), g[0]);
    EXPECT_EQ(logWin.geometry(), g[1]);
    EXPECT_EQ(usersWin.geometry(), g[2]);
    EXPECT_TRUE(handler->movedWindows.empty());
    EXPECT_TRUE(handler->alertsInFront.empty());
    EXPECT_EQ(handler->oldState, 0);
}

TEST_F(HandlerTest, AWindowClosedWhileOutIsDropped) {
    auto extra = std::make_unique<QWidget>();
    extra->show();
    desktop.order.insert(desktop.order.begin(), extra.get());
    handler->moveOutVisibleWindows();
    EXPECT_EQ(handler->movedWindows.size(), 4u);
    // Destroyed between the two sweeps, the window leaves an entry with nothing behind it. The way
    // back has to skip it and still show the other three.
    extra.reset();
    handler->moveBackVisibleWindows();
    EXPECT_TRUE(handler->movedWindows.empty());
    EXPECT_TRUE(allVisible());
}

TEST_F(HandlerTest, ShowWindowBringsOneWindowBack) {
    const QRect g = logWin.geometry();
    handler->moveOutVisibleWindows();
    handler->oldState = 1;
    // Takes just this window off the list of moved ones, 3 - 1 = 2, and forgets oldState, so a
    // closing alert has no earlier state to go back to.
    handler->showWindow(&logWin);
    EXPECT_TRUE(logWin.isVisible());
    EXPECT_EQ(logWin.geometry(), g);
    EXPECT_FALSE(mainWin.isVisible());
    EXPECT_EQ(handler->oldState, 0);
    EXPECT_EQ(handler->movedWindows.size(), 2u);
}

// The reference is normally the placed alert with the greatest top, and the new one goes 20 right
// of and 20 below it: (60, 150) gives (80, 170). Equal tops go to the front one, a reference out
// of sight still counts, and tops of 0 do not. With no reference the alert stays where it was
// made, at (700, 400).
TEST_F(HandlerTest, AlertCascade) {
    struct Case {
        const char* name;
        std::vector<QRect> others;  // front to back
        std::vector<bool> othersOut;
        QPoint expected;
    };
    // The free area runs from (0, 24) to (1280, 800), and a cascade begins 20 in from its corner,
    // at (20, 44). A reference at top 720 would put the bottom at 720 + 20 + 80 = 820, past 800;
    // one at left 1070 would put the right side at 1290, past 1280. In the last case the alerts at
    // (20, 44) and (40, 64) carry the new cascade on to (60, 84), although the one at 720 has the
    // greatest top.
    const Case cases[] = {
        {"tops 100 and 150", {QRect(30, 100, 200, 80), QRect(60, 150, 200, 80)}, {false, false}, QPoint(80, 170)},
        {"equal tops: the front one",
         {QRect(30, 150, 200, 80), QRect(60, 150, 200, 80)},
         {false, false},
         QPoint(50, 170)},
        {"reference out of sight", {QRect(300, 120, 200, 80)}, {true}, QPoint(320, 140)},
        {"no other alert", {}, {}, QPoint(700, 400)},
        {"only tops of 0", {QRect(30, 0, 200, 80)}, {false}, QPoint(700, 400)},
        // The new one (80 high) would end below the free area: it starts again at its top left.
        {"at the screen's bottom", {QRect(100, 720, 200, 80)}, {false}, QPoint(20, 44)},
        {"at the screen's right", {QRect(1070, 300, 200, 80)}, {false}, QPoint(20, 44)},
        // (the new one's frame is as much larger as the reference's)
        {"just fits", {QRect(1056, 696, 200, 80)}, {false}, QPoint(1076, 716)},
        {"a new cascade from the top left goes on",
         {QRect(40, 64, 200, 80), QRect(20, 44, 200, 80), QRect(100, 720, 200, 80)},
         {false, false, false},
         QPoint(60, 84)},
    };
    platform::ScopedFakeScreens screens({{QRect(0, 0, 1280, 800), QRect(0, 24, 1280, 776), 24}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        make();
        alerts.placed.clear();
        alertsOwned.clear();
        std::vector<QWidget*> others;
        // Made from back to front, because newAlert enters each one at the front: the first of
        // c.others ends up foremost. Counting down with i-- > 0 also copes with the case that has
        // no others.
        for (size_t i = c.others.size(); i-- > 0;) {
            QWidget* o = newAlert("other", c.others[i]);
            o->show();
            o->move(c.others[i].topLeft());  // the frame's place: the cascade steps by frames
            alerts.placed[o] = true;
            others.insert(others.begin(), o);
        }
        for (size_t i = 0; i < others.size(); ++i)
            if (c.othersOut[i]) handler->moveWindow(others[i]);
        QWidget* fresh = newAlert("new", QRect(700, 400, 200, 80));
        handler->setAlertTopLeft(fresh);
        EXPECT_EQ(fresh->pos(), c.expected);
        EXPECT_TRUE(alerts.topLeftSet(fresh));
    }
}

TEST_F(HandlerTest, InactivityLockIsPausedWhileLockedAndRestartsAtTheUnlock) {
    platform::FakeClock clock;
    identity->set("onInactive", Value(true));
    // The quotation marks are part of this key.
    identity->set("\"passTime\"", Value(1.0));
    inactivePasswordTimer timer(clock, handler.get());
    handler->setInactiveTimer(&timer);
    timer.update(*identity);
    // Enough to run out a passTime of 1.0. The timer then locks through the handler, and locking
    // turns the timer off.
    clock.advance(70000);
    EXPECT_EQ(handler->hideState, 3);
    EXPECT_TRUE(noneVisible());
    EXPECT_FALSE(timer.isOn());
    // A reset while locked (a command of an open dialog): the count runs out and nothing happens.
    timer.doReset();
    EXPECT_TRUE(timer.isOn());
    handler->setHideState(3);
    // The count runs out while already locked and must not arm the switch, which would turn the
    // first deactivation after the unlock into another lock.
    clock.advance(120000);
    EXPECT_EQ(handler->hideState, 3);
    EXPECT_FALSE(handler->hidingForPasswordSwitch);
    prompt.answers = {true};
    handler->handleActivation();
    EXPECT_EQ(handler->hideState, 0);
    EXPECT_TRUE(timer.isOn());
    // The count starts anew at the unlock; with the time spent locked counted in, the timer would
    // lock again at once.
    EXPECT_EQ(timer.timeSinceActive, clock.ticks());
}

}  // namespace

TEST_F(HandlerTest, AnAlertTakenAwayBeforeItWasEverShownIsPlacedByTheDesktopWhenItComesBack) {
    // Locked when it arrived: taken away unseen, and never placed.
    QWidget* fresh = newAlert("new", QRect(0, 0, 200, 80));
    // setGeometry in newAlert has set WA_Moved, Qt's mark of a window with a place of its own. It
    // is cleared so that the alert looks never placed, and bringing it back must not set a
    // geometry, which would set the mark again and pin the window there.
    fresh->setAttribute(Qt::WA_Moved, false);
    handler->moveWindow(fresh);
    // A placed one (the cascade moved it) keeps that place.
    QWidget* placed = newAlert("placed", QRect(0, 0, 200, 80));
    placed->move(300, 200);
    handler->moveWindow(placed);
    handler->moveBackVisibleWindows();
    EXPECT_TRUE(fresh->isVisible());
    EXPECT_FALSE(fresh->testAttribute(Qt::WA_Moved));
    EXPECT_TRUE(placed->isVisible());
    EXPECT_EQ(placed->pos(), QPoint(300, 200));
}

// No desktop, alerts or prompt are needed: the base class shows the window by itself.
TEST(HidingHandlerBase, ShowWindowShowsAHiddenWindow) {
    hidingHandler base;
    QWidget w;
    ASSERT_FALSE(w.isVisible());
    base.showWindow(&w);
    EXPECT_TRUE(w.isVisible());
    base.showWindow(nullptr);  // nothing to show: nothing happens
}
