#include "lock/inactivepasswordtimer.h"

#include "lock/kvhidinghandler.h"
#include "settings/useridentity.h"

inactivePasswordTimer::inactivePasswordTimer(platform::Clock& clock, lock::KVhidingHandler* handler)
    : clock_(clock), handler_(handler), timer_(clock.createTimer()) {
    timer_->setHandler([this] { action(); });
}

void inactivePasswordTimer::doReset() {
    if (usePassWhenInactive) {
        timer_->start(periodMs, platform::Timer::Mode::Multiple);
        timeSinceActive = clock_.ticks();
    } else {
        timer_->stop();
        timeSinceActive = 0;
    }
}

void inactivePasswordTimer::update(preferences& identity) {
    timeToWait = int64_t(identity.get(userIdentity::passTimeKey).toInt()) * 3600;
    usePassWhenInactive = identity.get(QStringLiteral("onInactive")).toBool();
    doReset();
}

void inactivePasswordTimer::stopMe() {
    timer_->stop();
    timeSinceActive = 0;
}

void inactivePasswordTimer::action() {
    if (clock_.ticks() - timeSinceActive > timeToWait) {
        if (handler_) handler_->doInactivePasswordTimerAction();
        timer_->stop();
    }
}
