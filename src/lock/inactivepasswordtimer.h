// The inactivity lock: locks the program through the hiding handler when the
// identity's minutes ("passTime") passed without the user's input or one of
// the program's commands. It wakes only when the lock falls due (never
// sooner than 10 seconds after the last activity): activity only moves the
// due time, which the waking finds and waits for. It is off while the lock is
// not wanted, and after it locked until the next activity.
#pragma once

#include <QObject>
#include <QPoint>
#include <memory>

#include "foundation/preferences.h"
#include "platform/clock.h"

namespace lock {
class KVhidingHandler;
}

// Whether a focus given for that reason is the user's doing (a click, Tab,
// a shortcut), not the window manager's (a window activated) nor the
// program's: only the user's counts as activity.
inline bool focusedByUser(Qt::FocusReason reason) {
    switch (reason) {
        case Qt::MouseFocusReason:
        case Qt::TabFocusReason:
        case Qt::BacktabFocusReason:
        case Qt::ShortcutFocusReason: return true;
        default: return false;
    }
}

class inactivePasswordTimer {
public:
    // The shortest wait, in milliseconds, whatever the minutes say.
    static constexpr int64_t periodMs = 10000;

    // Made switched off.
    inactivePasswordTimer(platform::Clock& clock, lock::KVhidingHandler* handler);
    ~inactivePasswordTimer();

    void setHandler(lock::KVhidingHandler* handler) { handler_ = handler; }
    // Marks activity now; switches the timer on when the lock is wanted.
    void doReset();
    // Marks activity now while the timer is on (the user's input: while
    // locked or off it changes nothing).
    void noteActivity();
    // The last activity moved back by the given ticks, as if the user had
    // been away that long; a lock now due comes at once.
    void awayFor(int64_t ticks);
    // Reads "onInactive" and "passTime" of the identity, then resets.
    void update(preferences& identity);
    // Switches the timer off and forgets the last activity.
    void stopMe();
    // The user's input to the application's windows counts as activity from
    // now on: key presses, mouse buttons, the wheel, and the pointer moved to
    // a new place, as the desktop delivers them. What the window manager does
    // (activation, focus, exposure, the pointer entering or leaving a window)
    // and what the program sends itself count for nothing.
    void watchInput(QObject* application);

    bool isOn() const { return timer_->isActive(); }

    int64_t timeSinceActive = 0;
    int64_t timeToWait = 0;
    bool usePassWhenInactive = false;

private:
    class inputWatch;
    void action();
    // Starts the timer for the due time of the last activity.
    void arm();
    int64_t waitTicks() const;

    platform::Clock& clock_;
    lock::KVhidingHandler* handler_;
    std::unique_ptr<platform::Timer> timer_;
    std::unique_ptr<inputWatch> input_;
};
