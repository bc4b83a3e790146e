#include "platform/screens.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>

namespace platform {

std::vector<ScreenInfo> screenList() {
    if (const auto* fake = ScopedFakeScreens::current()) return *fake;
    std::vector<ScreenInfo> out;
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return out;
    QList<QScreen*> screens = QGuiApplication::screens();
    // The primary screen is the main screen, screen 0.
    QScreen* primary = QGuiApplication::primaryScreen();
    if (primary) {
        screens.removeOne(primary);
        screens.prepend(primary);
    }
    for (QScreen* s : screens) out.push_back(ScreenInfo{s->geometry(), s->availableGeometry(), s->depth()});
    return out;
}

QPoint reachablePlace(QPoint place, const std::vector<ScreenInfo>& screens) {
    if (screens.empty()) return place;
    for (const ScreenInfo& s : screens) {
        const QRect& b = s.bounds;
        // Edges included: a place on the right or bottom edge is on the screen.
        if (place.x() < b.left() || place.x() > b.left() + b.width() || place.y() < b.top() ||
            place.y() > b.top() + b.height())
            continue;
        const QRect& a = s.available;
        return QPoint(std::min(place.x(), a.left() + a.width() - grip),
                      std::min(place.y(), a.top() + a.height() - titleRoom));
    }
    const QRect& main = screens.front().available;
    return main.topLeft() + QPoint(5, titleRoom);
}

QSize firstRunSize(QSize minimum, const std::vector<ScreenInfo>& screens) {
    if (screens.empty()) return minimum;
    const QSize room = screens.front().available.size();
    return QSize(room.width() * 2 / 3, room.height() * 2 / 3).expandedTo(minimum);
}

}  // namespace platform
