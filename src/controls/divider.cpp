/*
 * Turns mouse drags on the splitter into moves of the widget itself. open must run first, since
 * the orientation it picks decides which coordinate the later steps read. A press records where
 * the pointer grabbed the bar; a drag passes the distance from there to moveDivider, which cuts it
 * to the limits, moves the bar and reports the distance really moved.
 */
#include "controls/divider.h"

#include <QMouseEvent>
#include <QPainter>

namespace controls {

divider::divider(dividerPictures pictures, QWidget* parent) : QWidget(parent), pictures_(std::move(pictures)) {}

void divider::open() {
    if (width() < height()) {
        vertical = true;
        pic = pictures_.divV;
    } else {
        vertical = false;
        pic = pictures_.divH;
    }
    emit opened();
}

void divider::moveDivider(int delta, bool raiseEvent, bool force) {
    if (!smallC || !bigC) return;
    if (!force) {
        // Example: with smallC at 0, smallMin 100 and the bar at 120, a delta of -50 gives here 70
        // and tooSmall -30, so delta becomes -20 and the bar stops at 100.
        const int here = position() + delta;
        const int smallPos = vertical ? smallC->x() : smallC->y();
        const int bigPos = vertical ? bigC->x() : bigC->y();
        const int bigSize = vertical ? bigC->width() : bigC->height();
        const int tooSmall = here - (smallPos + smallMin);
        const int tooBig = here - (bigPos + bigSize - bigMin);
        if (tooSmall < 0) {
            delta -= tooSmall;
            if (delta == 0) return;
        }
        if (tooBig > 0) {
            delta -= tooBig;
            if (delta == 0) return;
        }
    }
    if (vertical) move(x() + delta, y());
    else move(x(), y() + delta);
    if (raiseEvent) emit doMove(delta);
}

void divider::paintEvent(QPaintEvent*) {
    if (pic.isNull()) return;
    QPainter g(this);
    const QSize s = pic.deviceIndependentSize().toSize();
    g.drawPixmap(width() / 2 - s.width() / 2, height() / 2 - s.height() / 2, pic);
}

void divider::setAdjustCursor() {
    // On the splitter itself, never application-wide.
    setCursor(vertical ? pictures_.cursorHorizontalAdjust : pictures_.cursorVerticalAdjust);
}

void divider::enterEvent(QEnterEvent*) { setAdjustCursor(); }

void divider::leaveEvent(QEvent*) { setCursor(Qt::ArrowCursor); }

void divider::mousePressEvent(QMouseEvent* e) {
    initialOffset = along(e->position().toPoint());
    pressed_ = true;
    e->accept();
}

void divider::mouseMoveEvent(QMouseEvent* e) {
    if (!pressed_) return;
    // Positions are relative to the bar, which moves along: grabbed at 3 and now at 10 gives 7,
    // and after that move the pointer is at 3 again, so initialOffset stays valid.
    moveDivider(along(e->position().toPoint()) - initialOffset, true, false);
    setAdjustCursor();
    e->accept();
}

void divider::mouseReleaseEvent(QMouseEvent* e) {
    pressed_ = false;
    emit dragFinished();
    e->accept();
}

}  // namespace controls
