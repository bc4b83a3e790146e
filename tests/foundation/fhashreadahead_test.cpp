#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <future>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/testutil.h"
#include "foundation/fhash.h"
#include "foundation/fhashreadahead.h"
#include "storetestutil.h"

using storetest::TagFactory;
using storetest::TagRecord;

namespace {

// Takes every item, waiting as long as each takes; a slow taker pauses now
// and then, so that the workers fill the window and wait for room.
std::vector<fHashReadAhead::item> takeAll(fHashReadAhead& r, bool slow = false) {
    std::vector<fHashReadAhead::item> out;
    fHashReadAhead::item it;
    while (r.take(it, -1) == fHashReadAhead::taken::ready) {
        out.push_back(it);
        if (slow && out.size() % 16 == 0) std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    return out;
}

}  // namespace

// Many workers and a window far smaller than the store: the values come in
// the keys' order, each the one its file holds, read as fHash reads it.
TEST(FHashReadAhead, HandsOutValuesInTheKeysOrder) {
    QTemporaryDir dir;
    fHash store(dir.filePath("s"));
    QStringList keys;
    for (int i = 0; i < 500; ++i) {
        const QString key = QString::number((i * 7919) % 1000);
        ASSERT_TRUE(store.trySet(key, Value("v" + key)));
        keys << key;
    }
    struct shape {
        int workers, window;
        bool slow;
    };
    for (const shape c : {shape{1, 3, false}, shape{4, 3, false}, shape{4, 64, true}, shape{3, 10, true}}) {
        fHashReadAhead r(store.root, keys, nullptr, c.workers, c.window);
        const auto got = takeAll(r, c.slow);
        ASSERT_EQ(got.size(), size_t(keys.size())) << c.workers << " " << c.window;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].key, keys[int(i)]);
            EXPECT_TRUE(got[i].present);
            EXPECT_EQ(got[i].value.toString(), "v" + keys[int(i)]);
        }
        fHashReadAhead::item after;
        EXPECT_EQ(r.take(after, 0), fHashReadAhead::taken::ended);
    }
}

// The preparation runs on the workers, once for each value a file held, and
// the value is handed over as it left it with what it noted; a key without a
// file is not prepared.
TEST(FHashReadAhead, PreparesEachValueReadOnAWorker) {
    QTemporaryDir dir;
    fHash store(dir.filePath("s"));
    QStringList keys;
    for (int i = 0; i < 40; ++i) {
        keys << QString::number(i);
        if (i != 7) {
            ASSERT_TRUE(store.trySet(keys.last(), Value("v" + keys.last())));
        }
    }
    const std::thread::id taker = std::this_thread::get_id();
    fHashReadAhead r(store.root, keys, nullptr, 3, 8, [taker](Value& v, QByteArray& note) {
        note = v.toString().toUtf8() + "#";
        v = Value(v.toString() + (std::this_thread::get_id() == taker ? "@taker" : "@worker"));
    });
    const auto got = takeAll(r);
    ASSERT_EQ(got.size(), size_t(keys.size()));
    for (size_t i = 0; i < got.size(); ++i) {
        if (i == 7) {
            EXPECT_FALSE(got[i].present);
            EXPECT_TRUE(got[i].value.isNil());
            EXPECT_TRUE(got[i].note.isEmpty());
        } else {
            EXPECT_EQ(got[i].value.toString(), "v" + keys[int(i)] + "@worker");
            EXPECT_EQ(got[i].note, "v" + keys[int(i)].toUtf8() + "#");
        }
    }
}

