// A bounded slice of cooperative work: a loop counts each item it does and
// yields to the event loop once the slice has run for its time or done its
// number of items, whichever comes first. Time is read from the given clock,
// so under a fake clock (time standing still) only the item count ends a slice.
#pragma once

#include <algorithm>
#include <cstdint>

#include "platform/clock.h"

class SliceBudget {
public:
    static constexpr int64_t defaultMicroseconds = 2000;
    static constexpr int defaultItems = 4000;

    explicit SliceBudget(const platform::Clock& clock, int64_t maxMicroseconds = defaultMicroseconds,
                         int maxItems = defaultItems)
        : clock_(&clock), maxUs_(maxMicroseconds), maxItems_(maxItems) {
        begin();
    }

    // An unbounded budget: the loop runs to its end in one slice.
    static SliceBudget unbounded(const platform::Clock& clock) { return SliceBudget(clock, -1, -1); }

    // Starts a new slice (after the yield).
    void begin() {
        items_ = 0;
        startUs_ = clock_->microseconds();
    }

    // Counts one item; true when the slice is used up and the loop should yield.
    bool spend() {
        ++items_;
        if (maxItems_ >= 0 && items_ >= maxItems_) return true;
        if (maxUs_ >= 0 && clock_->microseconds() - startUs_ >= maxUs_) return true;
        return false;
    }

    // Microseconds since the slice began.
    int64_t elapsed() const { return clock_->microseconds() - startUs_; }

private:
    const platform::Clock* clock_;
    int64_t maxUs_;
    int maxItems_;
    int items_ = 0;
    int64_t startUs_ = 0;
};
