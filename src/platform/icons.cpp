/*
 * Turns a path into a square picture in two steps: the path becomes a MIME type name, and that
 * name with the pixel size becomes the key of a cache consulted before the theme. When the theme
 * has no icon for the type, its generic icon is tried, then a shape painted here. fileIcon asks
 * the file system whether the path is a folder; iconKind takes the caller's word and touches no
 * disk for it.
 */
#include "platform/icons.h"

#include <QFileInfo>
#include <QIcon>
#include <QMimeDatabase>
#include <QPainter>

#include "platform/services.h"

namespace platform {

namespace {

// A page with a folded corner, or a folder tab, in grey outline.
QImage drawnIcon(bool folder, int pixels) {
    QImage img(pixels, pixels, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setPen(QColor(96, 96, 96));
    // The shapes are laid out in eighths of the side: at 32 pixels m is 4, so the page's outline
    // runs from 8 to 23 across and 4 to 27 down.
    const int m = pixels / 8;
    if (folder) {
        p.setBrush(QColor(120, 160, 220));
        p.drawRect(m, 3 * m, pixels - 2 * m - 1, pixels - 4 * m - 1);
        p.drawRect(m, 2 * m, 3 * m, m);
    } else {
        p.setBrush(QColor(250, 250, 250));
        p.drawRect(2 * m, m, pixels - 4 * m - 1, pixels - 2 * m - 1);
        p.drawLine(pixels - 4 * m, m, pixels - 2 * m - 1, 3 * m);
    }
    return img;
}
}  // namespace

namespace {
// The type a file's name gives: the first of the types its name matches, or
// the default type.
QString typeByName(const QString& path) {
    static QMimeDatabase db;
    const QList<QMimeType> types = db.mimeTypesForFileName(path);
    return types.isEmpty() ? QStringLiteral("application/octet-stream") : types.first().name();
}
}  // namespace

// isDir follows links, so a link to a folder gets the folder type.
QString ThemeFileIconProvider::typeName(const QString& path) { return iconKindOf(path, QFileInfo(path).isDir()); }

QString ThemeFileIconProvider::iconKind(const QString& path, bool folder) { return iconKindOf(path, folder); }

QString ThemeFileIconProvider::iconKindOf(const QString& path, bool folder) {
    return folder ? QStringLiteral("inode/directory") : typeByName(path);
}

QImage ThemeFileIconProvider::fileIcon(const QString& path, int pixels) {
    if (pixels <= 0) return {};
    const QString name = typeName(path);
    const bool folder = name == QLatin1String("inode/directory");
    const QString key = name + QLatin1Char(' ') + QString::number(pixels);
    if (auto known = pictures_.constFind(key); known != pictures_.constEnd()) return *known;
    QIcon icon;
    if (folder) {
        icon = QIcon::fromTheme(QStringLiteral("folder"));
    } else {
        static QMimeDatabase db;
        const QMimeType type = db.mimeTypeForName(name);
        icon = QIcon::fromTheme(type.iconName());
        if (icon.isNull()) icon = QIcon::fromTheme(type.genericIconName());
    }
    QImage img = icon.isNull() ? QImage() : icon.pixmap(pixels, pixels).toImage();
    if (img.isNull()) img = drawnIcon(folder, pixels);
    // QIcon::pixmap may give a smaller picture than asked for, so a 16 pixel icon wanted at 48 is
    // enlarged here, before it is cached.
    if (img.width() != pixels || img.height() != pixels)
        img = img.scaled(pixels, pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    pictures_.insert(key, img);
    return img;
}

FileIconProvider& fileIconProvider() { return *services().icons; }

}  // namespace platform
