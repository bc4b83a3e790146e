/*
 * Applies finished check results to the field's text. switchOn starts a repeating timer, whose
 * action starts one drain at a time; the drain takes results from the front of the queue, marks
 * those whose text still stands and yields between slices.
 */
#include "editing/spellermarkertimer.h"

#include "editing/speller.h"

SpellerMarkerTimer::SpellerMarkerTimer(speller& field, platform::Clock& clock)
    : mySpeller(field), timer_(clock.createTimer()) {
    timer_->setHandler([this] { action(); });
}

// The drain works through a raw pointer to this object, so it must not outlive it.
SpellerMarkerTimer::~SpellerMarkerTimer() { drain_.cancel(); }

void SpellerMarkerTimer::switchOn() {
    if (!timer_->isActive()) timer_->start(500, platform::Timer::Mode::Multiple);
}

void SpellerMarkerTimer::action() {
    if (draining()) return;
    if (corrections.empty()) {
        timer_->stop();  // nothing to mark: rest until the next pass's marks
        return;
    }
    drain_ = drain(this);
    drain_.setTag("SpellerMarkerTimer");
}

platform::Task SpellerMarkerTimer::drain(SpellerMarkerTimer* self) {
    speller& field = self->mySpeller;
    SliceBudget budget(field.clock());
    while (!self->corrections.empty()) {
        const std::shared_ptr<SpellerCorrections> r = self->corrections.front();
        self->corrections.pop_front();
        const int32_t n = int32_t(r->text.size());
        const QString cur = field.text().mid(r->offset, n);
        if (cur.compare(r->text, Qt::CaseInsensitive) == 0) {
            field.clearMarkStyle(r->offset, n);
            for (size_t i = 0; i + 1 < r->markRanges.size(); i += 2) {
                field.markWord(r->markRanges[i] + r->offset, r->markRanges[i + 1]);
                if (budget.spend()) {
                    co_await platform::yield();
                    budget.begin();
                }
            }
            // The mark moves forward only when the user has not moved it
            // back before the span meanwhile.
            if (field.uncorrectedStart >= r->offset) field.uncorrectedStart = r->offset + n;
        } else {
            // The text under this result has changed, so its offsets no longer fit; the result is
            // dropped and a new pass is requested instead.
            field.startSpellCorrector(field.selStart());
        }
        co_await platform::yield();
        budget.begin();
    }
    self->timer_->stop();
}
