// The queue of due dates of outgoing messages: one entry per message, kept
// in ascending due time (equal times in insertion order). A delayed message
// is due at its delay time (release), any other at its return date
// (return to sender). The tick that acts on due entries runs every 15 s
// while the queue holds entries.
#pragma once

#include <QString>
#include <memory>
#include <vector>

#include "platform/clock.h"

class RLenvelopeDelivery;
class RLmessenger;

// One entry: the message, when it falls due (total seconds) and what is done then.
class RLmessageExpiration {
public:
    enum : int32_t { actionReturn = 0, actionRelease = 1 };
    RLmessageExpiration(QString id, double date, int32_t act)
        : messageID_(std::move(id)), expirationDate_(date), action_(act) {}
    const QString& messageID() const { return messageID_; }
    double expirationDate() const { return expirationDate_; }
    int32_t action() const { return action_; }

private:
    QString messageID_;
    double expirationDate_ = 0;
    int32_t action_ = actionReturn;
};

class RLexpirationQueue {
public:
    static constexpr int64_t periodMs = 15000;
    // The tick in use (periodMs unless a test host shortens it); a running
    // tick takes the new period at once.
    void setTickMs(int64_t ms);
    int64_t tickMs() const { return tickMs_; }

    // Starts empty with its tick off.
    explicit RLexpirationQueue(RLmessenger* owner);
    virtual ~RLexpirationQueue() = default;

    // The tick: acts on every entry due strictly before now, front first
    // (entries that fall due while it runs included). A due return hands the
    // id to the messenger's return to sender; a due release sends the
    // delayed message to its pending recipients and queues its return date.
    virtual void action();

    // The entry of a delivery record: (id, delay, release) when delayed,
    // else (id, return date, return).
    virtual void insert(const RLenvelopeDelivery& delivery);
    // Removes the first entry of the id, if any.
    virtual void delete_(const QString& messageID);
    virtual void doInsert(const RLmessageExpiration& entry);
    virtual void requeue(const RLenvelopeDelivery& delivery);

    // Whether the tick is switched on (the queue holds entries).
    bool running() const { return timer_ && timer_->isActive(); }
    const RLmessageExpiration* find(const QString& messageID) const;
    // The entries, front first.
    const std::vector<RLmessageExpiration>& queue() const { return queue_; }

protected:
    // Switches the tick on or off; switching on a running tick keeps its
    // period, so frequent inserts do not put the next tick off.
    virtual void setRunning(bool on);
    virtual void release(const QString& messageID);

private:
    std::vector<RLmessageExpiration> queue_;
    RLmessenger* messenger_;
    std::unique_ptr<platform::Timer> timer_;
    int64_t tickMs_ = periodMs;
};
