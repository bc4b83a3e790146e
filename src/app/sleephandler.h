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
#include "platform/localnetwork.h"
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
    // Makes the UDP notifier anew when UDP discovery is on (after a
    // failure it may be waiting for its restart, or given up).
    virtual void restartUDPnotifier() = 0;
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

    // The wall clock's seconds at the last look.
    double lastTime() const { return lastTime_; }

private:
    std::unique_ptr<starter> lookupStarter;
    double lastTime_;
    platform::Clock& clock_;
    wakeTarget& target_;
    std::function<double()> wallSeconds_;
    int64_t lastMicroseconds_ = 0;
    std::unique_ptr<platform::WallClockWatch> watch_;
};

// Notices that the network came back: once the system's links, addresses
// and routes have been still for kSettleMs after a change, the machine has an
// address again after none, or another one than before. Then the UDP
// notifier is made anew and a scan says hello and finds the known users, to
// whom what waited then goes. A network that goes away only ends the address.
// It never wakes the program on its own: the system tells of the changes.
class networkReturnWatch {
public:
    static constexpr int64_t kSettleMs = 2000;

    // Takes the machine's address now (platform::localNetwork) as the one it
    // has. Without watchSystem only changed() tells of changes.
    networkReturnWatch(platform::Clock& clock, wakeTarget& target, bool watchSystem = true);
    ~networkReturnWatch();

    // The system's links or addresses changed.
    void changed();
    // The address the machine had when the changes last settled.
    const QString& address() const { return address_; }

private:
    void settled();
    wakeTarget& target_;
    std::unique_ptr<platform::Timer> settle_;
    QString address_;
    std::unique_ptr<platform::InterfaceWatch> watch_;
};
