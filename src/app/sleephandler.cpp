/*
 * Restarts the network side after two kinds of event. SleepHandlerTimer compares how far the wall
 * clock and the monotonic clock moved between looks, and on a wake closes the server and lets a
 * delayed starter bring it back. networkReturnWatch waits for changes to settle and then compares
 * addresses. Both act through wakeTarget.
 */
#include "app/sleephandler.h"

#include "records/nodefacts.h"

SleepHandlerTimer::SleepHandlerTimer(platform::Clock& clock, wakeTarget& target, std::function<double()> wallSeconds)
    : lookupStarter(std::make_unique<starter>()), clock_(clock), target_(target), wallSeconds_(std::move(wallSeconds)) {
    if (!wallSeconds_) wallSeconds_ = [&clock] { return double(clock.now().toMSecsSinceEpoch()) / 1000.0; };
    lastTime_ = wallSeconds_();
    lastMicroseconds_ = clock_.microseconds();
    watch_ = std::make_unique<platform::WallClockWatch>([this] { Event_Action(); });
}

SleepHandlerTimer::~SleepHandlerTimer() = default;

void SleepHandlerTimer::Event_Action() {
    const double now = wallSeconds_();
    const int64_t micros = clock_.microseconds();
    // The program's own time stands still while the computer sleeps. A
    // clock set back never counts as a wake.
    const double ahead = (now - lastTime_) - double(micros - lastMicroseconds_) / 1e6;
    // If the wall clock moved 300 s and the monotonic one 2 s, ahead is 298 and counts as a wake;
    // exactly 120 does not.
    if (ahead > kWakeJumpSeconds) wakeFromSleep();
    // Both readings are renewed at every look, so small drifts never add up to a wake.
    lastTime_ = now;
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

networkReturnWatch::networkReturnWatch(platform::Clock& clock, wakeTarget& target, bool watchSystem)
    : target_(target), settle_(clock.createTimer()), address_(platform::localNetwork().defaultAddress()) {
    settle_->setHandler([this] { settled(); });
    if (watchSystem) watch_ = std::make_unique<platform::InterfaceWatch>([this] { changed(); });
}

networkReturnWatch::~networkReturnWatch() = default;

void networkReturnWatch::changed() { settle_->start(kSettleMs, platform::Timer::Mode::Single); }

void networkReturnWatch::settled() {
    const QString now = platform::localNetwork().defaultAddress();
    // An address that drops and returns within one settling counts as unchanged. If the changes
    // settle while there is none, address_ becomes empty, and even the same address then counts as
    // a return.
    const bool back = !now.isEmpty() && now != address_;
    address_ = now;
    if (!back) return;
    RLstuff::RLNlog(4, QStringLiteral("networkReturnWatch"), "the network is back, at " + now + ": saying hello");
    target_.restartUDPnotifier();
    target_.scanNetwork();
}
