/*
 * Checks a key/value map that is kept in one file, as plain text or enciphered. Most tests save
 * through one object, then compare the raw bytes or read them into a second object, so that
 * writing and reading are judged apart. Helpers run code at the points where a save yields, make a
 * write fail or count the writes, and capture the log. The cipher is also tested directly on byte
 * strings, and the last test covers a store that loads itself or fills in defaults when it is
 * made.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "common/testutil.h"
#include "foundation/errors.h"
#include "foundation/filehash.h"
#include "storetestutil.h"

using storetest::LogCapture;
using storetest::WriteCounter;
using storetest::YieldInjector;
using testutil::readFile;

namespace {

// Sorted, so that the comparisons don't depend on the order in which nthKey gives the keys.
QStringList keysOf(hash& h) {
    QStringList out;
    for (int i = 0; i < h.len(); ++i) out << h.nthKey(i);
    out.sort();
    return out;
}

// Reads the file into a fresh aHash instead of the store under test, so the result shows what is
// on disk even while the map in memory holds something else. Works for plain files only.
QStringList fileKeys(const QString& path) {
    aHash h;
    hashStuff::unserializeHash(h, readFile(path));
    return keysOf(h);
}

}  // namespace

TEST(FileHash, RoundTripAndFileBytes) {
    QTemporaryDir dir;
    const QString path = dir.filePath("store");
    fileHash h(path, "prefs");
    h.set("name", Value("Ann\r\nLee"));
    h.set("port", Value(int32_t(3762)));
    h.set("on", Value(true));
    ASSERT_TRUE(h.save());
    // Each entry takes two lines, the key and then a type letter with the value, in the order the
    // keys were set. The line end inside the name is written as a backslash and an n, since a real
    // one would end the value's line early.
    EXPECT_EQ(readFile(path), QByteArray("name\r\nsAnn\\nLee\r\nport\r\ni3762\r\non\r\nbt\r\n"));

    fileHash back(path);
    ASSERT_TRUE(back.load());
    // The escaped line end must come back as both characters, CR and LF.
    EXPECT_EQ(back.get("name").toString(), "Ann\r\nLee");
    EXPECT_EQ(back.get("port").toInt(), 3762);
    EXPECT_TRUE(back.get("on").toBool());

    // An empty map gives an empty file.
    fileHash empty(dir.filePath("empty"));
    ASSERT_TRUE(empty.save());
    EXPECT_TRUE(QFile::exists(dir.filePath("empty")));
    EXPECT_EQ(readFile(dir.filePath("empty")), QByteArray());
}

TEST(FileHash, LoadAddsToTheMapAndIgnoresAMissingFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath("store");
    fileHash h(path);
    h.set("keep", Value("mine"));
    EXPECT_TRUE(h.load());  // missing file: nothing happens
    EXPECT_EQ(keysOf(h), QStringList{"keep"});

    // "keep" is both in the map and in the file, "a" only in the file and "other" only in the map.
    // Loading gives the union, and the file's value replaces the map's for the shared key.
    testutil::writeFile(path, "a\r\ni1\r\nkeep\r\nsfile\r\n");
    h.set("other", Value("x"));
    EXPECT_TRUE(h.load());
    EXPECT_EQ(keysOf(h), (QStringList{"a", "keep", "other"}));
    EXPECT_EQ(h.get("keep").toString(), "file");
}

TEST(FileHash, AStoreWithoutAFileIsAProgramError) {
    // A null path makes both calls throw, where an ordinary write failure is told by save
    // returning false.
    fileHash h{QString()};
    EXPECT_THROW((void)h.save(), NilObjectException);
    EXPECT_THROW(h.load(), NilObjectException);
}

// Edits that arrive while a save walks the map are deferred and applied after
// the write, oldest first.
TEST(FileHash, EditsDuringASaveAreDeferred) {
    // during runs inside the save, at its first yield. mapAfter and fileAfter may differ, because
    // deferred edits reach the map after the file is written; writes is the number of times that
    // one outer save writes the file.
    struct Case {
        const char* name;
        std::function<void(fileHash&)> during;
        QStringList mapAfter;
        QStringList fileAfter;
        int writes;
    };
    const std::vector<Case> cases = {
        {"set stays out of the file until the next save",
         [](fileHash& h) { h.set("new", Value("n")); },
         {"a", "b", "new", "x,y"},
         {"a", "b", "x,y"},
         1},
        {"delete of a key with commas removes exactly it",
         [](fileHash& h) { h.delete_("x,y"); },
         {"a", "b"},
         {"a", "b", "x,y"},
         1},
        {"set of a key with commas stores the whole key",
         [](fileHash& h) { h.set("p,q,r", Value(int32_t(7))); },
         {"a", "b", "p,q,r", "x,y"},
         {"a", "b", "x,y"},
         1},
        {"set, clear, set leaves only the last set",
         [](fileHash& h) {
             // The clear also drops the three keys the test began with, so only the last set is
             // left in the map. The file still has all three, as it was written before these edits
             // were applied.
             h.set("a", Value("gone"));
             h.clear();
             h.set("b", Value("last"));
         },
         {"b"},
         {"a", "b", "x,y"},
         1},
        {"a save asked for meanwhile writes once more with every edit",
         [](fileHash& h) {
             h.set("new", Value("n"));
             h.delete_("a");
             // The inner call reports success while the outer save is still under way. Two writes
             // are then expected in all, and the file ends up with "new" and without "a".
             EXPECT_TRUE(h.save());
         },
         {"b", "new", "x,y"},
         {"b", "new", "x,y"},
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath("store");
        fileHash h(path);
        h.set("a", Value("1"));
        h.set("b", Value("2"));
        h.set("x,y", Value("3"));
        WriteCounter writes;
        bool inSave = false;
        {
            // Acting only when n is 0 makes the edits once, however often the save yields;
            // otherwise a second write would bring the same edits in again.
            YieldInjector inject([&](int n) {
                if (n == 0) {
                    inSave = h.amSaving;
                    c.during(h);
                    // Not visible before the queue is applied.
                    if (c.writes == 1) {
                        // Left out for the case that expects two writes, which calls save itself
                        // inside the callback.
                        EXPECT_EQ(keysOf(h), (QStringList{"a", "b", "x,y"}));
                    }
                }
            });
            ASSERT_TRUE(h.save());
        }
        // Set only in the callback, so this also shows that the save yielded at all and that
        // amSaving was on at that moment.
        EXPECT_TRUE(inSave);
        EXPECT_EQ(keysOf(h), c.mapAfter);
        EXPECT_EQ(fileKeys(path), c.fileAfter);
        EXPECT_EQ(writes.count(path), c.writes);
        EXPECT_FALSE(h.amSaving);
        // Nothing of the deferred edits may stay behind, neither the commands nor the values kept
        // beside them.
        EXPECT_TRUE(h.commandQueue.isEmpty());
        EXPECT_TRUE(h.commandQueueSetValues.empty());
    }
}

TEST(FileHash, DeferredSetKeepsItsOwnValue) {
    QTemporaryDir dir;
    fileHash h(dir.filePath("store"));
    h.set("a", Value("old"));
    YieldInjector inject([&](int n) {
        if (n == 0) {
            // Two sets of one key with another key between them show that each command keeps its
            // own value and that the order holds: "a" goes from "old" to "first" to "third", and
            // "b" gets "second". Applied newest first, "a" would end as "first".
            h.set("a", Value("first"));
            h.set("b", Value("second"));
            h.set("a", Value("third"));
        }
    });
    ASSERT_TRUE(h.save());
    EXPECT_EQ(h.get("a").toString(), "third");
    EXPECT_EQ(h.get("b").toString(), "second");
}

TEST(FileHash, InterruptedSaveLeavesTheOldFileWhole) {
    QTemporaryDir dir;
    const QString path = dir.filePath("store");
    LogCapture log;
    fileHash h(path);
    h.set("a", Value("1"));
    ASSERT_TRUE(h.save());
    const QByteArray before = readFile(path);

    h.set("a", Value("changed"));
    h.set("b", Value("2"));
    WriteCounter writes;
    // Must be used up by the one write it fails, since the last save of this test succeeds without
    // the flag being reset.
    writes.failNext = true;
    EXPECT_FALSE(h.save());
    EXPECT_EQ(readFile(path), before);
    // Hidden files are listed too, so a temporary file whose name starts with a dot would also
    // show up.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"store"});  // no temporary left
    EXPECT_TRUE(log.has("fileHash.save"));
    // The next save succeeds and writes everything.
    EXPECT_TRUE(h.save());
    EXPECT_EQ(fileKeys(path), (QStringList{"a", "b"}));
}

TEST(FileHash, ReadOnlyFolderReportsFailureAndStillAppliesDeferredEdits) {
    QTemporaryDir dir;
    // QTemporaryDir makes its folder for the owner alone; without this the unprivileged code below
    // could not reach the store.
    ASSERT_EQ(chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    const QString ro = dir.filePath("ro");
    ASSERT_TRUE(QDir().mkdir(ro));
    testutil::writeFile(ro + "/store", "a\r\ns1\r\n");
    // The folder's mode keeps new files from being made or renamed in it, and the file's own mode
    // keeps it from being written in place, so neither way of saving can work.
    ASSERT_EQ(chmod(QFile::encodeName(ro).constData(), 0555), 0);
    ASSERT_EQ(chmod(QFile::encodeName(ro + "/store").constData(), 0444), 0);

    // Permission bits don't hold root back, so the steps run without privileges. They report
    // through a single bool, and a false at any step fails the test below.
    const bool answered = storetest::runUnprivileged([&] {
        fileHash h(ro + "/store");
        if (!h.load()) return false;
        h.set("b", Value("2"));
        bool deferredApplied = false;
        {
            YieldInjector inject([&](int n) {
                if (n == 0) h.set("c", Value("3"));
            });
            const bool saved = h.save();
            deferredApplied = h.defined("c");
            if (saved || !deferredApplied) return false;
        }
        return true;  // the save said it failed, and the edit made meanwhile is in the map
    });
    EXPECT_TRUE(answered);
    EXPECT_EQ(readFile(ro + "/store"), QByteArray("a\r\ns1\r\n"));
    // Write permission is given back so that the temporary folder can be removed with the file in
    // it.
    chmod(QFile::encodeName(ro).constData(), 0755);
}

TEST(FileHash, EncipheredStoreReadsBackOnlyWithTheRightKey) {
    QTemporaryDir dir;
    const QString path = dir.filePath("identity");
    LogCapture log;
    fileHash h(path, "prefs");
    h.set("password", Value("secret words"));
    h.set("name", Value("Ann"));
    // Saved with the default key constant but opened below with the key written out, so a change
    // of the constant, which would shut out existing stores, fails here.
    ASSERT_TRUE(h.saveEncrypted(fileHash::defaultEncryptedStoreKey));
    const QByteArray bytes = readFile(path);
    EXPECT_TRUE(bytes.startsWith("KVS1"));
    EXPECT_FALSE(bytes.contains("secret"));
    EXPECT_FALSE(bytes.contains("password"));

    fileHash right(path);
    EXPECT_TRUE(right.loadEncrypted("pelmonk"));
    EXPECT_EQ(right.get("password").toString(), "secret words");
    EXPECT_EQ(right.get("name").toString(), "Ann");

    fileHash wrong(path);
    EXPECT_FALSE(wrong.loadEncrypted("other key"));
    // A load that fails must leave the map as it was, with no half-read entries.
    EXPECT_EQ(wrong.len(), 0);
    EXPECT_TRUE(log.has("cannot decipher"));

    // A tampered file does not open either.
    QByteArray tampered = bytes;
    // One bit of the last byte is enough: the load must refuse the whole file and not return the
    // part that is still good.
    tampered[tampered.size() - 1] = char(tampered[tampered.size() - 1] ^ 1);
    testutil::writeFile(path, tampered);
    fileHash bad(path);
    EXPECT_FALSE(bad.loadEncrypted("pelmonk"));
    EXPECT_EQ(bad.len(), 0);

    // A plain file is not taken as an enciphered one.
    testutil::writeFile(path, "a\r\ns1\r\n");
    fileHash plain(path);
    EXPECT_FALSE(plain.loadEncrypted("pelmonk"));
}

namespace {
// Gives n bytes that go up by one from the given start, so countingBytes(32, 7) is 07 to 26 in
// hex. The keys are easy to tell apart and the same on each run.
QByteArray countingBytes(int n, int from) {
    QByteArray b(n, '\0');
    for (int i = 0; i < n; ++i) b[i] = char(from + i);
    return b;
}
}  // namespace

// Both forms of the enciphered store file, as bytes fixed once (made with
// libsodium alone): key text "pelmonk" (Argon2id) and the random key 00..1f
// (keyed BLAKE2b of "Kavimo-store-2" and the salt), salt "0123456789abcdef",
// nonce 40..57, text "name\r\nsAnn\r\n".
TEST(FileHashCipher, GoldenFilesOfBothFormsOpenOnlyWithTheirKeyAndWhole) {
    const QByteArray salt("0123456789abcdef"), nonce = countingBytes(24, 0x40), plain("name\r\nsAnn\r\n");
    const QByteArray randomKey = countingBytes(32, 0), otherRandomKey = countingBytes(32, 1);
    // The wrong key for the first form is the other form's right key; for the second it is a key
    // of the proper length with other bytes.
    struct Case {
        const char* form;
        QByteArray key, wrongKey;
        QByteArray golden;
    } cases[] = {
        {"KVS1", "pelmonk", randomKey,
         QByteArray::fromHex("4b56533130313233343536373839616263646566404142434445464748494a4b4c4d4e4f505152535455"
                             "56572a3c74e32cb4686a193a1d74f6dbe4839f1755656b8401b1be0d5914")},
        {"KVS2", randomKey, otherRandomKey,
         QByteArray::fromHex("4b56533230313233343536373839616263646566404142434445464748494a4b4c4d4e4f505152535455"
                             "5657743402de5a9b1bc088f0f72a3e8bae9374bdfd7c002534488873fd0f")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.form);
        QByteArray saltRead, form;
        // value_or turns a refusal into "none", which differs from the expected text, so the check
        // fails plainly instead of reading an empty optional.
        EXPECT_EQ(fileHashCipher::decipher(c.key, c.golden, &saltRead, nullptr, &form).value_or("none"), plain);
        EXPECT_EQ(saltRead, salt);
        EXPECT_EQ(form, QByteArray(c.form));
        EXPECT_FALSE(fileHashCipher::decipher(c.wrongKey, c.golden));
        // Magic, salt, nonce, text and tag are all held by the tag: no byte changes unseen.
        for (int i = 0; i < c.golden.size(); ++i) {
            QByteArray t = c.golden;
            t[i] = char(t[i] ^ 0x01);
            EXPECT_FALSE(fileHashCipher::decipher(c.key, t)) << i;
        }
        // Nor is one form read as the other.
        QByteArray swapped = c.golden;
        // The loop above turns '1' into '0' and '2' into '3', so it doesn't try one form's magic
        // on the other's data; this does.
        swapped[3] = swapped[3] == '1' ? '2' : '1';
        EXPECT_FALSE(fileHashCipher::decipher(c.key, swapped));
    }
    // The random key's form is made exactly so, and only with a key of 32 bytes.
    EXPECT_EQ(fileHashCipher::encipherUnderRandomKey(randomKey, salt, plain, nonce), cases[1].golden);
    // Keys of 31 and 33 bytes give an empty result. Deciphering refuses 33 bytes too, even though
    // the first 32 are right, so a long key is not cut to fit.
    EXPECT_TRUE(fileHashCipher::encipherUnderRandomKey(randomKey.left(31), salt, plain).isEmpty());
    EXPECT_TRUE(fileHashCipher::encipherUnderRandomKey(randomKey + "x", salt, plain).isEmpty());
    EXPECT_FALSE(fileHashCipher::decipher(randomKey + "x", cases[1].golden));
    // A fresh nonce each time, and the text opens.
    const QByteArray a = fileHashCipher::encipherUnderRandomKey(randomKey, salt, plain),
                     b = fileHashCipher::encipherUnderRandomKey(randomKey, salt, plain);
    EXPECT_NE(a, b);
    EXPECT_TRUE(a.startsWith("KVS2" + salt));
    EXPECT_EQ(fileHashCipher::decipher(randomKey, a).value_or("none"), plain);
}

TEST(FileHash, StoreUnderARandomKeyKeepsItsSaltAndTellsItsForm) {
    QTemporaryDir dir;
    const QString path = dir.filePath("identity");
    LogCapture log;
    const QByteArray key = countingBytes(32, 7);
    fileHash h(path, "prefs");
    h.set("name", Value("Ann"));
    // A key of 16 bytes is refused before anything is written, so no file appears.
    EXPECT_FALSE(h.saveUnderRandomKey(key.left(16)));
    EXPECT_FALSE(QFile::exists(path));
    ASSERT_TRUE(h.saveUnderRandomKey(key));
    const QByteArray first = readFile(path);
    EXPECT_TRUE(first.startsWith("KVS2"));
    EXPECT_FALSE(first.contains("Ann"));

    fileHash back(path);
    // The form is known only after a load, hence the empty optional here.
    EXPECT_EQ(back.formRead(), std::nullopt);
    ASSERT_TRUE(back.loadEncrypted(key));
    EXPECT_EQ(back.formRead(), QByteArray("KVS2"));
    EXPECT_EQ(back.get("name").toString(), "Ann");
    back.set("name", Value("Bo"));
    ASSERT_TRUE(back.saveUnderRandomKey(key));
    const QByteArray second = readFile(path);
    // This object loaded the first file, so its own save keeps the same head, salt included, while
    // the rest of the file changes.
    EXPECT_EQ(second.left(fileHashCipher::headBytes), first.left(fileHashCipher::headBytes));
    EXPECT_NE(second, first);
    EXPECT_FALSE(fileHash(path).loadEncrypted(countingBytes(32, 8)));

    // The key text's form tells its own.
    back.set("name", Value("Cy"));
    // The form follows from the method called, not from the form that was loaded: the same object
    // now replaces the file with one under a key text.
    ASSERT_TRUE(back.saveEncrypted("pelmonk"));
    fileHash text(path);
    ASSERT_TRUE(text.loadEncrypted("pelmonk"));
    EXPECT_EQ(text.formRead(), QByteArray("KVS1"));
    EXPECT_EQ(text.get("name").toString(), "Cy");
}

namespace {
class DefaultsStore : public selfLoadFileHash {
public:
    using selfLoadFileHash::selfLoadFileHash;
    // Reached only if the call is made on a finished object; a virtual call from a base class
    // constructor would not get to this override. It only fills the map and leaves saving to the
    // caller.
    void setDefault() override {
        ++defaultsCalls;
        set("colour", Value("blue"));
    }
    int defaultsCalls = 0;
};
}  // namespace

TEST(SelfLoadFileHash, MissingFileGetsDefaultsAndIsCreatedExistingFileIsOnlyLoaded) {
    QTemporaryDir dir;
    const QString path = dir.filePath("store");
    auto first = selfLoadFileHash::make<DefaultsStore>(path, QStringLiteral("prefs"));
    EXPECT_EQ(first->defaultsCalls, 1);
    // The test never calls save, so making the store must have written the defaults itself.
    EXPECT_EQ(readFile(path), QByteArray("colour\r\nsblue\r\n"));

    // The file now holds another value than the default, so "red" can only have come from the
    // file.
    testutil::writeFile(path, "colour\r\nsred\r\n");
    auto second = selfLoadFileHash::make<DefaultsStore>(path, QStringLiteral("prefs"));
    EXPECT_EQ(second->defaultsCalls, 0);
    EXPECT_EQ(second->get("colour").toString(), "red");
}
