// The process-wide icon picture table: each distinct icon text that messages
// carry is decoded once and stands for a small index that envelopes keep.
// Each entry keeps its icon text beside its picture, so an envelope writes
// back exactly the text it read. The table only grows, up to a limit, so
// that peers sending ever new icons can't make it grow without bound.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <cstdint>
#include <memory>

namespace RLmessengerStuff {

// Most icons the table holds; icons beyond it are not interned.
constexpr int RLMpictureLimit = 4096;

// The index of the picture for the icon text, interning it on first sight;
// -1 when the text is no icon text or the table is full.
int32_t RLMpictureStore(const QString& iconText);
// Number of interned icons.
int32_t RLMpictureCount();
// The picture at an index; a null image for an index out of range.
QImage RLMpicture(int32_t index);
// The icon text at an index; empty for an index out of range.
QString RLMpictureText(int32_t index);

// True for a 16 by 16 icon text: 1536 hexadecimal digits.
bool isIconText(const QString& text);
// Decodes an icon text into its picture (red, green and blue per pixel, row
// by row). The one place the table decodes icons.
QImage decodeIconPicture(const QString& iconText);

// A test's own table, empty at first, in force for the scope: when it ends,
// the table before it is in force again.
class ScopedPictureTable {
public:
    ScopedPictureTable();
    ~ScopedPictureTable();
    ScopedPictureTable(const ScopedPictureTable&) = delete;
    ScopedPictureTable& operator=(const ScopedPictureTable&) = delete;

private:
    std::shared_ptr<void> saved_;
};

}  // namespace RLmessengerStuff
