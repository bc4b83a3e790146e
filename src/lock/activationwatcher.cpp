/*
 * Turns raw state changes into the two callbacks. desktopActive_ holds what the desktop last said,
 * active_ what was last reported. A loss only starts the timer, and settle() reports it if the
 * desktop is still inactive then; cameBack() and hidItself() stop the timer and act at once.
 */
#include "lock/activationwatcher.h"

#include <QGuiApplication>

#include "foundation/betastuff.h"
#include "platform/widgets/processdeclares.h"

namespace lock {

activationWatcher::activationWatcher(platform::Clock& clock, platform::ProcessDeclares* process,
                                     std::function<void()> onActivation, std::function<void()> onDeactivation)
    : onActivation_(std::move(onActivation)), onDeactivation_(std::move(onDeactivation)), settle_(clock.createTimer()) {
    settle_->setHandler([this] { settle(); });
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(app, &QGuiApplication::applicationStateChanged, this,
                betaStuff::guarded("activationWatcher.app",
                                   [this](Qt::ApplicationState s) { applicationStateChanged(s); }));
    if (process)
        connect(process, &platform::ProcessDeclares::secondLaunch, this,
                betaStuff::guarded("activationWatcher.process", [this] { cameBack(); }));
}

void activationWatcher::applicationStateChanged(Qt::ApplicationState state) {
    desktopActive_ = state == Qt::ApplicationActive;
    if (desktopActive_) {
        settle_->stop();
        if (!active_) {
            active_ = true;
            if (onActivation_) onActivation_();
        }
        return;
    }
    // Inactive at 0 ms and active again at 100 ms: the timer stops short of its 250 ms and neither
    // callback runs.
    if (active_) settle_->start(settleMs, platform::Timer::Mode::Single);
}

void activationWatcher::settle() {
    if (desktopActive_ || !active_) return;
    active_ = false;
    if (onDeactivation_) onDeactivation_();
}

void activationWatcher::cameBack() {
    settle_->stop();
    active_ = true;
    // Called even when active_ was already true, unlike in applicationStateChanged().
    if (onActivation_) onActivation_();
}

void activationWatcher::hidItself() {
    settle_->stop();
    if (!active_) return;
    // Cleared before the callback, so the desktop's own loss arriving later starts no timer and
    // the hiding is reported once.
    active_ = false;
    if (onDeactivation_) onDeactivation_();
}

}  // namespace lock
