#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include "common/testutil.h"
#include "foundation/errors.h"
#include "foundation/fhash.h"
#include "platform/files.h"
#include "storetestutil.h"

using storetest::LogCapture;
using storetest::TagRecord;
using storetest::YieldInjector;
using testutil::readFile;

namespace {
QStringList sortedKeys(hash& h) {
    list l;
    h.keysAsStringList(l);
    QStringList out = listUtilities::toStrings(l);
    out.sort();
    return out;
}
}  // namespace

TEST(FHash, CreatesItsFolderAndRoundTripsValues) {
    QTemporaryDir dir;
    const QString root = dir.filePath("messages");
    fHash h(root, "Z*iv", "TEXT");
    ASSERT_TRUE(QFileInfo(root).isDir());

    EXPECT_TRUE(h.trySet("1001", Value("hello\r\nthere")));
    EXPECT_TRUE(h.trySet("n", Value(int32_t(-5))));
    EXPECT_EQ(readFile(root + "/1001"), QByteArray("shello\\nthere\r\n"));
    EXPECT_EQ(h.get("1001").toString(), "hello\r\nthere");
    EXPECT_EQ(h.get("n").toInt(), -5);
    EXPECT_TRUE(h.get("never").isNil());
    EXPECT_FALSE(h.defined("never"));

    // A value of none is a file holding CR LF alone: no value, but a key.
    EXPECT_TRUE(h.trySet("empty", Value()));
    EXPECT_EQ(readFile(root + "/empty"), QByteArray("\r\n"));
    EXPECT_TRUE(h.get("empty").isNil());
    EXPECT_TRUE(h.defined("empty"));

    // A shorter value leaves no tail of the longer one.
    h.set("1001", Value("x"));
    EXPECT_EQ(readFile(root + "/1001"), QByteArray("sx\r\n"));

    h.delete_("n");
    h.delete_("not there");
    EXPECT_FALSE(h.defined("n"));
    EXPECT_EQ(sortedKeys(h), (QStringList{"1001", "empty"}));

    // Files that do not hold a typed-value line read as none.
    testutil::writeFile(root + "/junk", "no line end");
    EXPECT_TRUE(h.get("junk").isNil());
}

