// The compressing bundle writer works on several threads but must still make
// one ordinary zlib stream: checked here against zlib itself, Python's zlib,
// and bundles of the earlier single-stream writer.
#include <QProcess>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <QStandardPaths>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include "records/attachmentsstuff.h"
#include "records/attachmentstream.h"
#include "records/paralleldeflate.h"
#include "records/rlattacher.h"
#include "records/attachfixture.h"
#include "common/testutil.h"

using namespace attachtest;

namespace {

// Text-like data (compresses) beside random data (doesn't) and zeros.
QByteArray mixed(int64_t size, int seed) {
    QByteArray out;
    const QByteArray words = "int main(void) { return compressStream(input, output, level); }\n";
    int64_t i = 0;
    while (out.size() < size) {
        switch (i++ % 3) {
            case 0: out += words.repeated(int(40 + i % 50)); break;
            case 1: out += pattern(30000 + i * 7 % 40000, seed + int(i)); break;
            default: out += QByteArray(int(20000 + i % 30000), '\0'); break;
        }
    }
    return out.left(qsizetype(size));
}

QByteArray writeCompressed(const QString& file, const QByteArray& data, int workers, int64_t pieceSize,
                           int64_t writeChunk = 32000) {
    attachmentStream w(file, true, true, workers, pieceSize);
    EXPECT_TRUE(w.isOpen());
    for (int64_t at = 0; at < data.size(); at += writeChunk)
        EXPECT_TRUE(w.write(data.constData() + at, std::min<int64_t>(writeChunk, data.size() - at)));
    EXPECT_EQ(w.getPosition(), data.size());
    EXPECT_TRUE(w.close());
    return testutil::readFile(file);
}

QByteArray zlibInflate(const QByteArray& stream, int64_t expected) {
    QByteArray out(qsizetype(expected + 1), '\0');
    uLongf size = uLongf(out.size());
    const int rc = uncompress(reinterpret_cast<Bytef*>(out.data()), &size,
                              reinterpret_cast<const Bytef*>(stream.constData()), uLong(stream.size()));
    if (rc != Z_OK) return QByteArray("zlib refused: ") + QByteArray::number(rc);
    out.resize(qsizetype(size));
    return out;
}

}  // namespace

using ParallelDeflateTest = AttachTest;

TEST_F(ParallelDeflateTest, PythonsZlibInflatesEveryShapeByteForByte) {
    const QString python = QStandardPaths::findExecutable("python3");
    if (python.isEmpty()) GTEST_SKIP() << "python3 is not installed";
    struct Case {
        const char* what;
        int64_t size;
        int workers;
        int64_t pieceSize;
    };
    const int64_t piece = 64 * 1024;
    const Case cases[] = {
        {"empty", 0, 4, piece},
        {"one byte", 1, 4, piece},
        {"exactly one piece", piece, 4, piece},
        {"one piece and a byte", piece + 1, 4, piece},
        {"many pieces, four workers", 1536 * 1024 + 17, 4, piece},
        {"many pieces, one worker", 512 * 1024 + 5, 1, piece},
        {"pieces smaller than the window", 500000, 3, 32 * 1024},
        {"default shape", 2200000, 0, parallelDeflate::defaultPieceSize},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray data = mixed(c.size, n);
        const QString file = path(QString("bundle%1").arg(n)), back = path(QString("back%1").arg(n));
        ++n;
        const QByteArray stream = writeCompressed(file, data, c.workers, c.pieceSize);
        ASSERT_GE(stream.size(), 6);
        EXPECT_EQ(uint8_t(stream[0]), 0x78);
        EXPECT_EQ(uint8_t(stream[1]), 0x9C);
        EXPECT_EQ(zlibInflate(stream, c.size), data);
        QProcess p;
        p.start(python, {"-c",
                         "import sys, zlib\n"
                         "d = zlib.decompress(open(sys.argv[1], 'rb').read())\n"
                         "open(sys.argv[2], 'wb').write(d)\n",
                         file, back});
        ASSERT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        EXPECT_TRUE(testutil::readFile(back) == data) << "Python's zlib gave other bytes";
        // And the bundle reader, seeking into the middle.
        attachmentStream r(file, true, false);
        const int64_t at = c.size / 2;
        ASSERT_TRUE(r.setPosition(at));
        EXPECT_EQ(r.read(100000), data.mid(at, 100000));
    }
}

