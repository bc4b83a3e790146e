#include "transport/cipherworkers.h"

#include <algorithm>
#include <cstring>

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
    wake(int(threads_.size()));
    for (std::thread& t : threads_) t.join();
}

void cipherWorkers::seal(QByteArray plain, QByteArray ad) {
    auto job = std::make_shared<Job>();
    job->inputBytes = plain.size();
    job->input = std::move(plain);
    job->ad = std::move(ad);
    hand(std::move(job));
}

void cipherWorkers::open(QByteArrayView block, QByteArray ad, QByteArray adLast) {
    auto job = std::make_shared<Job>();
    QByteArray copy = freeBuffer(inputs_);
    if (copy.capacity() < block.size()) copy = QByteArray(block.size(), Qt::Uninitialized);
    else copy.resize(block.size());
    if (!block.isEmpty()) std::memcpy(copy.data(), block.data(), size_t(block.size()));
    if (copy.capacity() <= kPooledBytes) inputs_.push_back(copy);  // back in the pool once the job lets go of it
    job->inputBytes = block.size();
    job->input = std::move(copy);
    job->ad = std::move(ad);
    job->adLast = std::move(adLast);
    job->opening = true;
    hand(std::move(job));
}

void cipherWorkers::hand(std::shared_ptr<Job> job) {
    job->output = freeBuffer(lent_);
    pendingBytes_ += job->inputBytes;
    inOrder_.push_back(job);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(std::move(job));
    }
    wake(1);
}

// A count for each job (or each worker at the end), and a worker woken for
// it: never a wait for the loop, which calls this.
void cipherWorkers::wake(int count) {
    work_.fetch_add(count, std::memory_order_release);
    if (count == 1) work_.notify_one();
    else work_.notify_all();
}

void cipherWorkers::sleepForWork() {
    for (;;) {
        int n = work_.load(std::memory_order_acquire);
        while (n > 0)
            if (work_.compare_exchange_weak(n, n - 1, std::memory_order_acquire)) return;
        work_.wait(0, std::memory_order_acquire);
    }
}

bool cipherWorkers::take(bool wait, Result& out) {
    if (inOrder_.empty()) return false;
    std::shared_ptr<Job>& front = inOrder_.front();
    if (!front->done.load(std::memory_order_acquire)) {
        if (!wait) return false;
        // Rather than sleep, the loop seals or opens blocks still queued.
        while (!front->done.load(std::memory_order_acquire) && helpWithOne()) {
        }
        front->done.wait(0, std::memory_order_acquire);
    }
    out = std::move(front->result);
    if (out.ok && !out.bytes.isNull() && out.bytes.capacity() <= kPooledBytes) lent_.push_back(out.bytes);
    // Let go of here, on the loop, which made them: the worker keeps its
    // reference to the job a little longer, and the last to let go frees.
    front->input.clear();
    front->output.clear();
    pendingBytes_ -= front->inputBytes;
    inOrder_.pop_front();
    return true;
}

QByteArray cipherWorkers::freeBuffer(std::vector<QByteArray>& pool) {
    for (auto it = pool.begin(); it != pool.end(); ++it) {
        if (!it->isDetached()) continue;
        QByteArray b = std::move(*it);
        *it = std::move(pool.back());
        pool.pop_back();
        return b;
    }
    return QByteArray();
}

bool cipherWorkers::helpWithOne() {
    // A count taken here is a job no worker will look for.
    int n = work_.load(std::memory_order_acquire);
    do {
        if (n <= 0) return false;
    } while (!work_.compare_exchange_weak(n, n - 1, std::memory_order_acquire));
    std::shared_ptr<Job> job;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_ || queue_.empty()) return false;
        job = std::move(queue_.front());
        queue_.pop_front();
    }
    runJob(*job);
    return true;
}

void cipherWorkers::runJob(Job& job) {
    Result r;
    const QByteArrayView input(job.input.constData(), job.inputBytes);
    if (!job.opening) {
        cipher_->sealFramedInto(input, job.ad, job.output);
        r.ok = true;
    } else if (cipher_->openInto(input, job.ad, job.output)) {
        r.ok = true;
    } else if (cipher_->openInto(input, job.adLast, job.output)) {
        r.ok = r.last = true;
    }
    // The buffer goes out with the result; the job keeps a reference, let
    // go of on the loop.
    if (r.ok) r.bytes = job.output;
    job.result = std::move(r);
    job.done.store(1, std::memory_order_release);
    job.done.notify_one();
}

void cipherWorkers::workerLoop() {
    const std::weak_ptr<Notice> notice = notice_;  // set before the workers start, never changed
    for (;;) {
        std::shared_ptr<Job> job;
        sleepForWork();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_) return;
            if (queue_.empty()) continue;
            job = std::move(queue_.front());
            queue_.pop_front();
        }
        runJob(*job);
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
