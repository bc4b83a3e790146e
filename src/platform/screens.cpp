#include "platform/screens.h"

#include <QGuiApplication>
#include <QScreen>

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

}  // namespace platform