// Up to one piece the stream is exactly what zlib's own one-call compress
// makes at level 6 (golden bytes for the empty stream).
TEST_F(ParallelDeflateTest, ASinglePieceIsZlibsOwnStream) {
    EXPECT_EQ(writeCompressed(path("empty"), QByteArray(), 4, 65536), QByteArray::fromHex("789c030000000001"));
    for (const QByteArray& data : {QByteArray("a"), mixed(60000, 3), QByteArray(65535, 'x')}) {
        uLongf size = compressBound(uLong(data.size()));
        QByteArray expected(qsizetype(size), '\0');
        ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(expected.data()), &size,
                            reinterpret_cast<const Bytef*>(data.constData()), uLong(data.size()), 6),
                  Z_OK);
        expected.resize(qsizetype(size));
        EXPECT_EQ(writeCompressed(path("one"), data, 4, 65536), expected) << data.size();
    }
}

// Each piece starts from the previous piece's last 32 KiB: data that repeats
// across piece boundaries compresses as well as in one stream.
TEST_F(ParallelDeflateTest, PiecesUseThePreviousPieceAsDictionary) {
    const QByteArray block = pattern(20000, 9);   // random, but repeated
    const QByteArray data = block.repeated(100);  // 2 MB in 31 pieces of 64 KiB
    const QByteArray stream = writeCompressed(path("rep"), data, 4, 65536);
    EXPECT_EQ(zlibInflate(stream, data.size()), data);
    // Without the dictionary each piece would spell out 20000 bytes again
    // (over 600 KB); with it the whole is about one block.
    EXPECT_LT(stream.size(), 40000);
}

// Files are read straight into the pieces, and the pieces' buffers serve
// again once their output is written: many more pieces than are ever under
// way, fed by files and by plain writes in turn, still inflate to the input.
TEST_F(ParallelDeflateTest, FilesReadIntoReusedPiecesInflateToTheirBytes) {
    struct Case {
        const char* what;
        int workers;
        int64_t pieceSize;
    } cases[] = {
        {"one worker, small pieces", 1, 32 * 1024},
        {"three workers, pieces of odd size", 3, 40000},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QByteArray expected;
        attachmentStream w(path(QString("bundle-files%1").arg(n)), true, true, c.workers, c.pieceSize);
        ASSERT_TRUE(w.isOpen());
        for (int i = 0; i < 12; ++i) {
            const QByteArray content = mixed(50000 + i * 17011, n * 100 + i);
            const QString source = path(QString("file%1-%2").arg(n).arg(i));
            makeFile(source, content);
            const int fd = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            EXPECT_TRUE(w.copyFrom(fd, content.size()));
            ::close(fd);
            expected += content;
            const QByteArray between = pattern(1000 + i * 333, i);
            EXPECT_TRUE(w.write(between));
            expected += between;
        }
        EXPECT_EQ(w.getPosition(), expected.size());
        ASSERT_TRUE(w.close());
        EXPECT_GT(expected.size(), 20 * c.pieceSize);
        EXPECT_TRUE(zlibInflate(testutil::readFile(path(QString("bundle-files%1").arg(n))), expected.size()) ==
                    expected);
        ++n;
    }
}

