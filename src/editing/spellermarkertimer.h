// The timer that applies the check results of a spelling field: every
// 500 ms while results wait, each result whose span still holds the checked
// text (letter case aside) is marked; any other is dropped and a new pass up
// to the caret is asked for.
#pragma once

#include <deque>
#include <memory>

#include "editing/spellercorrectorthread.h"
#include "platform/clock.h"
#include "platform/task.h"

class speller;

class SpellerMarkerTimer {
public:
    SpellerMarkerTimer(speller& field, platform::Clock& clock);
    ~SpellerMarkerTimer();

    // Mode multiple, period 500 ms.
    void switchOn();
    bool isOn() const { return timer_->isActive(); }
    // The timer's action: drains the queue in bounded slices.
    void action();
    bool draining() const { return !drain_.done(); }

    speller& mySpeller;
    std::deque<std::shared_ptr<SpellerCorrections>> corrections;

private:
    static platform::Task drain(SpellerMarkerTimer* self);
    std::unique_ptr<platform::Timer> timer_;
    platform::Task drain_;
};
