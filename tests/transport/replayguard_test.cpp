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
    const qint64 t = kGuardNow - kHour;
    {
        transferReplayGuard guard(file, kGuardNow, 2);
        EXPECT_EQ(guard.admit({t - 3, id('a')}, kGuardNow), "");
        EXPECT_EQ(guard.admit({t - 2, id('b')}, kGuardNow), "");
        EXPECT_EQ(guard.admit({t - 1, id('c')}, kGuardNow), "");  // 'a' is forgotten
        EXPECT_EQ(guard.remembered(), 2);
        EXPECT_EQ(guard.admit({t - 3, id('a')}, kGuardNow), "transfer too old");
        EXPECT_EQ(guard.admit({t - 3, id('d')}, kGuardNow), "transfer too old");
        EXPECT_EQ(guard.admit({t - 2, id('b')}, kGuardNow), "transfer replayed");
    }
    transferReplayGuard restarted(file, kGuardNow, 2);
    EXPECT_EQ(restarted.admit({t - 3, id('a')}, kGuardNow), "transfer too old");
    EXPECT_EQ(restarted.admit({t - 1, id('c')}, kGuardNow), "transfer replayed");
}

// Only an id sent before the present is forgotten: the floor it leaves never
// refuses a transfer sent now. Full of ids sent in the last minutes, the
// guard turns new transfers away instead, until those ids have aged.
TEST(TransferReplayGuard, ForgettingNeverRefusesWhatIsSentNow) {
    transferReplayGuard guard(QString(), kGuardNow, 2);
    EXPECT_EQ(guard.admit({kGuardNow - 60, id('a')}, kGuardNow), "");
    EXPECT_EQ(guard.admit({kGuardNow, id('b')}, kGuardNow), "");
    EXPECT_EQ(guard.admit({kGuardNow, id('c')}, kGuardNow), "too many transfers");
    EXPECT_EQ(guard.admit({kGuardNow + 5, id('c')}, kGuardNow + 3600), "");
    EXPECT_EQ(guard.admit({kGuardNow - 60, id('a')}, kGuardNow + 3600), "transfer too old");
    EXPECT_EQ(guard.admit({kGuardNow, id('b')}, kGuardNow + 3600), "transfer replayed");
}

QByteArray numbered(int n) {
    QByteArray b(transferCodec::kTransferIdBytes, 'n');
    b.replace(0, 4, QByteArray::number(1000 + n));
    return b;
}

// Transfers dated almost a day ahead fill no more than their share: the
// oldest forgotten is never later than now, so transfers sent now go on
// being admitted, also after a restart.
TEST(TransferReplayGuard, TransfersDatedAheadCannotLockOutTheCurrentOnes) {
    QTemporaryDir dir;
    const QString file = dir.filePath("transfers seen");
    const qint64 ahead = kGuardNow + 23 * kHour + 50 * 60;
    {
        transferReplayGuard guard(file, kGuardNow, 20);
        EXPECT_EQ(guard.admit({ahead, numbered(0)}, kGuardNow), "");
        EXPECT_EQ(guard.admit({ahead, numbered(1)}, kGuardNow), "");
        for (int i = 2; i < 40; ++i)
            EXPECT_EQ(guard.admit({ahead, numbered(i)}, kGuardNow), "transfer too far ahead") << i;
        // A clock a few minutes ahead is taken for now.
        EXPECT_EQ(guard.admit({kGuardNow + 300, id('s')}, kGuardNow), "");
        for (int i = 100; i < 140; ++i)
            EXPECT_EQ(guard.admit({kGuardNow - 2 * kHour + i, numbered(i)}, kGuardNow), "") << i;
        EXPECT_EQ(guard.remembered(), 20);
    }
    transferReplayGuard restarted(file, kGuardNow + 60, 20);
    EXPECT_EQ(restarted.admit({kGuardNow + 60, id('c')}, kGuardNow + 60), "");
    EXPECT_EQ(restarted.admit({ahead, numbered(0)}, kGuardNow + 60), "transfer replayed");
}

// A journal that ids dated ahead filled before they had a share of their
// own: the ones beyond it and the floor they left are forgotten at start.
TEST(TransferReplayGuard, AJournalFilledAheadIsRepairedAtStart) {
    QTemporaryDir dir;
    const QString file = dir.filePath("transfers seen");
    const qint64 ahead = kGuardNow + 23 * kHour;
    QByteArray text = "- " + QByteArray::number(ahead - 1) + "\n";
    for (int i = 0; i < 20; ++i) text += numbered(i).toHex() + " " + QByteArray::number(ahead + i) + "\n";
    testutil::writeFile(file, text);
    {
        transferReplayGuard guard(file, kGuardNow, 20);
        EXPECT_EQ(guard.remembered(), 2);
        EXPECT_EQ(guard.admit({kGuardNow, id('a')}, kGuardNow), "");
        EXPECT_EQ(guard.admit({ahead, numbered(0)}, kGuardNow), "transfer replayed");
    }
    transferReplayGuard again(file, kGuardNow, 20);
    EXPECT_EQ(again.remembered(), 3);
    EXPECT_EQ(again.admit({kGuardNow, id('b')}, kGuardNow), "");
}

// One sender holds a tenth of the ids: a flood from it is refused while
// everyone else's transfers are admitted, also after a restart; once its
// ids were sent before the present, its earliest makes room for it.
TEST(TransferReplayGuard, OneSenderHoldsATenthOfTheIds) {
    QTemporaryDir dir;
    const QString file = dir.filePath("transfers seen");
    const QString flood = "10.0.0.66";
    {
        transferReplayGuard guard(file, kGuardNow, 50);
        for (int i = 0; i < 5; ++i) EXPECT_EQ(guard.admit({kGuardNow, numbered(i)}, kGuardNow, flood), "") << i;
        for (int i = 5; i < 60; ++i)
            EXPECT_EQ(guard.admit({kGuardNow, numbered(i)}, kGuardNow, flood), "too many transfers") << i;
        EXPECT_EQ(guard.heldBy(flood), 5);
        for (int i = 0; i < 5; ++i) EXPECT_EQ(guard.admit({kGuardNow, id(char('a' + i))}, kGuardNow, "10.0.0.2"), "");
        EXPECT_EQ(guard.admit({kGuardNow, id('x')}, kGuardNow), "");  // no sender: no share
        EXPECT_EQ(guard.remembered(), 11);
    }
    EXPECT_TRUE(testutil::readFile(file).contains(numbered(0).toHex() + " " + QByteArray::number(kGuardNow) + " " +
                                                  flood.toUtf8() + "\n"));
    transferReplayGuard guard(file, kGuardNow, 50);
    EXPECT_EQ(guard.heldBy(flood), 5);
    EXPECT_EQ(guard.admit({kGuardNow, numbered(70)}, kGuardNow, flood), "too many transfers");
    EXPECT_EQ(guard.admit({kGuardNow, id('f')}, kGuardNow, "10.0.0.3"), "");
    EXPECT_EQ(guard.admit({kGuardNow, numbered(0)}, kGuardNow, "10.0.0.3"), "transfer replayed");
    // An hour on: the flood's earliest goes, and what was sent up to it is refused.
    EXPECT_EQ(guard.admit({kGuardNow + kHour, numbered(71)}, kGuardNow + kHour, flood), "");
    EXPECT_EQ(guard.heldBy(flood), 5);
    EXPECT_EQ(guard.admit({kGuardNow, id('g')}, kGuardNow + kHour, "10.0.0.3"), "transfer too old");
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
