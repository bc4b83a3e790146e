/*
 * Takes RLattacher from the adding of paths to the finished bundle, using real files in a
 * temporary folder. Adding fills two parallel lists, the paths and the index of each one's parent
 * folder, and every later step works on these. Bundling looks at the whole list first, decides
 * whether compression pays, then copies the files into one body and returns it with a catalog, or
 * returns null. The catalog names an item by its list index, as in "offset3", and offsets count in
 * the uncompressed body. The tests therefore read entries back at those offsets and compare them
 * with the files.
 */
#include <sys/stat.h>

#include "foundation/errors.h"
#include "platform/macbinary.h"
#include "records/attachmentstream.h"
#include "records/rlattacher.h"
#include "records/attachfixture.h"

using namespace attachtest;

using AttacherTest = AttachTest;

namespace {
// Hidden and system entries are included so that a leftover of any such kind is noticed. A folder
// that does not exist gives an empty list as well.
QStringList bundlesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
}
}  // namespace

TEST_F(AttacherTest, AddingListsFoldersDepthFirstAndCountsWhatTheUserSees) {
    makeFile(path("F/a"), "a");
    makeFile(path("F/b"), "b");
    makeFile(path("F/c"), "c");
    makeFile(path("F/.hidden"), "h");
    QDir().mkpath(path("F/Sub/Deeper"));
    makeFile(path("F/Sub/s"), "s");
    QDir().mkpath(path("Empty"));
    makeFile(path("plain.txt"), "p");
    // The link points to a real file, so it would be found if links were followed. It has to be
    // left out of both lists.
    ASSERT_TRUE(QFile::link(path("plain.txt"), path("F/zlink")));

    RLattacher a;
    a.add(path("F"));
    // F, .hidden, Sub, Deeper, s, a, b, c (names in order; the link is not listed)
    const QStringList expected = {path("F"),       path("F/.hidden"), path("F/Sub"), path("F/Sub/Deeper"),
                                  path("F/Sub/s"), path("F/a"),       path("F/b"),   path("F/c")};
    EXPECT_EQ(a.attachments, expected);
    // Each number is the index of the parent in the list above, and -1 marks an item added
    // directly. Deeper and s have 2 because Sub stands at index 2.
    EXPECT_EQ(a.attachmentFolderIDs, (std::vector<int32_t>{-1, 0, 0, 2, 2, 0, 0, 0}));
    // a, b, c, and Sub (Deeper counts as 1, s as 1): 3 + 2
    EXPECT_EQ(a.getCount(), 5);

    a.add(path("Empty"));
    // An empty folder counts as one item, so 5 becomes 6.
    EXPECT_EQ(a.getCount(), 6);
    a.add(path("plain.txt"));
    // The second add of the same path changes nothing. The list then has 8 entries from F, one for
    // Empty and one for the text file, 10 in all.
    a.add(path("plain.txt"));
    EXPECT_EQ(a.getCount(), 7);
    EXPECT_EQ(a.attachments.size(), 10);

    a.clear();
    EXPECT_EQ(a.getCount(), 0);
    EXPECT_TRUE(a.attachments.isEmpty());

    // Only an invisible file: listed, not counted, and no bundle.
    makeFile(path(".secret"), "s");
    a.add(path(".secret"));
    EXPECT_EQ(a.getCount(), 0);
    EXPECT_EQ(a.attachments.size(), 1);
    EXPECT_EQ(a.bundleAttachments(path("out"), false, "none"), nullptr);
    // With nothing to send, not even the output folder is made.
    EXPECT_FALSE(QFileInfo::exists(path("out")));
}

