// Seals or opens the blocks of one enciphered transfer on worker threads.
//
// Each block of a transfer is sealed on its own (its place in the transfer
// is in its associated data), so blocks can be worked on side by side and
// still go out, or be read, in their order. The event loop hands blocks
// over and takes the results back oldest first; the workers share nothing
// with it but the blocks handed to them and a cipher of their own
// (RLencryption::forWorkers). When a result is ready the loop is told
// through `ready`, posted to it; a notice that arrives after the workers are
// gone does nothing.
//
// The loop never waits for a worker to be scheduled when it hands a block
// over or looks at a result: a worker sleeps on a count of the jobs queued,
// and a result is marked done with an atomic flag. (A condition variable's
// signal can wait until the waiters it woke before have run, and on a busy
// machine the loop then sat idle for milliseconds at a time.)
#pragma once

#include <QByteArray>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "transport/encryption.h"

class cipherWorkers {
public:
    struct Result {
        QByteArray bytes;
        bool ok = false;    // false: the block failed to open
        bool last = false;  // opened as the last block
    };

    // The workers one transfer gets on this machine.
    static int defaultCount();
    // Blocks that may be under way per worker: enough that the workers
    // never wait for the loop, which hands blocks over and takes them back
    // in bursts, one read or one turn of the socket at a time.
    static constexpr int kAheadBlocksPerWorker = 16;

    // cipher: the workers' own (RLencryption::forWorkers). ready is called
    // on the event loop when a result may be waiting.
    cipherWorkers(RLencryptionPtr cipher, int workers, std::function<void()> ready);
    ~cipherWorkers();
    cipherWorkers(const cipherWorkers&) = delete;
    cipherWorkers& operator=(const cipherWorkers&) = delete;

    // Hands a block over to be sealed with `ad`; the result is framed for
    // the wire (RLencryption::frame).
    void seal(QByteArray plain, QByteArray ad);
    // Hands a sealed block over to be opened with `ad`, or failing that with
    // `adLast` (then the result says it is the last). Its bytes are copied
    // into a buffer of the workers' own, so that the caller's (a chunk read
    // from the socket) goes back to the allocator at once, to be used again
    // for the next read.
    void open(QByteArrayView block, QByteArray ad, QByteArray adLast);

    // Blocks handed over and not yet taken.
    size_t pending() const { return inOrder_.size(); }
    // How many blocks may be under way before the loop waits for the oldest.
    size_t capacity() const { return capacity_; }
    // The bytes of the blocks under way may reach this before the loop
    // waits for the oldest (one block is always let through).
    static constexpr qint64 kAheadBytes = 6 * 1024 * 1024;
    // No more may be handed over until the oldest is taken: the blocks or
    // their bytes are at their bound.
    bool full() const { return inOrder_.size() >= capacity_ || (!inOrder_.empty() && pendingBytes_ >= kAheadBytes); }
    // Moves the oldest result into out; false when none is handed over, or
    // when it is not done yet and wait is false.
    bool take(bool wait, Result& out);
    // Seals or opens the oldest block no worker has begun, on the calling
    // thread (the loop, which would otherwise wait: on a busy machine the
    // workers wait for a core as well); false when there is none.
    bool helpWithOne();

private:
    struct Job {
        QByteArray input, ad, adLast;
        qint64 inputBytes = 0;  // the block's length
        QByteArray output;      // a buffer of the pool, the worker's alone until done
        bool opening = false;
        Result result;             // written by a worker before done
        std::atomic<int> done{0};  // 1 once result holds the worker's answer
    };
    struct Notice {
        std::function<void()> ready;
        std::atomic<bool> posted{false};
    };

    void hand(std::shared_ptr<Job> job);
    void workerLoop();
    void runJob(Job& job);
    void wake(int count);
    void sleepForWork();
    // A buffer of the pool that nobody holds any more, taken out of it (or
    // an empty one).
    static QByteArray freeBuffer(std::vector<QByteArray>& pool);

    RLencryptionPtr cipher_;
    const size_t capacity_;
    std::shared_ptr<Notice> notice_;
    std::deque<std::shared_ptr<Job>> inOrder_;  // the loop's, oldest first
    qint64 pendingBytes_ = 0;                   // input bytes of the blocks in inOrder_
    // The results' buffers, kept while they are out (in the socket's queue,
    // or being written to the file) and used again once they are back:
    // fresh arrays made on the workers and freed on the loop went back to
    // the system and were faulted in again, block after block.
    std::vector<QByteArray> lent_;
    // The same for the copies of the blocks handed over to be opened.
    std::vector<QByteArray> inputs_;
    // Buffers larger than this are not kept: a peer may send blocks of up
    // to a few megabytes, and the pool would keep each at its largest.
    static constexpr qsizetype kPooledBytes = 512 * 1024;

    std::mutex mutex_;  // guards queue_ and stopping_
    // One count per job queued (and one per worker at the end), taken by
    // the worker that runs it; workers sleep on it while it is 0.
    std::atomic<int> work_{0};
    std::deque<std::shared_ptr<Job>> queue_;  // waiting for a worker
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};
