/*
 * Exercises how attachment bundles are written, read back and described, working on real files in
 * temporary folders. The first tests drive a stream that reads or writes plain or zlib data, then
 * the copying between it and file descriptors, and then the naming, deleting and crash clean-up of
 * bundle files. The rest check the catalog, a text of "key.value" pairs joined by ":", in which
 * the number ending a key ties it to one item. Catalog tests run with fixed icons put in place of
 * the platform's, so the expected text can be spelled out in full.
 */
#include <zlib.h>

#include "foundation/stringutilities.h"
#include "platform/clock.h"
#include "platform/icons.h"
#include "records/attachmentscatalog.h"
#include "records/attachmentsstuff.h"
#include "records/attachmentstream.h"
#include "records/attachfixture.h"
#include "common/testutil.h"

using namespace attachtest;

// ---- the bundle stream ----

using StreamTest = AttachTest;

TEST_F(StreamTest, WritesAndReadsBackInBothModes) {
    // The odd 1234 bytes keep the size off a multiple of the buffer, so the last, partly filled
    // buffer has to be flushed too. The 400000 equal bytes give the compressor something to
    // shrink, which the size comparison below relies on.
    const QByteArray data = pattern(3 * attachmentStream::bufferSize + 1234) + QByteArray(400000, 'z');
    for (bool compressed : {false, true}) {
        const QString file = path(compressed ? "z" : "p");
        {
            attachmentStream w(file, compressed, true);
            ASSERT_TRUE(w.isOpen());
            EXPECT_TRUE(w.write(data.left(10)));
            // The position counts the caller's bytes, not those stored: it is 10 here in
            // compressed mode as well.
            EXPECT_EQ(w.getPosition(), 10);
            EXPECT_TRUE(w.write(data.mid(10)));
            EXPECT_EQ(w.getPosition(), data.size());
            EXPECT_TRUE(w.close());
        }
        const QByteArray raw = testutil::readFile(file);
        if (compressed) {
            EXPECT_LT(raw.size(), data.size());
            EXPECT_EQ(uint8_t(raw[0]), 0x78) << "an RFC 1950 zlib header";
            // The two header bytes, read as one big-endian number, must divide by 31. For example
            // 0x78 0x9C is 30876, which is 31 times 996.
            EXPECT_EQ(((uint8_t(raw[0]) << 8) | uint8_t(raw[1])) % 31, 0);
        } else {
            EXPECT_EQ(raw, data);
        }
        attachmentStream r(file, compressed, false);
        QByteArray back;
        for (;;) {
            // An empty piece ends the loop at the end of the data and on an error alike, so
            // failed() has to be asked afterwards to tell the two apart.
            const QByteArray piece = r.read(32000);
            if (piece.isEmpty()) break;
            back += piece;
        }
        EXPECT_EQ(back, data) << compressed;
        EXPECT_FALSE(r.failed());
        EXPECT_EQ(r.getPosition(), data.size());
    }
}

TEST_F(StreamTest, SeekingGivesTheSameBytesCompressedOrPlain) {
    const QByteArray data = pattern(900000, 7);
    for (bool compressed : {false, true}) {
        // The flag itself becomes the file name: "0" holds the plain copy and "1" the compressed
        // one.
        attachmentStream w(path(QString::number(compressed)), compressed, true);
        ASSERT_TRUE(w.write(data));
        ASSERT_TRUE(w.close());
    }
    attachmentStream plain(path("0"), false, false), packed(path("1"), true, false);
    // The order matters: 500000 skips ahead, 10 goes back, 899990 lies near the end, 0 rewinds
    // fully and 262144 goes forward again. Deflate data can only be decoded forwards, so the steps
    // back are the hard ones for the packed stream.
    for (int64_t at : {int64_t(500000), int64_t(10), int64_t(899990), int64_t(0), int64_t(262144)}) {
        ASSERT_TRUE(plain.setPosition(at));
        ASSERT_TRUE(packed.setPosition(at)) << at;
        EXPECT_EQ(packed.getPosition(), at);
        const QByteArray a = plain.read(5000), b = packed.read(5000);
        EXPECT_EQ(a, b) << at;
        // At 899990 only 10 of the 5000 bytes asked for are left. Both streams return the short
        // piece, and mid() cuts the expected data in the same way.
        EXPECT_EQ(a, data.mid(at, 5000));
    }
    EXPECT_FALSE(packed.setPosition(data.size() + 1));
}

