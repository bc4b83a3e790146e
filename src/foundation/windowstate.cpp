#include "foundation/windowstate.h"

#include <algorithm>

#include "platform/screens.h"
#include "platform/task.h"

QByteArray windowState::serialize() {
    return SerializableStuff::serializeToString(Value(top)) + SerializableStuff::serializeToString(Value(left)) +
           SerializableStuff::serializeToString(Value(height)) + SerializableStuff::serializeToString(Value(width)) +
           SerializableStuff::serializeToString(Value(visible));
}

bool windowState::unserialize(const QByteArray& text) {
    QByteArray rest = text;
    Value v;
    int32_t* numbers[] = {&top, &left, &height, &width};
    for (int32_t* field : numbers) {
        if (SerializableStuff::unserializeFromString(rest, v, true) == 0) return true;
        *field = v.toInt();
    }
    if (SerializableStuff::unserializeFromString(rest, v, true) != 0) visible = v.toBool();
    return true;
}

void windowState::setStateFromWindow(const stateWindow& w) {
    top = w.winTop();
    left = w.winLeft();
    height = w.winHeight();
    width = w.winWidth();
    visible = w.winVisible();
}

void windowState::setWindowState(stateWindow& w, bool keepSize, bool keepVisibility) {
    if (height < w.winMinHeight()) height = w.winMinHeight();
    if (width < w.winMinWidth()) width = w.winMinWidth();
    const auto screens = platform::screenList();
    const QPoint place = platform::reachablePlace(QPoint(left, top), screens);
    // A window that no longer fits its screen (another scale, a smaller
    // monitor) is fitted to it.
    const QRect fitted = platform::fittedPlace(
        QRect(place, keepSize ? QSize(w.winWidth(), w.winHeight()) : QSize(width, height)), screens);
    top = fitted.top();
    left = fitted.left();
    if (!keepSize) {
        height = std::max(fitted.height(), w.winMinHeight());
        width = std::max(fitted.width(), w.winMinWidth());
    }
    w.setWinTop(top);
    w.setWinLeft(left);
    if (!keepSize) {
        w.setWinHeight(height);
        w.setWinWidth(width);
    }
    if (!keepVisibility && w.winVisible() != visible) w.setWinVisible(visible);
}

void alertWinState::setWindowState(stateWindow& w, bool, bool) { windowState::setWindowState(w, true, true); }

namespace screenUtilities {

bool RectInSomeScreen(int32_t top, int32_t left, int32_t, int32_t) {
    for (const platform::ScreenInfo& s : platform::screenList()) {
        const QRect& b = s.bounds;
        if (b.top() <= top && top <= b.top() + b.height() && b.left() <= left && left <= b.left() + b.width())
            return true;
        platform::syncYield();
    }
    return false;
}

int32_t RectScreenDepth(int32_t top, int32_t left, int32_t, int32_t) {
    for (const platform::ScreenInfo& s : platform::screenList()) {
        const QRect& b = s.bounds;
        if (b.top() <= top && top < b.top() + b.height() && b.left() < left && left < b.left() + b.width())
            return s.depth;
    }
    return 0;
}

int32_t mainAvailableTop() {
    const auto screens = platform::screenList();
    return screens.empty() ? 0 : screens.front().available.top();
}

int32_t mainAvailableLeft() {
    const auto screens = platform::screenList();
    return screens.empty() ? 0 : screens.front().available.left();
}

}  // namespace screenUtilities