TEST_F(AttacherTest, TextsAndMenuItems) {
    makeFile(path("a.txt"), "a");
    makeFile(path("b.txt"), "b");
    makeFile(path("D/inner"), "i");
    RLattacher a;
    EXPECT_EQ(a.getText(", "), "");
    EXPECT_EQ(a.buildString(), "");
    EXPECT_TRUE(a.menuItems(false).empty());
    a.add(path("a.txt"));
    a.add(path("D"));
    a.add(path("b.txt"));
    // Deleted after they were added, so the lists still hold them. What follows shows which texts
    // look at the disk and which don't.
    QFile::remove(path("b.txt"));
    QFile::remove(path("D/inner"));
    // A missing item added directly is left out here. A folder is given by its own name, without
    // its contents.
    EXPECT_EQ(a.getText(", "), "a.txt, D");
    // This text keeps the missing b.txt, since it repeats the full paths as they were added, one
    // per directly added item.
    EXPECT_EQ(a.buildString(), path("a.txt") + "\r" + path("D") + "\r" + path("b.txt"));
    // Files inside folders are checked too, so D/inner appears although the two texts above don't
    // mention it.
    EXPECT_EQ(a.getMissingAttachmentPaths(), path("D/inner") + "\r" + path("b.txt"));
    using Items = std::vector<std::pair<QString, bool>>;
    // The flag says whether the item still exists. The separator comes first, and just when there
    // are items: the empty attacher above gave no entries at all.
    EXPECT_EQ(a.menuItems(false), (Items{{"-", true}, {"a.txt", true}, {"D", true}, {"b.txt", false}}));
    EXPECT_EQ(a.menuItems(true),
              (Items{{"-", true}, {path("a.txt"), true}, {path("D"), true}, {path("b.txt"), false}}));
}

TEST_F(AttacherTest, CompressionThresholds) {
    struct Case {
        const char* what;
        int64_t compressible, compressed;
        bool expect;
    };
    // Two conditions must hold: more than 250000 compressible bytes, and packed data below twice
    // that amount. With 300000 compressible bytes the limit is 600000, which refuses, while 599999
    // still passes.
    const Case cases[] = {
        {"exactly 250000 never compresses", 250000, 0, false},
        {"one byte more compresses", 250001, 0, true},
        {"beside exactly twice its size", 300000, 600000, false},
        {"beside one byte less than twice", 300000, 599999, true},
        {"only archives", 0, 5000000, false},
    };
    for (const auto& c : cases) {
        QTemporaryDir d;
        RLattacher a;
        if (c.compressible) {
            QFile f(d.filePath("Photo.JPG"));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            // resize() gives the file its length without data being written by the test; it reads
            // as zeros, which shrink well. The .ZIP below is just as empty but counts as packed by
            // its name.
            f.resize(c.compressible);
            a.add(d.filePath("Photo.JPG"));
        }
        if (c.compressed) {
            QFile f(d.filePath("Archive.ZIP"));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.resize(c.compressed);
            a.add(d.filePath("Archive.ZIP"));
        }
        EXPECT_EQ(a.shouldCompress(), c.expect) << c.what;
    }
    struct Name {
        const char* name;
        bool packed;
    };
    // The part after the last dot decides, in any case of letters. So "a.tar.gz" is packed by its
    // gz, while "zip" has no dot and "x." has nothing after it.
    const Name names[] = {{"Photo.JPG", false}, {"readme", false}, {"Archive.ZIP", true}, {"a.tar.gz", true},
                          {"zip", false},       {"x.", false},     {"b.TGZ", true},       {"c.sea", true}};
    for (const auto& n : names) EXPECT_EQ(RLattacher::isAlreadyCompressed(n.name), n.packed) << n.name;
}