TEST_F(StreamTest, ReadsGzipAndReportsCorruptOrShortStreams) {
    const QByteArray data = pattern(100000, 3);
    // A gzip stream made by zlib itself.
    {
        // The braces zero the allocator fields, which zlib reads during initialisation; null there
        // selects its default allocators.
        z_stream s{};
        // Window bits of 31 mean 15 for the largest window plus 16 for a gzip wrapper instead of
        // the zlib one. The reader below is given no hint of this and must recognise the format
        // from the data.
        ASSERT_EQ(deflateInit2(&s, 6, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY), Z_OK);
        // A single deflate call with Z_FINISH returns Z_STREAM_END only if all the output fits.
        // Twice the input size leaves ample room even if the pattern hardly compresses.
        QByteArray out(200000, '\0');
        s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
        s.avail_in = uInt(data.size());
        s.next_out = reinterpret_cast<Bytef*>(out.data());
        s.avail_out = uInt(out.size());
        ASSERT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
        out.resize(qsizetype(s.total_out));
        deflateEnd(&s);
        EXPECT_EQ(uint8_t(out[0]), 0x1f);
        testutil::writeFile(path("gz"), out);
        testutil::writeFile(path("short"), out.left(out.size() / 2));
        QByteArray bad = out;
        // The damage starts at byte 20, beyond the 10-byte gzip header, so the file still looks
        // like gzip and the fault is met only while decoding.
        for (int i = 20; i < 60; ++i) bad[i] = char(0xFF);
        testutil::writeFile(path("bad"), bad);
    }
    attachmentStream gz(path("gz"), true, false);
    // Asking for more than there is returns the 100000 bytes present and does not count as a
    // failure.
    EXPECT_EQ(gz.read(200000), data);
    EXPECT_FALSE(gz.failed());

    attachmentStream shortStream(path("short"), true, false);
    // Bytes decoded before the cut may still be handed out, so a caller can't take returned data
    // as proof of a whole stream; only failed() tells.
    EXPECT_LT(shortStream.read(200000).size(), data.size());
    EXPECT_TRUE(shortStream.failed());

    attachmentStream bad(path("bad"), true, false);
    bad.read(200000);
    EXPECT_TRUE(bad.failed());

    attachmentStream missing(path("none"), true, false);
    EXPECT_FALSE(missing.isOpen());
    EXPECT_TRUE(missing.read(10).isEmpty());
    // The stream does not create missing parent folders, and the failed opening shows up as a
    // write that returns false.
    attachmentStream noFolder(path("no/such/x"), false, true);
    EXPECT_FALSE(noFolder.write("x"));
}

TEST_F(StreamTest, WritingNeverFollowsALink) {
    testutil::writeFile(path("victim"), "keep");
    // Opening the link in the ordinary way would truncate or overwrite the file it points to. The
    // test wants the opening itself refused, with the target's content unchanged.
    ASSERT_TRUE(QFile::link(path("victim"), path("link")));
    attachmentStream w(path("link"), false, true);
    EXPECT_FALSE(w.isOpen());
    EXPECT_EQ(testutil::readFile(path("victim")), QByteArray("keep"));
}

