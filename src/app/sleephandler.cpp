#include "app/sleephandler.h"

#include "records/nodefacts.h"

SleepHandlerTimer::SleepHandlerTimer(platform::Clock& clock, wakeTarget& target, std::function<double()> wallSeconds)
    : lookupStarter(std::make_unique<starter>()), clock_(clock), target_(target), wallSeconds_(std::move(wallSeconds)) {
    if (!wallSeconds_) wallSeconds_ = [&clock] { return double(clock.now().toMSecsSinceEpoch()) / 1000.0; };
    lastTime = wallSeconds_();
    lastMicroseconds_ = clock_.microseconds();
    watch_ = std::make_unique<platform::WallClockWatch>([this] { Event_Action(); });
}

SleepHandlerTimer::~SleepHandlerTimer() = default;

void SleepHandlerTimer::Event_Action() {
    const double now = wallSeconds_();
    const int64_t micros = clock_.microseconds();
    // The program's own time stands still while the computer sleeps. A
    // clock set back never counts as a wake.
    const double ahead = (now - lastTime) - double(micros - lastMicroseconds_) / 1e6;
    if (ahead > kWakeJumpSeconds) wakeFromSleep();
    lastTime = now;
    lastMicroseconds_ = micros;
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
