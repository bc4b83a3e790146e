// Window-state records: where a long-lived window was, how big, and whether it
// was shown, with the rules for putting a window back safely (minimum size, a
// position on no screen). They are kept in the window-state settings store
// ("window states") under each window's key as object values.
#pragma once

#include <QString>
#include <cstdint>
#include <memory>

#include "foundation/serializable.h"

// What a window-state record reads and sets on a window. Top and left are the
// window's content area in screen pixels.
class stateWindow {
public:
    virtual ~stateWindow() = default;
    virtual int32_t winTop() const = 0;
    virtual int32_t winLeft() const = 0;
    virtual int32_t winHeight() const = 0;
    virtual int32_t winWidth() const = 0;
    virtual bool winVisible() const = 0;
    virtual int32_t winMinHeight() const = 0;
    virtual int32_t winMinWidth() const = 0;
    virtual void setWinTop(int32_t top) = 0;
    virtual void setWinLeft(int32_t left) = 0;
    virtual void setWinHeight(int32_t height) = 0;
    virtual void setWinWidth(int32_t width) = 0;
    virtual void setWinVisible(bool visible) = 0;
};

class windowState : public Serializable {
public:
    windowState() = default;
    explicit windowState(const stateWindow& window) { setStateFromWindow(window); }

    // Stored form: top, left, height, width (integers) and visible (boolean),
    // one typed-value line each.
    QByteArray serialize() override;
    // Reads the five lines in turn; fields whose line is missing are left as they are.
    bool unserialize(const QByteArray& text) override;
    QString type() const override { return QStringLiteral("windowState"); }

    // Puts the window where the record says: the size is raised to the
    // window's minimum and the top-left point is made reachable
    // (platform::reachablePlace: a point on no screen goes to the main
    // screen's available top + 27, left + 5; one too near a screen's bottom
    // or right edge for the title bar to show is pulled in), and a window too
    // big for its screen is cut to it and moved into it
    // (platform::fittedPlace; a kept size is judged as the window has it). The corrections
    // stay in the record; then
    // position, size unless keepSize, visibility unless keepVisibility.
    virtual void setWindowState(stateWindow& window, bool keepSize, bool keepVisibility);
    void setStateFromWindow(const stateWindow& window);

    // The window's place and size in screen pixels (top and left of its
    // content area) and whether it was shown.
    int32_t left() const { return left_; }
    int32_t top() const { return top_; }
    int32_t height() const { return height_; }
    int32_t width() const { return width_; }
    bool visible() const { return visible_; }
    void setLeft(int32_t value) { left_ = value; }
    void setTop(int32_t value) { top_ = value; }
    void setHeight(int32_t value) { height_ = value; }
    void setWidth(int32_t value) { width_ = value; }
    void setVisible(bool value) { visible_ = value; }

private:
    int32_t left_ = 0;
    int32_t top_ = 0;
    int32_t height_ = 0;
    int32_t width_ = 0;
    bool visible_ = false;
};
using windowStatePtr = std::shared_ptr<windowState>;

// The record of the message alert windows: only the position is restored.
class alertWinState : public windowState {
public:
    using windowState::windowState;
    QString type() const override { return QStringLiteral("alertWinState"); }
    void setWindowState(stateWindow& window, bool keepSize, bool keepVisibility) override;
};

namespace screenUtilities {
// True when some screen's whole area contains the point (top, left), edges
// included; height and width are not used. Yields after each screen that
// does not contain it.
bool RectInSomeScreen(int32_t top, int32_t left, int32_t height, int32_t width);
// The colour depth of the first screen (main screen first) with
// top <= y < bottom and left < x < right, or 0: a point on a screen's left,
// right or bottom edge is not on it. Height and width are not used.
int32_t RectScreenDepth(int32_t top, int32_t left, int32_t height, int32_t width);
// The main screen's available top and left (0, 0 without screens).
int32_t mainAvailableTop();
int32_t mainAvailableLeft();
}  // namespace screenUtilities
