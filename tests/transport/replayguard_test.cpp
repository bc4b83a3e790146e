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

constexpr qint64 kGuardNow = 1800000000;
constexpr qint64 kHour = 3600;
QByteArray id(char c) { return QByteArray(transferCodec::kTransferIdBytes, c); }

TEST(TransferReplayGuard, AdmitsOnceWithinADayOfItsClock) {
    struct Case {
        const char* name;
        qint64 sentAt;
        const char* refusal;
    };
    const std::vector<Case> cases = {
        {"now", kGuardNow, ""},
        {"23 hours ago", kGuardNow - 23 * kHour, ""},
        {"exactly a day ago", kGuardNow - 24 * kHour, ""},
        {"exactly a day ahead", kGuardNow + 24 * kHour, ""},
        {"a day and a second ago", kGuardNow - 24 * kHour - 1, "transfer too old"},
        {"25 hours ago", kGuardNow - 25 * kHour, "transfer too old"},
        {"25 hours ahead", kGuardNow + 25 * kHour, "transfer too old"},
        {"before 1970", -5, "transfer too old"},
    };
    for (const Case& c : cases) {
        transferReplayGuard guard(QString(), kGuardNow);
        EXPECT_EQ(guard.admit({c.sentAt, id('a')}, kGuardNow), c.refusal) << c.name;
        if (*c.refusal) continue;
        EXPECT_EQ(guard.admit({c.sentAt, id('a')}, kGuardNow), "transfer replayed") << c.name;
        EXPECT_EQ(guard.admit({c.sentAt, id('b')}, kGuardNow), "") << c.name;
    }
}

TEST(TransferReplayGuard, ARestartKeepsTheIdsOfTheWindow) {
    QTemporaryDir dir;
    const QString file = dir.filePath("transfers seen");
    {
        transferReplayGuard guard(file, kGuardNow);
        EXPECT_EQ(guard.admit({kGuardNow - 20 * kHour, id('a')}, kGuardNow), "");
        EXPECT_EQ(guard.admit({kGuardNow, id('b')}, kGuardNow), "");
    }
    EXPECT_EQ(platform::fileio::permissions(file), 0600);
    {
        transferReplayGuard guard(file, kGuardNow + kHour);
        EXPECT_EQ(guard.remembered(), 2);
        EXPECT_EQ(guard.admit({kGuardNow - 20 * kHour, id('a')}, kGuardNow + kHour), "transfer replayed");
        EXPECT_EQ(guard.admit({kGuardNow, id('b')}, kGuardNow + kHour), "transfer replayed");
    }
    // Five hours on, the first id's transfer is too old to come again: it is forgotten.
    transferReplayGuard later(file, kGuardNow + 5 * kHour);
    EXPECT_EQ(later.remembered(), 1);
    EXPECT_EQ(later.admit({kGuardNow - 20 * kHour, id('a')}, kGuardNow + 5 * kHour), "transfer too old");
    EXPECT_EQ(later.admit({kGuardNow, id('b')}, kGuardNow + 5 * kHour), "transfer replayed");
}

TEST(TransferReplayGuard, ForgettingTheOldestRefusesEverythingSentBeforeIt) {
    QTemporaryDir dir;
    const QString file = dir.filePath("transfers seen");
    {
        transferReplayGuard guard(file, kGuardNow, 2);
        EXPECT_EQ(guard.admit({kGuardNow - 3, id('a')}, kGuardNow), "");
        EXPECT_EQ(guard.admit({kGuardNow - 2, id('b')}, kGuardNow), "");
        EXPECT_EQ(guard.admit({kGuardNow - 1, id('c')}, kGuardNow), "");  // 'a' is forgotten
        EXPECT_EQ(guard.remembered(), 2);
        EXPECT_EQ(guard.admit({kGuardNow - 3, id('a')}, kGuardNow), "transfer too old");
        EXPECT_EQ(guard.admit({kGuardNow - 3, id('d')}, kGuardNow), "transfer too old");
        EXPECT_EQ(guard.admit({kGuardNow - 2, id('b')}, kGuardNow), "transfer replayed");
    }
    transferReplayGuard restarted(file, kGuardNow, 2);
    EXPECT_EQ(restarted.admit({kGuardNow - 3, id('a')}, kGuardNow), "transfer too old");
    EXPECT_EQ(restarted.admit({kGuardNow - 1, id('c')}, kGuardNow), "transfer replayed");
}

TEST(TransferReplayGuard, DamagedLinesAndATornEndAreSkipped) {
    QTemporaryDir dir;
    const QString file = dir.filePath("transfers seen");
    testutil::writeFile(file, id('a').toHex() + " " + QByteArray::number(kGuardNow) + "\n" +  // good
                                  "zz 12\n" + id('b').toHex() + "\n" + id('c').toHex().left(8) + " 5\n" +
                                  id('d').toHex() + " " + QByteArray::number(kGuardNow));  // torn: no line end
    transferReplayGuard guard(file, kGuardNow);
    EXPECT_EQ(guard.remembered(), 1);
    EXPECT_EQ(guard.admit({kGuardNow, id('a')}, kGuardNow), "transfer replayed");
    EXPECT_EQ(guard.admit({kGuardNow, id('d')}, kGuardNow), "");
    // The id appended after the torn piece is read back on its own line.
    transferReplayGuard again(file, kGuardNow);
    EXPECT_EQ(again.admit({kGuardNow, id('d')}, kGuardNow), "transfer replayed");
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
