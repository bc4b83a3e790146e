#include "lock/hidingdesktop.h"

#include "platform/widgets/windowdeclares.h"

namespace lock {

void processHidingDesktop::bringAppToFront(QWidget* window) {
    if (window && !process_.isCarbonAppVisible()) {
        // Only this window comes forward: the others the hide took away stay
        // away until the program itself comes back.
        window->show();
        window->raise();
        window->activateWindow();
        return;
    }
    process_.ProcessBringAppToFront(window);
}

void processHidingDesktop::hideApp() {
    process_.ProcessShowHideApp(false);
    if (onHidden) onHidden();
}

bool processHidingDesktop::isWindowActive(QWidget* window) const {
    return windowDeclares::isCarbonWindowActive(window);
}

void processHidingDesktop::bringVisibleWindowsForward() {
    platform::FixedWindowList list;
    for (QWidget* w : process_.windowList().frontToBack()) list.windows.emplace_back(w);
    windowDeclares::bringVisibleCarbonWindowsForward(list, [](QWidget* w) { w->raise(); });
}

}  // namespace lock
