/*
 * Arms a single-shot timer on construction and, when it fires, sets the stored selection on the
 * field, which is held by reference and must still exist then.
 */
#include "editing/undoableselstarttimer.h"

#include "editing/undoabletextfield.h"

undoableSelStartTimer::undoableSelStartTimer(undoableTextField& field, platform::Clock& clock, int32_t start,
                                             int32_t length)
    : myEditField(field), newSelStart(start), newSelLength(length), timer_(clock.createTimer()) {
    timer_->setHandler([this] { action(); });
    timer_->start(5, platform::Timer::Mode::Single);
}

void undoableSelStartTimer::action() { myEditField.setSelection(newSelStart, newSelLength); }
