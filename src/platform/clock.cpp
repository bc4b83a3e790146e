#include "platform/clock.h"

#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

namespace platform {

namespace {

QElapsedTimer& monotonic() {
    static QElapsedTimer t = [] {
        QElapsedTimer e;
        e.start();
        return e;
    }();
    return t;
}

class RealTimer : public Timer {
public:
    RealTimer() {
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (mode_ == Mode::Single) mode_ = Mode::Off;
            fire();
        });
    }
    void start(int64_t periodMs, Mode mode) override {
        if (mode == Mode::Off) {
            stop();
            return;
        }
        mode_ = mode;
        // Named by its handler's type (a lambda's names the function that
        // made it), so that a count of the program's wake-ups can tell
        // which timer woke it.
        if (timer_.objectName().isEmpty() && handler_)
            timer_.setObjectName(QLatin1String("timer ") + QLatin1String(handler_.target_type().name()));
        timer_.setSingleShot(mode == Mode::Single);
        timer_.start(int(std::max<int64_t>(0, periodMs)));
    }
    void stop() override {
        mode_ = Mode::Off;
        timer_.stop();
    }
    bool isActive() const override { return timer_.isActive(); }
    int64_t period() const override { return timer_.interval(); }

private:
    QTimer timer_;
};
}  // namespace

Clock& theClock() { return *services().clock; }

static const QDateTime& epoch1904() {
    static const QDateTime e(QDate(1904, 1, 1), QTime(0, 0, 0), Qt::UTC);
    return e;
}

double totalSecondsOf(const QDateTime& t) {
    // Local wall-clock reading, counted as if it were UTC from 1904.
    QDateTime asUtc(t.toLocalTime().date(), t.toLocalTime().time(), Qt::UTC);
    return double(epoch1904().secsTo(asUtc));
}

double totalSecondsOfUnix(int64_t unixSeconds, const QTimeZone& zone) {
    constexpr int64_t from1904To1970 = 24107 * int64_t(86400);  // 66 years, 17 of them leap years
    const int offset = zone.offsetFromUtc(QDateTime::fromSecsSinceEpoch(unixSeconds, Qt::UTC));
    return double(unixSeconds + offset + from1904To1970);
}

QDateTime dateTimeOfTotalSeconds(double seconds) {
    // A count from outside (a received catalog's date) may be anything: one
    // that is no number counts as 0, and one beyond some 30,000 years either
    // way stops there, so that it converts to a whole number at all.
    constexpr double kFarthest = 1e12;
    if (!std::isfinite(seconds)) seconds = 0;
    seconds = std::clamp(seconds, -kFarthest, kFarthest);
    QDateTime u = epoch1904().addSecs(int64_t(seconds));
    return QDateTime(u.date(), u.time(), Qt::LocalTime);
}

double Clock::totalSeconds() const { return totalSecondsOf(now()); }

WallClockWatch::WallClockWatch(std::function<void()> onChange) : onChange_(std::move(onChange)) {
    fd_ = ::timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    if (fd_ < 0) return;
    if (!arm()) {
        ::close(fd_);
        fd_ = -1;
        return;
    }
    notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { readable(); });
}

WallClockWatch::~WallClockWatch() {
    notifier_.reset();
    if (fd_ >= 0) ::close(fd_);
}

bool WallClockWatch::arm() {
    // Due in a year: only a change of the wall clock ends the wait.
    itimerspec due{};
    if (::clock_gettime(CLOCK_REALTIME, &due.it_value) != 0) return false;
    due.it_value.tv_sec += 366 * 86400;
    return ::timerfd_settime(fd_, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &due, nullptr) == 0;
}

void WallClockWatch::readable() {
    uint64_t expirations = 0;
    const int error = ::read(fd_, &expirations, sizeof expirations) < 0 ? errno : 0;
    if (error == EAGAIN) return;
    // Cancelled by a change (ECANCELED), or a year passed: the next wait.
    arm();
    if (error == ECANCELED && onChange_) runFromLoop("wall clock", onChange_);
}

int64_t RealClock::ticks() const { return monotonic().nsecsElapsed() * 60 / 1000000000; }
int64_t RealClock::microseconds() const { return monotonic().nsecsElapsed() / 1000; }
QDateTime RealClock::now() const { return QDateTime::currentDateTime(); }
std::unique_ptr<Timer> RealClock::createTimer() { return std::make_unique<RealTimer>(); }

// ---- fake clock ----

class FakeTimer : public Timer {
public:
    explicit FakeTimer(FakeClock* c) : clock_(c) {}
    ~FakeTimer() override {
        if (clock_) clock_->unschedule(this);
    }
    void start(int64_t periodMs, Mode mode) override {
        if (!clock_) return;
        clock_->unschedule(this);
        if (mode == Mode::Off) {
            mode_ = Mode::Off;
            return;
        }
        mode_ = mode;
        period_ = std::max<int64_t>(0, periodMs);
        clock_->schedule(this, clock_->nowUs_ + period_ * 1000);
    }
    void stop() override {
        mode_ = Mode::Off;
        if (clock_) clock_->unschedule(this);
    }
    bool isActive() const override { return scheduled_; }
    int64_t period() const override { return period_; }

    FakeClock* clock_;
    int64_t period_ = 0;
    bool scheduled_ = false;
    FakeClock::Key key_{};

    void due() {
        // Called with the timer already removed from the queue.
        if (mode_ == Mode::Multiple) clock_->schedule(this, clock_->nowUs_ + std::max<int64_t>(1, period_) * 1000);
        else mode_ = Mode::Off;
        fire();
    }
};

FakeClock::FakeClock(QDateTime start) : start_(std::move(start)) {}

FakeClock::~FakeClock() {
    for (auto& [k, t] : queue_) {
        t->scheduled_ = false;
        t->clock_ = nullptr;
    }
}

std::unique_ptr<Timer> FakeClock::createTimer() { return std::make_unique<FakeTimer>(this); }

void FakeClock::schedule(FakeTimer* t, int64_t dueUs) {
    t->key_ = Key{dueUs, seq_++};
    t->scheduled_ = true;
    queue_[t->key_] = t;
}

void FakeClock::unschedule(FakeTimer* t) {
    if (!t->scheduled_) return;
    queue_.erase(t->key_);
    t->scheduled_ = false;
}

void FakeClock::advance(int64_t ms) { advanceUs(ms * 1000); }

void FakeClock::advanceUs(int64_t us) {
    const int64_t target = nowUs_ + std::max<int64_t>(0, us);
    while (!queue_.empty() && queue_.begin()->first.due <= target) {
        auto it = queue_.begin();
        FakeTimer* t = it->second;
        nowUs_ = std::max(nowUs_, it->first.due);
        queue_.erase(it);
        t->scheduled_ = false;
        t->due();
    }
    nowUs_ = target;
}

}  // namespace platform