// Besides the names, the data decide: a file whose first 256 KiB don't
// shrink below 95 % counts like an archive.
TEST_F(AttacherTest, CompressionFollowsWhatTheSampledDataDo) {
    const QByteArray text = QByteArray("the quick brown fox jumps over the lazy dog\n").repeated(30000);  // 1.3 MB
    const QByteArray random = pattern(1500000, 4);
    // Random except for a compressible tail beyond the sample.
    const QByteArray randomHead = pattern(300000, 6) + QByteArray(3000000, 'a');
    // Shrinks to just under 95 %: 8 % of the bytes repeat.
    const QByteArray nearly = pattern(240000, 8) + QByteArray(22000, 'q');
    struct Sample {
        const char* what;
        QByteArray bytes;
        bool shrinks;
    };
    // An empty file counts as one that shrinks, and so does a missing one below: without data to
    // judge by, a file is not treated as an archive.
    const Sample samples[] = {{"text", text, true},
                              {"random", random, false},
                              {"random first 256 KiB", randomHead, false},
                              {"a little redundancy", nearly, true},
                              {"empty", QByteArray(), true}};
    for (const auto& c : samples) {
        makeFile(path(c.what), c.bytes);
        EXPECT_EQ(RLattacher::sampleShrinks(path(c.what)), c.shrinks) << c.what;
    }
    EXPECT_TRUE(RLattacher::sampleShrinks(path("missing")));

    struct Set {
        const char* what;
        std::vector<std::pair<const char*, QByteArray>> files;
        bool expect;
    };
    // The text is 1320000 bytes, so the limit for data that won't shrink is 2640000. One random
    // file of 1500000 stays below it, and two with 3000000 go over.
    const Set sets[] = {
        {"random data named like text", {{"disk.img", random}}, false},
        {"text", {{"notes.txt", text}}, true},
        {"text beside less than twice its size of random", {{"notes.txt", text}, {"video.mp4", random}}, true},
        {"text beside more than twice its size of random",
         {{"notes.txt", text}, {"v1.mp4", random}, {"v2.mp4", pattern(1500000, 9)}},
         false},
    };
    for (const auto& set : sets) {
        QTemporaryDir d;
        RLattacher a;
        for (const auto& [name, bytes] : set.files) {
            makeFile(d.filePath(name), bytes);
            a.add(d.filePath(name));
        }
        EXPECT_EQ(a.shouldCompress(), set.expect) << set.what;
        // Compression is allowed in every set here, so the mark in the catalog has to follow from
        // the files and not from the argument.
        auto result = a.bundleAttachments(path("out"), true, "none");
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(result->catalog->has("compressed"), set.expect) << set.what;
    }
}

TEST_F(AttacherTest, OffsetsAndLengthsPlainCompressedAndMacBinary) {
    makeFile(path("in/ten"), pattern(10));
    makeFile(path("in/zero"), "");
    QDir().mkpath(path("in/Folder"));
    makeFile(path("in/seven"), pattern(7, 2));
    makeFile(path("in/big"), QByteArray(300000, 'b'));
    struct Case {
        bool compression;
        QString encoding;
    };
    for (const Case& c : {Case{false, "none"}, Case{true, "none"}, Case{false, "macbin"}, Case{true, "macbin"}}) {
        RLattacher a;
        a.add(path("in/ten"));
        a.add(path("in/zero"));
        a.add(path("in/Folder"));
        a.add(path("in/seven"));
        // Added last, at index 4, so the offsets of the entries before it are the same in all four
        // cases.
        if (c.compression) a.add(path("in/big"));  // enough to be worth compressing
        auto result = a.bundleAttachments(path("out"), c.compression, c.encoding);
        ASSERT_NE(result, nullptr);
        const auto& cat = *result->catalog;
        EXPECT_EQ(cat.has("compressed"), c.compression);
        // Index 2 is the folder. It has no bytes in the body and so gets no offset, encoding or
        // length, but it still uses up its number.
        EXPECT_FALSE(cat.has("offset2"));
        EXPECT_FALSE(cat.has("encoding2"));
        EXPECT_FALSE(cat.has("bundle_len2"));
        // Entries 0, 1 and 3 (10, 0 and 7 bytes); MacBinary pads each to 128 after its header.
        const QStringList offsets =
            c.encoding == "none" ? QStringList{"0", "10", "10"} : QStringList{"0", "256", "384"};
        // In MacBinary an entry is a 128-byte header plus the data rounded up to 128: 10 bytes
        // make 256, none make 128, and 7 make 256. Adding up the first two gives the offsets 0,
        // 256 and 384.
        const QStringList lengths =
            c.encoding == "none" ? QStringList{"10", "0", "7"} : QStringList{"256", "128", "256"};
        // Counts through the expected lists without a gap, while k jumps over the folder's number.
        int n = 0;
        for (const char* k : {"0", "1", "3"}) {
            EXPECT_EQ(cat.text(QString("offset") + k), offsets[n]) << k;
            EXPECT_EQ(cat.text(QString("bundle_len") + k), lengths[n]) << k;
            EXPECT_EQ(cat.text(QString("encoding") + k), c.encoding) << k;
            ++n;
        }
        // The same bytes at the same offsets whether compressed or not.
        attachmentStream r(result->bundle->path(), c.compression, false);
        // The position is the catalog's offset even when the bundle is compressed; the stream has
        // to find the place in the packed data itself.
        ASSERT_TRUE(r.setPosition(cat.text("offset3").toLongLong()));
        const QByteArray entry = r.read(cat.text("bundle_len3").toLongLong());
        // With MacBinary the 128-byte header is skipped and the padding after the 7 bytes is cut
        // off.
        EXPECT_EQ(c.encoding == "none" ? entry : entry.mid(128, 7), pattern(7, 2));
    }
}

