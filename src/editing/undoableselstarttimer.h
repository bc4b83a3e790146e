// Puts a field's selection back once, 5 ms after a contextual click, when the
// toolkit's own handling of the click is over.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/clock.h"

class undoableTextField;

class undoableSelStartTimer {
public:
    undoableSelStartTimer(undoableTextField& field, platform::Clock& clock, int32_t start, int32_t length);
    void action();

    undoableTextField& myEditField;
    int32_t newSelStart;
    int32_t newSelLength;

private:
    std::unique_ptr<platform::Timer> timer_;
};
