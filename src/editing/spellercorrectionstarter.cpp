#include "editing/spellercorrectionstarter.h"

#include "editing/speller.h"

SpellerCorrectionStarter::SpellerCorrectionStarter(speller& field, platform::Clock& clock)
    : mySpeller(&field), clock_(clock), timer_(clock.createTimer()) {
    timer_->setHandler([this] { action(); });
}

void SpellerCorrectionStarter::action() {
    if (!mySpeller) return;
    if (mySpeller->lastSpellCheck < mySpeller->lastTextChange && clock_.ticks() - mySpeller->lastTextChange > 60)
        mySpeller->startSpellCorrector(int32_t(mySpeller->text().size()));
}

void SpellerCorrectionStarter::start() { timer_->start(2000, platform::Timer::Mode::Multiple); }

void SpellerCorrectionStarter::stop() { timer_->stop(); }

void SpellerCorrectionStarter::close() {
    timer_->stop();
    mySpeller = nullptr;
}