// The workers fetching the whole body themselves make the very stream that
// writing the same bytes makes, for every shape of the last piece; a fetch
// that fails fails the stream, and nothing is fetched once it has returned.
TEST_F(ParallelDeflateTest, TheBodyFetchedByTheWorkersIsTheStreamWritingMakes) {
    const int64_t piece = 64 * 1024;
    struct Case {
        const char* what;
        int64_t size;
        int workers;
    } cases[] = {
        {"empty", 0, 3},
        {"one byte", 1, 3},
        {"a byte short of a piece", piece - 1, 3},
        {"exactly one piece", piece, 3},
        {"many pieces and a rest", 9 * piece + 4321, 3},
        {"many whole pieces, one worker", 6 * piece, 1},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray data = mixed(c.size, 20 + n);
        const QByteArray written = writeCompressed(path(QString("written%1").arg(n)), data, c.workers, piece);
        std::atomic<int> fetches{0};
        auto fill = [&](int64_t offset, unsigned char* into, int64_t size) {
            ++fetches;
            if (offset < 0 || offset + size > data.size()) return false;
            std::memcpy(into, data.constData() + offset, size_t(size));
            return true;
        };
        std::vector<int64_t> collected;
        const QString file = path(QString("fetched%1").arg(n++));
        attachmentStream w(file, true, true, c.workers, piece);
        ASSERT_TRUE(w.writeWhole(c.size, fill, [&](int64_t bytes) { collected.push_back(bytes); }));
        EXPECT_EQ(w.getPosition(), c.size);
        ASSERT_TRUE(w.close());
        EXPECT_TRUE(testutil::readFile(file) == written);
        EXPECT_EQ(fetches.load(), int((c.size + piece - 1) / piece)) << "one fetch per piece that holds bytes";
        EXPECT_TRUE(std::is_sorted(collected.begin(), collected.end()));
        EXPECT_EQ(collected.empty() ? -1 : collected.back(), c.size);
    }

    const QByteArray data = mixed(40 * piece, 7);
    std::atomic<bool> returned{false};
    std::atomic<int> late{0};
    auto failing = [&](int64_t offset, unsigned char* into, int64_t size) {
        if (returned) ++late;
        std::memcpy(into, data.constData() + offset, size_t(size));
        return offset < 5 * piece;
    };
    attachmentStream w(path("failing"), true, true, 4, piece);
    EXPECT_FALSE(w.writeWhole(data.size(), failing));
    returned = true;
    EXPECT_TRUE(w.failed());
    EXPECT_FALSE(w.close());
    EXPECT_EQ(late.load(), 0);
}

// A file shorter than the count asked for ends the copy as a failure to
// read, without a stream claiming bytes it never had.
TEST_F(ParallelDeflateTest, AFileShorterThanItsCountFailsTheCopy) {
    makeFile(path("short"), "only these");
    attachmentStream w(path("bundle-short"), true, true, 2, 32 * 1024);
    const int fd = ::open(QFile::encodeName(path("short")).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_FALSE(w.copyFrom(fd, 1000));
    ::close(fd);
}

TEST_F(ParallelDeflateTest, AFailedWriteIsReportedAndTheStreamStops) {
    if (!QFileInfo::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    attachmentStream w("/dev/full", true, true, 4, 65536);
    ASSERT_TRUE(w.isOpen());
    const QByteArray data = pattern(3 * 65536, 2);
    bool allWritten = true;
    for (int i = 0; i < 20; ++i) allWritten = w.write(data) && allWritten;
    EXPECT_FALSE(w.close() && allWritten);
    EXPECT_TRUE(w.failed());
}

// A bundle of the earlier writer (one deflate stream written in 256 KiB
// steps) still extracts to the same files.
TEST_F(ParallelDeflateTest, BundlesOfTheSingleStreamWriterStillExtract) {
    makeFile(path("src/a.txt"), mixed(400000, 1), 0644, 1500000000);
    makeFile(path("src/b.bin"), pattern(70000, 5), 0600, 1500000100);
    RLattacher a;
    a.add(path("src/a.txt"));
    a.add(path("src/b.bin"));
    auto plain = a.bundleAttachments(path("attachments"), false, "none");
    ASSERT_NE(plain, nullptr);
    const QByteArray body = testutil::readFile(plain->bundle->path());

    z_stream s{};
    ASSERT_EQ(deflateInit(&s, Z_DEFAULT_COMPRESSION), Z_OK);
    QByteArray old;
    std::vector<unsigned char> buffer(256 * 1024);
    for (qsizetype at = 0;; at += 256 * 1024) {
        const bool last = at + 256 * 1024 >= body.size();
        s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.constData()) + at);
        s.avail_in = uInt(std::min<qsizetype>(256 * 1024, body.size() - at));
        int rc;
        do {
            s.next_out = buffer.data();
            s.avail_out = uInt(buffer.size());
            rc = deflate(&s, last ? Z_FINISH : Z_NO_FLUSH);
            old.append(reinterpret_cast<const char*>(buffer.data()), qsizetype(buffer.size() - s.avail_out));
        } while (s.avail_out == 0 || (last && rc != Z_STREAM_END));
        if (last) break;
    }
    deflateEnd(&s);
    const QString bundle = path("attachments/old");
    testutil::writeFile(bundle, old);
    auto catalog = std::make_shared<attachmentsCatalog>();
    catalog->unserialize(plain->catalog->serialize());
    catalog->setText("compressed", "1");
    const QString folder = attachmentsStuff::getAttachmentFolderFromBundle(bundle);
    attachmentsStuff::detachFilesFromBundle(catalog, bundle, folder);
    EXPECT_TRUE(desk.fake.alerts.isEmpty()) << desk.fake.alerts.join(";").toStdString();
    EXPECT_EQ(testutil::readFile(folder + "/a.txt"), mixed(400000, 1));
    EXPECT_EQ(testutil::readFile(folder + "/b.bin"), pattern(70000, 5));
}

