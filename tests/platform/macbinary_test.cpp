/*
 * Runs the MacBinary encoder and decoder, and some file helpers, on real files in temporary
 * directories. An encoded stream is a 128-byte header, then the data fork and the resource fork,
 * each filled up with zeros to a multiple of 128. The helpers below pass a whole file through in
 * pieces, and the decoder needs its steps in order: header, destination, the remaining bytes,
 * close. Errors stay in the object and are read afterwards.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "common/testutil.h"
#include "platform/clock.h"
#include "platform/fileio.h"
#include "platform/macbinary.h"

using namespace platform;

namespace {
// The loop has no error test of its own: it relies on atEnd() turning true after a failure too, as
// it does for a file that cannot be opened.
QByteArray encodeAll(const QString& path, int piece = 2048, int* error = nullptr) {
    macBinary::Encoder enc(path);
    QByteArray out;
    while (!enc.atEnd()) out += enc.nextPiece(piece);
    if (error) *error = enc.error();
    return out;
}

// A refused header returns before a destination is set. The error is read again after close(),
// because feed() cannot know that no more bytes will come.
int decodeAll(const QByteArray& encoded, const QString& target, int piece = 2048) {
    macBinary::Decoder dec(encoded.left(128));
    if (dec.error()) return dec.error();
    dec.setDestination(target);
    for (qsizetype at = 128; at < encoded.size() && dec.error() == 0; at += piece) dec.feed(encoded.mid(at, piece));
    dec.close();
    return dec.error();
}
}  // namespace

TEST(MacBinary, Crc16IsXmodem) {
    // The published check value of CRC-16/XMODEM for these nine digits.
    EXPECT_EQ(macBinary::crc16("123456789", 9), 0x31C3);
    EXPECT_EQ(macBinary::crc16("", 0), 0);
}

TEST(MacBinary, HeaderGoldenBytes) {
    macBinary::Header h;
    h.name = "a.txt";
    h.dataLength = 10;
    h.created = 0x01020304;
    h.modified = 0xA0B0C0D0;
    const QByteArray b = macBinary::encodeHeader(h);
    ASSERT_EQ(b.size(), 128);
    EXPECT_EQ(b[0], 0);
    EXPECT_EQ(b[1], 5);
    EXPECT_EQ(b.mid(2, 5), QByteArray("a.txt"));
    // The name field runs from byte 2 to 64; five letters leave 7 to 64, 58 zero bytes.
    EXPECT_EQ(b.mid(7, 58), QByteArray(58, '\0'));
    EXPECT_EQ(b.mid(65, 8), QByteArray("????????"));
    EXPECT_EQ(b.mid(83, 4), QByteArray::fromHex("0000000a"));
    EXPECT_EQ(b.mid(87, 4), QByteArray::fromHex("00000000"));
    EXPECT_EQ(b.mid(91, 4), QByteArray::fromHex("01020304"));
    EXPECT_EQ(b.mid(95, 4), QByteArray::fromHex("a0b0c0d0"));
    EXPECT_EQ(uint8_t(b[122]), 129);
    EXPECT_EQ(uint8_t(b[123]), 129);
    // The CRC covers bytes 0 to 123 and follows them, high byte first like the lengths and times.
    const uint16_t crc = macBinary::crc16(b.constData(), 124);
    EXPECT_EQ(uint8_t(b[124]), crc >> 8);
    EXPECT_EQ(uint8_t(b[125]), crc & 0xFF);

    macBinary::Header back;
    ASSERT_EQ(macBinary::decodeHeader(b, back), 0);
    EXPECT_EQ(back.name, QByteArray("a.txt"));
    EXPECT_EQ(back.dataLength, 10u);
    EXPECT_EQ(back.modified, 0xA0B0C0D0u);
}

TEST(MacBinary, RejectsWhatIsNotAHeader) {
    macBinary::Header h;
    h.name = "x";
    const QByteArray good = macBinary::encodeHeader(h);
    struct Case {
        const char* what;
        QByteArray bytes;
    };
    QByteArray badCrc = good;
    // The XOR is sure to change the byte, and the version bytes at 122 and 123 are not zero, so
    // this cannot pass as MacBinary I.
    badCrc[124] = char(badCrc[124] ^ 0x55);
    QByteArray zeroName = good;
    zeroName[1] = 0;
    QByteArray longName = good;
    longName[1] = 64;
    QByteArray byte0 = good;
    byte0[0] = 1;
    // Encoded with the length in place, so the CRC is right and only the length can be refused.
    // 0x80000000 is one more than a signed 32-bit number holds.
    QByteArray hugeFork = macBinary::encodeHeader([] {
        macBinary::Header x;
        x.name = "x";
        x.dataLength = 0x80000000u;
        return x;
    }());
    const Case cases[] = {{"short", good.left(100)},     {"bad crc with MacBinary II fields", badCrc},
                          {"empty name", zeroName},      {"name over 63", longName},
                          {"version byte", byte0},       {"fork of 2 GiB", hugeFork},
                          {"text", QByteArray(128, 'A')}};
    for (const auto& c : cases) {
        macBinary::Header out;
        EXPECT_EQ(macBinary::decodeHeader(c.bytes, out), macBinary::notMacBinary) << c.what;
    }
    // A MacBinary I header: no CRC, everything from byte 99 on zero.
    QByteArray v1 = good;
    for (int i = 99; i < 128; ++i) v1[i] = 0;
    macBinary::Header out;
    EXPECT_EQ(macBinary::decodeHeader(v1, out), 0);
}

TEST(MacBinary, RoundTripsDataAndModificationTime) {
    QTemporaryDir dir;
    // Sizes around the 128-byte block: 127 needs one zero of padding, 128 none, and 129 runs into
    // a second block, 128 + 256 = 384 bytes in all.
    for (int size : {0, 1, 127, 128, 129, 5000}) {
        QByteArray data;
        for (int i = 0; i < size; ++i) data += char(i * 7 + 3);
        const QString src = dir.filePath(QString("src%1.bin").arg(size));
        testutil::writeFile(src, data);
        ASSERT_TRUE(fileio::setModificationTime(src, 1700000000));
        int err = -99;
        // Pieces of 100 bytes here and 333 on the way back do not line up with the blocks, so both
        // sides must carry on in mid-block.
        const QByteArray enc = encodeAll(src, 100, &err);
        EXPECT_EQ(err, 0);
        EXPECT_EQ(enc.size(), macBinary::encodedLength(size)) << size;
        EXPECT_EQ(enc.size() % 128, 0);
        EXPECT_EQ(enc.mid(128, size), data);
        EXPECT_EQ(enc.mid(128 + size), QByteArray(enc.size() - 128 - size, '\0'));

        const QString dst = dir.filePath(QString("dst%1").arg(size));
        EXPECT_EQ(decodeAll(enc, dst, 333), 0);
        EXPECT_EQ(testutil::readFile(dst), data);
        EXPECT_EQ(fileio::modificationTime(dst), 1700000000);
    }
}

TEST(MacBinary, DecoderSkipsResourceForkAndIgnoresHeaderName) {
    QTemporaryDir dir;
    macBinary::Header h;
    h.name = "../../evil";
    h.dataLength = 3;
    h.resourceLength = 5;
    // Each fork fills one block: 3 + 125 and 5 + 123 bytes.
    QByteArray enc = macBinary::encodeHeader(h) + "abc" + QByteArray(125, '\0') + "RSRC!" + QByteArray(123, '\0');
    const QString dst = dir.filePath("out");
    EXPECT_EQ(decodeAll(enc, dst), 0);
    EXPECT_EQ(testutil::readFile(dst), QByteArray("abc"));
    // A single entry: neither the resource fork nor the header's name made a file here.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{"out"});
}

TEST(MacBinary, DecoderFailuresLeaveNoFile) {
    QTemporaryDir dir;
    macBinary::Header h;
    h.name = "f";
    h.dataLength = 300;
    // 300 bytes are promised and 100 come. The decoder must report that and leave no partial file
    // behind.
    const QByteArray enc = macBinary::encodeHeader(h) + QByteArray(100, 'x');
    const QString dst = dir.filePath("short");
    EXPECT_EQ(decodeAll(enc, dst), macBinary::truncated);
    EXPECT_FALSE(QFile::exists(dst));

    // An existing target is never replaced.
    const QString existing = dir.filePath("existing");
    testutil::writeFile(existing, "keep");
    h.dataLength = 1;
    EXPECT_EQ(decodeAll(macBinary::encodeHeader(h) + "z" + QByteArray(127, '\0'), existing), macBinary::cannotOpen);
    EXPECT_EQ(testutil::readFile(existing), QByteArray("keep"));

    // This header is good; the error comes from feeding data before setDestination().
    macBinary::Decoder noDest(macBinary::encodeHeader(h));
    noDest.feed("z");
    EXPECT_EQ(noDest.error(), macBinary::noDestination);
}

TEST(MacBinary, EncoderReportsUnreadableAndShrinkingFiles) {
    QTemporaryDir dir;
    macBinary::Encoder missing(dir.filePath("none"));
    EXPECT_EQ(missing.error(), macBinary::cannotOpen);
    EXPECT_TRUE(missing.atEnd());

    const QString src = dir.filePath("shrinks");
    testutil::writeFile(src, QByteArray(4000, 'q'));
    macBinary::Encoder enc(src);
    EXPECT_EQ(enc.nextPiece(1000).size(), 1000);
    // The first 1000 bytes were the header and 872 of data. The header has already promised 4000,
    // so a file cut to 1500 must end in an error, not in a short fork.
    QFile::resize(src, 1500);
    while (!enc.atEnd()) enc.nextPiece(1000);
    EXPECT_EQ(enc.error(), macBinary::readFailed);
}

TEST(FileIo, RemoveTreeNeverFollowsLinks) {
    QTemporaryDir outside, dir;
    testutil::writeFile(outside.filePath("precious"), "keep");
    QDir(dir.path()).mkpath("tree/sub");
    testutil::writeFile(dir.filePath("tree/sub/f"), "x");
    // Following either link would delete things in the outside directory; only the links
    // themselves may go.
    ASSERT_TRUE(QFile::link(outside.path(), dir.filePath("tree/linkdir")));
    ASSERT_TRUE(QFile::link(outside.filePath("precious"), dir.filePath("tree/sub/linkfile")));
    EXPECT_TRUE(fileio::removeTree(dir.filePath("tree")));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("tree")));
    EXPECT_EQ(testutil::readFile(outside.filePath("precious")), QByteArray("keep"));
    // Nothing to remove counts as success.
    EXPECT_TRUE(fileio::removeTree(dir.filePath("missing")));
}

TEST(FileIo, CreateExclusiveRefusesExistingItemsAndLinks) {
    QTemporaryDir dir;
    const QString p = dir.filePath("a");
    int fd = fileio::createExclusive(p);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(fileio::writeAll(fd, "hi", 2));
    EXPECT_TRUE(fileio::closeChecked(fd));
    EXPECT_LT(fileio::createExclusive(p), 0);
    // An exists() check follows links and calls a dangling one missing, and a plain create would
    // then make its target. Exclusive creation must refuse because of the link itself.
    ASSERT_TRUE(QFile::link(dir.filePath("target"), dir.filePath("dangling")));
    EXPECT_LT(fileio::createExclusive(dir.filePath("dangling")), 0);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("target")));
}
