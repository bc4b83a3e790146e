// Copies a square of the screen: the icon capture window's one use of the
// display. The desktop form reads the screen under the point through
// QScreen::grabWindow (an X11 session; Wayland allows no silent grab and
// gives nothing); tests install a fake with known pixels.
#pragma once

#include <QImage>
#include <QPoint>

namespace platform {

class ScreenGrabber {
public:
    virtual ~ScreenGrabber() = default;
    // The size x size square whose top-left corner is the global point, at
    // exactly size x size pixels (HiDPI screens are scaled down); a null
    // image when no screen lies under the point or the grab fails.
    virtual QImage grab(QPoint topLeft, int size) = 0;
};

class QtScreenGrabber : public ScreenGrabber {
public:
    QImage grab(QPoint topLeft, int size) override;
};

// A screen made of one picture at global (0, 0); every grab is recorded.
class FakeScreenGrabber : public ScreenGrabber {
public:
    explicit FakeScreenGrabber(QImage screen = {}) : screen(std::move(screen)) {}
    QImage grab(QPoint topLeft, int size) override {
        grabs++;
        lastPoint = topLeft;
        if (screen.isNull()) return {};
        return screen.copy(topLeft.x(), topLeft.y(), size, size).convertToFormat(QImage::Format_ARGB32);
    }
    QImage screen;
    int grabs = 0;
    QPoint lastPoint;
};

}  // namespace platform