// A compressed bundle of a folder, read into the compressor on the writer's
// reader thread, is one zlib stream that zlib's own uncompress and a plain
// inflate loop read back to the files' bytes back to back, each at its
// catalog place: empty and one-byte files, files that cross piece
// boundaries, and one many pieces long.
TEST_F(ParallelDeflateTest, ACompressedFolderBundleInflatesWithPlainZlib) {
    const int64_t piece = attachmentStream::writerPieceSize;
    const std::vector<std::pair<const char*, QByteArray>> files = {
        {"tree/a-empty", QByteArray()},
        {"tree/b-one", QByteArray("x")},
        {"tree/c-just-under", mixed(piece - 1, 3)},
        {"tree/d-across", mixed(piece + 2, 4)},
        {"tree/e-empty-again", QByteArray()},
        {"tree/sub/f-large", mixed(5 * piece + 12345, 5)},
        {"tree/sub/g-one", QByteArray("y")},
    };
    QByteArray body;
    for (const auto& [name, bytes] : files) {
        makeFile(path(name), bytes);
        body += bytes;
    }
    RLattacher a;
    a.add(path("tree"));
    auto set = a.bundleAttachments(path("attachments"), true, "none");
    ASSERT_NE(set, nullptr);
    const attachmentsCatalog& cat = *set->catalog;
    ASSERT_TRUE(cat.has("compressed"));
    const QByteArray stream = testutil::readFile(set->bundle->path());
    const QByteArray whole = zlibInflate(stream, body.size());
    ASSERT_EQ(whole.size(), body.size());
    EXPECT_TRUE(whole == body);

    // The same through inflate in small steps, as a reader of the stream would.
    z_stream s{};
    ASSERT_EQ(inflateInit(&s), Z_OK);
    QByteArray stepped;
    std::vector<unsigned char> out(4096);
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.constData()));
    s.avail_in = uInt(stream.size());
    int rc = Z_OK;
    while (rc == Z_OK) {
        s.next_out = out.data();
        s.avail_out = uInt(out.size());
        rc = inflate(&s, Z_NO_FLUSH);
        stepped.append(reinterpret_cast<const char*>(out.data()), qsizetype(out.size() - s.avail_out));
    }
    inflateEnd(&s);
    EXPECT_EQ(rc, Z_STREAM_END);
    EXPECT_EQ(s.avail_in, 0u) << "nothing after the stream's end";
    EXPECT_TRUE(stepped == body);

    int found = 0;
    for (int i = 0; i < cat.text("count").toInt(); ++i) {
        const QString k = QString::number(i);
        if (!cat.has("offset" + k)) continue;
        const QByteArray name = QByteArray::fromBase64(cat.text("name" + k).toLatin1());
        for (const auto& [file, bytes] : files) {
            if (!QByteArray(file).endsWith("/" + name)) continue;
            ++found;
            EXPECT_EQ(cat.text("bundle_len" + k).toLongLong(), bytes.size()) << file;
            EXPECT_TRUE(whole.mid(cat.text("offset" + k).toLongLong(), bytes.size()) == bytes) << file;
        }
    }
    EXPECT_EQ(found, int(files.size()));
}
