// The desktop's screen list: each screen's whole area and the area left for
// windows (without panels and docks). Screen 0 is the main screen. Tests
// put a fake list in force for a scope.
#pragma once

#include <QRect>
#include <vector>

#include "platform/scopedhook.h"

namespace platform {

struct ScreenInfo {
    QRect bounds;
    QRect available;
    // Colour depth in bits per pixel (0 when unknown).
    int depth = 0;
};

// The fake list in force, else the screens of the GUI application (none without one).
std::vector<ScreenInfo> screenList();

struct FakeScreensTag;
using ScopedFakeScreens = ScopedHook<FakeScreensTag, std::vector<ScreenInfo>>;

}  // namespace platform