TEST_F(StreamTest, CopiesArePiecewiseCheckedAndCounted) {
    struct Case {
        int64_t fileSize, count;
        bool ok;
        int pieces;
    };
    // Copying goes in pieces of 32000 bytes, so 32001 bytes take two and 0 bytes none. The order
    // counts as well: "dst" is reused, and the 100-byte case passes only if the 32001 bytes before
    // it are gone. The last case asks for 150 bytes of a 100-byte file and must fail; its piece
    // count is not looked at.
    const Case cases[] = {{0, 0, true, 0}, {32001, 32001, true, 2}, {100, 100, true, 1}, {100, 150, false, 0}};
    for (const auto& c : cases) {
        const QByteArray data = pattern(c.fileSize, 5);
        testutil::writeFile(path("src"), data);
        FakeProgress progress;
        const int fd = platform::fileio::openForReading(path("src"));
        bool ok;
        {
            attachmentStream w(path("dst"), false, true);
            ok = attachmentsStuff::copyStreamData(fd, w, c.count, "id", &progress);
            // The stream is closed before "dst" is read, so that nothing is left in its buffer.
            w.close();
        }
        ::close(fd);
        EXPECT_EQ(ok, c.ok) << c.count;
        if (!c.ok) continue;
        EXPECT_EQ(testutil::readFile(path("dst")), data);
        EXPECT_EQ(progress.calls.size(), c.pieces);
        // The reported amount is the same for a short piece: the second piece of 32001 bytes holds
        // one byte and is still announced as 32000.
        for (const QString& call : progress.calls) EXPECT_EQ(call, "sent 32000");

        // Back out of the bundle stream into a file.
        attachmentStream r(path("dst"), false, false);
        const int out = platform::fileio::createExclusive(path("back"));
        EXPECT_TRUE(attachmentsStuff::copyStreamData(r, out, c.count));
        // The first copy has used up the stream, so one more byte can't be had. The file
        // comparison below also shows that this failed call adds nothing to the output.
        EXPECT_FALSE(attachmentsStuff::copyStreamData(r, out, 1)) << "past the end";
        ::close(out);
        EXPECT_EQ(testutil::readFile(path("back")), data);
        // Removed so that the next case can create the file exclusively again.
        QFile::remove(path("back"));
    }
}

// ---- bundle files ----

TEST_F(StreamTest, BundleFilesAreReservedExclusivelyAndFoldersSitBeside) {
    platform::ScopedFakeClock clock;  // the microsecond count stands still
    // Neither folder exists yet; reserving a bundle file creates the whole path.
    const QString folder = path("attachments/inner");
    const QString a = attachmentsStuff::RLNmakeAttachmentsFile(folder);
    const QString b = attachmentsStuff::RLNmakeAttachmentsFile(folder);
    ASSERT_FALSE(a.isEmpty());
    // With the clock frozen both calls start from the same number, so the second has to notice the
    // file already there and move on to another name.
    EXPECT_NE(a, b);
    EXPECT_TRUE(QFileInfo(a).isFile());
    EXPECT_TRUE(QFileInfo(b).isFile());
    EXPECT_EQ(QFileInfo(a).fileName(), stringUtilities::doubleToString(double(clock.fake.microseconds())));
    EXPECT_EQ(QFileInfo(a).path(), folder);
    // Without a folder no file is made, and the empty result is the sign of failure.
    EXPECT_EQ(attachmentsStuff::RLNmakeAttachmentsFile(QString()), QString());
    // A name whose extraction folder was left behind is passed over.
    const QString next = stringUtilities::doubleToString(double(clock.fake.microseconds() + 2));
    // A bundle's extraction folder is its own name plus "f". Taking a name whose folder exists
    // would mix the old contents with those of the new bundle.
    QDir().mkpath(folder + "/" + next + "f");
    const QString c = attachmentsStuff::RLNmakeAttachmentsFile(folder);
    EXPECT_NE(QFileInfo(c).fileName(), next);
    EXPECT_FALSE(QFileInfo::exists(c + "f"));

    // The folder name is worked out from the text of the path alone; nothing is looked up or
    // created on disk.
    EXPECT_EQ(attachmentsStuff::getAttachmentFolderFromBundle(path("x/42")), path("x/42f"));
    EXPECT_FALSE(QFileInfo::exists(path("x")));
}

