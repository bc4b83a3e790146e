/*
 * Packs files into bundles with RLattacher, extracts them again and compares contents, modes and
 * dates. Other tests write a catalog by hand as text, pair it with a small bundle file and check
 * which entries appear, which are skipped and when the whole bundle is refused. Extraction is
 * driven in three ways: in one call by detachFilesFromBundle, step by step by
 * attachmentExtraction, and in the background by RLdetacherThread. The fake desktop collects the
 * alerts, so a test that provokes several has to clear them between cases.
 */
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/macbinary.h"
#include "platform/task.h"
#include "records/attachmentstream.h"
#include "records/rlattacher.h"
#include "records/rldetacherthread.h"
#include "records/rlmessage.h"
#include "records/recordstest.h"
#include "records/attachfixture.h"

using namespace attachtest;

namespace {
// The fake desktop keeps an alert as a number, a colon and its text.
const QString problemAlert = QString("2:") + attachmentsStuff::extractionProblemAlert;

struct DetachTest : AttachTest {
    // A tree of folders and files with varied sizes, dates and modes.
    void makeTree(const QString& root) {
        // The tree mixes an empty file, dot files, a long name, a name outside ASCII and a program
        // under Contents/MacOS, since names and modes are handled by their own rules during
        // extraction.
        makeFile(root + "/Top/readme.txt", "hello\n", 0644, 1500000000);
        makeFile(root + "/Top/run.sh", pattern(70000, 2), 0755, 1500000100);
        makeFile(root + "/Top/empty", "", 0640, 1500000200);
        makeFile(root + "/Top/Sub/Deeper/data.bin", pattern(100001, 3), 0600, 1500000300);
        makeFile(root + "/Top/Sub/.dotfile", "d", 0750, 1500000400);
        makeFile(root + "/Top/App/Contents/MacOS/tool", "#!", 0644, 1500000500);
        makeFile(root + "/Top/App/Contents/MacOS/.DS_Store", "x", 0644, 1500000600);
        makeFile(root + "/Top/" + QString(40, 'n'), "long name", 0644, 1500000700);
        makeFile(root + "/Top/" + QString::fromUtf8("Grüße ☃.txt"), "unicode", 0644, 1500000800);
        makeFile(root + "/single.dat", textLike(300000, 4), 0644, 1500000900);  // makes compression pay
        // Making a file changes its folder's date, so the folders get theirs once the whole tree
        // is in place.
        for (const char* f :
             {"/Top/App/Contents/MacOS", "/Top/App/Contents", "/Top/App", "/Top/Sub/Deeper", "/Top/Sub", "/Top"})
            platform::fileio::setModificationTime(root + f, 1400000000);
    }
    RLattachmentsPtr bundle(const QString& root, bool compress, const QString& encoding) {
        RLattacher a;
        a.add(root + "/Top");
        a.add(root + "/single.dat");
        return a.bundleAttachments(path("attachments"), compress, encoding);
    }
    // Writes the files (relative path, contents) and bundles them.
    RLattachmentsPtr bundleFiles(const std::vector<std::pair<QString, QByteArray>>& files, bool compress,
                                 const QString& into = "attachments") {
        // The offsets in the catalog depend on what is added here, so tests that cut a bundle rely
        // on the order of the files.
        RLattacher a;
        for (const auto& [rel, bytes] : files) {
            makeFile(path(rel), bytes);
            a.add(path(rel));
        }
        return a.bundleAttachments(path(into), compress, "none");
    }
    // A catalog read from its text.
    attachmentsCatalogPtr catalogOf(const QString& text) {
        auto c = std::make_shared<attachmentsCatalog>();
        c->unserialize(text.toUtf8());
        return c;
    }
};

// Names are stored in base64, whose alphabet has neither the dot nor the colon that separate keys
// and values in a catalog.
QString b64(const QByteArray& name) { return QString::fromLatin1(name.toBase64()); }

// The catalog keys of one raw file entry.
QString fileEntry(int i, const QByteArray& name, int64_t offset, int64_t length, const QString& extra = {}) {
    // Each key carries the entry's index and is followed by a dot and its value. For index 1, name
    // "ok", offset 5 and length 5 the text starts with :name1.b2s= and ends with
    // :offset1.5:bundle_len1.5. The leading colon lets entries be appended straight after the
    // count. Extra comes last and adds keys such as folderID.
    const QString k = QString::number(i);
    return ":name" + k + "." + b64(name) + ":created" + k + ".3600000000:modified" + k + ".3600000000:size" + k + "." +
           QString::number(length) + ":encoding" + k + ".none:offset" + k + "." + QString::number(offset) +
           ":bundle_len" + k + "." + QString::number(length) + extra;
}
QString folderEntry(int i, const QByteArray& name, const QString& extra = {}) {
    // A folder has no bytes in the bundle, so its size is empty and it gets no encoding, offset or
    // length.
    const QString k = QString::number(i);
    return ":name" + k + "." + b64(name) + ":created" + k + ".3600000000:modified" + k + ".3600000000:size" + k + "." +
           extra;
}
}  // namespace

