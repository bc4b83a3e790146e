/*
 * Paints the logo at run time on a transparent pixmap: a speech bubble with a vertical gradient
 * and a white letter centred in it.
 */
#include "desk/apppictures.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace appPictures {

QPixmap logoBig() {
    QPixmap pm(64, 64);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 0, 64);
    g.setColorAt(0, QColor(0x3f, 0x8c, 0xe0));
    g.setColorAt(1, QColor(0x1b, 0x4f, 0x9a));
    QPainterPath bubble;
    bubble.addRoundedRect(QRectF(4, 6, 56, 42), 12, 12);
    QPainterPath tail;
    tail.moveTo(16, 44);
    tail.lineTo(12, 58);
    tail.lineTo(28, 46);
    tail.closeSubpath();
    // The tail's upper points (y 44 and 46) lie inside the bubble, which ends at y 48, so the
    // union fills as one shape.
    p.fillPath(bubble.united(tail), g);
    p.setPen(Qt::white);
    QFont f;
    f.setPixelSize(30);
    f.setBold(true);
    p.setFont(f);
    p.drawText(QRectF(4, 6, 56, 42), Qt::AlignCenter, QStringLiteral("K"));
    return pm;
}

}  // namespace appPictures
