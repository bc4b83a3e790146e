// The values of an fHash folder read and decoded on worker threads, ahead of
// the one thread that takes them, in the order of the keys given.
//
// A walk over a large store spends most of its time opening, reading and
// decoding files. The workers do that beside the event loop; the loop takes
// the values one by one in the keys' order and does what must be done on
// it. At most `window` values wait read and not taken, so memory stays
// bounded however far the loop falls behind. The workers touch nothing but
// the files and the records they make (with the given factory, else the
// process's registry, which is read only); a value is read once and never
// looked at again by a worker after it is handed over.
//
// Stopping (or destroying the reader) lets each worker end the file it is
// reading and waits for them all; nothing is read after that.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "foundation/serializable.h"
#include "foundation/value.h"

class fHashReadAhead {
public:
    // One key's value as its file held it: none when the file could not be
    // read or held no typed value; present tells whether the file was there.
    struct item {
        QString key;
        Value value;
        bool present = false;
        // What the preparation noted of the value (empty without one).
        QByteArray note;
    };
    enum class taken { ready, waiting, ended };

    static constexpr int defaultWindow = 1024;
    // The workers a walk gets on this machine: most of its cores, at most four.
    static int defaultWorkers();

    // What a worker does to each value it read, on its thread, before the
    // value is handed over: it may change the value and note what the taker
    // needs of it (it must touch nothing but the two).
    using preparation = std::function<void(Value& value, QByteArray& note)>;

    fHashReadAhead(QString folder, QStringList keys, std::shared_ptr<serializableFactory> records,
                   int workers = defaultWorkers(), int window = defaultWindow, preparation prepare = {});
    ~fHashReadAhead();
    fHashReadAhead(const fHashReadAhead&) = delete;
    fHashReadAhead& operator=(const fHashReadAhead&) = delete;

    // The next key's item: ready (in out), waiting (not read yet after
    // waiting up to waitMicroseconds; negative waits as long as it takes),
    // or ended (every key taken, or the reader stopped).
    taken take(item& out, int64_t waitMicroseconds);
    // The same wait without the taking: whether the next key's item is
    // read, with that key in key (left as it was when ended).
    taken next(QString& key, int64_t waitMicroseconds);
    // Ends the reading; what is not taken yet is dropped.
    void stop();

    qsizetype count() const { return keys_.size(); }

private:
    struct slot {
        Value value;
        QByteArray note;
        bool present = false;
        bool done = false;
    };
    void work();
    // Waits (the lock held) for the next key's item as take does.
    void waitForNext(std::unique_lock<std::mutex>& lock, int64_t waitMicroseconds);

    const QString folder_;
    const QStringList keys_;
    const std::shared_ptr<serializableFactory> records_;
    const preparation prepare_;
    const qsizetype window_;
    const qsizetype refill_;  // free places a full ring waits for before the workers go on
    std::mutex mutex_;
    std::condition_variable room_;   // a worker waits for a free place
    std::condition_variable ready_;  // the taker waits for the next value
    std::vector<slot> ring_;
    qsizetype claimed_ = 0;  // the next key a worker takes up
    qsizetype taken_ = 0;    // the next key handed out
    int waitingForRoom_ = 0;
    bool takerWaiting_ = false;
    qsizetype wakeAt_ = 0;  // the last key of the run a waiting taker wants
    static constexpr qsizetype wakeRun = 16;
    static constexpr std::chrono::milliseconds runWait{1};
    bool stopped_ = false;
    std::vector<std::thread> workers_;
};
