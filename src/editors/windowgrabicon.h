// The icon capture window: while it is open the pointer shows the grab
// cursor and the window keeps copying the 16 x 16 screen square right of and
// below the pointer into its preview, looking at the pointer once a frame of
// the display (a still pointer costs a position read, no copy). Control hands
// the square over; Escape or the close box cancel.
#pragma once

#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QPoint>
#include <functional>
#include <memory>
#include <optional>

#include "editors/editorservices.h"

namespace platform {
class Timer;
}

namespace editors {

class grabPreview : public QWidget {
public:
    explicit grabPreview(QWidget* parent);
    const QImage* pic = nullptr;

protected:
    void paintEvent(QPaintEvent*) override;
};

class WindowGrabIcon : public QDialog {
public:
    // abort false: pic is the last square (null when none was taken).
    using doneFn = std::function<void(bool abort, const QImage& pic)>;
    static inline const QString instructions = QStringLiteral(
        "Move the mouse over the image you want to capture and then press the control key.  "
        "To cancel press Escape.");

    WindowGrabIcon(editorServices& services, QWidget* parent = nullptr);
    ~WindowGrabIcon() override;
    // Shows the window, starts capturing and puts up the grab cursor.
    void start(doneFn done);
    // One capture step.
    void Timer1_Action();

    QImage pic;
    bool abort = false;
    // The pointer's position at the last capture; none before the first.
    std::optional<QPoint> lastMouse;
    // How often the pointer is looked at: once a frame of the window's screen.
    int periodMs = 16;

    QLabel* StaticText1;
    QLabel* StaticText2;
    grabPreview* icon_cvs;

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void end();
    editorServices& services_;
    std::unique_ptr<platform::Timer> Timer1;
    doneFn done_;
    bool cursorSet_ = false;
    bool ended_ = false;
};

}  // namespace editors