TEST_F(DetachTest, RoundTripsPlainAndCompressedRawAndMacBinary) {
    makeTree(path("src"));
    struct Case {
        bool compress;
        const char* encoding;
    };
    // Both encodings run with and without compression, and the four runs must give the same tree.
    for (const Case& c : {Case{false, "none"}, Case{true, "none"}, Case{false, "macbin"}, Case{true, "macbin"}}) {
        SCOPED_TRACE(std::string(c.encoding) + (c.compress ? " compressed" : " plain"));
        auto result = bundle(path("src"), c.compress, c.encoding);
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(result->catalog->has("compressed"), c.compress);
        // The catalog travels as text.
        auto received = std::make_shared<attachmentsCatalog>();
        // Parsing the serialized text again makes the extraction work from what a receiver would
        // get, not from the objects in memory.
        received->unserialize(result->catalog->serialize());
        const QString folder = attachmentsStuff::getAttachmentFolderFromBundle(result->bundle->path());
        attachmentsStuff::detachFilesFromBundle(received, result->bundle->path(), folder);
        EXPECT_TRUE(desk.fake.alerts.isEmpty()) << desk.fake.alerts.join(";").toStdString();

        auto sent = snapshot(path("src"));
        // Permissions follow the sender's bits within the umask.
        for (auto& [rel, item] : sent) {
            if (item.folder) {
                // Set on both sides, which takes folder modes out of the comparison; folder dates
                // are still compared.
                item.mode = 0755;  // made with the default mode
                continue;
            }
            const bool inMacOS = rel.contains("Contents/MacOS/") && !QFileInfo(rel).fileName().startsWith('.');
            int mode = item.mode & 0777;
            // Shifting the read bits by two gives the matching execute bits: 0644 has 0444, which
            // becomes 0111, so the tool ends up as 0755. Dot files in the same folder are left out
            // of this.
            if (inMacOS) mode |= (mode & 0444) >> 2;
            item.mode = mode & ~platform::currentUmask();
        }
        auto got = snapshot(folder);
        for (auto& [rel, item] : got)
            if (item.folder) item.mode = 0755;
        // Equal sizes together with the lookup of each sent path below prove that both trees hold
        // the same paths.
        EXPECT_EQ(got.size(), sent.size());
        for (const auto& [rel, item] : sent) {
            ASSERT_TRUE(got.count(rel)) << rel.toStdString();
            EXPECT_EQ(got[rel].bytes, item.bytes) << rel.toStdString();
            EXPECT_EQ(got[rel].mode, item.mode) << rel.toStdString();
            // Holds for folders as well, so their dates have to be set after their contents are
            // written.
            EXPECT_EQ(got[rel].mtime, item.mtime) << rel.toStdString();
            EXPECT_EQ(got[rel].folder, item.folder) << rel.toStdString();
        }
        // The lookup inserts a zeroed Item for a missing path, so it must come after the sizes are
        // compared.
        EXPECT_EQ(got[".DS_Store"].mode, 0);  // not in the tree: no stray entry
    }
}