TEST_F(StreamTest, DeletingABundleRemovesItsFolderWholeWithoutFollowingLinks) {
    // A separate temporary folder is needed as the link's target. A recursive delete that walked
    // through the link would empty it, while the right one removes just the link.
    QTemporaryDir outside;
    makeFile(outside.filePath("precious"), "keep");
    makeFile(path("42"), "bundle");
    makeFile(path("42f/sub/deep/file"), "x");
    makeFile(path("42f/top"), "y");
    ASSERT_TRUE(QFile::link(outside.path(), path("42f/sub/out")));
    EXPECT_TRUE(attachmentsStuff::deleteBundleAndFolder(path("42")));
    EXPECT_FALSE(QFileInfo::exists(path("42")));
    EXPECT_FALSE(QFileInfo::exists(path("42f")));
    EXPECT_EQ(testutil::readFile(outside.filePath("precious")), QByteArray("keep"));
    // A bundle whose folder is gone only loses the bundle file.
    makeFile(path("43"), "b");
    EXPECT_TRUE(attachmentsStuff::deleteBundleAndFolder(path("43")));
    EXPECT_FALSE(QFileInfo::exists(path("43")));
}

// ---- the catalog ----

namespace {
// Folders are solid blue, files solid red, files named "*.jpg" solid green.
struct FixedIcons : platform::FileIconProvider {
    // The picture depends only on whether the path is a folder and how it ends, so equal items
    // yield equal pixels and their icons can be compared as text.
    QImage fileIcon(const QString& path, int pixels) override {
        QImage img(pixels, pixels, QImage::Format_RGB32);
        img.fill(QFileInfo(path).isDir() ? Qt::blue : path.endsWith(".jpg") ? Qt::green : Qt::red);
        return img;
    }
};
// An icon is stored as six hex digits per pixel, and 16 by 16 pixels make 256 repeats, 1536
// characters in all.
QString iconOf(bool folder) { return QString(folder ? "0000FF" : "FF0000").repeated(256); }
}  // namespace

// Replaces the icon provider for the length of one test. The icons are declared before the scope,
// so they outlive it and the pointer held in the services stays valid.
struct CatalogTest : AttachTest {
    FixedIcons icons;
    std::optional<platform::ServicesScope> services;
    void SetUp() override {
        AttachTest::SetUp();
        // Starts from the services now in force and changes only the icons, so whatever else is
        // set there stays as it was.
        platform::Services s = platform::services();
        s.icons = &icons;
        services.emplace(s);
    }
    void TearDown() override {
        // Undone in the reverse order of SetUp, before the base fixture takes its own state down.
        services.reset();
        AttachTest::TearDown();
    }
};

namespace {
// The tests do not set a creation time, so the expected value is read back from the file.
QString created(const QString& p) {
    return stringUtilities::doubleToString(
        platform::totalSecondsOf(QDateTime::fromSecsSinceEpoch(platform::fileio::creationTime(p))));
}
// Takes Unix seconds, as makeFile does, and converts them with totalSecondsOf, so the dates in the
// expected texts need not be written out as numbers.
QString since1904(int64_t unix) {
    return stringUtilities::doubleToString(platform::totalSecondsOf(QDateTime::fromSecsSinceEpoch(unix)));
}
}  // namespace

