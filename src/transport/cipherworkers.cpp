#include "transport/cipherworkers.h"

#include <algorithm>

#include "platform/task.h"

int cipherWorkers::defaultCount() {
    // Both ends of a transfer often share the machine's cores with the rest
    // of the program (and, on one machine, with each other).
    // Asked once: the count is read from a system file, and every transfer asks.
    static const int count = std::clamp(int(std::thread::hardware_concurrency()) / 2, 1, 4);
    return count;
}

cipherWorkers::cipherWorkers(RLencryptionPtr cipher, int workers, std::function<void()> ready)
    : cipher_(std::move(cipher)),
      capacity_(size_t(kAheadBlocksPerWorker * std::max(workers, 1))),
      notice_(std::make_shared<Notice>()) {
    notice_->ready = std::move(ready);
    const int n = std::clamp(workers, 1, 16);
    threads_.reserve(size_t(n));
    for (int i = 0; i < n; ++i) threads_.emplace_back([this] { workerLoop(); });
}

cipherWorkers::~cipherWorkers() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        queue_.clear();
    }
    work_.notify_all();
    for (std::thread& t : threads_) t.join();
}

void cipherWorkers::seal(QByteArray plain, QByteArray ad) {
    auto job = std::make_shared<Job>();
    job->input = std::move(plain);
    job->ad = std::move(ad);
    hand(std::move(job));
}

void cipherWorkers::open(QByteArray sealed, QByteArray ad, QByteArray adLast) {
    auto job = std::make_shared<Job>();
    job->input = std::move(sealed);
    job->ad = std::move(ad);
    job->adLast = std::move(adLast);
    job->opening = true;
    hand(std::move(job));
}

void cipherWorkers::hand(std::shared_ptr<Job> job) {
    job->inputBytes = job->input.size();
    pendingBytes_ += job->inputBytes;
    inOrder_.push_back(job);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(std::move(job));
    }
    work_.notify_one();
}

bool cipherWorkers::take(bool wait, Result& out) {
    if (inOrder_.empty()) return false;
    std::shared_ptr<Job>& front = inOrder_.front();
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (wait) done_.wait(lock, [&] { return front->done; });
        else if (!front->done) return false;
    }
    out = std::move(front->result);
    pendingBytes_ -= front->inputBytes;
    inOrder_.pop_front();
    return true;
}

void cipherWorkers::workerLoop() {
    const std::weak_ptr<Notice> notice = notice_;  // set before the workers start, never changed
    for (;;) {
        std::shared_ptr<Job> job;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            work_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (stopping_) return;
            job = std::move(queue_.front());
            queue_.pop_front();
        }
        Result r;
        if (!job->opening) {
            r.bytes = RLencryption::frame(cipher_->sealBlock(job->input, job->ad));
            r.ok = true;
        } else if (auto plain = cipher_->openBlock(job->input, job->ad)) {
            r.bytes = std::move(*plain);
            r.ok = true;
        } else if (auto lastPlain = cipher_->openBlock(job->input, job->adLast)) {
            r.bytes = std::move(*lastPlain);
            r.ok = r.last = true;
        }
        job->input.clear();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            job->result = std::move(r);
            job->done = true;
        }
        done_.notify_all();
        // One notice at a time is enough: the loop takes every result that is
        // ready when it runs.
        if (auto n = notice.lock(); n && !n->posted.exchange(true)) {
            platform::postToLoop([notice] {
                auto alive = notice.lock();
                if (!alive) return;
                alive->posted = false;
                if (alive->ready) alive->ready();
            });
        }
    }
}
