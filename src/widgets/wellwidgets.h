// The widgets of an attachment well: the image well that shows the row of
// icons and reports presses, and the inert picture canvas laid over it.
#pragma once

#include <QFrame>
#include <QImage>
#include <functional>

class RLattachmentWellHandler;

// A framed well showing one picture, centred; reports a left press.
class RLimageWell : public QFrame {
public:
    explicit RLimageWell(QWidget* parent = nullptr);
    void setImage(const QImage& image);
    const QImage& image() const { return image_; }
    std::function<void()> onMouseDown;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QImage image_;
};

// The canvas over the well: draws nothing and takes no press; the handler
// uses it as the rectangle of its drags.
class RLattachmentWellPicture : public QWidget {
public:
    explicit RLattachmentWellPicture(QWidget* parent = nullptr);
    // Keeps the handler and makes the canvas 12 pixels narrower than the well.
    void initialize(RLattachmentWellHandler* handler);
    // A width below 1 leaves the canvas without a visible area.
    void setCanvasWidth(int width);
    int canvasWidth() const { return width_; }

    RLattachmentWellHandler* wellHandler = nullptr;
    // Called when the canvas gets the focus (the window restarts the
    // inactivity count of the password lock there).
    std::function<void()> onFocus;

protected:
    void paintEvent(QPaintEvent*) override {}
    void focusInEvent(QFocusEvent* event) override;

private:
    int width_ = 0;
};
