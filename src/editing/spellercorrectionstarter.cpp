/*
 * Polls a field on a repeating timer and starts a check pass once its latest change has settled.
 */
#include "editing/spellercorrectionstarter.h"

#include "editing/speller.h"

SpellerCorrectionStarter::SpellerCorrectionStarter(speller& field, platform::Clock& clock)
    : mySpeller(&field), clock_(clock), timer_(clock.createTimer()) {
    timer_->setHandler([this] { action(); });
}

bool SpellerCorrectionStarter::waiting() const {
    // After close() there is no field, so action() only stops the timer.
    return mySpeller && mySpeller->lastSpellCheck < mySpeller->lastTextChange;
}

void SpellerCorrectionStarter::action() {
    if (!waiting()) {
        timer_->stop();  // checked as it stands: rest until the text changes
        return;
    }
    // The timer runs on after a pass is started, because waiting() stays true until lastSpellCheck
    // catches up with the change.
    if (clock_.ticks() - mySpeller->lastTextChange > 60)
        mySpeller->startSpellCorrector(int32_t(mySpeller->text().size()));
}

void SpellerCorrectionStarter::start() {
    on_ = true;
    if (waiting()) timer_->start(2000, platform::Timer::Mode::Multiple);
}

void SpellerCorrectionStarter::stop() {
    on_ = false;
    timer_->stop();
}

void SpellerCorrectionStarter::textChanged() {
    if (on_ && !timer_->isActive()) timer_->start(2000, platform::Timer::Mode::Multiple);
}

void SpellerCorrectionStarter::close() {
    stop();
    mySpeller = nullptr;
}
