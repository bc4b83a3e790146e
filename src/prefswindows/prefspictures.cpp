/*
 * Paints two pictures with QPainter in fixed pixel coordinates and hands out references to images
 * kept until the program ends. Each is painted on the first request and reused after that; as the
 * painting uses fonts, a QGuiApplication must exist by then.
 */
#include "prefswindows/prefspictures.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

namespace {

// A rounded speech bubble in two blues with a white "K".
QImage drawLogo() {
    QImage img(64, 64, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath bubble;
    bubble.addRoundedRect(QRectF(4, 4, 56, 44), 14, 14);
    QPainterPath tail;
    // The tail starts at y 44, inside the body that ends at 4 + 44 = 48, so the union below joins
    // them under one outline.
    tail.moveTo(16, 44);
    tail.lineTo(12, 60);
    tail.lineTo(30, 46);
    tail.closeSubpath();
    bubble = bubble.united(tail);
    QLinearGradient g(0, 4, 0, 60);
    g.setColorAt(0, QColor(72, 160, 232));
    g.setColorAt(1, QColor(20, 84, 170));
    p.setPen(QPen(QColor(14, 60, 128), 1.5));
    p.setBrush(g);
    p.drawPath(bubble);
    // The highlight fades from alpha 110 at (22, 14) to nothing 26 pixels away, so the right side
    // keeps the plain blue.
    QRadialGradient shine(22, 14, 26);
    shine.setColorAt(0, QColor(255, 255, 255, 110));
    shine.setColorAt(1, QColor(255, 255, 255, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(shine);
    p.drawRoundedRect(QRectF(6, 6, 52, 22), 12, 12);
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(34);
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    // The text box ends at y 48 like the bubble's body, so the letter is centred on the body
    // without counting the tail.
    p.drawText(QRectF(4, 2, 56, 46), Qt::AlignCenter, QStringLiteral("K"));
    return img;
}

// A white card with a soft blue wave at the foot, the product name and a line under it.
QImage drawAboutBox() {
    QImage img(389, 200, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath wave;
    wave.moveTo(0, 150);
    wave.cubicTo(110, 120, 240, 190, 389, 140);
    // From the end of the curve the path runs round the bottom corners, which closes the area
    // below the wave for filling.
    wave.lineTo(389, 200);
    wave.lineTo(0, 200);
    wave.closeSubpath();
    QLinearGradient g(0, 130, 0, 200);
    g.setColorAt(0, QColor(210, 232, 250));
    g.setColorAt(1, QColor(150, 196, 238));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawPath(wave);
    QFont name(QStringLiteral("DejaVu Sans"));
    name.setPixelSize(40);
    name.setBold(true);
    p.setFont(name);
    p.setPen(QColor(20, 84, 170));
    p.drawText(QRectF(160, 40, 220, 50), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Kavimo"));
    QFont line(QStringLiteral("DejaVu Sans"));
    line.setPixelSize(13);
    p.setFont(line);
    p.setPen(QColor(70, 90, 120));
    p.drawText(QRectF(162, 90, 220, 20), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Messages for the whole office"));
    return img;
}

}  // namespace

namespace prefsPictures {
const QImage& logoBig() {
    static const QImage img = drawLogo();
    return img;
}
const QImage& aboutBox() {
    static const QImage img = drawAboutBox();
    return img;
}
}  // namespace prefsPictures
