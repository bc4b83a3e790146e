// The sleep handler, screen tests, time units and the user's
// full name, in virtual time and on fake screens.
#include <gtest/gtest.h>

#include "app/sleephandler.h"
#include "foundation/windowstate.h"
#include "platform/clock.h"
#include "platform/localnetwork.h"
#include "platform/osusername.h"
#include "platform/screens.h"
#include "settings/kvprefs.h"

namespace {
// Writes down the name of each call as it comes, so one list comparison checks what was called,
// how often and in what order.
class recordingTarget : public wakeTarget {
public:
    void closeServer() override { calls << "closeServer"; }
    void startListening() override { calls << "startListening"; }
    // The recorded word leaves out the "set", so expected lists say "startBonjourAfterScan".
    void setStartBonjourAfterScan() override { calls << "startBonjourAfterScan"; }
    void scanNetwork() override { calls << "scanNetwork"; }
    void restartUDPnotifier() override { calls << "restartUDPnotifier"; }
    QStringList calls;
};
}  // namespace

TEST(SleepHandlerTimer, AWallClockAheadByMoreThan120sIsAWakeAndRestartsTheNetwork10sLater) {
    struct row {
        const char* name;
        double jump;  // wall seconds added beside the minute of the program's own time
        bool wake;
    };
    // The limit itself is no wake. While the program's own time moves 60 s, the wall clock moves
    // 180 s in the second row and stays quiet, but 180.5 s in the third and counts. A clock set
    // back is never taken for a sleep.
    const row rows[] = {
        {"no jump", 0, false},
        {"ahead by exactly 120 s", 120, false},
        {"ahead by 120.5 s (asleep)", 120.5, true},
        {"clock set forward 5 min", 300, true},
        {"clock set back", -3600, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        platform::ScopedFakeClock clock;
        recordingTarget target;
        // The handler reads this through the lambda's reference, so the test can move wall time
        // apart from the fake clock that drives the timers.
        double wall = 1000.0;
        SleepHandlerTimer sleeper(clock.fake, target, [&] { return wall; });
        EXPECT_EQ(sleeper.lastTime(), 1000.0);
        // The kernel tells of the change; nothing wakes the program before.
        wall += 60 + r.jump;
        clock.fake.advance(60000);
        // Passing time alone must not renew the reading; only Event_Action does, otherwise the
        // jump would be lost before anyone compared it.
        EXPECT_EQ(sleeper.lastTime(), 1000.0);
        sleeper.Event_Action();
        // The new reading is kept whatever the verdict, even after a step back: 1000 + 60 - 3600 =
        // -2540. The next comparison then starts from there.
        EXPECT_EQ(sleeper.lastTime(), wall);
        EXPECT_EQ(target.calls, r.wake ? QStringList({"closeServer"}) : QStringList());
        wall += 10;
        // Stopping 1 ms short and then adding it pins the restart to 10 s from both sides: only
        // closeServer has run at 9999 ms, and the other three calls follow at 10000 ms.
        clock.fake.advance(9999);
        EXPECT_EQ(target.calls.size(), r.wake ? 1 : 0);
        clock.fake.advance(1);
        if (r.wake)
            EXPECT_EQ(target.calls,
                      QStringList({"closeServer", "startListening", "startBonjourAfterScan", "scanNetwork"}));
        else EXPECT_TRUE(target.calls.isEmpty());
    }
}

TEST(SleepHandlerTimer, ReadsTheClocksWallTimeByDefault) {
    platform::ScopedFakeClock clock;
    recordingTarget target;
    // Without the third argument the wall time comes from the same fake clock, so both advance by
    // the same minute and no jump can appear.
    SleepHandlerTimer sleeper(clock.fake, target);
    EXPECT_DOUBLE_EQ(sleeper.lastTime(), double(clock.fake.now().toMSecsSinceEpoch()) / 1000.0);
    clock.fake.advance(60000);
    sleeper.Event_Action();
    EXPECT_TRUE(target.calls.isEmpty());
    // With no restart pending nothing is scheduled, so the owner has to call Event_Action for a
    // sleep to be noticed.
    EXPECT_EQ(clock.fake.activeTimers(), 0);  // no timer of its own
}

// ---------------------------------------------------------------- the network coming back

// The network coming back, in virtual time on a fake machine: an address
// after none, or another one, once the changes have been still for 2 s.
TEST(networkReturnWatch, AnAddressAfterNoneOrAnotherOneSaysHelloOnceTheChangesSettle) {
    struct row {
        const char* name;
        const char* before;
        const char* after;
        bool back;
    };
    // An empty string is a machine without an address. A return needs a non-empty address that
    // differs from the one before; losing the address is noted but calls nothing.
    const row rows[] = {
        {"a link comes up", "", "10.0.4.7", true},
        {"another address", "10.0.4.7", "192.168.1.20", true},
        {"the same address (a link that blinked)", "10.0.4.7", "10.0.4.7", false},
        {"the link goes down", "10.0.4.7", "", false},
        {"still no link", "", "", false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        platform::ScopedFakeClock clock;
        platform::ScopedFakeLocalNetwork net;
        // Set before the watch is built, since that is when it learns the address to compare with;
        // no change is announced until the second address is in place.
        net.fake.address = r.before;
        recordingTarget target;
        networkReturnWatch watch(clock.fake, target, false);
        net.fake.address = r.after;
        watch.changed();
        clock.fake.advance(1500);
        watch.changed();  // more of the same change: the wait starts again
        // Had the wait begun at 1500 ms not replaced the first one, calls would show up 500 ms
        // into this step. Instead they come at 1500 + 2000 = 3500 ms.
        clock.fake.advance(networkReturnWatch::kSettleMs - 1);
        EXPECT_TRUE(target.calls.isEmpty());
        clock.fake.advance(1);
        EXPECT_EQ(target.calls, r.back ? QStringList({"restartUDPnotifier", "scanNetwork"}) : QStringList());
        // The address is stored even when nothing was called, so the next change is compared with
        // the latest state.
        EXPECT_EQ(watch.address(), r.after);
        // Nothing more without a change: the watch runs no timer of its own.
        clock.fake.advance(600000);
        EXPECT_EQ(target.calls.size(), r.back ? 2 : 0);
        EXPECT_EQ(clock.fake.activeTimers(), 0);
    }
}

// Down and up again: the return is told each time the address comes back.
TEST(networkReturnWatch, ALinkThatGoesDownAndComesBackIsToldAgain) {
    platform::ScopedFakeClock clock;
    platform::ScopedFakeLocalNetwork net;
    recordingTarget target;
    networkReturnWatch watch(clock.fake, target, false);
    for (int i = 0; i < 2; ++i) {
        net.fake.address = "";
        watch.changed();
        clock.fake.advance(networkReturnWatch::kSettleMs);
        net.fake.address = "192.168.1.10";
        watch.changed();
        clock.fake.advance(networkReturnWatch::kSettleMs);
    }
    EXPECT_EQ(target.calls, QStringList({"restartUDPnotifier", "scanNetwork", "restartUDPnotifier", "scanNetwork"}));
}

// ---------------------------------------------------------------- screens

TEST(ScreenUtilities, OneScreenAndTwoSideBySide) {
    {
        // Each fake screen is its full area, its usable area and its colour depth; here the usable
        // area begins 25 points down.
        platform::ScopedFakeScreens screens({{QRect(0, 0, 1024, 768), QRect(0, 25, 1024, 743), 24}});
        // The top comes before the left, and the far edges count as inside: top 768 and left 1024
        // pass, top 769 fails. The position decides, for this 10 by 10 rectangle reaches past the
        // screen.
        EXPECT_TRUE(screenUtilities::RectInSomeScreen(768, 1024, 10, 10));
        EXPECT_FALSE(screenUtilities::RectInSomeScreen(769, 0, 10, 10));
        // The depth lookup is stricter than the test above: left 0 and top 768 find no screen and
        // give 0, while top 0 with left 1 gives 24.
        EXPECT_EQ(screenUtilities::RectScreenDepth(0, 0, 10, 10), 0);
        EXPECT_EQ(screenUtilities::RectScreenDepth(0, 1, 10, 10), 24);
        EXPECT_EQ(screenUtilities::RectScreenDepth(768, 1, 10, 10), 0);
    }
    {
        platform::ScopedFakeScreens screens({{QRect(0, 0, 1024, 768), QRect(0, 0, 1024, 768), 24},
                                             {QRect(1024, 0, 800, 600), QRect(1024, 0, 800, 600), 16}});
        EXPECT_TRUE(screenUtilities::RectInSomeScreen(100, 1024, 0, 0));
        // Left 1024 lies on the border the two screens share and belongs to neither for the depth;
        // one point further, the second screen answers with 16.
        EXPECT_EQ(screenUtilities::RectScreenDepth(100, 1024, 0, 0), 0);
        EXPECT_EQ(screenUtilities::RectScreenDepth(100, 1025, 0, 0), 16);
    }
    {
        // With no screens at all the answers are false and 0, not a failure.
        platform::ScopedFakeScreens none({});
        EXPECT_FALSE(screenUtilities::RectInSomeScreen(0, 0, 0, 0));
        EXPECT_EQ(screenUtilities::RectScreenDepth(0, 1, 0, 0), 0);
    }
}

TEST(ScreenUtilities, TheRealScreensGiveADepth) {
    const auto screens = platform::screenList();
    // Stops the test here, because front() on an empty list is undefined.
    ASSERT_FALSE(screens.empty());
    EXPECT_GT(screens.front().depth, 0);
}

// ---------------------------------------------------------------- small rules

TEST(TimeUnits, SecondsPerUnit) {
    // Unit 4 is 30.5 days: 30.5 × 86400 = 2635200. Numbers outside 0 to 4 give 0 seconds.
    const std::pair<int32_t, double> rows[] = {{0, 60},      {1, 3600}, {2, 86400}, {3, 604800},
                                               {4, 2635200}, {5, 0},    {-1, 0}};
    for (auto [unit, seconds] : rows) EXPECT_EQ(KVprefs::timeUnitsToSeconds(unit), seconds) << unit;
}

TEST(OSUserName, TheFullNameIsTheGecosUpToTheFirstComma) {
    EXPECT_EQ(OSuserName::fullNameOf("Ann Lee,,,", "ann"), "Ann Lee");
    // Everything after the first comma is dropped, whether the later fields are empty or filled.
    EXPECT_EQ(OSuserName::fullNameOf("Ann Lee,Room 4,555", "ann"), "Ann Lee");
}
