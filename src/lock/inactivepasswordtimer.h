// The inactivity lock: locks the program through the hiding handler when the
// identity's minutes ("passTime") passed without one of the program's
// commands. It checks every 10 seconds on the clock; it is off while the lock
// is not wanted, and after it locked until the next activity.
#pragma once

#include <memory>

#include "foundation/preferences.h"
#include "platform/clock.h"

namespace lock {
class KVhidingHandler;
}

class inactivePasswordTimer {
public:
    static constexpr int64_t periodMs = 10000;

    // Made switched off.
    inactivePasswordTimer(platform::Clock& clock, lock::KVhidingHandler* handler);

    void setHandler(lock::KVhidingHandler* handler) { handler_ = handler; }
    // Marks activity now.
    void doReset();
    // Reads "onInactive" and "passTime" of the identity, then resets.
    void update(preferences& identity);
    // Switches the timer off and forgets the last activity.
    void stopMe();

    bool isOn() const { return timer_->isActive(); }

    int64_t timeSinceActive = 0;
    int64_t timeToWait = 0;
    bool usePassWhenInactive = false;

private:
    void action();

    platform::Clock& clock_;
    lock::KVhidingHandler* handler_;
    std::unique_ptr<platform::Timer> timer_;
};