TEST_F(CatalogTest, GoldenTextOfOneSmallFile) {
    makeFile(path("a.txt"), "hello", 0640, 1600000000);
    attachmentsCatalog c;
    // The second list runs parallel to the first and gives each item the index of its parent
    // folder, with -1 for none.
    c.buildFromDictionary({path("a.txt")}, {-1});
    EXPECT_FALSE(c.missingFile);
    // Names are stored in base64, here "a.txt", which keeps ":" out of the values. Permissions are
    // written in octal digits, 0640 as "640", and the size is the 5 bytes of "hello".
    const QString expected = "count.1:name0.YS50eHQ=:created0." + created(path("a.txt")) + ":modified0." +
                             since1904(1600000000) + ":nameEncoding0.134217984:size0.5:carbonPermissions0.640:icon0." +
                             iconOf(false) + ":icn_index0.0:icon_count.1";
    EXPECT_EQ(QString::fromUtf8(c.serialize()), expected);
    EXPECT_EQ(iconOf(false).size(), 1536);
}

TEST_F(CatalogTest, GoldenTextOfOneEmptyFolder) {
    QDir().mkpath(path("Empty"));
    // Set after the folder is made and with nothing added to it later, since creating an entry
    // inside would change the date again.
    platform::fileio::setModificationTime(path("Empty"), 1500000000);
    attachmentsCatalog c;
    c.buildFromDictionary({path("Empty")}, {-1});
    // A folder differs from a file in two ways: its size key is present but empty, and it has no
    // carbonPermissions key.
    const QString expected = "count.1:name0.RW1wdHk=:created0." + created(path("Empty")) + ":modified0." +
                             since1904(1500000000) + ":nameEncoding0.134217984:size0.:icon0." + iconOf(true) +
                             ":icn_index0.0:icon_count.1";
    EXPECT_EQ(QString::fromUtf8(c.serialize()), expected);
}

TEST_F(CatalogTest, FoldersFilesIconsAndVanishedItems) {
    makeFile(path("F/one"), "1", 0755);
    makeFile(path("F/two"), "22", 0644);
    makeFile(path("F/three.jpg"), "333", 0644);
    makeFile(path("gone"), "x");
    // Made and then removed, so the list names an item that vanished between being chosen and
    // being catalogued.
    QFile::remove(path("gone"));
    attachmentsCatalog c;
    c.buildFromDictionary({path("F"), path("F/one"), path("F/two"), path("gone"), path("F/three.jpg")},
                          {-1, 0, 0, -1, 0});
    EXPECT_TRUE(c.missingFile);
    // The vanished item still counts and keeps its index 3, so the parent indexes of the other
    // items stay right. It gets no keys of its own, which the loop over the entries below checks.
    EXPECT_EQ(c.text("count"), "5");
    EXPECT_FALSE(c.has("folderID0"));
    EXPECT_EQ(c.text("folderID1"), "0");
    EXPECT_EQ(c.text("folderID2"), "0");
    EXPECT_EQ(c.text("carbonPermissions1"), "755");
    EXPECT_FALSE(c.has("carbonPermissions0"));
    // Equal icons share one icon key.
    EXPECT_EQ(c.text("icn_index0"), "0");
    EXPECT_EQ(c.text("icn_index1"), "1");
    EXPECT_EQ(c.text("icn_index2"), "1");
    // Icons are numbered in the order they first appear: 0 for the folder, 1 for both plain files
    // and 2 for the jpg.
    EXPECT_EQ(c.text("icn_index4"), "2");
    EXPECT_EQ(c.text("icon_count"), "3");
    EXPECT_EQ(c.text("icon1"), iconOf(false));
    EXPECT_FALSE(c.has("icon3"));
    for (const auto& e : c.entries()) EXPECT_FALSE(e.key.endsWith("3")) << e.key.toStdString();
    // A zero-length file has the size "0", not the folder's empty size.
    makeFile(path("zero"), "");
    attachmentsCatalog z;
    z.buildFromDictionary({path("zero")}, {-1});
    EXPECT_EQ(z.text("size0"), "0");
}