TEST_F(DetachTest, ExistingTargetsAreLeftAloneAndOneAlertIsShown) {
    auto result = bundleFiles({{"src/a", "new a"}, {"src/b", "new b"}}, false);
    ASSERT_NE(result, nullptr);
    const QString folder = attachmentsStuff::getAttachmentFolderFromBundle(result->bundle->path());
    // Put in place before extracting, so one of the two targets is already taken.
    makeFile(folder + "/a", "old a");
    attachmentsStuff::detachFilesFromBundle(result->catalog, result->bundle->path(), folder);
    EXPECT_EQ(testutil::readFile(folder + "/a"), QByteArray("old a"));
    EXPECT_EQ(testutil::readFile(folder + "/b"), QByteArray("new b"));
    // Comparing the whole list also proves that there was just one alert.
    EXPECT_EQ(desk.fake.alerts, QStringList{problemAlert});
}

TEST_F(DetachTest, HostileCatalogsCreateNothingOutside) {
    // Twenty bytes, the length against which the offsets in the cases are chosen.
    const QByteArray body = "0123456789ABCDEFGHIJ";
    struct Case {
        const char* what;
        QString catalog;
        QStringList expectInside;  // what the extraction folder holds afterwards
        // True when the catalog is refused before the extraction folder is made; otherwise only
        // the bad entry is skipped.
        bool refusedWhole;
    };
    // A bad name or parent costs only that entry and whatever lies inside it: skipping ".." also
    // skips its child. A bad count, offset or length refuses the whole catalog. With 20 bytes of
    // bundle, offset 5 plus length 16 is 21 and too long, and offset 21 is out of range even for
    // length 0. Ranges 0 to 10 and 5 to 10 overlap. A folderID must name an earlier entry that is
    // a folder. The NUL case passes its length explicitly, or the array would end at the NUL.
    const Case cases[] = {
        {"parent step", "count.2" + fileEntry(0, "../escape", 0, 5) + fileEntry(1, "ok", 5, 5), {"ok"}, false},
        {"slash", "count.2" + fileEntry(0, "a/b", 0, 5) + fileEntry(1, "ok", 5, 5), {"ok"}, false},
        {"absolute", "count.2" + fileEntry(0, "/tmp/evil", 0, 5) + fileEntry(1, "ok", 5, 5), {"ok"}, false},
        {"dot", "count.2" + folderEntry(0, ".") + fileEntry(1, "ok", 5, 5), {"ok"}, false},
        {"dot dot", "count.2" + folderEntry(0, "..") + fileEntry(1, "in", 0, 5, ":folderID1.0"), {}, false},
        {"empty name", "count.2" + fileEntry(0, "", 0, 5) + fileEntry(1, "ok", 5, 5), {"ok"}, false},
        {"NUL", "count.2" + fileEntry(0, QByteArray("nul\0x", 5), 0, 5) + fileEntry(1, "ok", 5, 5), {"ok"}, false},
        {"huge count", "count.2000000000" + fileEntry(0, "a", 0, 5), {}, true},
        {"count not a number", "count.-1" + fileEntry(0, "a", 0, 5), {}, true},
        {"no count", fileEntry(0, "a", 0, 5).mid(1), {}, true},
        {"huge length", "count.1" + fileEntry(0, "a", 0, 4000000000LL), {}, true},
        {"length past the end", "count.2" + fileEntry(0, "a", 0, 5) + fileEntry(1, "b", 5, 16), {}, true},
        {"offset past the end", "count.1" + fileEntry(0, "a", 21, 0), {}, true},
        {"negative offset", "count.1" + fileEntry(0, "a", -5, 5), {}, true},
        {"overlapping entries", "count.2" + fileEntry(0, "a", 0, 10) + fileEntry(1, "b", 5, 5), {}, true},
        {"folderID names a file",
         "count.2" + fileEntry(0, "file", 0, 5) + fileEntry(1, "inner", 5, 5, ":folderID1.0"),
         {"file"},
         false},
        {"folderID names a later entry",
         "count.2" + fileEntry(0, "inner", 0, 5, ":folderID0.1") + folderEntry(1, "F"),
         {"F"},
         false},
        {"missing keys", "count.2:name0." + b64("bare") + fileEntry(1, "ok", 5, 5), {"ok"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        desk.fake.alerts.clear();
        // A new folder per case: besides the bundle "7" and the extraction folder "7f", nothing
        // may turn up in it.
        QTemporaryDir area;
        const QString bundlePath = area.filePath("7");
        makeFile(bundlePath, body);
        const QString folder = area.filePath("7f");
        attachmentsStuff::detachFilesFromBundle(catalogOf(c.catalog), bundlePath, folder);
        // One alert per extraction, whether an entry was skipped or the whole bundle refused.
        EXPECT_EQ(desk.fake.alerts, QStringList{problemAlert});
        QStringList outside = QDir(area.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        outside.removeAll("7");
        outside.removeAll("7f");
        EXPECT_TRUE(outside.isEmpty()) << outside.join(",").toStdString();
        EXPECT_FALSE(QFileInfo::exists("/tmp/evil"));
        if (c.refusedWhole) {
            EXPECT_FALSE(QFileInfo::exists(folder)) << "nothing is created";
        } else {
            // Hidden entries are listed too, so a leftover dot file would show.
            EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), c.expectInside);
        }
    }
}

TEST_F(DetachTest, DecompressionBombAndSizeCapsAreRefused) {
    // 50 MB of zeros compress to about 50 KB.
    const QString bundlePath = path("bomb");
    {
        attachmentStream w(bundlePath, true, true);
        const QByteArray zeros(1 << 20, '\0');
        // 50 blocks of 1 MiB make 52428800 bytes once inflated.
        for (int i = 0; i < 50; ++i) ASSERT_TRUE(w.write(zeros));
        ASSERT_TRUE(w.close());
    }
    EXPECT_LT(QFileInfo(bundlePath).size(), 200000);
    attachmentsStuff::extractionLimits tight;
    // 10 MiB is 10485760 bytes, well below the 50 MiB that the first catalog claims.
    tight.maxTotalBytes = 10 << 20;
    // A catalog that claims all of it is refused before anything is made.
    attachmentsStuff::detachFilesFromBundle(catalogOf("count.1:compressed.1" + fileEntry(0, "zeros", 0, 50 << 20)),
                                            bundlePath, path("bombf"), tight);
    EXPECT_FALSE(QFileInfo::exists(path("bombf")));
    EXPECT_EQ(desk.fake.alerts, QStringList{problemAlert});

    // A catalog that claims little gets only that much, however much the stream holds.
    desk.fake.alerts.clear();
    attachmentsStuff::detachFilesFromBundle(catalogOf("count.1:compressed.1" + fileEntry(0, "some", 0, 1000)),
                                            bundlePath, path("smallf"), tight);
    // The length in the catalog decides how much is written; the rest of the stream is ignored
    // without an alert.
    EXPECT_EQ(QFileInfo(path("smallf/some")).size(), 1000);
    EXPECT_TRUE(desk.fake.alerts.isEmpty());

    // More than the disk can take while keeping its reserve.
    tight.maxTotalBytes = attachmentsStuff::maxBundleBytes;
    // A reserve beyond what is free: steady however other processes use the disk meanwhile.
    tight.keepFreeBytes = platform::fileio::freeBytes(path("")) + (int64_t(1) << 30);
    // With the total cap raised again, a claim of 5000 bytes can only run into the reserve.
    attachmentsStuff::detachFilesFromBundle(catalogOf("count.1:compressed.1" + fileEntry(0, "zeros", 0, 5000)),
                                            bundlePath, path("fullf"), tight);
    EXPECT_FALSE(QFileInfo::exists(path("fullf")));
}

TEST_F(DetachTest, ShortBundlesLeaveNoTruncatedFiles) {
    for (bool compress : {false, true}) {
        SCOPED_TRACE(compress);
        desk.fake.alerts.clear();
        auto result = bundleFiles({{"src/one", textLike(50000, 1)}, {"src/two", textLike(400000, 2)}}, compress);
        EXPECT_EQ(result->catalog->has("compressed"), compress);
        ASSERT_NE(result, nullptr);
        const QString b = result->bundle->path();
        const QByteArray whole = testutil::readFile(b);
        // The files take 50000 and 400000 bytes. Cutting the plain bundle at 300000 ends it inside
        // the second file; the compressed one loses its last 1000 bytes, which also hits the
        // second file.
        testutil::writeFile(b, whole.left(compress ? whole.size() - 1000 : 300000));
        auto catalog = result->catalog;
        if (!compress) catalog = catalogOf(catalog->serialize());  // keeps the true lengths
        const QString folder = attachmentsStuff::getAttachmentFolderFromBundle(b);
        attachmentsStuff::detachFilesFromBundle(catalog, b, folder);
        EXPECT_EQ(desk.fake.alerts, QStringList{problemAlert});
        if (compress) {
            // The length of a compressed stream shows only while inflating, so the first file is
            // already complete when the second one fails. The incomplete second file is removed.
            EXPECT_EQ(testutil::readFile(folder + "/one"), textLike(50000, 1));
            EXPECT_FALSE(QFileInfo::exists(folder + "/two"));
        } else {
            EXPECT_FALSE(QFileInfo::exists(folder)) << "a plain bundle is measured before extracting";
        }
    }
}

TEST_F(DetachTest, AFullDiskRaisesTheAlertAndLeavesNoPartialFiles) {
    auto result = bundleFiles({{"src/small", "tiny"}, {"src/big", textLike(200000, 9)}}, true);
    ASSERT_NE(result, nullptr);
    const QString folder = attachmentsStuff::getAttachmentFolderFromBundle(result->bundle->path());
    // Made before the limit is set, because writing its 200000 bytes would fail afterwards.
    makeFile(path("src2/big"), textLike(200000, 9));

    // A file size limit stands in for a full disk: writes past it fail.
    struct rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    // SIGXFSZ ends the process by default. Once it is ignored, a write past the limit returns an
    // error that the code under test can handle.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Only the soft limit is lowered, so the old value can be restored without privileges. 100000
    // lies between the 4 bytes of the small file and the 200000 of the big one.
    small.rlim_cur = 100000;
    setrlimit(RLIMIT_FSIZE, &small);
    attachmentsStuff::detachFilesFromBundle(result->catalog, result->bundle->path(), folder);
    // The writer fails the same way and leaves no bundle behind.
    RLattacher w;
    w.add(path("src2/big"));
    auto none = w.bundleAttachments(path("attachments2"), false, "none");
    // The limit covers the whole process, so it is lifted before the checks, which may write
    // output themselves.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(testutil::readFile(folder + "/small"), QByteArray("tiny"));
    EXPECT_FALSE(QFileInfo::exists(folder + "/big"));
    EXPECT_EQ(none, nullptr);
    // A failed bundle must not leave a partly written file either.
    EXPECT_TRUE(QDir(path("attachments2")).entryList(QDir::Files).isEmpty());
    // Extraction ran first, so its alert comes before the writer's.
    EXPECT_EQ(desk.fake.alerts, (QStringList{problemAlert, QString("2:") + RLattacher::writeFailedAlert}));
}

TEST_F(DetachTest, MacBinaryErrorsAreLoggedAndTheNextEntryStillComes) {
    // A MacBinary header is 128 bytes long and starts with a zero byte, so 128 letters can't pass
    // for one. The plain entry begins right after them, at offset 128.
    const QByteArray body = QByteArray(128, 'Z') + "plain";
    makeFile(path("9"), body);
    auto cat = catalogOf("count.2" + fileEntry(0, "notmb", 0, 128) + fileEntry(1, "next", 128, 5));
    // Replaces the encoding "none" that fileEntry wrote for entry 0.
    cat->setText("encoding0", "macbin");
    attachmentsStuff::detachFilesFromBundle(cat, path("9"), path("9f"));
    EXPECT_EQ(log.lines, QStringList{"3|decodeMacBinaryFile|Unable to decode to notmb (err=-1)"});
    EXPECT_FALSE(QFileInfo::exists(path("9f/notmb")));
    EXPECT_EQ(testutil::readFile(path("9f/next")), QByteArray("plain"));
    // A failed decode is only logged, unlike the problems that raise the extraction alert.
    EXPECT_TRUE(desk.fake.alerts.isEmpty());

    // An unknown encoding writes nothing and raises nothing.
    auto other = catalogOf("count.1" + fileEntry(0, "odd", 128, 5));
    other->setText("encoding0", "binhex");
    attachmentsStuff::detachFilesFromBundle(other, path("9"), path("9g"));
    EXPECT_FALSE(QFileInfo::exists(path("9g/odd")));
    EXPECT_TRUE(desk.fake.alerts.isEmpty());
}

namespace {
// Sets the process's umask for one test case.
struct ScopedUmask {
    // umask() sets the new mask and returns the former one, which the destructor puts back at the
    // end of each loop pass. The mask belongs to the whole process, so leaving it changed would
    // affect later tests.
    explicit ScopedUmask(mode_t m) : old(::umask(m)) {}
    ~ScopedUmask() { ::umask(old); }
    mode_t old;
};
}  // namespace

// An extracted file takes the sender's bits, never wider than the user's
// umask allows; a program inside an application's Contents/MacOS is
// executable where readable.
TEST_F(DetachTest, PermissionRules) {
    struct Case {
        const char* where;
        // Octal digits as the catalog stores them; null leaves the key out.
        const char* perms;
        mode_t mask;
        int expect;
    };
    // The mask always applies last. The tool's 0644 gains 0111 and becomes 0755 under 022, but
    // 0700 under 077. Without a stored mode the file starts from 0666, giving 0644 or 0600. The
    // folder names are matched without regard to case, so 0600 under contents/macos becomes 0700.
    // Dot files there keep their own bits: .DS_Store stays 0644 and .run stays 0750.
    const Case cases[] = {
        {"Contents/MacOS/tool", "644", 022, 0755},
        {"Contents/MacOS/.DS_Store", "644", 022, 0644},
        {"Contents/MacOS/.run", "750", 022, 0750},
        {"plain640", "640", 022, 0640},
        {"plain750", "750", 022, 0750},
        {"noperms", nullptr, 022, 0644},
        {"contents/macos/lower", "600", 022, 0700},
        {"private600", "600", 022, 0600},
        {"open666", "666", 022, 0644},
        {"open777", "777", 022, 0755},
        {"plain640", "640", 077, 0600},
        {"noperms", nullptr, 077, 0600},
        {"Contents/MacOS/tool", "644", 077, 0700},
        {"open777", "777", 077, 0700},
        {"open666", "666", 002, 0664},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.where) + " umask " + std::to_string(c.mask));
        ScopedUmask mask(c.mask);
        QTemporaryDir area;
        makeFile(area.filePath("5"), "x");
        const QStringList parts = QString(c.where).split('/');
        // One entry per part of the path. Contents/MacOS/tool gives count.3: folder 0, folder 1
        // with folderID1.0, and file 2 with folderID2.1.
        QString text = "count." + QString::number(parts.size());
        // Stops before the last part, which is the file.
        for (int p = 0; p + 1 < parts.size(); ++p)
            text += folderEntry(p, parts[p].toUtf8(),
                                p ? ":folderID" + QString::number(p) + "." + QString::number(p - 1) : "");
        const int f = int(parts.size()) - 1;
        QString extra = f ? ":folderID" + QString::number(f) + "." + QString::number(f - 1) : "";
        if (c.perms) extra += ":carbonPermissions" + QString::number(f) + "." + c.perms;
        // Offset 0 and length 1 cover the single byte of the bundle.
        text += fileEntry(f, parts.last().toUtf8(), 0, 1, extra);
        attachmentsStuff::detachFilesFromBundle(catalogOf(text), area.filePath("5"), area.filePath("5f"));
        EXPECT_EQ(platform::fileio::permissions(area.filePath(QString("5f/") + c.where)), c.expect);
    }
}

