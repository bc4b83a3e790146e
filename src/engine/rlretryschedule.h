// The waits of refused deliveries, per message and recipient: a refusal
// holds the recipient for a delay that starts at the first wait and doubles
// up to the limit; a busy peer (it closed the transfer unanswered) is asked
// again after a short fixed wait. When a wait ends the owner is told, and
// the recipient's next announcement ends every wait of that name.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "platform/clock.h"

class RLretrySchedule {
public:
    static constexpr int64_t retryFirstSeconds = 30;
    static constexpr int64_t retryLimitSeconds = 1800;
    // The wait after a transfer the peer closed before answering (it was busy).
    static constexpr int64_t retrySoonMs = 1000;

    // due runs when a recipient's wait has ended; log takes the line of
    // each growing wait.
    RLretrySchedule(std::function<void(const QString& messageID, const QString& name)> due,
                    std::function<void(const QString& text)> log);
    RLretrySchedule(const RLretrySchedule&) = delete;
    RLretrySchedule& operator=(const RLretrySchedule&) = delete;

    // Holds the recipient after a refusal (soon: after a busy peer).
    void holdForRetry(const QString& messageID, const QString& name, bool soon = false);
    // Whether a refused delivery to the name waits for its next attempt.
    bool isRetryHeld(const QString& messageID, const QString& name) const;
    // The wait before the next attempt after a refusal (seconds); 0 when none is recorded.
    int64_t retryDelaySeconds(const QString& messageID, const QString& name) const;
    // The recipient took the message: its steps start afresh.
    void delivered(const QString& messageID, const QString& name);
    // Ends the waits of a name (it announced itself); the steps stay.
    void releaseHolds(const QString& name);
    // Forgets the refusal steps of a message (all names); their timers are
    // released later, since the running event may be one of them.
    void forgetRetries(const QString& messageID);

    // The first wait after a refusal (retryFirstSeconds unless a test host shortens it).
    int64_t retryFirstWait() const { return retryFirstWait_; }
    void setRetryFirstWait(int64_t seconds) { retryFirstWait_ = seconds; }

private:
    struct Retry {
        int64_t delaySeconds = 0;  // the wait of the step in force
        bool held = false;         // waiting for the timer or the next announcement
        std::unique_ptr<platform::Timer> timer;
    };
    static QString retryKey(const QString& id, const QString& name) { return id + QChar(0) + name; }
    void retryNow(const QString& messageID, const QString& name);
    void dropRetry(std::map<QString, Retry>::iterator it);

    std::function<void(const QString&, const QString&)> due_;
    std::function<void(const QString&)> log_;
    int64_t retryFirstWait_ = retryFirstSeconds;
    std::map<QString, Retry> retries_;
    // Timers of forgotten steps, kept until no event of theirs can be running.
    std::vector<std::unique_ptr<platform::Timer>> spentTimers_;
    // Cleared when the schedule goes: a timer event queued before then finds it gone.
    std::shared_ptr<RLretrySchedule*> self_ = std::make_shared<RLretrySchedule*>(this);
};