TEST_F(AttacherTest, ProgressIsReportedPerPieceAndTheCaptionRestored) {
    // One byte more than a piece of 32000, so the file takes two pieces. Each is reported as
    // 32000, also the last one, which holds a single byte, while the total given at the start is
    // the exact 32001.
    makeFile(path("f"), pattern(32001));
    RLattacher a;
    FakeProgress progress;
    a.transferProgress = &progress;
    a.add(path("f"));
    ASSERT_NE(a.bundleAttachments(path("out"), false, "none"), nullptr);
    EXPECT_EQ(progress.calls, (QStringList{"add 32001 0", "caption Attaching: f", "sent 32000", "sent 32000", "remove",
                                           "caption idle"}));
}

namespace {
// All four calls write into one list, so their order is tested along with their contents.
struct Client : attacherProgressClient {
    QStringList calls;
    void attacherProgressClientItem(const QString& t) override { calls << t; }
    void attacherProgressClientItemSize(int64_t n) override { calls << QString::number(n); }
    void attacherProgressClientStarting(const QString& t) override { calls << "start " + t; }
    void attacherProgressClientFinished() override { calls << "finished"; }
};
}  // namespace

// The client hears the start, each item and its size, and the end.
TEST_F(AttacherTest, ClientCalls) {
    makeFile(path("f"), "12345");
    Client client;
    RLattacher a(&client);
    a.add(path("f"));
    ASSERT_NE(a.bundleAttachments(path("out"), false, "none"), nullptr);
    EXPECT_EQ(client.calls, (QStringList{"start Attaching Files", "Attaching: f", "5", "finished"}));
}

// The catalog made while the items are copied is, key for key and in the
// same order, the catalog made beforehand and then filled in by the writer.
TEST_F(AttacherTest, TheCatalogMadeWhileCopyingIsTheCatalogMadeBefore) {
    // 300000 bytes of repeated words, enough to pass the 250000 limit, so the second round really
    // compresses.
    makeFile(path("set/a.txt"), QByteArray("words ").repeated(50000));
    makeFile(path("set/sub/b.bin"), pattern(3000, 4), 0600);
    makeFile(path("set/sub/c.jpg"), "c");
    makeFile(path("loose.txt"), "loose");
    for (const bool compress : {false, true}) {
        SCOPED_TRACE(compress ? "compressed" : "plain");
        RLattacher a;
        a.add(path("set"));
        a.add(path("loose.txt"));
        auto made = a.bundleAttachments(path("out"), compress, "none");
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->catalog->has("compressed"), compress);

        // The other way to a bundle: the catalog is made first, and the writer then fills in what
        // is known after copying.
        auto before = a.makeAttachmentsCatalog();
        // Has to be entered before the writer adds its keys, because the serialized catalogs are
        // compared as text and a different order would already differ.
        if (compress) before->setText("compressed", "1");
        auto old = a.writeAttachmentsToBundle(path(compress ? "old-c" : "old-p"), before, "none", compress);
        ASSERT_NE(old, nullptr);
        EXPECT_EQ(QString::fromUtf8(made->catalog->serialize()), QString::fromUtf8(old->catalog->serialize()));
        // Both ways must also lay out the same body, byte for byte, compressed or not.
        EXPECT_EQ(testutil::readFile(made->bundle->path()), testutil::readFile(old->bundle->path()));
    }
}