// A compressed bundle is inflated past entries that are skipped one slice a
// step, so the loop is never held for the length of a long entry.
TEST_F(DetachTest, ACompressedBundleIsInflatedPastSkippedEntriesInSlices) {
    QTemporaryDir area;
    // 24 MiB, or 25165824 bytes, which have to be inflated before the second entry's data is
    // reached.
    const int64_t skipped = int64_t(24) << 20;
    {
        attachmentStream w(area.filePath("5"), true, true);
        const QByteArray zeros(1 << 20, '\0');
        for (int64_t i = 0; i < skipped; i += zeros.size()) ASSERT_TRUE(w.write(zeros));
        ASSERT_TRUE(w.write(QByteArray("tail")));
        ASSERT_TRUE(w.close());
    }
    // The name of the first entry is refused, so its bytes are passed over without being written;
    // the leaf's offset starts where they end.
    const QString text =
        "count.2:compressed.1" + fileEntry(0, "../outside", 0, skipped) + fileEntry(1, "leaf", skipped, 4);
    // Driven by hand through step(), which returns true while work is left, so the slices can be
    // counted.
    attachmentsStuff::attachmentExtraction extraction(catalogOf(text), area.filePath("5"), area.filePath("5f"));
    int steps = 0;
    while (extraction.step()) ++steps;
    EXPECT_EQ(testutil::readFile(area.filePath("5f/leaf")), QByteArray("tail"));
    // A lower bound, as opening files and writing the leaf may take steps of their own.
    EXPECT_GE(steps, int(skipped / attachmentsStuff::seekSlice));
}

