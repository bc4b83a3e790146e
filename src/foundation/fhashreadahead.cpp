#include "foundation/fhashreadahead.h"

#include <QDir>
#include <algorithm>
#include <chrono>

#include "foundation/fhash.h"
#include "platform/task.h"

int fHashReadAhead::defaultWorkers() {
    const int cores = int(std::thread::hardware_concurrency());
    return std::clamp(cores - 1, 1, 4);
}

fHashReadAhead::fHashReadAhead(QString folder, QStringList keys, std::shared_ptr<serializableFactory> records,
                               int workers, int window, preparation prepare)
    : folder_(std::move(folder)),
      keys_(std::move(keys)),
      records_(std::move(records)),
      prepare_(std::move(prepare)),
      window_(std::max(1, window)),
      refill_(std::max<qsizetype>(1, window_ / 2)),
      ring_(size_t(window_)) {
    const int n = int(std::min<qsizetype>(std::max(1, workers), std::max<qsizetype>(1, keys_.size())));
    if (keys_.isEmpty()) return;
    workers_.reserve(size_t(n));
    for (int i = 0; i < n; ++i) workers_.emplace_back([this] { work(); });
}

fHashReadAhead::~fHashReadAhead() { stop(); }

void fHashReadAhead::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopped_ = true;
    }
    room_.notify_all();
    ready_.notify_all();
    for (std::thread& t : workers_)
        if (t.joinable()) t.join();
    workers_.clear();
}

void fHashReadAhead::work() {
    const platform::WorkerThreadScope worker;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (!stopped_ && claimed_ < keys_.size() && claimed_ >= taken_ + window_) {
            // Full: back to work once a batch of places is free, so that
            // the taker wakes the workers once a batch, not once a value.
            ++waitingForRoom_;
            room_.wait(lock,
                       [&] { return stopped_ || claimed_ >= keys_.size() || claimed_ + refill_ <= taken_ + window_; });
            --waitingForRoom_;
        }
        if (stopped_ || claimed_ >= keys_.size()) return;
        const qsizetype at = claimed_++;
        // Read in place, not copied: a copy would count a reference in the
        // text the taker's own strings share, and move that memory between
        // the cores once a key.
        const QString& key = keys_.at(at);
        lock.unlock();
        Value value;
        // A key that can't name a file of the folder reads as no file.
        const bool present = fHash::validKey(key) && fHash::readValue(folder_ + '/' + key, records_.get(), value);
        QByteArray note;
        if (present && prepare_) prepare_(value, note);
        lock.lock();
        slot& s = ring_[size_t(at % window_)];
        s.value = std::move(value);
        s.note = std::move(note);
        s.present = present;
        s.done = true;
        // Wake-ups cost system calls: only once the run the taker waits for is in.
        if (takerWaiting_ && (at == taken_ || at == wakeAt_) && ring_[size_t(taken_ % window_)].done &&
            ring_[size_t(wakeAt_ % window_)].done)
            ready_.notify_one();
    }
}

void fHashReadAhead::waitForNext(std::unique_lock<std::mutex>& lock, int64_t waitMicroseconds) {
    slot& s = ring_[size_t(taken_ % window_)];
    if (!s.done && waitMicroseconds != 0) {
        // Caught up with the workers: wait for a run of values (or the last
        // one), not the next alone, so that the two sides don't wake each
        // other once a value. A run fits in the ring and is all claimed or
        // free to claim, so it comes; one that takes long (a slow file in
        // it) is waited for a millisecond at most, then the next value alone.
        using clock = std::chrono::steady_clock;
        const auto now = clock::now();
        const auto deadline =
            waitMicroseconds < 0 ? clock::time_point::max() : now + std::chrono::microseconds(waitMicroseconds);
        const auto arrived = [&] { return (s.done && ring_[size_t(wakeAt_ % window_)].done) || stopped_; };
        takerWaiting_ = true;
        wakeAt_ = std::min({taken_ + wakeRun, taken_ + window_ - 1, keys_.size() - 1});
        ready_.wait_until(lock, std::min(deadline, now + runWait), arrived);
        if (!s.done && !stopped_) {
            wakeAt_ = taken_;
            if (waitMicroseconds < 0) ready_.wait(lock, arrived);
            else ready_.wait_until(lock, deadline, arrived);
        }
        takerWaiting_ = false;
    }
}

fHashReadAhead::taken fHashReadAhead::next(QString& key, int64_t waitMicroseconds) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (stopped_ || taken_ >= keys_.size()) return taken::ended;
    waitForNext(lock, waitMicroseconds);
    if (stopped_) return taken::ended;
    key = keys_.at(taken_);
    return ring_[size_t(taken_ % window_)].done ? taken::ready : taken::waiting;
}

fHashReadAhead::taken fHashReadAhead::take(item& out, int64_t waitMicroseconds) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (stopped_ || taken_ >= keys_.size()) return taken::ended;
    waitForNext(lock, waitMicroseconds);
    slot& s = ring_[size_t(taken_ % window_)];
    if (stopped_) return taken::ended;
    if (!s.done) return taken::waiting;
    out.key = keys_.at(taken_);
    out.value = std::move(s.value);
    out.note = std::move(s.note);
    out.present = s.present;
    s = slot{};
    ++taken_;
    // A worker waits only with the ring full, and only takes free places:
    // the free places reach the batch once for every wait.
    const bool wake = waitingForRoom_ > 0 && claimed_ + refill_ == taken_ + window_;
    lock.unlock();
    if (wake) room_.notify_all();
    return taken::ready;
}