// The compression workers read the body as the look at every item laid it
// out; a file that changed since (here while the progress bar is set up)
// has the body read again as the files are now, each file told once.
TEST_F(AttacherTest, AFileChangedSinceTheLookIsSentAsItIsNow) {
    struct Changing : FakeProgress {
        std::function<void()> change;
        // Called after the items were looked at and before their bytes are bundled, which makes it
        // the moment to change a file. The first case has no change, so the function may be empty.
        void addItem(const QString& id, int64_t total, int delay) override {
            FakeProgress::addItem(id, total, delay);
            if (change) change();
        }
    };
    struct Case {
        const char* what;
        std::function<void()> change;
    } cases[] = {
        {"unchanged", nullptr},
        {"grown", [&] { makeFile(path("tree/f05.txt"), textLike(90000, 99)); }},
        {"shrunk", [&] { makeFile(path("tree/f30.txt"), "short now"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each round starts with fresh files, so the change made in the round before is gone.
        QDir(path("tree")).removeRecursively();
        QStringList names;
        for (int i = 0; i < 40; ++i) {
            // Two digits keep the order of names equal to the order of numbers, which the loop
            // below relies on.
            names << QString("f%1.txt").arg(i, 2, 10, QChar('0'));
            // Each file is 997 bytes longer than the one before, so an entry read from the wrong
            // place would not fit. f05 starts at 24985 bytes and grows to 90000; f30 shrinks from
            // 49910 to 9.
            makeFile(path("tree/" + names.back()), textLike(20000 + i * 997, i));
        }
        Changing progress;
        progress.change = c.change;
        RLattacher a;
        a.transferProgress = &progress;
        a.add(path("tree"));
        auto set = a.bundleAttachments(path("out"), true, "none");
        ASSERT_NE(set, nullptr);
        const attachmentsCatalog& cat = *set->catalog;
        ASSERT_TRUE(cat.has("compressed"));
        attachmentStream r(set->bundle->path(), true, false);
        int64_t offset = 0;
        // Index 0 is the folder itself, so the files are 1 to 40 and file i has the name at i - 1.
        for (int i = 1; i <= 40; ++i) {
            const QString k = QString::number(i);
            // Read after bundling, so a changed file is compared with its new contents. One stale
            // length would also shift the offsets of all later files.
            const QByteArray now = testutil::readFile(path("tree/" + names[i - 1]));
            EXPECT_EQ(cat.text("offset" + k).toLongLong(), offset) << i;
            EXPECT_EQ(cat.text("bundle_len" + k).toLongLong(), now.size()) << i;
            ASSERT_TRUE(r.setPosition(offset));
            EXPECT_TRUE(r.read(now.size()) == now) << i;
            offset += now.size();
        }
        EXPECT_TRUE(r.read(1).isEmpty()) << "nothing after the last file";
        // Still 40 when the body had to be read a second time: the repeat must not announce the
        // files again.
        EXPECT_EQ(progress.calls.filter("caption Compressing: ").size(), 40);
        EXPECT_EQ(progress.calls.filter("caption Compressing: f05.txt").size(), 1);
    }
}

// A long list is looked at on several threads: every item's entry still
// comes out in its place, and the first item that can't be read is the one
// the alert names.
TEST_F(AttacherTest, ALongListIsLookedAtWholeAndInOrder) {
    RLattacher a;
    QStringList files;
    for (int i = 0; i < 300; ++i) {
        files << path(QString("many/f%1").arg(i, 3, 10, QChar('0')));
        // Contents and lengths vary, so mixed-up entries show. For i = 150 the text "150" is
        // written 4 times, 12 bytes.
        makeFile(files.back(), QByteArray::number(i).repeated(i % 7 + 1));
    }
    // A pipe exists but cannot be read like a file. mkfifo() is a C call and needs the path as
    // bytes in the local encoding.
    ASSERT_EQ(mkfifo(path("many/f150p").toLocal8Bit().constData(), 0644), 0);
    ASSERT_EQ(mkfifo(path("many/f200p").toLocal8Bit().constData(), 0644), 0);
    for (const QString& f : files) a.add(f);
    // The one with the later name is added first. The alert must name f200p, so what counts is the
    // place in the list, not the name and not which thread finished first.
    a.add(path("many/f200p"));
    a.add(path("many/f150p"));
    EXPECT_EQ(a.bundleAttachments(path("out"), false, "none"), nullptr);
    // Two items are unreadable, but the user gets a single alert.
    ASSERT_EQ(desk.fake.alerts.size(), 1);
    EXPECT_EQ(desk.fake.alerts[0], "2:" + QString(RLattacher::unreadableFileAlert) + path("many/f200p"))
        << desk.fake.alerts[0].toStdString();
    desk.fake.alerts.clear();

    RLattacher b;
    for (const QString& f : files) b.add(f);
    auto bundle = b.bundleAttachments(path("out"), false, "none");
    ASSERT_NE(bundle, nullptr);
    EXPECT_TRUE(desk.fake.alerts.isEmpty());
    const attachmentsCatalog& c = *bundle->catalog;
    EXPECT_EQ(c.text("count"), "300");
    int64_t offset = 0;
    for (int i = 0; i < 300; ++i) {
        const QString k = QString::number(i);
        // Worked out by the rule used for writing, so the expected offsets do not come from the
        // catalog under test.
        const int64_t size = QByteArray::number(i).repeated(i % 7 + 1).size();
        EXPECT_EQ(c.text("size" + k), QString::number(size)) << i;
        EXPECT_EQ(c.text("offset" + k), QString::number(offset)) << i;
        EXPECT_EQ(c.getFileName(k), QString("f%1").arg(i, 3, 10, QChar('0'))) << i;
        offset += size;
    }
    // The body ends with the last file: no gaps and nothing after it.
    EXPECT_EQ(testutil::readFile(bundle->bundle->path()).size(), offset);
}

TEST_F(AttacherTest, RefusesMissingUnreadableAndTooLargeSetsBeforeWriting) {
    struct Case {
        const char* what;
        // Makes the files and adds them. It returns nothing because the ASSERT macros used inside
        // leave the function with a plain return.
        std::function<void(RLattacher&)> setup;
        QString alertStart;
    };
    const Case cases[] = {
        {"a file deleted after it was added",
         [&](RLattacher& a) {
             makeFile(path("gone"), "x");
             a.add(path("gone"));
             QFile::remove(path("gone"));
         },
         RLattacher::missingFileAlert},
        {"a file that can't be read (a pipe)",
         [&](RLattacher& a) {
             ASSERT_EQ(mkfifo(path("pipe").toLocal8Bit().constData(), 0644), 0);
             a.add(path("pipe"));
         },
         RLattacher::unreadableFileAlert},
        {"one file of 2 GiB",
         [&](RLattacher& a) {
             QFile f(path("huge"));
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             // 2147483648 bytes, one more than a signed 32-bit number can hold. The length is set
             // without the test writing that much data.
             ASSERT_TRUE(f.resize(int64_t(1) << 31));
             a.add(path("huge"));
         },
         RLattacher::tooLargeAlert},
        {"two files of 1.1 GiB together",
         [&](RLattacher& a) {
             for (const char* n : {"h1", "h2"}) {
                 QFile f(path(n));
                 ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                 // 1153433600 bytes each, so one alone is under 2 GiB and the two together,
                 // 2306867200, are over it. The sum has to be checked, not just each file.
                 ASSERT_TRUE(f.resize(int64_t(1100) << 20));
                 a.add(path(n));
             }
         },
         RLattacher::tooLargeAlert},
    };
    for (const auto& c : cases) {
        desk.fake.alerts.clear();
        RLattacher a;
        c.setup(a);
        EXPECT_EQ(a.bundleAttachments(path("out"), true, "none"), nullptr) << c.what;
        ASSERT_EQ(desk.fake.alerts.size(), 1) << c.what;
        // Compares the beginning alone, because a path can follow the fixed text, as in the alert
        // for the pipes above.
        EXPECT_TRUE(desk.fake.alerts[0].startsWith("2:" + c.alertStart)) << desk.fake.alerts[0].toStdString();
        // The refusal has to come before any bundle file is made, so nothing is left to tidy up.
        EXPECT_TRUE(bundlesIn(path("out")).isEmpty()) << c.what;
        // Removes whatever this case made, so the big files don't pile up. For names that don't
        // exist the call just returns false.
        for (const char* n : {"huge", "h1", "h2", "pipe"}) QFile::remove(path(n));
    }
}
