/*
 * Finds the screen under a global point and has Qt grab a square of it.
 */
#include "platform/screengrabber.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

namespace platform {

QImage QtScreenGrabber::grab(QPoint topLeft, int size) {
    QScreen* screen = QGuiApplication::screenAt(topLeft);
    if (!screen) return {};
    const QRect geo = screen->geometry();
    // grabWindow() counts from the screen's own corner: global x 2000 on a screen that starts at
    // 1920 becomes 80.
    const QPixmap shot = screen->grabWindow(0, topLeft.x() - geo.x(), topLeft.y() - geo.y(), size, size);
    if (shot.isNull()) return {};
    QImage image = shot.toImage();
    if (image.width() != size || image.height() != size)
        image = image.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image.convertToFormat(QImage::Format_ARGB32);
}

}  // namespace platform
