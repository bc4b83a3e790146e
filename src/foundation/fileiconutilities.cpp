/*
 * Turns small pictures into text and back, and fetches desktop file icons. Encoding writes two
 * digits each for a pixel's red, green and blue; decoding walks the text in the same order, six
 * characters to a pixel. The text has no alpha, so decoded pictures and file icons both pass
 * through makeWhiteTransparent, which treats white as the transparent colour.
 */
#include "foundation/fileiconutilities.h"

#include <QPainter>

#include "foundation/betastuff.h"
#include "foundation/errors.h"
#include "platform/icons.h"
#include "platform/task.h"

namespace fileIconUtilities {

namespace {
const char hexDigits[] = "0123456789ABCDEF";

int hexValue(QChar c) {
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    if (u >= 'a' && u <= 'f') return u - 'a' + 10;
    return -1;
}

// The pair at index i (0-based), read up to its first non-hexadecimal character.
int readPair(const QString& text, qsizetype i) {
    // 7F gives 7 * 16 + 15 = 127, 7G gives 7, and a position past the end gives 0.
    int v = 0;
    for (qsizetype k = i; k < i + 2 && k < text.size(); ++k) {
        const int d = hexValue(text[k]);
        if (d < 0) break;
        v = v * 16 + d;
    }
    return v;
}

void appendHex(QString& out, int v) {
    out += QLatin1Char(hexDigits[(v >> 4) & 15]);
    out += QLatin1Char(hexDigits[v & 15]);
}
}  // namespace

QString encodeIcon(const QImage* picture) {
    if (!picture || picture->isNull()) {
        betaStuff::betaException(NilObjectException("no picture"),
                                 QStringLiteral("fileIconUtilities.endodeIcon.picture"));
        return {};
    }
    // pixel() gives unpremultiplied colours for every format, so a
    // transparent white pixel still reads as white.
    const QImage& img = *picture;
    QString out;
    out.reserve(iconTextLength);
    for (int y = 0; y < iconSide; ++y) {
        for (int x = 0; x < iconSide; ++x) {
            // A larger picture is cut, not scaled; in a 10 by 10 picture, x = 12 reads as white.
            const QRgb c = (x < img.width() && y < img.height()) ? img.pixel(x, y) : qRgb(255, 255, 255);
            appendHex(out, qRed(c));
            appendHex(out, qGreen(c));
            appendHex(out, qBlue(c));
            platform::syncYield();
        }
        platform::syncYield();
    }
    return out;
}

QImage decodeIcon(const QString& text) {
    QImage img(iconSide, iconSide, QImage::Format_ARGB32);
    qsizetype p = 0;
    for (int y = 0; y < iconSide; ++y) {
        for (int x = 0; x < iconSide; ++x) {
            // qRgb sets full alpha, so pixels past the end of a short text come out opaque black.
            img.setPixel(x, y, qRgb(readPair(text, p), readPair(text, p + 2), readPair(text, p + 4)));
            // Moves on by six even after an unreadable pair, so the damage stays within that pair.
            p += 6;
            platform::syncYield();
        }
        platform::syncYield();
    }
    makeWhiteTransparent(img);
    return img;
}

void makeWhiteTransparent(QImage& picture) {
    // ARGB32 keeps a colour at zero alpha, which a premultiplied format cannot, and the loop needs
    // 32-bit pixels.
    if (picture.format() != QImage::Format_ARGB32) picture = picture.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < picture.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < picture.width(); ++x)
            if ((line[x] & 0x00FFFFFFu) == 0x00FFFFFFu) line[x] = 0x00FFFFFFu;
    }
}

QImage getFileIconAsPicture(const QString& path, int size) {
    if (size != 1 && size != 2) return {};
    const int side = size == 1 ? 16 : 32;
    QImage img(side, side, QImage::Format_ARGB32);
    img.fill(Qt::white);
    const QImage icon = platform::fileIconProvider().fileIcon(path, side);
    if (!icon.isNull()) {
        // The painter ends with this block, before the pixels are changed directly. Without an
        // icon the picture stays white and becomes fully transparent.
        QPainter p(&img);
        p.drawImage(QRect(0, 0, side, side), icon);
    }
    makeWhiteTransparent(img);
    return img;
}

}  // namespace fileIconUtilities