TEST(FHash, ReadOnlyFolderReportsFailureAndKeepsTheOldValue) {
    QTemporaryDir dir;
    ASSERT_EQ(chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    const QString root = dir.filePath("ro");
    fHash h(root);
    h.set("a", Value("old"));
    // The store's files are private to their owner: opened up here so the
    // unprivileged reader below can still read the old value.
    ASSERT_EQ(chmod(QFile::encodeName(root + "/a").constData(), 0644), 0);
    ASSERT_EQ(chmod(QFile::encodeName(root).constData(), 0555), 0);
    const bool answered = storetest::runUnprivileged([&] {
        fHash ro(root);
        storedHash cached(std::make_shared<fHash>(root));
        return !ro.trySet("a", Value("new")) && !ro.trySet("b", Value("x")) && !cached.trySet("c", Value("y")) &&
               !cached.defined("c") && ro.get("a").toString() == "old";
    });
    EXPECT_TRUE(answered);
    EXPECT_EQ(readFile(root + "/a"), QByteArray("sold\r\n"));
    chmod(QFile::encodeName(root).constData(), 0755);
}

TEST(FHash, EveryItemOfTheFolderIsAKey) {
    QTemporaryDir dir;
    fHash h(dir.path());
    h.set("a", Value("1"));
    testutil::writeFile(dir.filePath(".DS_Store"), "x");
    EXPECT_EQ(h.len(), 2);
    EXPECT_EQ(sortedKeys(h), (QStringList{".DS_Store", "a"}));
    EXPECT_EQ(h.nthKey(h.len()), QString());
    EXPECT_EQ(h.nthKey(-1), QString());
    EXPECT_TRUE(h.nthValue(h.len()).isNil());

    // keysAsStringList appends to what the list holds.
    list l{Value("already")};
    h.keysAsStringList(l);
    EXPECT_EQ(l.len(), 3);
    EXPECT_EQ(l.get(0).toString(), "already");

    QStringList walked;
    for (int i = 0; i < h.len(); ++i) {
        QString k;
        Value v;
        h.nthPair(i, k, v);
        walked << k;
    }
    walked.sort();
    EXPECT_EQ(walked, (QStringList{".DS_Store", "a"}));
}

TEST(FHash, KeyWalksSeeChangesMadeOutsideTheStore) {
    QTemporaryDir dir;
    fHash h(dir.path());
    fHash other(dir.path());
    h.set("a", Value("1"));
    EXPECT_EQ(h.len(), 1);
    other.set("b", Value("2"));  // another store over the same folder
    EXPECT_EQ(h.len(), 2);
    QThread::msleep(40);
    EXPECT_EQ(h.len(), 2);  // a listing old enough to be trusted
    testutil::writeFile(dir.filePath("by hand"), "sx\r\n");
    EXPECT_EQ(h.len(), 3);
    QFile::remove(dir.filePath("a"));
    EXPECT_EQ(sortedKeys(h), (QStringList{"b", "by hand"}));
}

// The listing a walk uses follows this process's own writes and deletions
// without being taken again: each key once, a deleted one gone, one made
// again after its deletion back.
TEST(FHash, TheListingFollowsTheStoresOwnChanges) {
    QTemporaryDir dir;
    fHash h(dir.path());
    QStringList expected;
    for (int i = 0; i < 40; ++i) {
        h.set("k" + QString::number(i), Value(i));
        expected << "k" + QString::number(i);
    }
    QThread::msleep(40);  // a listing old enough to be trusted
    EXPECT_EQ(h.len(), 40);
    struct step {
        const char* key;
        bool write;
    };
    for (const step& s : {step{"k3", false}, step{"k4", false}, step{"k3", true}, step{"new", true}, step{"new", true},
                          step{"k39", false}, step{"k0", false}, step{"k0", true}, step{"gone", false}}) {
        SCOPED_TRACE(s.key);
        if (s.write) {
            h.set(s.key, Value(1));
            if (!expected.contains(s.key)) expected << s.key;
        } else {
            h.delete_(s.key);
            expected.removeAll(s.key);
        }
        QStringList walked;
        for (int i = 0; i < h.len(); ++i) walked << h.nthKey(i);
        walked.sort();
        QStringList want = expected;
        want.sort();
        EXPECT_EQ(walked, want);
    }
    // Deleted and made again before the listing is read: listed once.
    h.delete_("k10");
    h.set("k10", Value(2));
    h.delete_("k11");
    EXPECT_EQ(h.len(), int(expected.size()) - 1);
    EXPECT_EQ(sortedKeys(h).count("k10"), 1);
    EXPECT_FALSE(sortedKeys(h).contains("k11"));
}

// Files deleted beside the caller: the store answers each as gone at once,
// its listing leaves them out and follows its own changes meanwhile (a key
// written again waits for its unlink and stays), and once the unlinks are
// done the files are gone, the listing is the folder's as listed afresh
// and catches a change made by hand again.
TEST(FHash, FilesDeletedBesideAreGoneAtOnceAndTheListingStaysTrue) {
    QTemporaryDir dir;
    fHash h(dir.path());
    constexpr int n = 1500;
    QStringList expected;
    for (int i = 0; i < n; ++i) {
        h.set("k" + QString::number(i), Value(i));
        expected << "k" + QString::number(i);
    }
    QThread::msleep(40);  // a listing old enough to be trusted
    ASSERT_EQ(h.len(), n);
    const int deleted = n - 100;
    for (int i = 0; i < deleted; ++i) {
        const QString key = "k" + QString::number(i);
        h.deleteBeside(key);
        EXPECT_TRUE(h.get(key).isNil());
        EXPECT_FALSE(h.defined(key));
        expected.removeAll(key);
    }
    h.deleteBeside("k3");  // twice: once
    EXPECT_EQ(h.len(), n - deleted);
    h.set("k5", Value("again"));
    h.set("new", Value("1"));
    expected << "k5"
             << "new";
    expected.sort();
    EXPECT_EQ(sortedKeys(h), expected);
    EXPECT_EQ(h.get("k5").toString(), "again");

    h.waitForRemovals();
    EXPECT_FALSE(h.removing());
    EXPECT_EQ(h.removalFailures(), 0u);
    QStringList onDisk = fHash::keysIn(dir.path());
    onDisk.sort();
    EXPECT_EQ(onDisk, expected);
    EXPECT_EQ(sortedKeys(h), expected);
    EXPECT_EQ(h.len(), int(expected.size()));
    fHash other(dir.path());
    EXPECT_EQ(sortedKeys(other), expected);
    QThread::msleep(40);
    testutil::writeFile(dir.filePath("by hand"), "sx\r\n");
    EXPECT_EQ(h.len(), int(expected.size()) + 1);
}

// A file that can't be deleted beside is logged, counted, and listed again.
TEST(FHash, AFileThatCantBeDeletedBesideIsListedAgain) {
    QTemporaryDir dir;
    ASSERT_EQ(chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    const QString root = dir.filePath("ro");
    {
        fHash h(root);
        h.set("a", Value("old"));
        h.set("b", Value("old"));
    }
    for (const char* f : {"/a", "/b"}) ASSERT_EQ(chmod(QFile::encodeName(root + f).constData(), 0644), 0);
    ASSERT_EQ(chmod(QFile::encodeName(root).constData(), 0555), 0);
    const bool answered = storetest::runUnprivileged([&] {
        fHash ro(root);
        storedHash cached(std::make_shared<fHash>(root));
        cached.markCacheComplete();
        QThread::msleep(40);
        if (ro.len() != 2) return false;
        ro.deleteBeside("a");
        cached.deleteBeside("b");
        ro.waitForRemovals();
        cached.store->waitForRemovals();
        return ro.removalFailures() == 1 && ro.len() == 2 && ro.get("a").toString() == "old" &&
               cached.store->removalFailures() == 1 && !cached.cacheComplete() && cached.defined("b");
    });
    EXPECT_TRUE(answered);
    chmod(QFile::encodeName(root).constData(), 0755);
}

TEST(FHash, RefusesKeysThatAreNotPlainNamesOfItsFolder) {
    QTemporaryDir dir;
    const QString root = dir.filePath("store");
    fHash h(root);
    LogCapture log;
    const QString nul = QStringLiteral("a") + QChar(0) + QStringLiteral("b");
    for (const QString& key : {QString(), QStringLiteral("."), QStringLiteral(".."), QStringLiteral("../outside"),
                               QStringLiteral("a/b"), QStringLiteral("/etc/passwd"), nul}) {
        SCOPED_TRACE(key.toStdString());
        EXPECT_FALSE(h.trySet(key, Value("x")));
        EXPECT_TRUE(h.get(key).isNil());
        EXPECT_FALSE(h.defined(key));
        h.delete_(key);
    }
    EXPECT_TRUE(log.has("refused key"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{"store"});
    EXPECT_EQ(h.len(), 0);
    // Names with dots, blanks and commas are ordinary keys.
    for (const char* key : {"..a", "a.", " x ", "1,2"}) EXPECT_TRUE(h.trySet(key, Value(true))) << key;
    EXPECT_EQ(h.len(), 4);
}

TEST(FHash, ClearMakesOnePassAndEndsWhenAnItemStays) {
    QTemporaryDir dir;
    fHash h(dir.path());
    LogCapture log;
    for (const char* k : {"a", "b", "c"}) h.set(k, Value(k));
    QDir().mkpath(dir.filePath("sub/inner"));  // a folder that is not empty cannot be deleted
    int added = 0;
    {
        YieldInjector inject([&](int n) {
            if (n == 0) {
                h.set("late", Value("added during the clear"));
                ++added;
            }
        });
        EXPECT_FALSE(h.tryClear());
    }
    EXPECT_EQ(added, 1);
    EXPECT_TRUE(log.has("fHash.clear"));
    // The pass went over the listing taken at its start.
    EXPECT_EQ(sortedKeys(h), (QStringList{"late", "sub"}));
    QDir(dir.filePath("sub")).removeRecursively();
    EXPECT_TRUE(h.tryClear());
    EXPECT_EQ(h.len(), 0);
}

TEST(FHash, DumpShowsTheFolderTree) {
    QTemporaryDir dir;
    fHash h(dir.filePath("root"));
    QDir().mkpath(dir.filePath("root/sub"));
    testutil::writeFile(dir.filePath("root/sub/f"), "inner");
    EXPECT_EQ(h.dump(), QStringLiteral("\rsub\r    f=inner"));
    fHash empty(dir.filePath("none"));
    EXPECT_EQ(empty.dump(), QString());
}

TEST(KVfHash, GetMGivesStoredMessagesOnly) {
    SerializableStuff::ScopedRegistry serializers;
    storetest::TagFactory::registerTags({"RLme", "RLen"});
    QTemporaryDir dir;
    KVfHash store(dir.path());
    LogCapture log;

    auto msg = std::make_shared<TagRecord>("RLme");
    msg->body = "message text";
    store.set("m1", Value(msg));
    auto env = std::make_shared<TagRecord>("RLen");
    store.set("e1", Value(env));
    store.set("t1", Value("plain text"));

    SerializablePtr got = store.getM("m1");
    ASSERT_TRUE(got);
    EXPECT_EQ(got->type(), "RLme");
    EXPECT_EQ(std::dynamic_pointer_cast<TagRecord>(got)->body, "message text");

    EXPECT_FALSE(store.getM("never stored"));
    EXPECT_FALSE(log.has("KVfHash.getM"));
    EXPECT_FALSE(store.getM("e1"));
    EXPECT_FALSE(store.getM("t1"));
    EXPECT_TRUE(log.has("KVfHash.getM"));
}

TEST(StoredHash, CachesWhatExistsAndWritesThrough) {
    QTemporaryDir dir;
    auto folder = std::make_shared<fHash>(dir.path());
    storedHash h(folder);

    h.set("a", Value("1"));
    EXPECT_EQ(readFile(dir.filePath("a")), QByteArray("s1\r\n"));
    QFile::remove(dir.filePath("a"));
    EXPECT_EQ(h.get("a").toString(), "1");  // answered from the cache
    h.deleteCache("a");
    EXPECT_TRUE(h.get("a").isNil());  // the file is read again

    // A miss is not a key.
    testutil::writeFile(dir.filePath("b"), "s2\r\n");
    EXPECT_TRUE(h.get("missing").isNil());
    EXPECT_FALSE(h.defined("missing"));
    EXPECT_FALSE(folder->defined("missing"));
    EXPECT_EQ(h.cacheCount(), 0);
    EXPECT_EQ(h.get("b").toString(), "2");
    EXPECT_EQ(h.cacheCount(), 1);

    // A stored value of none is a key.
    h.set("nil", Value());
    EXPECT_TRUE(h.defined("nil"));
    h.clearCache();
    EXPECT_TRUE(h.get("nil").isNil());
    EXPECT_TRUE(h.defined("nil"));

    // len and the key walk follow the folder, not the cache.
    testutil::writeFile(dir.filePath("c"), "s3\r\n");
    EXPECT_EQ(h.len(), 3);
    QStringList walked;
    for (int i = 0; i < h.len(); ++i) walked << h.nthKey(i);
    walked.sort();
    EXPECT_EQ(walked, (QStringList{"b", "c", "nil"}));
    EXPECT_EQ(h.nthKey(h.len()), QString());
    EXPECT_EQ(sortedKeys(h), walked);

    h.delete_("b");
    EXPECT_FALSE(h.defined("b"));
    EXPECT_FALSE(QFile::exists(dir.filePath("b")));
    h.clear();
    EXPECT_EQ(h.len(), 0);
    EXPECT_EQ(h.cacheCount(), 0);
}

TEST(StoredHash, CachedObjectIsTheOneGiven) {
    QTemporaryDir dir;
    storedHash h(std::make_shared<fHash>(dir.path()));
    auto rec = std::make_shared<TagRecord>();
    h.set("r", Value(rec));
    rec->body = "changed later";
    EXPECT_EQ(h.get("r").as<TagRecord>().get(), rec.get());
}

TEST(StoredHash, FailedWriteIsReportedAndNotCached) {
    QTemporaryDir dir;
    LogCapture log;
    storedHash h(std::make_shared<fHash>(dir.path()));
    h.set("a", Value("old"));
    storetest::WriteCounter writes;
    writes.failNext = true;
    EXPECT_FALSE(h.trySet("a", Value("new")));
    EXPECT_EQ(h.get("a").toString(), "old");
    EXPECT_TRUE(log.has("fHash.set"));
    EXPECT_FALSE(h.trySet("a/b", Value("x")));
}

TEST(FHash, WithoutAFolderIsAProgramError) { EXPECT_THROW(fHash{QString()}, NilObjectException); }

TEST(StoredHash, WithoutAStoreIsAProgramError) {
    storedHash h;
    EXPECT_THROW(h.get("a"), NilObjectException);
    EXPECT_THROW(h.set("a", Value(1)), NilObjectException);
    EXPECT_THROW(h.len(), NilObjectException);
    h.clear();  // empties the cache, skips the store
}

TEST(FHash, LeftoversOfAnInterruptedWriteAreNoKeysAndGoAtOpen) {
    QTemporaryDir dir;
    const QString root = dir.filePath("messages");
    {
        fHash h(root, "Z*iv", "TEXT");
        ASSERT_TRUE(h.trySet("17", Value("old")));
        {
            platform::ScopedAtomicWriteHook hook([](const QString&) { return false; });
            EXPECT_FALSE(h.trySet("17", Value("new")));
        }
    }
    // A kill between writing and renaming leaves the temporary file behind.
    testutil::writeFile(root + "/.17.kvtmp-AbC123", "snew\r\n");
    fHash h(root, "Z*iv", "TEXT");
    EXPECT_EQ(sortedKeys(h), QStringList{"17"});
    EXPECT_EQ(h.get("17").toString(), "old");
    EXPECT_FALSE(QFile::exists(root + "/.17.kvtmp-AbC123"));
}

// A store whose owner lists the folder itself leaves the leftovers at its
// opening; the owner's listing names them apart from the keys, and removing
// them spares the files the store keeps for its next writes.
TEST(FHash, LeftoversTheOwnerListsGoButNotTheFilesKeptForWrites) {
    QTemporaryDir dir;
    const QString root = dir.filePath("envelopes");
    QDir().mkpath(root);
    testutil::writeFile(root + "/.17.kvtmp-AbC123", "snew\r\n");
    fHash h(root, fHash::leftovers::ownerRemoves);
    EXPECT_TRUE(QFile::exists(root + "/.17.kvtmp-AbC123"));
    ASSERT_TRUE(h.trySet("17", Value("a")));
    ASSERT_TRUE(h.trySet("18", Value("b")));
    h.delete_("18");  // its file is kept for the next write, under a temporary name
    QStringList found;
    EXPECT_EQ(fHash::keysIn(root, &found), QStringList{"17"});
    ASSERT_EQ(found.size(), 2);
    h.removeLeftovers(found);
    EXPECT_FALSE(QFile::exists(root + "/.17.kvtmp-AbC123"));
    const QStringList hidden = QDir(root).entryList(QDir::Files | QDir::Hidden);
    EXPECT_EQ(hidden.size(), 2);  // 17 and the kept file
    ASSERT_TRUE(h.trySet("19", Value("c")));
    EXPECT_EQ(QDir(root).entryList(QDir::Files | QDir::Hidden), (QStringList{"17", "19"}));
    EXPECT_EQ(h.get("19").toString(), "c");
}
