/*
 * Keeps one record per message and recipient in an ordered map and drives it with single-shot
 * timers. A refusal reaches holdForRetry, which marks the record held and starts its timer; when
 * that fires, retryNow lifts the hold and calls the owner's due callback. The record outlives the
 * wait, so a further refusal continues from the last delay until delivered or forgetRetries
 * removes it.
 */
#include "engine/rlretryschedule.h"

#include <algorithm>

namespace {
void replaceOnce(QString& text, const QString& what, const QString& with) {
    const qsizetype at = text.indexOf(what);
    if (at >= 0) text.replace(at, what.size(), with);
}
}  // namespace

RLretrySchedule::RLretrySchedule(std::function<void(const QString&, const QString&)> due,
                                 std::function<void(const QString&)> log)
    : due_(std::move(due)), log_(std::move(log)) {}

bool RLretrySchedule::isRetryHeld(const QString& messageID, const QString& name) const {
    auto it = retries_.find(retryKey(messageID, name));
    return it != retries_.end() && it->second.held;
}

int64_t RLretrySchedule::retryDelaySeconds(const QString& messageID, const QString& name) const {
    auto it = retries_.find(retryKey(messageID, name));
    return it == retries_.end() ? 0 : it->second.delaySeconds;
}

void RLretrySchedule::holdForRetry(const QString& messageID, const QString& name, bool soon) {
    spentTimers_.clear();  // not a timer's event: none of them is running
    // Creates the record at delay 0 on a first refusal. With the default first wait the delays run
    // 30, 60, 120, 240, 480, 960 and then 1800, since 1920 is capped.
    Retry& r = retries_[retryKey(messageID, name)];
    // A busy peer is asked again shortly, and its next refusal still starts
    // the growing waits from the beginning.
    if (!soon) r.delaySeconds = r.delaySeconds == 0 ? retryFirstWait_ : std::min(r.delaySeconds * 2, retryLimitSeconds);
    r.held = true;
    if (!r.timer) r.timer = platform::theClock().createTimer();
    std::weak_ptr<RLretrySchedule*> self = self_;
    r.timer->setHandler([self, messageID, name] {
        if (auto s = self.lock()) (*s)->retryNow(messageID, name);
    });
    r.timer->start(soon ? retrySoonMs : r.delaySeconds * 1000, platform::Timer::Mode::Single);
    if (soon || !log_) return;
    QString text = QStringLiteral("Message to $1 not accepted, next attempt in $2 s");
    replaceOnce(text, QStringLiteral("$1"), name);
    replaceOnce(text, QStringLiteral("$2"), QString::number(r.delaySeconds));
    log_(text);
}

void RLretrySchedule::retryNow(const QString& messageID, const QString& name) {
    auto it = retries_.find(retryKey(messageID, name));
    if (it == retries_.end()) return;
    // Cleared before the callback, so the owner finds the name free and a new hold set during the
    // call survives.
    it->second.held = false;
    if (due_) due_(messageID, name);
}

void RLretrySchedule::delivered(const QString& messageID, const QString& name) {
    if (auto r = retries_.find(retryKey(messageID, name)); r != retries_.end()) dropRetry(r);
}

void RLretrySchedule::dropRetry(std::map<QString, Retry>::iterator it) {
    if (it->second.timer) {
        it->second.timer->stop();
        spentTimers_.push_back(std::move(it->second.timer));
    }
    retries_.erase(it);
}

void RLretrySchedule::forgetRetries(const QString& messageID) {
    // The zero character ends the ID, so forgetting "12" leaves the records of "123" alone.
    const QString prefix = messageID + QChar(0);
    // The iterator moves on before dropRetry erases the record it pointed to.
    for (auto it = retries_.lower_bound(prefix); it != retries_.end() && it->first.startsWith(prefix);) dropRetry(it++);
}

void RLretrySchedule::releaseHolds(const QString& name) {
    for (auto& [key, r] : retries_) {
        if (r.held && key.section(QChar(0), 1) == name) {
            // Only the hold ends: delaySeconds stays, so a refusal after a 120 s wait leads to 240
            // s. The due callback is not run here.
            r.held = false;
            if (r.timer) r.timer->stop();
        }
    }
}