// Files that hold no value and keys with no file come as none, in their
// place; present tells the two apart, as the cache needs. Records are made
// by the given factory.
TEST(FHashReadAhead, UnreadableAndMissingFilesComeAsNone) {
    QTemporaryDir dir;
    fHash store(dir.filePath("s"));
    auto record = std::make_shared<TagRecord>(QStringLiteral("tagRecord"));
    record->body = "kept";
    ASSERT_TRUE(store.trySet("rec", Value(record)));
    testutil::writeFile(store.root + "/damaged", "no line end");
    testutil::writeFile(store.root + "/empty", "");
    ASSERT_TRUE(store.trySet("none", Value()));
    const QStringList keys{"damaged", "rec", "gone", "empty", "none", ".."};
    fHashReadAhead r(store.root, keys, std::make_shared<TagFactory>(), 2, 2);
    const auto got = takeAll(r);
    ASSERT_EQ(got.size(), 6u);
    QStringList seen;
    for (const auto& it : got)
        seen << it.key + ":" + (it.present ? "file" : "no file") + ":" + (it.value.isNil() ? "none" : "value");
    EXPECT_EQ(seen, (QStringList{"damaged:file:none", "rec:file:value", "gone:no file:none", "empty:file:none",
                                 "none:file:none", "..:no file:none"}));
    auto back = got[1].value.as<TagRecord>();
    ASSERT_TRUE(back);
    EXPECT_EQ(back->body, "kept");
}

// A value read is handed over while a file after it can't be read yet (a
// pipe nobody writes to): the taker waits for a run of values, but not for
// one that doesn't come.
TEST(FHashReadAhead, HandsOverAValueWhileALaterFileHangs) {
    QTemporaryDir dir;
    fHash store(dir.filePath("s"));
    ASSERT_TRUE(QDir().mkpath(store.root));
    // Each worker waits in its pipe until the test opens the pipe to write.
    const auto pipe = [&](const char* name) { return QFile::encodeName(store.root + '/' + name); };
    ASSERT_EQ(::mkfifo(pipe("early").constData(), 0600), 0);
    ASSERT_EQ(::mkfifo(pipe("late").constData(), 0600), 0);
    const auto letGo = [](const QByteArray& path) {
        const int writer = ::open(path.constData(), O_WRONLY);
        if (writer >= 0) ::close(writer);
        return writer >= 0;
    };
    fHashReadAhead r(store.root, {"early", "late"}, nullptr, 2, 8);
    fHashReadAhead::item first;
    auto taken = std::async(std::launch::async, [&] { return r.take(first, -1); });
    ASSERT_TRUE(letGo(pipe("early")));
    const bool handed = taken.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    ASSERT_TRUE(letGo(pipe("late")));  // whatever happened, the last worker goes on
    ASSERT_TRUE(handed) << "the first value waited for the file after it";
    ASSERT_EQ(taken.get(), fHashReadAhead::taken::ready);
    EXPECT_EQ(first.key, "early");
    fHashReadAhead::item last;
    ASSERT_EQ(r.take(last, -1), fHashReadAhead::taken::ready);
    EXPECT_EQ(last.key, "late");
    EXPECT_TRUE(last.present);
}

// Whether the next value is read, asked without taking it: waiting (with
// the key) while its file can't be read yet, for no longer than asked;
// ready once it is, and the value is still the next one taken.
TEST(FHashReadAhead, TellsWhetherTheNextValueIsReadWithoutTakingIt) {
    QTemporaryDir dir;
    fHash store(dir.filePath("s"));
    ASSERT_TRUE(store.trySet("after", Value("a")));
    const QByteArray pipe = QFile::encodeName(store.root + "/slow");
    ASSERT_EQ(::mkfifo(pipe.constData(), 0600), 0);
    fHashReadAhead r(store.root, {"slow", "after"}, nullptr, 1, 8);
    QString key;
    EXPECT_EQ(r.next(key, 0), fHashReadAhead::taken::waiting);
    EXPECT_EQ(key, "slow");
    key.clear();
    EXPECT_EQ(r.next(key, 2000), fHashReadAhead::taken::waiting);  // waited, and not for ever
    EXPECT_EQ(key, "slow");
    const int writer = ::open(pipe.constData(), O_WRONLY);
    ASSERT_GE(writer, 0);
    ::close(writer);
    EXPECT_EQ(r.next(key, -1), fHashReadAhead::taken::ready);
    EXPECT_EQ(key, "slow");
    EXPECT_EQ(r.next(key, -1), fHashReadAhead::taken::ready);  // still not taken
    fHashReadAhead::item it;
    ASSERT_EQ(r.take(it, 0), fHashReadAhead::taken::ready);
    EXPECT_EQ(it.key, "slow");
    EXPECT_EQ(r.next(key, -1), fHashReadAhead::taken::ready);
    EXPECT_EQ(key, "after");
    ASSERT_EQ(r.take(it, 0), fHashReadAhead::taken::ready);
    EXPECT_EQ(it.value.toString(), "a");
    key = "kept";
    EXPECT_EQ(r.next(key, -1), fHashReadAhead::taken::ended);
    EXPECT_EQ(key, "kept");
}

