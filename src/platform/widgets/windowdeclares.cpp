/*
 * Thin wrappers over QWidget's window calls, plus a walk that raises the visible inactive windows
 * one by one and yields after each step, so windows can change or vanish during it.
 */
#include "platform/widgets/windowdeclares.h"

#include <QPointer>
#include <vector>

#include "platform/task.h"

namespace windowDeclares {

void SetWindowCollapsed(QWidget* window) {
    if (window) window->showMinimized();
}

void setCarbonWindowZoomed(QWidget* window) {
    if (!window) return;
    if (window->isMaximized()) window->showNormal();
    else window->showMaximized();
}

void bringVisibleCarbonWindowsForward(const platform::WindowList& windows, const std::function<void(QWidget*)>& raise) {
    // A snapshot: a window closed while we yield is skipped.
    std::vector<QPointer<QWidget>> snapshot;
    for (QWidget* w : windows.frontToBack()) snapshot.emplace_back(w);
    // With A, B, C from front to back and A active, C is raised first and B after it, so B ends
    // above C.
    for (auto it = snapshot.rbegin(); it != snapshot.rend(); ++it) {
        QWidget* w = it->data();
        if (w && w->isVisible() && !isCarbonWindowActive(w)) {
            if (raise) {
                raise(w);
            } else {
                w->show();
                w->raise();
            }
        }
        platform::syncYield();
    }
}

bool isCarbonWindowActive(QWidget* window) { return window && window->isActiveWindow(); }

}  // namespace windowDeclares
