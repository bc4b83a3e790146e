#include "app/sleephandler.h"

#include "records/nodefacts.h"

SleepHandlerTimer::SleepHandlerTimer(platform::Clock& clock, wakeTarget& target, std::function<double()> wallSeconds)
    : lookupStarter(std::make_unique<starter>()),
      target_(target),
      wallSeconds_(std::move(wallSeconds)),
      timer_(clock.createTimer()) {
    if (!wallSeconds_) wallSeconds_ = [&clock] { return double(clock.now().toMSecsSinceEpoch()) / 1000.0; };
    lastTime = wallSeconds_();
    timer_->setHandler([this] { Event_Action(); });
    timer_->start(kPeriodMs, platform::Timer::Mode::Multiple);
}

SleepHandlerTimer::~SleepHandlerTimer() = default;

void SleepHandlerTimer::Event_Action() {
    const double now = wallSeconds_();
    // A clock set back never counts as a wake.
    if (now - lastTime > kWakeGapSeconds) wakeFromSleep();
    lastTime = now;
}

void SleepHandlerTimer::wakeFromSleep() {
    RLstuff::RLNlog(6, QStringLiteral("SleepHandlerTimer"), QStringLiteral("waking from sleep"));
    target_.closeServer();
    lookupStarter->start(kRestartDelayMs, this);
}

void SleepHandlerTimer::starterGo() {
    target_.startListening();
    target_.setStartBonjourAfterScan();
    target_.scanNetwork();
}
