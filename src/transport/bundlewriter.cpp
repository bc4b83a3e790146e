/*
 * Bytes pass from write through a locked queue to one thread, which writes them to a duplicated
 * descriptor. Two counters carry the signals: posted_ wakes the thread, and queued_ wakes a caller
 * waiting for room or for the end. Call finish before destroying the writer, since destruction
 * drops what is still queued.
 */
#include "transport/bundlewriter.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "platform/files.h"

bundleWriter::bundleWriter(int fd, qint64 writebackStep)
    : fd_(::fcntl(fd, F_DUPFD_CLOEXEC, 0)), writebackStep_(writebackStep) {
    // No thread starts here, so failed_ must be set for write and finish to return false instead
    // of waiting forever.
    if (fd_ < 0) {
        failed_ = true;
        return;
    }
    thread_ = std::thread([this] { run(); });
}

bundleWriter::~bundleWriter() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        queue_.clear();
    }
    posted_.fetch_add(1, std::memory_order_release);
    posted_.notify_one();
    if (thread_.joinable()) thread_.join();
    // Given fd_ when made, so it goes before the descriptor is closed.
    writeback_.reset();
    if (fd_ >= 0) ::close(fd_);
}

// With 2,000,000 bytes waiting, 100,000 more would pass the bound of 2,097,152 and wait; a piece
// of 3,000,000 goes in only once the count is 0.
bool bundleWriter::write(QByteArray bytes) {
    if (failed_.load(std::memory_order_acquire)) return false;
    if (bytes.isEmpty()) return true;
    // Room for it, or nothing waiting: one hand-over is always let through.
    for (qint64 q = queued_.load(std::memory_order_acquire); q > 0 && q + bytes.size() > kQueuedBytes;
         q = queued_.load(std::memory_order_acquire)) {
        if (failed_.load(std::memory_order_acquire)) return false;
        queued_.wait(q, std::memory_order_acquire);
    }
    // Counted before it is queued: otherwise the thread could subtract the bytes first and take
    // the count below zero.
    queued_.fetch_add(bytes.size(), std::memory_order_release);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(std::move(bytes));
    }
    posted_.fetch_add(1, std::memory_order_release);
    posted_.notify_one();
    return true;
}

bool bundleWriter::finish() {
    for (qint64 q = queued_.load(std::memory_order_acquire); q > 0 && !failed_.load(std::memory_order_acquire);
         q = queued_.load(std::memory_order_acquire))
        queued_.wait(q, std::memory_order_acquire);
    return !failed_.load(std::memory_order_acquire);
}

void bundleWriter::run() {
    qint64 sinceWriteback = 0;
    for (;;) {
        // Read before the queue is checked, so a hand-over in between changes the count and the
        // wait below returns at once.
        const uint32_t seen = posted_.load(std::memory_order_acquire);
        QByteArray bytes;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_) return;
            if (!queue_.empty()) {
                bytes = std::move(queue_.front());
                queue_.pop_front();
            }
        }
        // Null means the queue was empty, as write never queues empty arrays.
        if (bytes.isNull()) {
            posted_.wait(seen, std::memory_order_acquire);
            continue;
        }
        const qint64 n = bytes.size();
        if (!failed_.load(std::memory_order_relaxed) && !writeAll(bytes))
            failed_.store(true, std::memory_order_release);
        // Let go of before the loop hears of the room: the buffer can then be used again.
        bytes.clear();
        // Start writing out while the bundle arrives, so that the sync at its
        // end has little left to do.
        sinceWriteback += n;
        if (sinceWriteback >= writebackStep_ && !failed_.load(std::memory_order_relaxed)) {
            if (!writeback_) writeback_ = std::make_unique<platform::writebackStarter>(fd_);
            writeback_->nudge();
            sinceWriteback = 0;
        }
        // Subtracted after a failure too, and after failed_ is set, so waiting callers wake and
        // see it.
        queued_.fetch_sub(n, std::memory_order_release);
        queued_.notify_all();
    }
}

bool bundleWriter::writeAll(const QByteArray& bytes) {
    const char* at = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        // May take only part of the bytes; the loop goes on with the rest.
        const ssize_t n = ::write(fd_, at, size_t(left));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        at += n;
        left -= n;
    }
    return true;
}
