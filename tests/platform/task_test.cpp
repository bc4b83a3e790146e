/*
 * Checks the coroutine type Task on Qt's event loop. A task runs at once up to its first wait and
 * is then resumed by the loop, so the tests turn the loop with pumpEvents() and look at what the
 * coroutine left in the caller's variables. The coroutines hold these by reference, so they are
 * declared before the task and outlive it.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "common/testutil.h"
#include "platform/clock.h"
#include "platform/services.h"
#include "platform/task.h"

using namespace platform;

namespace {
Task counter(std::vector<int>& out, int n) {
    for (int i = 0; i < n; ++i) {
        out.push_back(i);
        co_await yield();
    }
}
Task sleeper(bool& woke, int64_t ms) {
    co_await sleep(ms);
    woke = true;
}
// As a local in a coroutine, it shows when the frame is destroyed.
struct Flag {
    bool* destroyed;
    ~Flag() { *destroyed = true; }
};
Task cancellable(int& steps, bool& destroyed) {
    Flag f{&destroyed};
    // Never ends by itself, so f goes only when the frame is destroyed from outside.
    for (;;) {
        ++steps;
        co_await yield();
    }
}
}  // namespace

TEST(Task, RunsEagerlyUntilFirstYieldThenOnTheLoop) {
    std::vector<int> a, b;
    Task ta = counter(a, 3);
    Task tb = counter(b, 3);
    EXPECT_EQ(a.size(), 1u);
    EXPECT_EQ(b.size(), 1u);
    EXPECT_FALSE(ta.done());
    testutil::pumpEvents();
    EXPECT_EQ(a, (std::vector<int>{0, 1, 2}));
    EXPECT_TRUE(ta.done());
    EXPECT_TRUE(tb.done());
}

TEST(Task, SleepWaitsOnTheInstalledClock) {
    ScopedFakeClock sc;
    bool woke = false;
    Task t = sleeper(woke, 120000);
    testutil::pumpEvents();
    // One millisecond short of the 120000 asked for; the single step after it must wake the task.
    sc.fake.advance(119999);
    testutil::pumpEvents();
    EXPECT_FALSE(woke);
    sc.fake.advance(1);
    testutil::pumpEvents();
    EXPECT_TRUE(woke);
}

TEST(Task, CancelDestroysTheFrameAndRunsDoneCallbacks) {
    int steps = 0;
    bool destroyed = false, doneCalled = false;
    Task t = cancellable(steps, destroyed);
    t.whenDone([&] { doneCalled = true; });
    testutil::pumpEvents(3);
    EXPECT_GT(steps, 1);
    t.cancel();
    testutil::pumpEvents();
    // Counted after the loop has turned once since the cancel; turning it again must not resume
    // the task.
    const int after = steps;
    testutil::pumpEvents();
    EXPECT_EQ(steps, after);
    EXPECT_TRUE(destroyed);
    EXPECT_TRUE(doneCalled);
    EXPECT_TRUE(t.done());
}

TEST(Task, UnhandledExceptionGoesToTheErrorHandler) {
    std::string seen;
    ServicesScope handler(servicesWith(
        [&](Services& s) { s.loopError = [&](std::exception_ptr, const std::string& tag) { seen = tag; }; }));
    auto thrower = []() -> Task {
        // This wait gives the caller time to set the tag before the throw.
        co_await yield();
        throw std::runtime_error("x");
    };
    Task t = thrower();
    t.setTag("thrower");
    testutil::pumpEvents();
    EXPECT_EQ(seen, "thrower");
    EXPECT_TRUE(t.done());
}

TEST(YieldHook, RunsBetweenItemsOnlyWhenInstalled) {
    int n = 0;
    syncYield();
    {
        ScopedYieldHook outer([&] { n += 10; });
        {
            ScopedYieldHook hook([&] { ++n; });
            syncYield();
            syncYield();
        }
        syncYield();  // the outer hook is in force again
    }
    syncYield();
    // Two inner calls add 1 each and the outer one 10; the calls outside add nothing. If the inner
    // hook also ran the outer one, the sum would be 32.
    EXPECT_EQ(n, 12);
}

// Events still queued when the loop goes away are dropped; a task waiting in
// one of them goes with it and lets go of what it holds.
TEST(Task, ATaskWaitingInADroppedResumptionIsDestroyed) {
    int steps = 0;
    bool destroyed = false, doneCalled = false;
    Task t = cancellable(steps, destroyed);
    t.whenDone([&] { doneCalled = true; });
    EXPECT_EQ(steps, 1);
    // Resumptions are posted to the application object. Dropping them destroys the frame at once,
    // as the checks before the next pumpEvents() show.
    QCoreApplication::removePostedEvents(QCoreApplication::instance());
    EXPECT_TRUE(destroyed);
    EXPECT_TRUE(doneCalled);
    EXPECT_TRUE(t.done());
    testutil::pumpEvents();
    EXPECT_EQ(steps, 1);
}
