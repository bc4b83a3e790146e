/*
 * Turns a window's geometry into a storable record and puts it back on whatever screens are
 * present now. setStateFromWindow fills the record through the stateWindow interface, serialize
 * and unserialize carry it to and from text, and setWindowState corrects it before applying it.
 * Because the corrections are written into the record itself, a later save stores the corrected
 * place. The screen helpers at the end ask for the screen list afresh on each call, so they follow
 * changes of monitor.
 */
#include "foundation/windowstate.h"

#include <algorithm>

#include "platform/screens.h"
#include "platform/task.h"

QByteArray windowState::serialize() {
    // The order is the format: the values carry no names, so unserialize must read them in this
    // same sequence.
    return SerializableStuff::serializeToString(Value(top_)) + SerializableStuff::serializeToString(Value(left_)) +
           SerializableStuff::serializeToString(Value(height_)) + SerializableStuff::serializeToString(Value(width_)) +
           SerializableStuff::serializeToString(Value(visible_));
}

bool windowState::unserialize(const QByteArray& text) {
    QByteArray rest = text;
    Value v;
    int32_t* numbers[] = {&top_, &left_, &height_, &width_};
    for (int32_t* field : numbers) {
        // Running out of text still counts as success. A new record given just two values keeps
        // height and width 0, which setWindowState later raises to the window's minimum.
        if (SerializableStuff::unserializeFromString(rest, v, true) == 0) return true;
        *field = v.toInt();
    }
    if (SerializableStuff::unserializeFromString(rest, v, true) != 0) visible_ = v.toBool();
    return true;
}

void windowState::setStateFromWindow(const stateWindow& w) {
    top_ = w.winTop();
    left_ = w.winLeft();
    height_ = w.winHeight();
    width_ = w.winWidth();
    visible_ = w.winVisible();
}

void windowState::setWindowState(stateWindow& w, bool keepSize, bool keepVisibility) {
    if (height_ < w.winMinHeight()) height_ = w.winMinHeight();
    if (width_ < w.winMinWidth()) width_ = w.winMinWidth();
    const auto screens = platform::screenList();
    // The point is made reachable first because the fitting below starts from a rectangle placed
    // there.
    const QPoint place = platform::reachablePlace(QPoint(left_, top_), screens);
    // A window that no longer fits its screen (another scale, a smaller
    // monitor) is fitted to it.
    const QRect fitted = platform::fittedPlace(
        QRect(place, keepSize ? QSize(w.winWidth(), w.winHeight()) : QSize(width_, height_)), screens);
    top_ = fitted.top();
    left_ = fitted.left();
    if (!keepSize) {
        // The minimum wins over the fit: a height cut to 250 for a window whose minimum is 300 is
        // recorded as 300.
        height_ = std::max(fitted.height(), w.winMinHeight());
        width_ = std::max(fitted.width(), w.winMinWidth());
    }
    w.setWinTop(top_);
    w.setWinLeft(left_);
    if (!keepSize) {
        w.setWinHeight(height_);
        w.setWinWidth(width_);
    }
    // Visibility comes last, so a window that gets shown here already has its final place and
    // size.
    if (!keepVisibility && w.winVisible() != visible_) w.setWinVisible(visible_);
}

// The caller's flags are ignored, so even a restore that asks for size and visibility moves the
// alert and nothing more.
void alertWinState::setWindowState(stateWindow& w, bool, bool) { windowState::setWindowState(w, true, true); }

namespace screenUtilities {

bool RectInSomeScreen(int32_t top, int32_t left, int32_t, int32_t) {
    for (const platform::ScreenInfo& s : platform::screenList()) {
        const QRect& b = s.bounds;
        // The far edges count as inside: on a screen 1920 wide starting at 0, a left of 1920 is
        // accepted here but not by RectScreenDepth.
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
