// The desktop's screen list: each screen's whole area and the area left for
// windows (without panels and docks). Screen 0 is the main screen. Tests
// put a fake list in force for a scope.
#pragma once

#include <QMargins>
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

// Where a window whose content area's top-left corner was stored at `place`
// comes back so that the user can reach it. A place on no screen (edges
// included) goes to the main screen's available top-left + (5, 27), which
// leaves the frame's title bar room above the content. A place on a screen
// is pulled up and left as far as needed for a strip of the window's top
// (`titleRoom` down, `grip` across) to lie in that screen's available area,
// so its title bar stays in sight and can be dragged. Without screens the
// place stands.
QPoint reachablePlace(QPoint place, const std::vector<ScreenInfo>& screens);
inline constexpr int grip = 64;
inline constexpr int titleRoom = 27;
// The size of a window opened for the first time: two thirds of the main
// screen's available area, never below `minimum` (the window's own least
// size, which also stands without screens).
QSize firstRunSize(QSize minimum, const std::vector<ScreenInfo>& screens);

// Room the window manager's frame takes around a window's content area, as
// far as a place is fitted before the frame exists: a border each side and
// the title bar above.
inline constexpr int frameSide = 5;

// Where a window whose stored content area is `stored` comes back when it no
// longer fits the screen its top-left corner is on (another scale, a smaller
// monitor): a size too big for that screen's available area, frame room
// included, is cut to it, and the window is moved just as far as needed for
// the whole of it to lie in that area. A window that fits keeps its place and
// size; a place on no screen is judged on the main screen. Without screens
// the rectangle stands.
QRect fittedPlace(QRect stored, const std::vector<ScreenInfo>& screens);

// The frame's top-left corner (what QWidget::move takes) that centres a
// window of `size` (its frame adds `frameMargins`: left, top, right, bottom)
// on the frame `over`, kept in the available area of the screen that holds
// the centre of `over` (the main screen when none does). Without screens the
// centre stands.
QPoint centredPlace(QSize size, QMargins frameMargins, QRect over, const std::vector<ScreenInfo>& screens);

struct FakeScreensTag;
using ScopedFakeScreens = ScopedHook<FakeScreensTag, std::vector<ScreenInfo>>;

}  // namespace platform
