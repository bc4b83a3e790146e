// The inactivity lock in virtual time, and the activation watch: what
// reaches the hiding handler as the program's activation and deactivation.
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "lock/activationwatcher.h"
#include "lock/inactivepasswordtimer.h"
#include "lock/kvhidinghandler.h"
#include "lockfakes.h"
#include "platform/clock.h"

namespace {

struct CountingHandler : lock::KVhidingHandler {
    CountingHandler() : KVhidingHandler(nullptr, nullptr, QString()) {}
    void doInactivePasswordTimerAction() override { locks++; }
    int locks = 0;
};

struct InactivityTest : ::testing::Test {
    QTemporaryDir dir;
    std::shared_ptr<preferences> identity = locktest::makeIdentity(dir.path());
    platform::FakeClock clock;
    CountingHandler handler;
    inactivePasswordTimer timer{clock, &handler};
    void settings(bool on, const Value& minutes) {
        identity->set("onInactive", Value(on));
        identity->set("\"passTime\"", minutes);
    }
};

TEST_F(InactivityTest, OffStaysOff) {
    EXPECT_FALSE(timer.isOn());
    settings(false, Value(0));
    timer.update(*identity);
    EXPECT_FALSE(timer.isOn());
    timer.doReset();
    EXPECT_FALSE(timer.isOn());
    EXPECT_EQ(timer.timeSinceActive, 0);
    clock.advance(3600 * 1000);
    EXPECT_EQ(handler.locks, 0);
}

TEST_F(InactivityTest, ZeroMinutesLocksAfterTenSecondsThenStaysOff) {
    settings(true, Value(0));
    timer.update(*identity);
    EXPECT_TRUE(timer.isOn());
    clock.advance(9999);
    EXPECT_EQ(handler.locks, 0);
    clock.advance(1);
    EXPECT_EQ(handler.locks, 1);
    EXPECT_FALSE(timer.isOn());
    clock.advance(600 * 1000);
    EXPECT_EQ(handler.locks, 1);
}

TEST_F(InactivityTest, TheIdleTimeCountsFromTheLastReset) {
    // Minutes stored as a real by the editor are read whole.
    settings(true, Value(2.0));
    timer.update(*identity);
    EXPECT_EQ(timer.timeToWait, 2 * 3600);
    clock.advance(100 * 1000);
    timer.doReset();
    clock.advance(110 * 1000);  // 210 s since the start, 110 s since the reset
    EXPECT_EQ(handler.locks, 0);
    clock.advance(10 * 1000);  // 120 s since the reset: the lock falls due
    EXPECT_EQ(handler.locks, 0);
    clock.advance(17);
    EXPECT_EQ(handler.locks, 1);
    timer.stopMe();
    EXPECT_FALSE(timer.isOn());
    EXPECT_EQ(timer.timeSinceActive, 0);
}

TEST_F(InactivityTest, ActivityMovesTheDueTimeWithoutWakingTheTimer) {
    settings(true, Value(1));
    timer.update(*identity);
    // Busy for ten minutes, a key every second: each waking finds a later
    // activity and waits for its due time; the lock comes a minute after
    // the last key.
    for (int i = 0; i < 600; ++i) {
        clock.advance(1000);
        timer.noteActivity();
    }
    EXPECT_EQ(handler.locks, 0);
    clock.advance(59 * 1000);
    EXPECT_EQ(handler.locks, 0);
    clock.advance(1017);
    EXPECT_EQ(handler.locks, 1);
    // Locked: input changes nothing until a reset switches it on again.
    timer.noteActivity();
    EXPECT_FALSE(timer.isOn());
    clock.advance(600 * 1000);
    EXPECT_EQ(handler.locks, 1);
    // Away for longer than the minutes (the test driver's "idle"): at once.
    timer.doReset();
    clock.advance(1000);
    timer.awayFor(3600);
    clock.runDue();
    EXPECT_EQ(handler.locks, 2);
}

struct WatchTest : ::testing::Test {
    platform::FakeClock clock;
    int activations = 0, deactivations = 0;
    lock::activationWatcher watch{clock, nullptr, [this] { activations++; }, [this] { deactivations++; }};
};

TEST_F(WatchTest, MovingBetweenOurOwnWindowsIsNeither) {
    // A dialog, a tray menu, another of our windows: the desktop briefly
    // reports no active window.
    for (int i = 0; i < 3; ++i) {
        watch.applicationStateChanged(Qt::ApplicationInactive);
        clock.advance(40);
        watch.applicationStateChanged(Qt::ApplicationActive);
        clock.advance(1000);
    }
    EXPECT_EQ(activations, 0);
    EXPECT_EQ(deactivations, 0);
}

TEST_F(WatchTest, LosingTheDesktopAndComingBack) {
    watch.applicationStateChanged(Qt::ApplicationInactive);
    clock.advance(lock::activationWatcher::settleMs);
    EXPECT_EQ(deactivations, 1);
    EXPECT_FALSE(watch.isActive());
    watch.applicationStateChanged(Qt::ApplicationHidden);
    clock.advance(1000);
    EXPECT_EQ(deactivations, 1);
    watch.applicationStateChanged(Qt::ApplicationActive);
    EXPECT_EQ(activations, 1);
    watch.applicationStateChanged(Qt::ApplicationActive);
    EXPECT_EQ(activations, 1);
}

TEST_F(WatchTest, HidingItselfAndTheTrayOrASecondLaunch) {
    watch.hidItself();
    EXPECT_EQ(deactivations, 1);
    watch.hidItself();
    EXPECT_EQ(deactivations, 1);
    // The desktop's own report of the same loss comes late and adds nothing.
    watch.applicationStateChanged(Qt::ApplicationInactive);
    clock.advance(1000);
    EXPECT_EQ(deactivations, 1);
    watch.cameBack();
    EXPECT_EQ(activations, 1);
    EXPECT_TRUE(watch.isActive());
}

}  // namespace
