// Notices that the computer has woken from sleep (the wall clock jumped
// between two of its minute ticks) and then restarts the network side: the
// server closes at once, and 10 s later listens again and asks for a network
// scan, after which Bonjour starts.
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
    static constexpr int64_t kPeriodMs = 60000;
    static constexpr double kWakeGapSeconds = 180.0;
    static constexpr int64_t kRestartDelayMs = 10000;

    // Runs from now on, every minute. wallSeconds reads the wall clock in
    // seconds (the clock's local time by default).
    SleepHandlerTimer(platform::Clock& clock, wakeTarget& target, std::function<double()> wallSeconds = {});
    ~SleepHandlerTimer() override;

    void Event_Action();
    void prepareForSleep() override {}
    void wakeFromSleep() override;
    void starterGo() override;

    std::unique_ptr<starter> lookupStarter;
    double lastTime;

private:
    wakeTarget& target_;
    std::function<double()> wallSeconds_;
    std::unique_ptr<platform::Timer> timer_;
};
