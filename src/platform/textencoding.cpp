/*
 * Converts byte texts between numbered encodings and UTF-8 with iconv, one whole text per call.
 * Both directions share one code table and one conversion helper and differ in what a failure
 * gives: toUTF8 hands back its input, fromUTF8 returns nullopt.
 */
#include "platform/textencoding.h"

#include <iconv.h>

#include <cerrno>
#include <optional>

namespace platform {

namespace {
// UTF8 and None have no entry, so callers deal with them first; a code added here becomes known to
// all the public functions at once.
const char* iconvName(uint32_t enc) {
    switch (enc) {
        case encodings::MacRoman: return "MACINTOSH";
        case encodings::UTF16: return "UTF-16";
        case encodings::ISOLatin1: return "ISO-8859-1";
        case encodings::WindowsLatin1: return "CP1252";
        case encodings::ASCII: return "ASCII";
        default: return nullptr;
    }
}
}  // namespace

bool isKnownEncoding(uint32_t encoding) { return encoding == encodings::UTF8 || iconvName(encoding) != nullptr; }

namespace {
// Converts with iconv; nullopt when the conversion fails.
std::optional<QByteArray> iconvConvert(const QByteArray& bytes, const char* from, const char* to) {
    iconv_t cd = iconv_open(to, from);
    if (cd == iconv_t(-1)) return std::nullopt;
    QByteArray out;
    // Room for the largest growth in a single call: 10 ASCII bytes get 56 bytes, and as UTF-16
    // need 20 plus a byte order mark.
    out.resize(bytes.size() * 4 + 16);
    char* in = const_cast<char*>(bytes.constData());
    size_t inLeft = size_t(bytes.size());
    char* dst = out.data();
    size_t outLeft = size_t(out.size());
    size_t r = iconv(cd, &in, &inLeft, &dst, &outLeft);
    iconv_close(cd);
    if (r == size_t(-1)) return std::nullopt;
    // outLeft counts the unused bytes, so only what iconv wrote is kept.
    out.resize(out.size() - qsizetype(outLeft));
    return out;
}
}  // namespace

QByteArray toUTF8(const QByteArray& bytes, uint32_t encoding) {
    if (encoding == encodings::UTF8 || encoding == encodings::None || bytes.isEmpty()) return bytes;
    const char* name = iconvName(encoding);
    if (!name) return bytes;
    return iconvConvert(bytes, name, "UTF-8").value_or(bytes);
}

std::optional<QByteArray> fromUTF8(const QByteArray& utf8, uint32_t encoding) {
    if (encoding == encodings::UTF8 || utf8.isEmpty()) return utf8;
    const char* name = iconvName(encoding);
    if (!name) return std::nullopt;
    return iconvConvert(utf8, "UTF-8", name);
}

}  // namespace platform
