#include "platform/widgets/placement.h"

#include <QApplication>

#include "platform/screens.h"

namespace platform {

void placeUnplaced(QWidget& window) {
    // Windows the window manager frames, on screen: not the tray icon's, menus or tips.
    const auto framed = [&window](QWidget* w) {
        return w && w != &window && w->isVisible() && !w->isMinimized() &&
               (w->windowType() == Qt::Window || w->windowType() == Qt::Dialog) &&
               !(w->windowFlags() & (Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint));
    };
    QWidget* over = QApplication::activeWindow();
    if (!framed(over)) over = nullptr;
    int largest = 0;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (over) break;
        if (!framed(w)) continue;
        const QSize s = w->frameGeometry().size();
        if (s.width() * s.height() > largest) {
            largest = s.width() * s.height();
            over = w;
        }
    }
    const auto screens = screenList();
    QMargins frame(frameSide, titleRoom, frameSide, frameSide);
    QRect target;
    if (over) {
        const QRect f = over->frameGeometry(), g = over->geometry();
        // The window manager frames windows alike: this one's frame will be that one's.
        if (f != g)
            frame = QMargins(g.left() - f.left(), g.top() - f.top(), f.right() - g.right(), f.bottom() - g.bottom());
        target = f;
    } else if (!screens.empty()) {
        target = screens.front().available;
    } else {
        return;
    }
    window.move(centredPlace(window.size(), frame, target, screens));
}

}  // namespace platform
