// MacBinary II: a 128-byte header (name, type and creator, Finder flags,
// fork lengths, dates, CRC), then the data fork and the resource fork, each
// padded with zeros to a multiple of 128 bytes.
//
// Files here have no resource fork, type or creator: the encoder writes an
// empty resource fork and "????" for both codes; the decoder writes only the
// data fork, takes the modification date from the header and ignores the
// header's file name.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>

namespace platform::macBinary {

constexpr int headerSize = 128;

// Error numbers of the encoder and decoder (0 is success).
enum Error : int {
    noErr = 0,
    notMacBinary = -1,   // the header is not a MacBinary header
    cannotOpen = -2,     // the source cannot be read or the target cannot be created
    readFailed = -3,     // the source could not be read to its end
    writeFailed = -4,    // writing the target failed (a full disk)
    truncated = -5,      // the data ended before the data fork did
    tooLarge = -6,       // a fork is 2 GiB or more
    noDestination = -7,  // data was given before a destination was set
};

// CRC-16/XMODEM (polynomial 0x1021, start 0), the header checksum.
uint16_t crc16(const char* data, int64_t size);

struct Header {
    QByteArray name;              // 1..63 bytes
    QByteArray type = "????";     // 4 bytes
    QByteArray creator = "????";  // 4 bytes
    uint16_t finderFlags = 0;
    uint32_t dataLength = 0;
    uint32_t resourceLength = 0;
    uint32_t created = 0;  // seconds since 1904, local time
    uint32_t modified = 0;
};

QByteArray encodeHeader(const Header& h);
// Reads and checks a header (MacBinary II by its CRC, or a plain MacBinary I
// header); noErr or notMacBinary.
int decodeHeader(const QByteArray& bytes, Header& h);
// The number of bytes an encoding of forks of these lengths takes.
int64_t encodedLength(int64_t dataLength, int64_t resourceLength = 0);

// Streams the encoding of one file in pieces.
class Encoder {
public:
    explicit Encoder(const QString& path);
    ~Encoder();
    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;

    int error() const { return error_; }
    bool atEnd() const { return error_ != noErr || produced_ >= total_; }
    // The next bytes of the encoding, at most max of them; empty after an error.
    QByteArray nextPiece(int max = 2048);
    // The length of the whole encoding.
    int64_t encodedLength() const { return total_; }
    void close();

private:
    int fd_ = -1;
    int error_ = noErr;
    QByteArray header_;
    int64_t dataLength_ = 0;
    int64_t total_ = 0;
    int64_t produced_ = 0;
};

// Writes the data fork of an encoding to a new file, fed in pieces.
class Decoder {
public:
    // Checks the 128 header bytes; error() tells whether they are MacBinary.
    explicit Decoder(const QByteArray& header);
    ~Decoder();
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    int error() const { return error_; }
    const Header& header() const { return header_; }
    // Creates the target exclusively (an existing item is never replaced).
    void setDestination(const QString& path);
    // The bytes that follow the header; data beyond the data fork is dropped.
    void feed(const QByteArray& bytes);
    // Finishes the file: a data fork shorter than the header said is
    // truncated. On any error the partly written target is removed.
    void close();

private:
    void fail(int e);
    Header header_;
    int error_ = noErr;
    int fd_ = -1;
    QString path_;
    int64_t written_ = 0;
    bool closed_ = false;
};

}  // namespace platform::macBinary
