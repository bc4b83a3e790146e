// The program's one source of time. Everything that reads the time or waits
// goes through the installed Clock, so tests can swap in a FakeClock and run
// long watchdogs and expiries in virtual time.
#pragma once

#include <QDateTime>
#include <QTimeZone>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "platform/looperror.h"
#include "platform/services.h"

class QSocketNotifier;

namespace platform {

class Timer;

class Clock {
public:
    virtual ~Clock() = default;
    // Ticks: 1/60 s since an arbitrary start, monotonic.
    virtual int64_t ticks() const = 0;
    // Microseconds since an arbitrary start, monotonic.
    virtual int64_t microseconds() const = 0;
    // Wall-clock now, local time.
    virtual QDateTime now() const = 0;
    // A new, stopped timer bound to this clock.
    virtual std::unique_ptr<Timer> createTimer() = 0;

    // Whole seconds since 1904-01-01 00:00:00 local time, the system's stored form of a moment.
    double totalSeconds() const;
};

// The clock of the current services (platform/services.h).
Clock& theClock();

// Conversion between QDateTime and total seconds since 1904 (local time).
double totalSecondsOf(const QDateTime& t);
// The same count for a moment in seconds since 1970, read in the given zone
// (the system's, QTimeZone::systemTimeZone(), taken once by a caller that
// counts many dates: converting through the C library's local time looks at
// the zone's file on disk at every call).
double totalSecondsOfUnix(int64_t unixSeconds, const QTimeZone& zone);
QDateTime dateTimeOfTotalSeconds(double seconds);

// A timer driven by its clock: single shot or repeating, calling its handler
// on the event loop.
class Timer {
public:
    enum class Mode { Off, Single, Multiple };
    virtual ~Timer() = default;
    void setHandler(std::function<void()> h) { handler_ = std::move(h); }
    // Starts (or restarts) the timer with the given period in milliseconds.
    virtual void start(int64_t periodMs, Mode mode) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
    virtual int64_t period() const = 0;
    Mode mode() const { return mode_; }

protected:
    void fire() {
        if (handler_) {
            auto h = handler_;  // the handler may replace itself or delete the timer
            runFromLoop("timer", h);
        }
    }
    Mode mode_ = Mode::Off;
    std::function<void()> handler_;
};

// Tells when the wall clock moved apart from the monotonic one: the computer
// woke from sleep, or the clock was set. The kernel tells it (a wall-clock
// timer that such a change cancels), so the watch costs no wake-up
// otherwise; where that timer is missing it tells nothing.
class WallClockWatch {
public:
    explicit WallClockWatch(std::function<void()> onChange);
    ~WallClockWatch();
    WallClockWatch(const WallClockWatch&) = delete;
    WallClockWatch& operator=(const WallClockWatch&) = delete;
    bool watching() const { return fd_ >= 0; }

private:
    bool arm();
    void readable();
    int fd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::function<void()> onChange_;
};

class RealClock : public Clock {
public:
    int64_t ticks() const override;
    int64_t microseconds() const override;
    QDateTime now() const override;
    std::unique_ptr<Timer> createTimer() override;
};

// Virtual time for tests. Time stands still until advance() moves it; timers
// due in the advanced span fire in time order (equal times in start order).
class FakeClock : public Clock {
public:
    explicit FakeClock(QDateTime start = QDateTime(QDate(2026, 1, 5), QTime(9, 0, 0)));
    ~FakeClock() override;
    int64_t ticks() const override { return nowUs_ * 60 / 1000000; }
    int64_t microseconds() const override { return nowUs_; }
    QDateTime now() const override { return start_.addMSecs(nowUs_ / 1000); }
    std::unique_ptr<Timer> createTimer() override;

    // Moves time forward, firing every timer that falls due on the way.
    void advance(int64_t ms);
    void advanceUs(int64_t us);
    // Fires timers due now (period 0 timers included) without moving time.
    void runDue() { advanceUs(0); }
    int activeTimers() const { return int(queue_.size()); }

private:
    friend class FakeTimer;
    struct Key {
        int64_t due;
        uint64_t seq;
        bool operator<(const Key& o) const { return due != o.due ? due < o.due : seq < o.seq; }
    };
    void schedule(class FakeTimer* t, int64_t dueUs);
    void unschedule(class FakeTimer* t);
    QDateTime start_;
    int64_t nowUs_ = 1000000;
    uint64_t seq_ = 0;
    std::map<Key, class FakeTimer*> queue_;
};

// The current services with a FakeClock, for the lifetime of this object.
class ScopedFakeClock {
public:
    ScopedFakeClock() : scope_(withFake(fake)) {}
    FakeClock fake;

private:
    static Services withFake(FakeClock& c) {
        Services s = services();
        s.clock = &c;
        return s;
    }
    ServicesScope scope_;
};

}  // namespace platform
