/*
 * Moves the freeing of shared values off the thread that drops them. A handed-over value has a
 * dropper as its deleter, which queues the real owner in State; a thread started by the first drop
 * clears the queue once 64 wait or the Disposer ends. Droppers share ownership of State, so a
 * value may outlive the Disposer.
 */
#include "platform/disposer.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace platform {

namespace {
// Values waiting before the thread is woken, and the most that may wait.
constexpr size_t kBatch = 64;
constexpr size_t kMostWaiting = 8192;
}  // namespace

struct Disposer::State {
    std::mutex mutex;
    std::condition_variable wake;
    std::vector<std::shared_ptr<void>> waiting;
    bool stopping = false;
    size_t batches = 0;
    std::thread thread;
};

Disposer::Disposer() : state_(std::make_shared<State>()) {}

Disposer::~Disposer() {
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->stopping = true;
    }
    state_->wake.notify_all();
    if (state_->thread.joinable()) state_->thread.join();
    state_->waiting.clear();
}

size_t Disposer::batches() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->batches;
}

void Disposer::dropper::operator()(const void*) {
    // Declared before the lock, so on the early return below it is destroyed after the mutex is
    // released.
    std::shared_ptr<void> value = std::move(keep);
    std::shared_ptr<State> s = std::move(state);
    if (!s || !value) return;
    std::unique_lock<std::mutex> lock(s->mutex);
    if (s->stopping || s->waiting.size() >= kMostWaiting) return;  // freed here, after the unlock
    s->waiting.push_back(std::move(value));
    if (!s->thread.joinable()) {
        s->thread = std::thread([s] {
            std::unique_lock<std::mutex> l(s->mutex);
            for (;;) {
                s->wake.wait(l, [&] { return s->stopping || s->waiting.size() >= kBatch; });
                std::vector<std::shared_ptr<void>> batch = std::exchange(s->waiting, {});
                // Read under the same lock as the exchange: droppers add nothing once stopping is
                // set, so this last batch holds all that was left.
                const bool stop = s->stopping;
                if (!batch.empty()) ++s->batches;
                l.unlock();
                batch.clear();
                l.lock();
                if (stop) return;
            }
        });
    }
    // Equality wakes the thread once per fill, at the 64th value and not the 65th. A busy thread
    // tests the count before it sleeps, so no wake is lost.
    const bool full = s->waiting.size() == kBatch;
    lock.unlock();
    if (full) s->wake.notify_one();
}

}  // namespace platform