// A provider that tells each item's kind is asked for one picture per kind,
// however many files share it; a link to a folder is of the folder's kind.
TEST_F(CatalogTest, ItemsOfOneKindShareOnePictureDrawnOnce) {
    // Counts the pictures asked for and names a kind for each path. The kind is what lets the
    // catalog reuse a picture without drawing it again to compare.
    struct KindIcons : FixedIcons {
        int drawn = 0;
        QImage fileIcon(const QString& path, int pixels) override {
            ++drawn;
            return FixedIcons::fileIcon(path, pixels);
        }
        QString iconKind(const QString& path, bool folder) override {
            return folder ? "folder" : path.endsWith(".jpg") ? "picture" : "file";
        }
    } kinds;
    platform::Services s = platform::services();
    s.icons = &kinds;
    platform::ServicesScope scope(s);
    QStringList items;
    for (int i = 0; i < 20; ++i) {
        makeFile(path(QString("F/%1.txt").arg(i)), "t");
        makeFile(path(QString("F/%1.jpg").arg(i)), "j");
        // Text files land on the even indexes 0 to 38 and jpg files on the odd ones 1 to 39; the
        // folder follows as 40 and the link to it as 41.
        items << path(QString("F/%1.txt").arg(i)) << path(QString("F/%1.jpg").arg(i));
    }
    ASSERT_EQ(::symlink(QFile::encodeName(path("F")).constData(), QFile::encodeName(path("link")).constData()), 0);
    items << path("F") << path("link");
    attachmentsCatalog c;
    // Each item gets -1 as its parent, though the files lie inside F; the folder structure plays
    // no part in this test.
    c.buildFromDictionary(items, std::vector<int32_t>(size_t(items.size()), -1));
    // The 42 items are of three kinds: file, picture and folder.
    EXPECT_EQ(kinds.drawn, 3);
    EXPECT_EQ(c.text("icon_count"), "3");
    EXPECT_EQ(c.text("icn_index0"), c.text("icn_index38"));
    EXPECT_EQ(c.text("icn_index1"), c.text("icn_index39"));
    EXPECT_EQ(c.text("icn_index40"), c.text("icn_index41"));
    EXPECT_EQ(c.text("icon" + c.text("icn_index40")), iconOf(true));
    // The link is an item of its own: no folder size, but not a folder either.
    EXPECT_EQ(c.text("size40"), "");
    EXPECT_TRUE(c.has("carbonPermissions41"));
}

TEST_F(CatalogTest, TextFormReadingRules) {
    attachmentsCatalog c;
    // A pair is split at its first ".", so the value may hold further dots. "d." is a key with an
    // empty value, while "e" has no dot and is dropped.
    ASSERT_TRUE(c.unserialize("a.b.c:d.:e"));
    EXPECT_EQ(c.size(), 2);
    EXPECT_EQ(c.text("a"), "b.c");
    EXPECT_TRUE(c.has("d"));
    EXPECT_EQ(c.text("d"), "");
    EXPECT_FALSE(c.has("e"));
    // Reading an empty text succeeds and throws away what the catalog held before.
    ASSERT_TRUE(c.unserialize(""));
    EXPECT_EQ(c.size(), 0);

    attachmentsCatalog d;
    d.unserialize("count.2:name0.YS50eHQ=:size0.5:name1.w6lsw6hAZQ==:nameEncoding1.134217984");
    attachmentsCatalog e;
    e.unserialize(d.serialize());
    EXPECT_EQ(e.serialize(), d.serialize());
    EXPECT_EQ(e.getFileName("0"), "a.txt");  // no nameEncoding: UTF-8
    EXPECT_EQ(e.getFileName("1"), QString::fromUtf8("élè@e"));
    // An index without a name key gives an empty name.
    EXPECT_EQ(e.getFileName("2"), "");

    // A name in another character set (Mac Roman 0x8E is "é") comes back as text.
    attachmentsCatalog mac;
    mac.setText("name0", QString::fromLatin1(QByteArray("caf\x8E").toBase64()));
    mac.setText("nameEncoding0", "0");
    EXPECT_EQ(mac.getFileName("0"), QString::fromUtf8("café"));
}

