/*
 * Wraps a file as a MacBinary stream and unwraps such a stream into a new file, in pieces, so that
 * neither side needs the whole fork in memory. Encoder fixes the header and lengths when it is
 * built, then nextPiece moves one position through header, data and padding. Decoder checks the
 * header first, needs setDestination before feed, and settles the outcome in close. An error in
 * either stops further output.
 */
#include "platform/macbinary.h"

#include <QDateTime>
#include <QFileInfo>
#include <algorithm>
#include <unistd.h>

#include "platform/clock.h"
#include "platform/fileio.h"

namespace platform::macBinary {

namespace {
constexpr int64_t maxFork = 0x7FFFFFFF;

// Numbers in the header are stored high byte first whatever the machine's order: 0x01020304 goes
// out as 01 02 03 04.
void put32(char* p, uint32_t v) {
    p[0] = char(v >> 24);
    p[1] = char(v >> 16);
    p[2] = char(v >> 8);
    p[3] = char(v);
}
void put16(char* p, uint16_t v) {
    p[0] = char(v >> 8);
    p[1] = char(v);
}
uint32_t get32(const char* p) {
    return (uint32_t(uint8_t(p[0])) << 24) | (uint32_t(uint8_t(p[1])) << 16) | (uint32_t(uint8_t(p[2])) << 8) |
           uint32_t(uint8_t(p[3]));
}
uint16_t get16(const char* p) { return uint16_t((uint8_t(p[0]) << 8) | uint8_t(p[1])); }
// Rounds up to whole blocks of 128: 0 stays 0, 1 gives 128, 128 stays 128 and 129 gives 256.
int64_t padded(int64_t n) { return (n + 127) / 128 * 128; }

// Times outside the unsigned 32-bit range are held at its ends instead of wrapping. The decoder
// reads a modification date of 0 as none and leaves the file's time alone.
uint32_t macSecondsOfUnix(int64_t unixSeconds) {
    if (unixSeconds < 0) return 0;
    const double s = totalSecondsOf(QDateTime::fromSecsSinceEpoch(unixSeconds));
    if (s <= 0) return 0;
    if (s >= 4294967295.0) return 0xFFFFFFFFu;
    return uint32_t(s);
}

// The name's bytes cut to 63 without splitting a UTF-8 sequence.
QByteArray headerName(const QString& fileName) {
    QByteArray n = fileName.toUtf8();
    if (n.size() > 63) {
        // Bytes of the form 10xxxxxx continue a sequence. With a two-byte letter at 62 and 63, the
        // cut moves back to 62 and the letter is dropped whole.
        int cut = 63;
        while (cut > 0 && (uint8_t(n[cut]) & 0xC0) == 0x80) --cut;
        n.truncate(cut);
    }
    if (n.isEmpty()) n = "untitled";
    return n;
}
}  // namespace

uint16_t crc16(const char* data, int64_t size) {
    uint16_t crc = 0;
    for (int64_t i = 0; i < size; ++i) {
        crc ^= uint16_t(uint8_t(data[i])) << 8;
        for (int b = 0; b < 8; ++b) crc = (crc & 0x8000) ? uint16_t((crc << 1) ^ 0x1021) : uint16_t(crc << 1);
    }
    return crc;
}

// Bytes not set here stay zero, among them 0, 74 and 82, which decodeHeader requires to be zero.
QByteArray encodeHeader(const Header& h) {
    QByteArray out(headerSize, '\0');
    char* p = out.data();
    const QByteArray name = h.name.left(63);
    p[1] = char(name.size());
    std::copy(name.begin(), name.end(), p + 2);
    // Short codes are filled up with spaces to four bytes and longer ones cut.
    const QByteArray type = (h.type + "    ").left(4), creator = (h.creator + "    ").left(4);
    std::copy(type.begin(), type.end(), p + 65);
    std::copy(creator.begin(), creator.end(), p + 69);
    p[73] = char(h.finderFlags >> 8);
    put32(p + 83, h.dataLength);
    put32(p + 87, h.resourceLength);
    put32(p + 91, h.created);
    put32(p + 95, h.modified);
    p[101] = char(h.finderFlags & 0xFF);
    p[122] = char(129);
    p[123] = char(129);
    // The checksum covers bytes 0 to 123, so it must come after the other fields are in place.
    put16(p + 124, crc16(p, 124));
    return out;
}

// h is left untouched by the earlier refusals, but a fork that is too long is refused after h has
// been filled, so use h only on noErr.
int decodeHeader(const QByteArray& bytes, Header& h) {
    if (bytes.size() < headerSize) return notMacBinary;
    const char* p = bytes.constData();
    if (p[0] != 0 || p[74] != 0 || p[82] != 0) return notMacBinary;
    const int nameLen = uint8_t(p[1]);
    if (nameLen < 1 || nameLen > 63) return notMacBinary;
    const bool crcOk = get16(p + 124) == crc16(p, 124);
    if (!crcOk) {
        // A MacBinary I header leaves everything from byte 99 on zero.
        for (int i = 99; i < 126; ++i)
            if (p[i] != 0) return notMacBinary;
    }
    h.name = QByteArray(p + 2, nameLen);
    h.type = QByteArray(p + 65, 4);
    h.creator = QByteArray(p + 69, 4);
    h.finderFlags = uint16_t((uint8_t(p[73]) << 8) | (crcOk ? uint8_t(p[101]) : 0));
    h.dataLength = get32(p + 83);
    h.resourceLength = get32(p + 87);
    h.created = get32(p + 91);
    h.modified = get32(p + 95);
    if (int64_t(h.dataLength) > maxFork || int64_t(h.resourceLength) > maxFork) return notMacBinary;
    return noErr;
}

// One byte of data and no resource fork take 128 + 128 = 256 bytes.
int64_t encodedLength(int64_t dataLength, int64_t resourceLength) {
    return headerSize + padded(dataLength) + padded(resourceLength);
}

// ---- encoder ----

Encoder::Encoder(const QString& path) {
    fd_ = fileio::openForReading(path);
    if (fd_ < 0) {
        error_ = cannotOpen;
        return;
    }
    const QFileInfo info(path);
    dataLength_ = info.size();
    if (dataLength_ > maxFork) {
        error_ = tooLarge;
        return;
    }
    Header h;
    h.name = headerName(info.fileName());
    h.dataLength = uint32_t(dataLength_);
    h.created = macSecondsOfUnix(fileio::creationTime(path));
    h.modified = macSecondsOfUnix(fileio::modificationTime(path));
    header_ = encodeHeader(h);
    total_ = macBinary::encodedLength(dataLength_, 0);
}

Encoder::~Encoder() { close(); }

// One piece may span several regions: with 100 bytes of data and the default max, the first call
// returns 128 of header, 100 of data and 28 of padding. The position is kept only when the whole
// piece succeeds; a failed read discards the piece, and the error makes atEnd true.
QByteArray Encoder::nextPiece(int max) {
    QByteArray out;
    if (atEnd() || max <= 0) return out;
    const int64_t want = std::min<int64_t>(max, total_ - produced_);
    out.reserve(int(want));
    int64_t pos = produced_;
    while (int64_t(out.size()) < want) {
        const int64_t room = want - out.size();
        if (pos < headerSize) {
            const int64_t n = std::min<int64_t>(room, headerSize - pos);
            out.append(header_.constData() + pos, n);
            pos += n;
        } else if (pos < headerSize + dataLength_) {
            const int64_t n = std::min<int64_t>(room, headerSize + dataLength_ - pos);
            const qsizetype at = out.size();
            out.resize(at + n);
            const int64_t got = fileio::readSome(fd_, out.data() + at, n);
            if (got != n) {  // the file shrank or could not be read
                error_ = readFailed;
                return {};
            }
            pos += n;
        } else {
            // No bound is needed here, since want already stops at the total length.
            const int64_t n = room;  // padding of the data fork
            out.append(QByteArray(n, '\0'));
            pos += n;
        }
    }
    produced_ = pos;
    return out;
}

void Encoder::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

// ---- decoder ----

Decoder::Decoder(const QByteArray& header) { error_ = decodeHeader(header, header_); }

Decoder::~Decoder() {
    if (!closed_) {
        // Destruction without a call to close counts as an abandoned transfer, even if all the
        // data arrived, so close removes the target.
        if (fd_ >= 0 && error_ == noErr) error_ = truncated;
        close();
    }
}

void Decoder::fail(int e) {
    // The first error is kept, so a later failure while closing doesn't hide the cause.
    if (error_ == noErr) error_ = e;
}

void Decoder::setDestination(const QString& path) {
    if (error_ != noErr) return;
    path_ = path;
    fd_ = fileio::createExclusive(path, 0644);
    // fd_ stays negative here, so close returns before its unlink and an item already at the path
    // is not removed.
    if (fd_ < 0) fail(cannotOpen);
}

void Decoder::feed(const QByteArray& bytes) {
    if (error_ != noErr) return;
    if (fd_ < 0) {
        fail(noDestination);
        return;
    }
    // With a data length of 100, a feed of 128 bytes writes 100, and later feeds, padding or
    // resource fork, write nothing.
    const int64_t want = std::min<int64_t>(bytes.size(), int64_t(header_.dataLength) - written_);
    if (want <= 0) return;
    if (!fileio::writeAll(fd_, bytes.constData(), want)) {
        fail(writeFailed);
        return;
    }
    written_ += want;
}

void Decoder::close() {
    if (closed_) return;
    closed_ = true;
    if (fd_ < 0) return;
    // The time is set after the last write, which would change it again, and before the descriptor
    // is closed. The unlink comes last so that a failed close also removes the target.
    if (error_ == noErr && written_ < int64_t(header_.dataLength)) fail(truncated);
    if (error_ == noErr && header_.modified != 0)
        fileio::setModificationTime(fd_, dateTimeOfTotalSeconds(header_.modified).toSecsSinceEpoch());
    if (!fileio::closeChecked(fd_)) fail(writeFailed);
    fd_ = -1;
    if (error_ != noErr) ::unlink(path_.toLocal8Bit().constData());
}

}  // namespace platform::macBinary