// Stopped (or destroyed) with workers waiting for room and values not
// taken: it returns at once and hands out nothing more.
TEST(FHashReadAhead, StopsWithValuesNotTaken) {
    QTemporaryDir dir;
    fHash store(dir.filePath("s"));
    QStringList keys;
    for (int i = 0; i < 200; ++i) {
        ASSERT_TRUE(store.trySet(QString::number(i), Value(i)));
        keys << QString::number(i);
    }
    {
        fHashReadAhead dropped(store.root, keys, nullptr, 4, 4);
        fHashReadAhead::item it;
        ASSERT_EQ(dropped.take(it, -1), fHashReadAhead::taken::ready);
    }  // destroyed with workers waiting for room
    fHashReadAhead r(store.root, keys, nullptr, 4, 4);
    fHashReadAhead::item it;
    ASSERT_EQ(r.take(it, -1), fHashReadAhead::taken::ready);
    EXPECT_EQ(it.value.toInt(), 0);
    r.stop();
    EXPECT_EQ(r.take(it, -1), fHashReadAhead::taken::ended);
    EXPECT_EQ(r.take(it, 0), fHashReadAhead::taken::ended);
}

// The cache takes a value read elsewhere as its own get would, and notes
// the keys changed through it while tracking.
TEST(StoredHash, TakesReadValuesAndNotesChangesWhileTracking) {
    QTemporaryDir dir;
    storedHash h(std::make_shared<fHash>(dir.filePath("s")));
    h.cacheRead("a", Value("x"), true);
    h.cacheRead("b", Value(), true);   // a file without a value: a key
    h.cacheRead("c", Value(), false);  // no file: not remembered
    EXPECT_TRUE(h.isCached("a"));
    EXPECT_TRUE(h.isCached("b"));
    EXPECT_FALSE(h.isCached("c"));
    EXPECT_EQ(h.get("a").toString(), "x");

    EXPECT_FALSE(h.changedWhileTracking("a"));
    ASSERT_TRUE(h.trySet("early", Value(1)));  // before tracking: not noted
    h.trackChanges(true);
    ASSERT_TRUE(h.trySet("Written", Value(1)));
    h.delete_("a");
    EXPECT_TRUE(h.changedWhileTracking("written"));  // letter case folded, as the cache's keys
    EXPECT_TRUE(h.changedWhileTracking("a"));
    EXPECT_FALSE(h.changedWhileTracking("early"));
    EXPECT_FALSE(h.changedWhileTracking("b"));
    h.clear();
    EXPECT_TRUE(h.changedWhileTracking("b"));
    h.trackChanges(false);
    EXPECT_FALSE(h.changedWhileTracking("a"));
    ASSERT_TRUE(h.trySet("later", Value(1)));
    EXPECT_FALSE(h.changedWhileTracking("later"));
}

// The owner marks the cache complete after reading every key; it stays so
// while writes and deletions go through it, and not once a key may be on
// disk without being cached. The keys come in the order first cached.
TEST(StoredHash, CacheCompleteUntilAKeyMayBeMissing) {
    QTemporaryDir dir;
    storedHash h(std::make_shared<fHash>(dir.filePath("s")));
    ASSERT_TRUE(h.trySet("b", Value(1)));
    ASSERT_TRUE(h.trySet("a", Value(2)));
    EXPECT_FALSE(h.cacheComplete());
    h.markCacheComplete();
    ASSERT_TRUE(h.trySet("c", Value(3)));
    h.delete_("b");
    EXPECT_TRUE(h.cacheComplete());
    EXPECT_EQ(h.cachedKeys(), (QStringList{"a", "c"}));
    h.deleteCache("a");  // the file stays
    EXPECT_FALSE(h.cacheComplete());
    h.markCacheComplete();
    h.clearCache();
    EXPECT_FALSE(h.cacheComplete());
}