// A catalog nested deeper than 64 folders is refused before anything is made.
TEST_F(DetachTest, FoldersNestedTooDeepAreRefusedWhole) {
    // At the limit, one above it and far above it.
    for (int depth : {64, 65, 2000}) {
        SCOPED_TRACE(depth);
        QTemporaryDir area;
        makeFile(area.filePath("5"), "x");
        // One entry per folder plus the leaf file.
        QString text = "count." + QString::number(depth + 1);
        for (int p = 0; p < depth; ++p)
            text += folderEntry(p, "d", p ? ":folderID" + QString::number(p) + "." + QString::number(p - 1) : "");
        // The leaf's index equals the depth because the folders take 0 to depth - 1; its parent is
        // the last of them.
        text += fileEntry(depth, "leaf", 0, 1, ":folderID" + QString::number(depth) + "." + QString::number(depth - 1));
        attachmentsStuff::detachFilesFromBundle(catalogOf(text), area.filePath("5"), area.filePath("5f"));
        QString leaf = area.filePath("5f");
        for (int p = 0; p < depth; ++p) leaf += "/d";
        if (depth <= attachmentsStuff::maxFolderDepth) {
            EXPECT_TRUE(QFileInfo::exists(leaf + "/leaf"));
        } else {
            // The remaining folders would lie inside the first, so its absence shows that none was
            // made.
            EXPECT_FALSE(QFileInfo::exists(area.filePath("5f/d")));
            EXPECT_FALSE(desk.fake.alerts.isEmpty());
        }
        desk.fake.alerts.clear();
    }
}

