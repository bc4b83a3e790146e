/*
 * Paints one picture in the middle of a framed well and passes a left press on to a callback; the
 * canvas over it is transparent to the mouse, so presses land on the well beneath. The canvas
 * takes its width from the handler's well and reports only the focus changes that focusedByUser
 * accepts.
 */
#include "widgets/wellwidgets.h"

#include <QMouseEvent>
#include <QPainter>

#include "lock/inactivepasswordtimer.h"
#include "widgets/attachmentwell.h"

RLimageWell::RLimageWell(QWidget* parent) : QFrame(parent) { setFrameStyle(QFrame::StyledPanel | QFrame::Sunken); }

void RLimageWell::setImage(const QImage& image) {
    image_ = image;
    update();
}

void RLimageWell::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    if (image_.isNull()) return;
    QPainter p(this);
    const QRect inside = contentsRect();
    // A picture wider than the inside gets a negative offset and is cut evenly on both sides by
    // the clip: 40 in 30 starts at -5.
    const QPoint at(inside.x() + (inside.width() - image_.width()) / 2,
                    inside.y() + (inside.height() - image_.height()) / 2);
    p.setClipRect(inside);
    p.drawImage(at, image_);
}

void RLimageWell::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QFrame::mousePressEvent(event);
        return;
    }
    event->accept();
    if (onMouseDown) onMouseDown();
}

RLattachmentWellPicture::RLattachmentWellPicture(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
}

void RLattachmentWellPicture::initialize(RLattachmentWellHandler* handler) {
    wellHandler = handler;
    // A well narrower than 12 gives a negative width: width_ keeps it, while the resize uses 0.
    setCanvasWidth(handler && handler->well ? handler->well->width() - 12 : 0);
}

void RLattachmentWellPicture::setCanvasWidth(int width) {
    width_ = width;
    resize(std::max(width, 0), height());
}

void RLattachmentWellPicture::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    if (onFocus && focusedByUser(event->reason())) onFocus();
}
