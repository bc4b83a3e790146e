// Writes the bytes of a received bundle to its file on a thread of its own,
// in the order they are handed over, so that the receiving loop goes on
// reading (and its workers opening) meanwhile. Used for enciphered
// transfers, whose blocks come in buffers the cipher workers reuse: each
// is let go of as soon as it is written.
//
// At most kQueuedBytes wait at once; handing over more waits for room. A
// failed write stops the writer: what follows is not written, and write and
// finish say so.
#pragma once

#include <QByteArray>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace platform {
class writebackStarter;
}

class bundleWriter {
public:
    static constexpr qint64 kQueuedBytes = 2 * 1024 * 1024;

    // fd: the open file, written at its position; duplicated, so the
    // caller may close its own. Writing out to the disk is started after
    // every writebackStep bytes.
    bundleWriter(int fd, qint64 writebackStep);
    // Stops at once: bytes still waiting are not written.
    ~bundleWriter();
    bundleWriter(const bundleWriter&) = delete;
    bundleWriter& operator=(const bundleWriter&) = delete;

    // Queues bytes to be written after those before; false once a write has failed.
    bool write(QByteArray bytes);
    // Waits until everything handed over is written; false when a write failed.
    bool finish();

private:
    void run();
    bool writeAll(const QByteArray& bytes);

    int fd_ = -1;
    const qint64 writebackStep_;
    std::mutex mutex_;  // guards queue_ and stopping_
    std::deque<QByteArray> queue_;
    bool stopping_ = false;
    // Bumped for every hand-over (and at the end); the thread sleeps on it.
    std::atomic<uint32_t> posted_{0};
    // Bytes handed over and not yet written; the loop waits on it for room.
    std::atomic<qint64> queued_{0};
    std::atomic<bool> failed_{false};
    std::unique_ptr<platform::writebackStarter> writeback_;  // the thread's
    std::thread thread_;
};
