// Where a window with no stored place first opens: centred on the window it
// was opened from (the active one, else the program's largest window on
// screen), else on the main screen, and kept on that screen. It is not left
// to the window manager: the least-overlap placement of the usual ones puts
// a window beside the main window, flush in a corner of the screen.
#pragma once

#include <QWidget>

namespace platform {

// Moves the window (before it is first shown) to that place.
void placeUnplaced(QWidget& window);

}  // namespace platform