namespace {
struct DoneClient : RLdetacherClient {
    // Counted so that a second call to the client would be noticed.
    int calls = 0;
    QString bundle, folder;
    void RLdetacherClientFinished(const QString& b, attachmentsCatalogPtr, const QString& f) override {
        ++calls;
        bundle = b;
        folder = f;
    }
};
}  // namespace

TEST_F(DetachTest, DetacherThreadYieldsAndCallsItsClient) {
    auto result = bundleFiles({{"src/a", pattern(100000, 1)}, {"src/b", "b"}}, false);
    ASSERT_NE(result, nullptr);
    // Declared outside the block, so the client outlives the thread that holds a pointer to it.
    DoneClient client;
    int yields = 0;
    {
        RLdetacherThread thread(result->catalog, result->bundle->path(), &client);
        EXPECT_FALSE(thread.done()) << "it yields instead of running to the end";
        // The condition is evaluated again and again until it holds, so yields counts the turns in
        // which the test could run while the extraction went on.
        testutil::waitFor([&] {
            ++yields;
            return thread.done();
        });
        EXPECT_TRUE(thread.done());
    }
    EXPECT_GT(yields, 1);
    EXPECT_EQ(client.calls, 1);
    EXPECT_EQ(client.bundle, result->bundle->path());
    // The extraction folder is the bundle's path with an f appended.
    EXPECT_EQ(client.folder, result->bundle->path() + "f");
    EXPECT_EQ(testutil::readFile(client.folder + "/a"), pattern(100000, 1));

    // Dropping the thread object doesn't stop the extraction.
    auto second = bundleFiles({{"src/a", "a"}, {"src/b", "b"}}, false);
    ASSERT_NE(second, nullptr);
    // Created and destroyed in the same statement, before the extraction can have finished.
    std::make_unique<RLdetacherThread>(second->catalog, second->bundle->path()).reset();
    // b is the second entry, so its arrival shows that the work went on past the first.
    EXPECT_TRUE(testutil::waitFor([&] { return QFileInfo::exists(second->bundle->path() + "f/b"); }));
}

