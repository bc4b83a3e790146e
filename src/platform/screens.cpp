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

namespace {
// The screen whose whole area holds the point, edges included; else the main screen.
const ScreenInfo& screenAt(QPoint p, const std::vector<ScreenInfo>& screens) {
    for (const ScreenInfo& s : screens) {
        const QRect& b = s.bounds;
        if (p.x() >= b.left() && p.x() <= b.left() + b.width() && p.y() >= b.top() && p.y() <= b.top() + b.height())
            return s;
    }
    return screens.front();
}

// The rectangle moved into the area as far as it fits (left and top win).
QRect keptIn(QRect r, const QRect& area) {
    r.moveLeft(std::max(std::min(r.left(), area.right() + 1 - r.width()), area.left()));
    r.moveTop(std::max(std::min(r.top(), area.bottom() + 1 - r.height()), area.top()));
    return r;
}
}  // namespace

QRect fittedPlace(QRect stored, const std::vector<ScreenInfo>& screens) {
    if (screens.empty()) return stored;
    const QRect area = screenAt(stored.topLeft(), screens).available;
    // The frame's room, so that the frame fits as well as the content.
    const QRect room = area.adjusted(frameSide, titleRoom, -frameSide, -frameSide);
    if (room.isEmpty() || (stored.width() <= room.width() && stored.height() <= room.height())) return stored;
    stored.setWidth(std::min(stored.width(), room.width()));
    stored.setHeight(std::min(stored.height(), room.height()));
    return keptIn(stored, room);
}

QPoint centredPlace(QSize size, QMargins frameMargins, QRect over, const std::vector<ScreenInfo>& screens) {
    const QSize frame = size.grownBy(frameMargins);
    QRect r(QPoint(over.center().x() + 1 - frame.width() / 2, over.center().y() + 1 - frame.height() / 2), frame);
    if (!screens.empty()) r = keptIn(r, screenAt(over.center(), screens).available);
    return r.topLeft();
}

QSize firstRunSize(QSize minimum, const std::vector<ScreenInfo>& screens) {
    if (screens.empty()) return minimum;
    const QSize room = screens.front().available.size();
    return QSize(room.width() * 2 / 3, room.height() * 2 / 3).expandedTo(minimum);
}

}  // namespace platform
