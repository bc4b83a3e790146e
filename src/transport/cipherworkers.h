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
#pragma once

#include <QByteArray>
#include <atomic>
#include <condition_variable>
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
    // `adLast` (then the result says it is the last).
    void open(QByteArray sealed, QByteArray ad, QByteArray adLast);

    // Blocks handed over and not yet taken.
    size_t pending() const { return inOrder_.size(); }
    // How many blocks may be under way before the loop waits for the oldest.
    size_t capacity() const { return capacity_; }
    // The bytes of the blocks under way may reach this before the loop
    // waits for the oldest (one block is always let through).
    static constexpr qint64 kAheadBytes = 8 * 1024 * 1024;
    // No more may be handed over until the oldest is taken: the blocks or
    // their bytes are at their bound.
    bool full() const { return inOrder_.size() >= capacity_ || (!inOrder_.empty() && pendingBytes_ >= kAheadBytes); }
    // Moves the oldest result into out; false when none is handed over, or
    // when it is not done yet and wait is false.
    bool take(bool wait, Result& out);

private:
    struct Job {
        QByteArray input, ad, adLast;
        qint64 inputBytes = 0;
        bool opening = false;
        Result result;
        bool done = false;
    };
    struct Notice {
        std::function<void()> ready;
        std::atomic<bool> posted{false};
    };

    void hand(std::shared_ptr<Job> job);
    void workerLoop();

    RLencryptionPtr cipher_;
    const size_t capacity_;
    std::shared_ptr<Notice> notice_;
    std::deque<std::shared_ptr<Job>> inOrder_;  // the loop's, oldest first
    qint64 pendingBytes_ = 0;                   // input bytes of the blocks in inOrder_

    std::mutex mutex_;
    std::condition_variable work_;
    std::condition_variable done_;
    std::deque<std::shared_ptr<Job>> queue_;  // waiting for a worker
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};