namespace {
struct Well : attachmentCleanupClient {
    int calls = 0;
    // Calls are counted from 1, so the default -1 never matches and each attempt fails.
    int succeedAt = -1;
    bool deleteAfterDrag() override { return ++calls == succeedAt; }
};
}  // namespace

TEST_F(DetachTest, CleanupTimerRetriesEverySecondForAMinute) {
    platform::ScopedFakeClock clock;
    Well well;
    well.succeedAt = 3;
    attachmentCleanupTimer timer(&well);
    clock.fake.advance(10000);
    // The third attempt succeeds and stops the timer; the rest of the ten seconds adds no calls.
    EXPECT_EQ(well.calls, 3);
    EXPECT_FALSE(timer.isActive());

    Well never;
    attachmentCleanupTimer giveUp(&never);
    clock.fake.advance(120000);
    // Two minutes leave room for about twice as many attempts, so a count of 61 shows that the
    // timer gave up by itself.
    EXPECT_EQ(never.calls, 61);
    EXPECT_FALSE(giveUp.isActive());
}

TEST_F(DetachTest, AMessageCarriesTheBundleThroughItsStoredFormAndDeletesItWhole) {
    recordstest::NodeScope scope;
    // NodeScope has a log of its own; installed after it, this one sends the messages to the
    // fixture's log.
    RLstuff::ScopedNetworkLog toFixtureLog(&log);
    makeTree(path("src"));
    RLattacher a;
    a.add(path("src/Top"));
    // Bundled straight into the node's folder, where the message read back below looks for it.
    auto attachments = a.bundleAttachments(scope.node.folder, true, "none");
    ASSERT_NE(attachments, nullptr);

    RLmessage sent("msg", scope.node, "bob");
    sent.setAttachments(attachments.get(), false);
    RLmessage back;
    back.nodeFacts = &scope.node;  // read from that node's store
    ASSERT_TRUE(back.unserialize(sent.serialize()));
    // A value of another type gives null here, which the two checks below catch before the
    // pointers are used.
    auto catalog = back.get("encsCat").as<attachmentsCatalog>();
    auto bundle = back.get("encs").as<FileRef>();
    ASSERT_NE(catalog, nullptr);
    ASSERT_NE(bundle, nullptr);

    // No client is passed; the test polls done() instead.
    RLdetacherThread thread(catalog, bundle->path());
    ASSERT_TRUE(testutil::waitFor([&] { return thread.done(); }));
    const QString folder = bundle->path() + "f";
    EXPECT_EQ(testutil::readFile(folder + "/Top/Sub/Deeper/data.bin"), pattern(100001, 3));
    EXPECT_TRUE(desk.fake.alerts.isEmpty());

    back.deleteAttachments();
    // Deleting the attachments removes the extracted files along with the bundle.
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_FALSE(QFileInfo::exists(bundle->path()));
}
