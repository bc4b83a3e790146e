// Texts that carry their encoding. Stored and wire texts are bytes together
// with a numeric encoding code as the original platform numbered them; the
// program itself works in UTF-8.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>

namespace platform {

namespace encodings {
constexpr uint32_t None = 0xFFFFFFFFu;  // no declared encoding
constexpr uint32_t MacRoman = 0;
constexpr uint32_t UTF16 = 256;  // kTextEncodingUnicodeDefault
constexpr uint32_t ISOLatin1 = 513;
constexpr uint32_t WindowsLatin1 = 1280;
constexpr uint32_t ASCII = 1536;
constexpr uint32_t UTF8 = 134217984;
}  // namespace encodings

// Converts bytes in the given encoding to UTF-8. Unknown codes and bytes that
// do not convert are passed through unchanged (treated as UTF-8 already).
QByteArray toUTF8(const QByteArray& bytes, uint32_t encoding);
// Converts UTF-8 bytes to the given encoding; nullopt for an unknown code or
// characters the encoding can't hold.
std::optional<QByteArray> fromUTF8(const QByteArray& utf8, uint32_t encoding);
// True when the encoding code names a conversion we can make.
bool isKnownEncoding(uint32_t encoding);

}  // namespace platform
