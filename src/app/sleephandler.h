// Notices that the computer has woken from sleep (the wall clock ran ahead of
// the program's own time by more than two minutes, told by the kernel as the
// two clocks part) and then restarts the network side: the server closes at
// once, and 10 s later listens again and asks for a network scan, after which
// Bonjour starts. It never wakes the program on its own.
#pragma once

#include <QString>
#include <functional>
#include <memory>

#include "platform/clock.h"
#include "transport/rlserver.h"

class SleepHandler {
public:
    virtual ~SleepHandler() = default;
    virtual void wakeFromSleep() = 0;
    virtual void prepareForSleep() = 0;
};

// What a wake restarts.
class wakeTarget {
public:
    virtual ~wakeTarget() = default;
    // Closes the server (UDP "bye", listener, notifier, Bonjour).
    virtual void closeServer() = 0;
    // Listens again (the listener, and the UDP notifier when UDP discovery is on).
    virtual void startListening() = 0;
    // Bonjour starts when the next scan finishes.
    virtual void setStartBonjourAfterScan() = 0;
    // Asks for a scan (none starts while one runs).
    virtual void scanNetwork() = 0;
};

class SleepHandlerTimer : public SleepHandler, public starterClient {
public:
    static constexpr double kWakeJumpSeconds = 120.0;
    static constexpr int64_t kRestartDelayMs = 10000;

    // Watches from now on. wallSeconds reads the wall clock in seconds (the
    // clock's local time by default).
    SleepHandlerTimer(platform::Clock& clock, wakeTarget& target, std::function<double()> wallSeconds = {});
    ~SleepHandlerTimer() override;

    // The wall clock parted from the monotonic one: a wake when it ran
    // ahead by more than kWakeJumpSeconds since the last look.
    void Event_Action();
    void prepareForSleep() override {}
    void wakeFromSleep() override;
    void starterGo() override;

    std::unique_ptr<starter> lookupStarter;
    double lastTime;

private:
    platform::Clock& clock_;
    wakeTarget& target_;
    std::function<double()> wallSeconds_;
    int64_t lastMicroseconds_ = 0;
    std::unique_ptr<platform::WallClockWatch> watch_;
};
