/*
 * Runs coroutine tasks on the Qt event loop. Timers and cancel() don't touch a coroutine directly:
 * they go through resumeLater(), which posts a call that resumes or destroys it. The shared
 * TaskState outlives the coroutine frame, so a late post can still see that the task is done.
 */
#include "platform/task.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <utility>

#include "platform/clock.h"
#include "platform/looperror.h"
#include "platform/services.h"

namespace platform {

namespace {}  // namespace

void reportLoopError(std::exception_ptr e, const std::string& where) {
    const auto& h = services().loopError;
    if (!h) std::rethrow_exception(e);
    h(e, where);
}

Task::promise_type::promise_type() = default;

// Runs however the coroutine ends, by finishing or by being destroyed, so waiters hear of a
// cancelled task too. The state is marked done before the callbacks, which may look at it.
Task::promise_type::~promise_type() {
    state->done = true;
    state->handle = {};
    auto callbacks = std::move(state->onDone);
    state->onDone.clear();
    for (auto& f : callbacks) f();
}

Task Task::promise_type::get_return_object() { return Task(state); }

void Task::promise_type::unhandled_exception() {
    const auto& h = services().loopError;
    if (h) h(std::current_exception(), state->tag.empty() ? std::string("task") : state->tag);
}

void Task::cancel() {
    if (!state_ || state_->done) return;
    // A task with no stored handle only gets the flag; it is read when a posted resumption comes
    // to run.
    state_->cancelRequested = true;
    if (state_->handle) resumeLater(state_);  // a suspended task goes at once
}

void Task::whenDone(std::function<void()> f) {
    if (done()) f();
    else state_->onDone.push_back(std::move(f));
}

// Without an application there is no loop to wait for, so f runs before this returns.
void postToLoop(std::function<void()> f) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        f();
        return;
    }
    QMetaObject::invokeMethod(
        app, [f = std::move(f)] { runFromLoop("posted call", f); }, Qt::QueuedConnection);
}

namespace {
// A resumption posted to the loop. When the loop ends before it runs (the
// application goes away with events still queued), the suspended task is
// destroyed with it instead of being left behind with everything it holds.
struct pendingResume {
    std::shared_ptr<TaskState> state;
    pendingResume() = default;
    pendingResume(const pendingResume&) = delete;
    pendingResume& operator=(const pendingResume&) = delete;
    ~pendingResume() {
        if (!state || state->done || !state->handle) return;
        auto h = std::exchange(state->handle, {});
        h.destroy();
    }
};
}  // namespace

void resumeLater(std::shared_ptr<TaskState> state) {
    auto pending = std::make_shared<pendingResume>();
    pending->state = std::move(state);
    postToLoop([pending] {
        // Taking the state out leaves the destructor of pendingResume nothing to destroy.
        auto resumed = std::exchange(pending->state, nullptr);
        // Two resumptions can be queued, say a timer's and a cancel's; after the first has ended
        // the task, the second stops here.
        if (!resumed || resumed->done || !resumed->handle) return;
        auto h = resumed->handle;
        // Cleared before resuming, because the coroutine may suspend again and store a new handle,
        // which clearing afterwards would lose.
        resumed->handle = {};
        if (resumed->cancelRequested) h.destroy();
        else h.resume();
    });
}

SleepAwaiter::SleepAwaiter(int64_t ms) : ms_(ms) {}
SleepAwaiter::~SleepAwaiter() = default;

void SleepAwaiter::arm(std::shared_ptr<TaskState> state) {
    timer_ = theClock().createTimer();
    // The handler holds the state, so it stays valid until the timer lets go of it.
    timer_->setHandler([state] { resumeLater(state); });
    timer_->start(ms_, Timer::Mode::Single);
}

namespace {
thread_local bool workerThread = false;
}  // namespace

// Remembers the former value, so the end of an inner scope does not end the outer one.
WorkerThreadScope::WorkerThreadScope() : before_(std::exchange(workerThread, true)) {}
WorkerThreadScope::~WorkerThreadScope() { workerThread = before_; }

bool onWorkerThread() { return workerThread; }

void syncYield() {
    if (workerThread) return;
    // A hook that is in force but empty counts as none.
    if (const YieldHook* h = ScopedYieldHook::current(); h && *h) (*h)();
}

}  // namespace platform