// A text read back is written out again byte for byte when its keys are
// distinct and every pair holds a "."; any other text is written as the
// dictionary reads it. Either way the keys and values are the same.
TEST_F(CatalogTest, TextReadBackIsWrittenAsItReads) {
    // The text goes in, "written" is expected back out, "keys" is the number of entries left, and
    // looking up "key" must give "value".
    struct Case {
        QByteArray text, written;
        int keys;
        // Keys match without regard to case, beyond ASCII too. A repeated key keeps its first
        // place and spelling but takes the last value, so "a.1:A.2" becomes "a.2" and
        // "a.1:b.2:a.3" becomes "a.3:b.2". Pairs without a dot vanish.
        QString key, value;
    } cases[] = {
        {"count.1:name0.YQ==", "count.1:name0.YQ==", 2, "NAME0", "YQ=="},
        {"", "", 0, "count", ""},
        {".x:a.", ".x:a.", 2, "", "x"},
        {"a.1:A.2", "a.2", 1, "A", "2"},
        {"a.1:b.2:a.3", "a.3:b.2", 2, "a", "3"},
        {"a.1::b.2", "a.1:b.2", 2, "b", "2"},
        {"a.1:b", "a.1", 1, "a", "1"},
        {"a.1:", "a.1", 1, "a", "1"},
        {":a.1", "a.1", 1, "a", "1"},
        {"\xc3\xa9.1:\xc3\x89.2", "\xc3\xa9.2", 1, QString::fromUtf8("\xc3\x89"), "2"},
        {"\xc3\xa9.1:e.2", "\xc3\xa9.1:e.2", 2, "e", "2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        attachmentsCatalog cat;
        ASSERT_TRUE(cat.unserialize(c.text));
        EXPECT_EQ(cat.size(), c.keys);
        EXPECT_EQ(cat.serialize(), c.written);
        EXPECT_EQ(cat.text(c.key), c.value);
        // A lookup must leave the catalog as it was. In the empty case "count" is asked for but
        // missing, and it must not be added by that.
        EXPECT_EQ(cat.serialize(), c.written) << "looked into";
        EXPECT_EQ(cat.size(), c.keys);
    }
    // A change to a catalog kept as its text shows in the text.
    attachmentsCatalog cat;
    cat.unserialize("count.1:name0.YQ==");
    // "COUNT" finds the existing "count", which keeps its spelling and place; the new "size0" goes
    // to the end.
    cat.setText("COUNT", "2");
    cat.setText("size0", "5");
    EXPECT_EQ(cat.serialize(), "count.2:name0.YQ==:size0.5");
    EXPECT_EQ(cat.size(), 3);
    // The copy has entries of its own: removing a key from it leaves the first catalog's text
    // untouched.
    attachmentsCatalog copy(cat);
    copy.entries().remove("size0");
    EXPECT_EQ(copy.serialize(), "count.2:name0.YQ==");
    EXPECT_EQ(cat.serialize(), "count.2:name0.YQ==:size0.5");
}

// The writer's own keys go after the items': "compressed", then each
// file's place; an index placed again is changed in place, not repeated.
TEST_F(CatalogTest, TheWritersKeysFollowTheItems) {
    makeFile(path("a"), "12345");
    makeFile(path("b"), "");
    attachmentsCatalog c;
    c.beginItems(2);
    c.addItem(0, path("a"), -1, platform::fileio::itemFacts(path("a")));
    c.addItem(1, path("b"), -1, platform::fileio::itemFacts(path("b")));
    // Called before the writer's keys are added, because the expected text has icon_count ahead of
    // "compressed".
    c.endItems();
    c.setCompressed();
    // The arguments are the item index, the encoding, the offset in the bundle and the length
    // there. The second file is empty, so it starts at 5, where the first ends, with length 0.
    c.addPlace(0, "none", 0, 5);
    c.addPlace(1, "none", 5, 0);
    const QByteArray text = c.serialize();
    EXPECT_TRUE(
        text.endsWith(":icon_count.1:compressed.1:encoding0.none:offset0.0:bundle_len0.5"
                      ":encoding1.none:offset1.5:bundle_len1.0"))
        << text.toStdString();
    // count, seven keys per file, their one icon, icon_count, compressed
    // and three per place.
    EXPECT_EQ(c.size(), 24);
    c.addPlace(1, "macbin", 5, 128);
    c.setCompressed();
    EXPECT_EQ(
        c.serialize(),
        QByteArray(text).replace("encoding1.none", "encoding1.macbin").replace("bundle_len1.0", "bundle_len1.128"));
    // Still 1 + 2 x 7 + 1 + 1 + 1 + 2 x 3 = 24, as the repeated calls found their keys already
    // there.
    EXPECT_EQ(c.size(), 24);
}

TEST_F(CatalogTest, NamesAreBase64WithoutLineBreaks) {
    // The 240 bytes become 320 base64 characters, well past the 76 at which MIME encoders break
    // lines, yet the name stays within the 255 bytes common file systems allow.
    const QString longName = QString(120, QChar(0x00E9));  // 240 bytes of UTF-8
    makeFile(path(longName), "x");
    attachmentsCatalog c;
    c.buildFromDictionary({path(longName)}, {-1});
    EXPECT_FALSE(c.text("name0").contains('\n'));
    EXPECT_EQ(c.getFileName("0"), longName);
}

TEST_F(CatalogTest, ApplyingAttributesSetsTheModificationDate) {
    makeFile(path("t"), "x");
    attachmentsCatalog c;
    c.setText("created0", since1904(1400000000));
    c.setText("modified0", since1904(1450000000));
    EXPECT_TRUE(c.setFileAttributes(path("t"), "0"));
    EXPECT_EQ(platform::fileio::modificationTime(path("t")), 1450000000);
    // The catalog has no keys for index 1, so there is no date to apply and the call reports
    // failure.
    EXPECT_FALSE(c.setFileAttributes(path("t"), "1")) << "no date keys";
}

TEST(UnfinishedBundles, AreRemovedWithTheirMarkersAndNothingElse) {
    QTemporaryDir dir;
    auto at = [&](const QString& n) { return dir.filePath(n); };
    testutil::writeFile(at("123"), "half a bundle");
    ASSERT_TRUE(attachmentsStuff::markUnfinished(at("123")));
    // A marker that already exists makes the call fail, so a second writer can't claim the same
    // bundle.
    EXPECT_FALSE(attachmentsStuff::markUnfinished(at("123")));  // one marker per bundle
    testutil::writeFile(at("456"), "a finished bundle");
    testutil::writeFile(at("789.part"), "");  // a marker whose bundle is gone
    // Its base name is not a number like a bundle's, so the clean-up must leave it alone despite
    // the ending.
    testutil::writeFile(at("notes.part"), "not ours");
    QDir().mkdir(at("456f"));

    // The result counts removed bundles, not markers: "123" counts, while the lone marker
    // "789.part" is removed without being counted.
    EXPECT_EQ(attachmentsStuff::removeUnfinishedBundles(dir.path()), 1);
    QStringList left = QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    left.sort();
    EXPECT_EQ(left, (QStringList{"456", "456f", "notes.part"}));

    testutil::writeFile(at("321"), "done");
    attachmentsStuff::markUnfinished(at("321"));
    // Clearing the marker is what declares a bundle finished; from then on the clean-up finds
    // nothing to remove and the file stays.
    attachmentsStuff::clearUnfinished(at("321"));
    EXPECT_EQ(attachmentsStuff::removeUnfinishedBundles(dir.path()), 0);
    EXPECT_TRUE(QFile::exists(at("321")));
    EXPECT_EQ(attachmentsStuff::removeUnfinishedBundles(QString()), 0);
}
