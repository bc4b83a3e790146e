// The window-manager calls the application makes itself: minimizing a window,
// toggling its zoom (the standard state is maximized), bringing every visible
// window forward without touching the active one, and asking whether a
// window is the active one. A null window is left alone.
#pragma once

#include <QWidget>
#include <functional>

#include "platform/widgets/windowregistry.h"

namespace windowDeclares {

void SetWindowCollapsed(QWidget* window);
// Maximized windows are restored to their user size; any other is maximized.
void setCarbonWindowZoomed(QWidget* window);
// Raises each visible window that is not active, from the back-most to the
// front-most, so their order is kept. `raise` defaults to show and raise.
void bringVisibleCarbonWindowsForward(const platform::WindowList& windows,
                                      const std::function<void(QWidget*)>& raise = {});
bool isCarbonWindowActive(QWidget* window);

}  // namespace windowDeclares
