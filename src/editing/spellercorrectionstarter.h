// The timer that starts a check pass once the text of a focused spelling
// field has been still for more than 60 ticks after a change newer than the
// last pass; it looks every 2000 ms while such a change waits, and rests
// (no wake-ups) while the text stands as last checked.
#pragma once

#include <memory>

#include "platform/clock.h"

class speller;

class SpellerCorrectionStarter {
public:
    SpellerCorrectionStarter(speller& field, platform::Clock& clock);
    void action();
    // On while the field has the focus.
    void start();
    void stop();
    // The field's text changed: an idle starter that is on looks again.
    void textChanged();
    // Stops and lets go of the field.
    void close();
    bool isRunning() const { return on_; }
    // Whether it will look again (a change waits for its pass).
    bool isLooking() const { return timer_->isActive(); }

    speller* mySpeller;

private:
    platform::Clock& clock_;
    bool waiting() const;
    std::unique_ptr<platform::Timer> timer_;
    bool on_ = false;
};
