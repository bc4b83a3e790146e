// Tells the hiding handler when the program comes back (activation) and when
// it goes away (deactivation). Coming back: the desktop makes the program
// active again, a click on the tray icon, or a second launch reaching this
// copy. Going away: another program takes the activation, or the program
// hid itself. Moving between the program's own windows, its dialogs or the
// tray menu briefly leaves no window active; such a flicker is neither: a
// loss of activation counts only when it lasts past a short settling time
// on the clock.
#pragma once

#include <QObject>
#include <functional>
#include <memory>

#include "platform/clock.h"

namespace platform {
class ProcessDeclares;
}

namespace lock {

class activationWatcher : public QObject {
public:
    static constexpr int64_t settleMs = 250;

    // Follows the application's state and the process's second launches
    // (which tray clicks reach too); `process` may be none (tests).
    activationWatcher(platform::Clock& clock, platform::ProcessDeclares* process, std::function<void()> onActivation,
                      std::function<void()> onDeactivation);

    // The desktop's activation state changed.
    void applicationStateChanged(Qt::ApplicationState state);
    // The program came back through the tray icon or a second launch.
    void cameBack();
    // The program hid itself: a deactivation now, unless it is away already.
    void hidItself();

    bool isActive() const { return active_; }

private:
    void settle();

    std::function<void()> onActivation_, onDeactivation_;
    std::unique_ptr<platform::Timer> settle_;
    bool active_ = true;
    bool desktopActive_ = true;
};

}  // namespace lock
