// The desktop's screen list: each screen's whole area and the area left for
// windows (without panels and docks). Screen 0 is the main screen. Tests
// install a fake list.
#pragma once

#include <QRect>
#include <optional>
#include <vector>

namespace platform {

struct ScreenInfo {
    QRect bounds;
    QRect available;
    // Colour depth in bits per pixel (0 when unknown).
    int depth = 0;
};

// The installed fake list, else the screens of the GUI application (none without one).
std::vector<ScreenInfo> screenList();
// Installs a fake list; nullopt restores the real one.
void setFakeScreens(std::optional<std::vector<ScreenInfo>> screens);

class ScopedFakeScreens {
public:
    explicit ScopedFakeScreens(std::vector<ScreenInfo> screens) { setFakeScreens(std::move(screens)); }
    ~ScopedFakeScreens() { setFakeScreens(std::nullopt); }
};

}  // namespace platform
