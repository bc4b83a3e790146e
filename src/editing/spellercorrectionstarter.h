// The timer that starts a check pass once the text of a focused spelling
// field has been still for more than 60 ticks after a change newer than the
// last pass; it looks every 2000 ms.
#pragma once

#include <memory>

#include "platform/clock.h"

class speller;

class SpellerCorrectionStarter {
public:
    SpellerCorrectionStarter(speller& field, platform::Clock& clock);
    void action();
    void start();
    void stop();
    // Stops and lets go of the field.
    void close();
    bool isRunning() const { return timer_->isActive(); }

    speller* mySpeller;

private:
    platform::Clock& clock_;
    std::unique_ptr<platform::Timer> timer_;
};
