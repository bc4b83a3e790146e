// The admission of enciphered transfers by send time and id, in memory and
// across a restart, and the journal that keeps the ids.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "common/testutil.h"
#include "platform/fileio.h"
#include "platform/linejournal.h"
#include "transport/replayguard.h"

namespace {

constexpr qint64 kNow = 1800000000;
constexpr qint64 kHour = 3600;
QByteArray id(char c) { return QByteArray(transferCodec::kTransferIdBytes, c); }

TEST(TransferReplayGuard, AdmitsOnceWithinADayOfItsClock) {
    struct Case {
        const char* name;
        qint64 sentAt;
        const char* refusal;
    };
    const std::vector<Case> cases = {
        {"now", kNow, ""},
        {"23 hours ago", kNow - 23 * kHour, ""},
        {"exactly a day ago", kNow - 24 * kHour, ""},
        {"exactly a day ahead", kNow + 24 * kHour, ""},
        {"a day and a second ago", kNow - 24 * kHour - 1, "transfer too old"},
        {"25 hours ago", kNow - 25 * kHour, "transfer too old"},
        {"25 hours ahead", kNow + 25 * kHour, "transfer too old"},
        {"before 1970", -5, "transfer too old"},
    };
    for (const Case& c : cases) {
        transferReplayGuard guard(QString(), kNow);
        EXPECT_EQ(guard.admit({c.sentAt, id('a')}, kNow), c.refusal) << c.name;
        if (*c.refusal) continue;
        EXPECT_EQ(guard.admit({c.sentAt, id('a')}, kNow), "transfer replayed") << c.name;
        EXPECT_EQ(guard.admit({c.sentAt, id('b')}, kNow), "") << c.name;
    }
}

TEST(TransferReplayGuard, ARestartKeepsTheIdsOfTheWindow) {
    QTemporaryDir dir;
    const QString file = dir.filePath("transfers seen");
    {
        transferReplayGuard guard(file, kNow);
        EXPECT_EQ(guard.admit({kNow - 20 * kHour, id('a')}, kNow), "");
        EXPECT_EQ(guard.admit({kNow, id('b')}, kNow), "");
    }
    EXPECT_EQ(platform::fileio::permissions(file), 0600);
    {
        transferReplayGuard guard(file, kNow + kHour);
        EXPECT_EQ(guard.remembered(), 2);
        EXPECT_EQ(guard.admit({kNow - 20 * kHour, id('a')}, kNow + kHour), "transfer replayed");
        EXPECT_EQ(guard.admit({kNow, id('b')}, kNow + kHour), "transfer replayed");
    }
    // Five hours on, the first id's transfer is too old to come again: it is forgotten.
    transferReplayGuard later(file, kNow + 5 * kHour);
    EXPECT_EQ(later.remembered(), 1);
    EXPECT_EQ(later.admit({kNow - 20 * kHour, id('a')}, kNow + 5 * kHour), "transfer too old");
    EXPECT_EQ(later.admit({kNow, id('b')}, kNow + 5 * kHour), "transfer replayed");
}

TEST(TransferReplayGuard, ForgettingTheOldestRefusesEverythingSentBeforeIt) {
    QTemporaryDir dir;
    const QString file = dir.filePath("transfers seen");
    {
        transferReplayGuard guard(file, kNow, 2);
        EXPECT_EQ(guard.admit({kNow - 3, id('a')}, kNow), "");
        EXPECT_EQ(guard.admit({kNow - 2, id('b')}, kNow), "");
        EXPECT_EQ(guard.admit({kNow - 1, id('c')}, kNow), "");  // 'a' is forgotten
        EXPECT_EQ(guard.remembered(), 2);
        EXPECT_EQ(guard.admit({kNow - 3, id('a')}, kNow), "transfer too old");
        EXPECT_EQ(guard.admit({kNow - 3, id('d')}, kNow), "transfer too old");
        EXPECT_EQ(guard.admit({kNow - 2, id('b')}, kNow), "transfer replayed");
    }
    transferReplayGuard restarted(file, kNow, 2);
    EXPECT_EQ(restarted.admit({kNow - 3, id('a')}, kNow), "transfer too old");
    EXPECT_EQ(restarted.admit({kNow - 1, id('c')}, kNow), "transfer replayed");
}

TEST(TransferReplayGuard, DamagedLinesAndATornEndAreSkipped) {
    QTemporaryDir dir;
    const QString file = dir.filePath("transfers seen");
    testutil::writeFile(file, id('a').toHex() + " " + QByteArray::number(kNow) + "\n" +  // good
                                  "zz 12\n" + id('b').toHex() + "\n" + id('c').toHex().left(8) + " 5\n" +
                                  id('d').toHex() + " " + QByteArray::number(kNow));  // torn: no line end
    transferReplayGuard guard(file, kNow);
    EXPECT_EQ(guard.remembered(), 1);
    EXPECT_EQ(guard.admit({kNow, id('a')}, kNow), "transfer replayed");
    EXPECT_EQ(guard.admit({kNow, id('d')}, kNow), "");
    // The id appended after the torn piece is read back on its own line.
    transferReplayGuard again(file, kNow);
    EXPECT_EQ(again.admit({kNow, id('d')}, kNow), "transfer replayed");
}

TEST(LineJournal, AppendsAndRewritesWholeLines) {
    QTemporaryDir dir;
    platform::lineJournal j(dir.filePath("j"));
    EXPECT_TRUE(j.load().isEmpty());
    ASSERT_TRUE(j.append("one"));
    ASSERT_TRUE(j.append("two"));
    EXPECT_EQ(j.linesOnDisk(), 2);
    EXPECT_EQ(testutil::readFile(dir.filePath("j")), "one\ntwo\n");
    ASSERT_TRUE(j.rewrite({"three"}));
    EXPECT_EQ(j.load(), QList<QByteArray>{"three"});
    EXPECT_EQ(platform::fileio::permissions(dir.filePath("j")), 0600);
    platform::lineJournal readOnly(dir.filePath("missing/j"));
    EXPECT_FALSE(readOnly.append("x"));
}

}  // namespace
