// Cooperative tasks: C++20 coroutines resumed by the Qt event loop.
//
// A Task starts at once and runs until its first co_await; `co_await yield()`
// lets every pending event run before it goes on, `co_await sleep(ms)` waits on
// the installed clock. A task can be cancelled: it is then destroyed at its
// next resumption instead of resumed (its locals are destroyed normally).
//
// Plain loops that only need to let other code interleave call syncYield(),
// which runs the installed yield hook (nothing by default). Tests install a
// hook to make edits arrive in the middle of a walk.
#pragma once

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/scopedhook.h"

namespace platform {

class Timer;

struct TaskState {
    std::coroutine_handle<> handle;
    bool done = false;
    bool cancelRequested = false;
    std::string tag;
    std::vector<std::function<void()>> onDone;
};

// A task that ends with an exception hands it to the loop error handler of
// the services in force (see looperror.h), under the task's tag.

class Task {
public:
    struct promise_type {
        std::shared_ptr<TaskState> state = std::make_shared<TaskState>();
        promise_type();
        ~promise_type();
        Task get_return_object();
        std::suspend_never initial_suspend() noexcept { return {}; }
        std::suspend_never final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception();
    };

    Task() = default;
    explicit Task(std::shared_ptr<TaskState> s) : state_(std::move(s)) {}

    bool done() const { return !state_ || state_->done; }
    // Asks the task to stop; it is destroyed instead of resumed next time.
    void cancel();
    // Runs f when the task ends (at once when it already has).
    void whenDone(std::function<void()> f);
    void setTag(std::string tag) {
        if (state_) state_->tag = std::move(tag);
    }
    const std::shared_ptr<TaskState>& state() const { return state_; }

private:
    std::shared_ptr<TaskState> state_;
};

// Posts the resumption of a suspended task to the event loop.
void resumeLater(std::shared_ptr<TaskState> state);

struct YieldAwaiter {
    bool await_ready() const noexcept { return false; }
    template <class P>
    void await_suspend(std::coroutine_handle<P> h) {
        h.promise().state->handle = h;
        resumeLater(h.promise().state);
    }
    void await_resume() const noexcept {}
};

// Lets the event loop run pending events, then goes on.
inline YieldAwaiter yield() { return {}; }

struct SleepAwaiter {
    explicit SleepAwaiter(int64_t ms);
    ~SleepAwaiter();
    SleepAwaiter(SleepAwaiter&&) = default;
    bool await_ready() const noexcept { return false; }
    template <class P>
    void await_suspend(std::coroutine_handle<P> h) {
        h.promise().state->handle = h;
        arm(h.promise().state);
    }
    void await_resume() const noexcept {}

private:
    void arm(std::shared_ptr<TaskState> state);
    int64_t ms_;
    std::unique_ptr<Timer> timer_;
};

// Waits the given milliseconds on the installed clock.
inline SleepAwaiter sleep(int64_t ms) { return SleepAwaiter(ms); }

struct EndAwaiter {
    std::shared_ptr<TaskState> awaited;
    bool await_ready() const noexcept { return !awaited || awaited->done; }
    template <class P>
    void await_suspend(std::coroutine_handle<P> h) {
        auto state = h.promise().state;
        state->handle = h;
        awaited->onDone.push_back([state] { resumeLater(state); });
    }
    void await_resume() const noexcept {}
};

// Waits until the task has ended (cancelled included); goes on at once when
// it has already, or when there is none.
inline EndAwaiter ended(const Task& task) { return {task.state()}; }

// The hook of plain loops that yield between items: a test puts one in force
// for a scope to interleave edits; without one syncYield does nothing.
using YieldHook = std::function<void()>;
struct YieldHookTag;
using ScopedYieldHook = ScopedHook<YieldHookTag, YieldHook>;
// Does nothing on a worker thread: the hooks are the loop's.
void syncYield();
// Whether the calling thread is marked as a worker (below).
bool onWorkerThread();
// Marks the calling thread as a worker while it lives (a thread that reads
// or decodes beside the loop), so that code it runs never calls the loop's
// yield hooks.
class WorkerThreadScope {
public:
    WorkerThreadScope();
    ~WorkerThreadScope();
    WorkerThreadScope(const WorkerThreadScope&) = delete;
    WorkerThreadScope& operator=(const WorkerThreadScope&) = delete;

private:
    bool before_;
};

// Posts f to run on the event loop after the events already pending.
void postToLoop(std::function<void()> f);

}  // namespace platform
