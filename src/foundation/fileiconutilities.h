// Small 16 by 16 pictures as text: 1536 upper-case hexadecimal digits, rows
// from the top, pixels from the left, red, green and blue per pixel, no alpha.
// Messages, envelopes, templates and the attachment catalog carry icons in this
// form; equal pictures always give equal texts.
#pragma once

#include <QImage>
#include <QString>

namespace fileIconUtilities {

// Side of an icon in pixels and the length of its text.
constexpr int iconSide = 16;
constexpr int iconTextLength = iconSide * iconSide * 6;

// The icon text of the top-left 16 by 16 pixels of the picture. Pixels that a
// smaller picture does not have count as white. A missing picture (null
// pointer or null image) is reported and gives the empty text.
QString encodeIcon(const QImage* picture);
inline QString encodeIcon(const QImage& picture) { return encodeIcon(&picture); }

// A new 16 by 16 ARGB picture from an icon text. White pixels are transparent
// but keep their colour, so encoding the result gives the text back. Each
// colour pair is read as hexadecimal in either case up to its first
// non-hexadecimal character; missing or unreadable pairs read as 0.
QImage decodeIcon(const QString& text);

// The desktop icon of a file drawn over white whose white is transparent:
// 16 by 16 for size 1, 32 by 32 for size 2; a null image for any other size.
// The icon comes from platform::fileIconProvider().
QImage getFileIconAsPicture(const QString& path, int size);

// Makes the white pixels of a picture transparent, keeping their colour (the
// picture becomes ARGB32).
void makeWhiteTransparent(QImage& picture);

}  // namespace fileIconUtilities
