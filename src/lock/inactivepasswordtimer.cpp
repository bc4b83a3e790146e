#include "lock/inactivepasswordtimer.h"

#include <QEvent>
#include <QMouseEvent>
#include <algorithm>

#include "lock/kvhidinghandler.h"
#include "settings/useridentity.h"

class inactivePasswordTimer::inputWatch : public QObject {
public:
    inputWatch(QObject* application, inactivePasswordTimer& timer) : application_(application), timer_(timer) {
        application_->installEventFilter(this);
    }
    ~inputWatch() override { application_->removeEventFilter(this); }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        // Only what the desktop delivers: an event the program sends itself
        // (a synthetic move after a window appeared, a key of the test
        // driver) is not spontaneous.
        if (!event->spontaneous()) return false;
        switch (event->type()) {
            case QEvent::KeyPress:
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonDblClick:
            case QEvent::Wheel: timer_.noteActivity(); break;
            case QEvent::MouseMove: {
                // A window shown or moved under a pointer at rest may bring a
                // move to the same place: only a new place is the user's.
                const QPoint at = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
                if (at != pointer_) timer_.noteActivity();
                pointer_ = at;
                break;
            }
            default: break;
        }
        return false;
    }

private:
    QObject* application_;
    inactivePasswordTimer& timer_;
    QPoint pointer_{-1, -1};
};

inactivePasswordTimer::inactivePasswordTimer(platform::Clock& clock, lock::KVhidingHandler* handler)
    : clock_(clock), handler_(handler), timer_(clock.createTimer()) {
    timer_->setHandler([this] { action(); });
}

inactivePasswordTimer::~inactivePasswordTimer() = default;

void inactivePasswordTimer::watchInput(QObject* application) {
    input_.reset();
    if (application) input_ = std::make_unique<inputWatch>(application, *this);
}

void inactivePasswordTimer::doReset() {
    if (usePassWhenInactive) {
        timeSinceActive = clock_.ticks();
        if (!timer_->isActive()) arm();
    } else {
        timer_->stop();
        timeSinceActive = 0;
    }
}

void inactivePasswordTimer::noteActivity() {
    if (timer_->isActive()) timeSinceActive = clock_.ticks();
}

void inactivePasswordTimer::awayFor(int64_t ticks) {
    timeSinceActive -= ticks;
    if (timer_->isActive()) arm();
}

void inactivePasswordTimer::update(preferences& identity) {
    timeToWait = int64_t(identity.get(userIdentity::passTimeKey).toInt()) * 3600;
    usePassWhenInactive = identity.get(QStringLiteral("onInactive")).toBool();
    timer_->stop();
    doReset();
}

void inactivePasswordTimer::stopMe() {
    timer_->stop();
    timeSinceActive = 0;
}

int64_t inactivePasswordTimer::waitTicks() const {
    // More than the minutes (ticks are 1/60 s), never less than the shortest wait.
    return std::max(timeToWait + 1, periodMs * 60 / 1000);
}

void inactivePasswordTimer::arm() {
    // An hour at most at a time: the rest waits for the next waking.
    const int64_t left = timeSinceActive + waitTicks() - clock_.ticks();
    const int64_t ms = std::clamp<int64_t>((left * 1000 + 59) / 60, 0, 3600 * 1000);
    timer_->start(ms, platform::Timer::Mode::Single);
}

void inactivePasswordTimer::action() {
    if (clock_.ticks() - timeSinceActive >= waitTicks()) {
        if (handler_) handler_->doInactivePasswordTimerAction();
        timer_->stop();
    } else {
        arm();
    }
}
