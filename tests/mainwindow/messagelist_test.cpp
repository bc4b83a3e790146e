// The message list headless: which envelopes a folder lists, what each row
// holds, the sort rules, inserting and re-sorting while callbacks run from
// the yield hook, moves and deletes, the count label, widths and painting.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QRandomGenerator>
#include <ctime>
#include <functional>

#include "desk/messageheader.h"
#include "mainwindow/messagelist.h"
#include "platform/clock.h"
#include "platform/datevalue.h"
#include "platform/localdays.h"
#include "platform/task.h"
#include "mainwindow/fakeservices.h"

using mainwindow::messageList;
using mainwindowtest::fakeServices;

namespace {

constexpr double day = 86400;
constexpr double base = 3.8e9;  // seconds since 1904, in 2024

struct listFixture : ::testing::Test {
    fakeServices fake;
    QLabel label;
    messageList list;
    void SetUp() override {
        list.initialize(&fake, &label);
        list.resize(500, 300);
    }
    QStringList column(int c) const {
        QStringList out;
        for (int r = 0; r < list.rowCount(); ++r) out << list.cell(r, c);
        return out;
    }
    QStringList ids() const { return column(7); }
    void sortBy(int column, int direction) {
        list.setColumnSortDirection(column, direction);
        list.setSortedColumn(column);
        list.sort();
    }
    void select(const QStringList& which) {
        list.clearSelection();
        for (const QString& id : which) list.setRowSelected(list.getMessageIDrow(id), true);
    }
    QStringList selected() const { return list.selectedIDs(); }
    // The row of an id as a walk from the top finds it, letter case aside.
    int walk(const QString& id) const {
        for (int r = 0; r < list.rowCount(); ++r)
            if (list.cell(r, 7).compare(id, Qt::CaseInsensitive) == 0) return r;
        return -1;
    }
};

}  // namespace

TEST_F(listFixture, FoldersListTheirEnvelopesAndControlMailOnlyOnARelayServer) {
    fake.add("in1", 1, base);
    fake.add("sent1", 2, base + 1);
    fake.add("trash1", 3, base + 2);
    fake.add("user1", 4, base + 3);
    fake.add("ctl", 1, base + 4, RLenvelope::controlMessageSubject);
    struct Case {
        int folder;
        bool server;
        QStringList expected;
    } cases[] = {
        {0, false, {"in1", "sent1", "user1"}},
        {0, true, {"in1", "sent1", "user1", "ctl"}},
        {1, false, {"in1"}},
        {1, true, {"in1", "ctl"}},
        {3, false, {"trash1"}},
        {4, false, {"user1"}},
    };
    for (const Case& c : cases) {
        fake.server = c.server;
        fake.amServerCalls = 0;
        list.setColumnSortDirection(5, 1);
        list.setSortedColumn(5);
        list.load(c.folder);
        EXPECT_EQ(ids(), c.expected) << c.folder << " server " << c.server;
        EXPECT_EQ(fake.amServerCalls, 1);
    }
}

TEST_F(listFixture, RowCellsFromTheEnvelope) {
    auto delayed = std::make_shared<RLenvelopeDelivery>();
    delayed->id = "d1";
    delayed->who = "bob";
    delayed->subject = "later";
    delayed->date = base;
    delayed->delay = base + 5 * day + 0.6;
    delayed->folderID = 2;
    delayed->status = deliveryStatus::delayed;
    delayed->sentByMe = true;
    delayed->enclosures = 0;
    delayed->flags = "31";
    delayed->iconIndex = 0;
    fake.putEnvelope(delayed);
    auto plain = fake.add("p1", 1, 123, "hello", "6");
    plain->enclosures = 3;
    plain->flags = "x";
    auto none = fake.add("n1", 1, base, "none", "0");
    list.load(0);
    ASSERT_EQ(list.rowCount(), 3);

    const int d = list.getMessageIDrow("d1");
    EXPECT_EQ(list.cell(d, 8), QString::number(qint64(base + 5 * day + 1)));
    EXPECT_EQ(list.cell(d, 6), "d");
    EXPECT_EQ(list.cell(d, 9), "1");
    EXPECT_EQ(list.cell(d, 1), "0");
    EXPECT_EQ(list.cell(d, 2), "Sent");
    EXPECT_EQ(list.cell(d, 3), "bob");
    EXPECT_TRUE(list.cellItalic(d, 3));
    EXPECT_FALSE(list.cell(d, 5).isEmpty());

    const int p = list.getMessageIDrow("P1");  // ids compare without letter case
    EXPECT_EQ(list.cell(p, 8), "000000123");
    EXPECT_EQ(list.cell(p, 6), "e");
    EXPECT_TRUE(list.hasEnc(p));
    EXPECT_EQ(list.cell(p, 9), "9");
    EXPECT_EQ(list.cell(p, 1), " ");
    EXPECT_FALSE(list.cellItalic(p, 3));

    EXPECT_EQ(list.cell(list.getMessageIDrow("n1"), 6), "");
    EXPECT_EQ(list.getMessageIDrow("gone"), -1);
    EXPECT_EQ(list.getSelectedMessageID(), "");
    EXPECT_EQ(list.getSelectedMessage(), nullptr);
}

TEST_F(listFixture, AMalformedEnvelopeIsLoggedAndSkipped) {
    fake.add("good", 1, base);
    auto bad = fake.add("bad", 1, std::numeric_limits<double>::quiet_NaN());
    fake.order.insert(0, "not-an-envelope");  // a key without an envelope
    list.load(1);
    EXPECT_EQ(ids(), QStringList{"good"});
    ASSERT_EQ(fake.log.size(), 1);
    EXPECT_TRUE(fake.log[0].contains("bad"));
}

// A load makes the shown dates of its rows in bulk; each must read as the
// one made for a single row does, around the changes of the clock too (a
// skipped hour, a repeated hour, a half hour, midnight, a bad date). Find
// reads the dates of a run of messages for their headers the same way:
// the header's date and the moment read as one message's alone do.
TEST_F(listFixture, ALoadShowsTheDatesASingleRowShows) {
    const QByteArray zoneBefore = qgetenv("TZ");
    const bool hadZone = qEnvironmentVariableIsSet("TZ");
    const auto at = [](int y, int mo, int d, int h, int mi, int s) {
        return platform::DateValue(y, mo, d, h, mi, s).totalSeconds();
    };
    const double times[] = {at(2024, 3, 31, 1, 59, 59),
                            at(2024, 3, 31, 2, 0, 0),
                            at(2024, 3, 31, 2, 30, 15),
                            at(2024, 3, 31, 3, 0, 0),
                            at(2024, 10, 27, 2, 30, 0),
                            at(2024, 10, 27, 3, 10, 0),
                            at(2024, 10, 6, 2, 0, 0),
                            at(2024, 10, 6, 2, 29, 59),
                            at(2024, 10, 6, 2, 45, 0),
                            at(2024, 4, 7, 1, 45, 0),
                            at(2025, 1, 1, 0, 0, 0),
                            at(2024, 12, 31, 23, 59, 59),
                            0,
                            -1e15,
                            base};
    for (const char* zone : {"Europe/Berlin", "Australia/Lord_Howe", "America/Havana", "UTC"}) {
        qputenv("TZ", zone);
        tzset();
        const QString prefix = QString(zone).left(4);
        int n = 0;
        for (double t : times) fake.add(prefix + QString::number(n++), 1, t);
        list.load(1);
        messageList single;
        single.initialize(&fake, &label);
        single.load(2);
        for (int i = 0; i < n; ++i) single.insertRow(*fake.getEnvelope(prefix + QString::number(i)));
        for (int i = 0; i < n; ++i) {
            const QString id = prefix + QString::number(i);
            ASSERT_GE(list.getMessageIDrow(id), 0);
            EXPECT_EQ(list.cell(list.getMessageIDrow(id), 5), single.cell(single.getMessageIDrow(id), 5))
                << zone << " " << qint64(times[i]);
        }
        platform::LocalDays days;
        messageHeader::headerSources sources;
        for (int pass = 0; pass < 2; ++pass) {  // the second pass reads the days kept by the first
            for (double t : times) {
                const platform::DateValue v = platform::DateValue::fromTotalSeconds(t);
                const QDateTime alone = v.toDateTime(), inRun = days.toDateTime(v);
                ASSERT_EQ(inRun.isValid(), alone.isValid()) << zone << " " << qint64(t);
                // The moment of a repeated hour's reading is the system's guess either way.
                EXPECT_EQ(inRun.date(), alone.date()) << zone << " " << qint64(t);
                EXPECT_EQ(inRun.time(), alone.time()) << zone << " " << qint64(t);
                for (bool shortDate : {false, true})
                    EXPECT_EQ(
                        messageHeader::makeMessageHeader(sources, {}, "mail", "ann", {}, {}, {}, inRun, shortDate, {}),
                        messageHeader::makeMessageHeader(sources, {}, "mail", "ann", {}, {}, {}, alone, shortDate, {}))
                        << zone << " " << qint64(t);
            }
        }
    }
    if (hadZone) qputenv("TZ", zoneBefore);
    else qunsetenv("TZ");
    tzset();
}

TEST_F(listFixture, StatusSortsAsTextThenPriorityThenDate) {
    const QStringList statuses{"7", "13", "2", "12", "0", "6", "11", "1", "10", "5", "3", "4"};
    for (int i = 0; i < statuses.size(); ++i) fake.add(QStringLiteral("s%1").arg(i), 1, base + i, "x", statuses[i]);
    list.load(1);
    sortBy(0, 1);
    EXPECT_EQ(column(10), (QStringList{"0", "1", "10", "11", "12", "13", "2", "3", "4", "5", "6", "7"}));

    // Unread: priority decides. Replied: date only, newest first after a descending date sort.
    fake.envelopes.clear();
    fake.order.clear();
    fake.add("u9", 1, base + 1, "x", "0");
    fake.add("u1", 1, base + 2, "x", "0")->flags = "1";
    fake.add("r_old", 1, base + 3, "x", "5")->flags = "1";
    fake.add("r_new", 1, base + 4, "x", "5")->flags = "3";
    list.load(1);
    sortBy(5, -1);
    EXPECT_EQ(list.sortedColumn(), 5);
    EXPECT_EQ(list.horizontalHeader()->sortIndicatorSection(), 5);
    EXPECT_EQ(list.lastDateDirection(), -1);
    EXPECT_EQ(ids(), (QStringList{"r_new", "r_old", "u1", "u9"}));
    sortBy(0, 1);
    EXPECT_EQ(ids(), (QStringList{"u1", "u9", "r_new", "r_old"}));
    sortBy(5, 1);
    EXPECT_EQ(ids(), (QStringList{"u9", "u1", "r_old", "r_new"}));
}

TEST_F(listFixture, EqualTextsFollowTheLastDateDirectionAndAreEqualBeforeAnyDateSort) {
    fake.add("a", 1, base + 1, "same");
    fake.add("b", 1, base + 3, "same");
    fake.add("c", 1, base + 2, "same");
    list.load(1);
    sortBy(4, 1);  // no date sort yet in this run: ties keep their order
    EXPECT_EQ(ids(), (QStringList{"a", "b", "c"}));
    sortBy(5, -1);
    for (int direction : {1, -1}) {
        sortBy(4, direction);
        EXPECT_EQ(ids(), (QStringList{"b", "c", "a"})) << direction;
    }
    sortBy(5, 1);
    sortBy(4, -1);
    EXPECT_EQ(ids(), (QStringList{"a", "c", "b"}));
}

TEST_F(listFixture, InsertRowGivesTheFullSortsOrderAndKeepsTheSelection) {
    QRandomGenerator rng(7);
    const QStringList subjects{"b", "A", "a", "c", "B"};
    for (int i = 0; i < 40; ++i)
        fake.add(QStringLiteral("m%1").arg(i), 1, base + rng.bounded(10), subjects[i % 5],
                 QString::number(rng.bounded(8)));
    list.load(1);
    for (int column : {0, 3, 4, 5}) {
        for (int direction : {1, -1}) {
            sortBy(column, direction);
            select({"m3", "m17"});
            auto e = fake.add(QStringLiteral("new%1%2").arg(column).arg(direction), 1, base + 4, "b", "0");
            list.insertRow(*e);
            const QStringList inserted = ids();
            EXPECT_EQ(selected().size(), 2);
            EXPECT_TRUE(selected().contains("m3") && selected().contains("m17"));
            list.sort();  // a full re-sort changes nothing
            EXPECT_EQ(ids(), inserted) << column << " " << direction;
        }
    }
    EXPECT_EQ(list.rowCount(), 48);
}

TEST_F(listFixture, TheIdIndexFindsWhatAWalkFromTheTopFinds) {
    QRandomGenerator rng(11);
    QStringList known;
    for (int i = 0; i < 30; ++i) known << fake.add(QStringLiteral("m%1").arg(i), 1, base + rng.bounded(40))->id;
    list.load(1);
    for (int step = 0; step < 300; ++step) {
        switch (rng.bounded(8)) {
            case 0:
            case 1:
            case 2:
            case 3:  // filed: in sort order, or appended when the rows are out of order
                known << fake.add(QStringLiteral("n%1").arg(step), 1, base + rng.bounded(40))->id;
                list.insertRow(*fake.getEnvelope(known.last()));
                break;
            case 4:  // one row deleted
                if (list.rowCount() > 0) list.messageIDwasDeleted(list.cell(int(rng.bounded(list.rowCount())), 7));
                break;
            case 5: {  // several rows, in runs and apart
                QStringList some;
                for (int k = 0; k < 3 && list.rowCount() > 0; ++k)
                    some << list.cell(int(rng.bounded(list.rowCount())), 7);
                list.removeMessages(some);
                break;
            }
            case 6:  // a second row with an id already listed, below the first
                if (list.rowCount() > 0)
                    list.newRow(*fake.getEnvelope(list.cell(int(rng.bounded(list.rowCount())), 7)));
                break;
            case 7:  // a re-sort by another column
                sortBy(int(rng.bounded(2)) ? 4 : 5, rng.bounded(2) ? 1 : -1);
                break;
        }
        if (step % 7 != 0) continue;
        for (const QString& id : known) {
            ASSERT_EQ(list.getMessageIDrow(id), walk(id)) << "step " << step << " " << id.toStdString();
            ASSERT_EQ(list.getMessageIDrow(id.toUpper()), walk(id)) << "step " << step;
        }
    }
    EXPECT_GT(list.rowCount(), 30);
}

// A load hands its staging's index on to the list and each sort takes the
// entries along to their rows: lookups after loads (with mails filed and
// deleted while the walk yields), sorts by every column and mails filed at
// the top, the bottom and between still find what a walk from the top finds.
TEST_F(listFixture, TheIndexALoadLeavesFollowsEverySort) {
    QRandomGenerator rng(5);
    QStringList known;
    for (int i = 0; i < 60; ++i) known << fake.add(QStringLiteral("m%1").arg(i), 1, base + rng.bounded(30))->id;
    const auto check = [&](const char* when) {
        for (const QString& id : known)
            ASSERT_EQ(list.getMessageIDrow(id), walk(id)) << when << " " << id.toStdString();
    };
    for (int round = 0; round < 4; ++round) {
        int steps = 0;
        {
            platform::ScopedYieldHook hook([&] {
                if (++steps % 9 == 0) list.messageIDwasDeleted(known[int(rng.bounded(known.size()))]);
                if (steps % 13 == 0) {
                    known << fake.add(QStringLiteral("r%1s%2").arg(round).arg(steps), 1, base + rng.bounded(30))->id;
                    list.insertRow(*fake.getEnvelope(known.last()));
                }
            });
            list.load(1);
        }
        check("after the load");
        for (const int column : {5, 4, 3, 0, 5}) {
            sortBy(column, rng.bounded(2) ? 1 : -1);
            check("after a sort");
            for (const double at : {base - 1, base + 15, base + 99}) {
                known << fake.add(QStringLiteral("f%1").arg(known.size()), 1, at)->id;
                list.insertRow(*fake.getEnvelope(known.last()));
            }
            list.messageIDwasDeleted(list.cell(int(rng.bounded(list.rowCount())), 7));
            check("after filing and deleting");
        }
    }
}

// A large folder left for another keeps its rows while they hold: shown
// again, it takes them instead of a walk of the store, and shows what a
// fresh load shows. A change of the store, of the server mode or of a shown
// folder's name, or a store that counts no changes, makes it walk again;
// so does loading the folder that is shown.
TEST_F(listFixture, AFolderShownAgainTakesItsKeptRowsWhileTheyHold) {
    struct step {
        const char* what;
        int32_t folder;                                // shown, left for Sent, shown again
        std::function<void(fakeServices&)> meanwhile;  // while Sent is shown
        bool walks;
    };
    const step steps[] = {
        {"nothing changed", 1, [](fakeServices&) {}, false},
        {"a status stored", 1, [](fakeServices& f) { f.setMessageStatus("m7", deliveryStatus::read); }, true},
        {"an envelope written", 1,
         [](fakeServices& f) {
             auto e = std::make_shared<RLenvelope>(*f.getEnvelope("m9"));
             e->subject = "changed";
             f.putEnvelope(e);
         },
         true},
        {"the server mode", 1, [](fakeServices& f) { f.server = !f.server; }, true},
        {"a shown folder renamed", 0, [](fakeServices& f) { f.folderNames[4] = "Jobs"; }, true},
        {"a folder not shown renamed", 1, [](fakeServices& f) { f.folderNames[4] = "Jobs"; }, false},
        {"no count kept", 1, [](fakeServices& f) { f.countChanges = false; }, true},
    };
    for (const step& st : steps) {
        fakeServices f;
        f.countChanges = true;
        for (int i = 0; i < messageList::keepFrom * 2; ++i)
            f.add(QStringLiteral("m%1").arg(i), i % 5 ? 1 : 4, base + (i * 7919) % 5000,
                  QStringLiteral("s%1").arg(i % 37));
        f.add("sent", 2, base);
        QLabel countLabel;
        messageList shown;
        shown.initialize(&f, &countLabel);
        shown.load(st.folder);
        shown.load(2);
        st.meanwhile(f);
        const int walksBefore = f.walks;
        shown.load(st.folder);
        EXPECT_EQ(f.walks > walksBefore, st.walks) << st.what;
        messageList fresh;
        fresh.initialize(&f, nullptr);
        fresh.load(st.folder);
        ASSERT_EQ(shown.rowCount(), fresh.rowCount()) << st.what;
        for (int r = 0; r < fresh.rowCount(); ++r)
            for (int c = 0; c < 11; ++c)
                ASSERT_EQ(shown.cell(r, c), fresh.cell(r, c)) << st.what << " " << r << " " << c;
        EXPECT_EQ(shown.unreadCount(), fresh.unreadCount()) << st.what;
        EXPECT_EQ(shown.getMessageIDrow("m1"), fresh.getMessageIDrow("m1")) << st.what;
        EXPECT_EQ(countLabel.text(),
                  QStringLiteral("Messages: %1 (unread: %2)").arg(fresh.rowCount()).arg(fresh.unreadCount()))
            << st.what;
    }
    // The folder shown, loaded again (the messenger saying it changed), reads the store.
    list.load(1);
    const int walks = fake.walks;
    fake.countChanges = true;
    list.load(1);
    list.load(1);
    EXPECT_EQ(fake.walks, walks + 2);
}

// Kept rows come back in the order the sort now asks for, and a small
// folder is not kept.
TEST_F(listFixture, KeptRowsFollowTheSortAndSmallFoldersAreReadAgain) {
    fake.countChanges = true;
    for (int i = 0; i < messageList::keepFrom; ++i)
        fake.add(QStringLiteral("m%1").arg(i), 1, base + (i * 7919) % 5000, QStringLiteral("s%1").arg(i % 37));
    for (int i = 0; i < 10; ++i) fake.add(QStringLiteral("t%1").arg(i), 3, base + i);
    sortBy(5, -1);
    list.load(1);
    list.load(3);
    sortBy(4, 1);  // by subject, while Trash is shown
    int walks = fake.walks;
    list.load(1);
    EXPECT_EQ(fake.walks, walks);
    const QStringList kept = column(4);
    list.load(1);  // read afresh, in the same order
    EXPECT_EQ(column(4), kept);
    EXPECT_TRUE(std::is_sorted(kept.begin(), kept.end(), [](const QString& a, const QString& b) {
        return QString::compare(a, b, Qt::CaseInsensitive) < 0;
    }));
    list.load(3);
    list.load(1);
    walks = fake.walks;
    list.load(3);  // ten rows: read again
    EXPECT_EQ(fake.walks, walks + 1);
}

TEST_F(listFixture, ASortLeavesEveryTwoNeighboursInTheOrderOfTheRowComparison) {
    // Dates of nine and ten digits: their keys sort as texts.
    QRandomGenerator rng(5);
    const QStringList whos{"b", "A", "a", "c", "B"};
    for (int i = 0; i < 60; ++i) {
        auto e = fake.add(QStringLiteral("m%1").arg(i), 1, (i % 7 ? base : 9.5e8) + rng.bounded(20), whos[i % 5],
                          QString::number(rng.bounded(8)));
        e->who = whos[(i * 3) % 5];
        if (i % 4 == 0) e->flags = "2";
    }
    list.load(1);
    for (int dateDirection : {1, -1}) {
        for (int column : {0, 3, 4, 6, 5}) {
            for (int direction : {1, -1}) {
                sortBy(5, dateDirection);
                sortBy(column, direction);
                const int compared = column == 5 ? 8 : column;
                for (int r = 0; r + 1 < list.rowCount(); ++r) {
                    int result = 0;
                    if (!list.Event_CompareRows(r, r + 1, compared, result))
                        result =
                            QString::compare(list.cell(r, compared), list.cell(r + 1, compared), Qt::CaseInsensitive);
                    EXPECT_LE(result * direction, 0) << column << " " << direction << " row " << r;
                }
            }
        }
    }
}

TEST_F(listFixture, ASortBesideTheLoopGivesTheLoopsOrderAndKeepsTheSelection) {
    QRandomGenerator random(7);
    for (int i = 0; i < 400; ++i)
        fake.add(QStringLiteral("b%1").arg(i), 1, base + random.bounded(50) * day,
                 QStringLiteral("s%1").arg(random.bounded(30)), i % 3 ? "6" : "0");
    list.load(1);
    list.setSortBesideFrom(100);
    const auto waitForIt = [&] {
        for (int turn = 0; list.sortPending() && turn < 1000000; ++turn) QCoreApplication::processEvents();
    };
    // Each column both ways: the order the loop's own sort gives.
    for (int column : {4, 5, 0, 3}) {
        for (int direction : {1, -1}) {
            list.setColumnSortDirection(column, direction);
            list.setSortedColumn(column);
            list.sort();
            const QStringList expected = ids();
            list.setColumnSortDirection(column, -direction);
            list.sort();
            list.setColumnSortDirection(column, direction);
            list.selectRows({3, 4, 200});
            const QStringList chosen = selected();
            list.sortBesideTheLoop();
            EXPECT_TRUE(list.sortPending());
            waitForIt();
            EXPECT_EQ(ids(), expected) << column << " " << direction;
            EXPECT_EQ(selected().size(), 3);
            for (const QString& id : chosen) EXPECT_TRUE(selected().contains(id));
        }
    }
    // Rows that change while the order is worked out are sorted again.
    list.setColumnSortDirection(4, 1);
    list.setSortedColumn(4);
    list.sortBesideTheLoop();
    list.setCell(0, 4, "zzz last");
    waitForIt();
    EXPECT_EQ(list.cell(list.rowCount() - 1, 4), "zzz last");
    EXPECT_EQ(list.getMessageIDrow(list.cell(list.rowCount() - 1, 7)), list.rowCount() - 1);
    // A small list sorts at once.
    list.setSortBesideFrom(1000);
    list.setColumnSortDirection(4, -1);
    list.sortBesideTheLoop();
    EXPECT_FALSE(list.sortPending());
    EXPECT_EQ(list.cell(0, 4), "zzz last");
}

TEST_F(listFixture, ASortBesideTheLoopTakesTheKeysInBoundedSlicesAndGivesThePlainSortsOrder) {
    platform::ScopedFakeClock clock;  // time stands still: only the row count ends a slice
    QRandomGenerator random(11);
    for (int i = 0; i < 400; ++i)
        fake.add(QStringLiteral("k%1").arg(i), 1, base + random.bounded(50) * day,
                 QStringLiteral("s%1").arg(random.bounded(30)), i % 3 ? "6" : "0");
    list.load(1);
    constexpr int sliceRows = 50;
    list.setSortSliceRows(sliceRows);
    // Turns of the loop until the order is applied, with the keys each took.
    const auto keysPerTurn = [&](const std::function<void(int)>& atTurn) {
        std::vector<int> taken{list.sortKeysTaken()};
        for (int turn = 0; list.sortPending() && turn < 100000; ++turn) {
            if (atTurn) atTurn(turn);
            const int before = list.sortKeysTaken();
            QCoreApplication::processEvents();
            if (list.sortPending() && list.sortKeysTaken() != before) taken.push_back(list.sortKeysTaken() - before);
        }
        return taken;
    };
    struct sortCase {
        int column, direction;
        bool changeRows;  // a cell changes while the keys are taken
    };
    for (const sortCase& c : {sortCase{4, 1, false}, sortCase{5, -1, false}, sortCase{0, 1, false},
                              sortCase{3, -1, true}, sortCase{4, -1, true}}) {
        SCOPED_TRACE(c.column * 10 + c.direction);
        list.setColumnSortDirection(c.column, -c.direction);
        list.setSortedColumn(c.column);
        list.setSortBesideFrom(100000);
        list.sort();
        list.setColumnSortDirection(c.column, c.direction);
        list.selectRows({2, 150, 399});
        const QStringList chosen = selected();
        list.setSortBesideFrom(100);
        list.sortBesideTheLoop();
        EXPECT_TRUE(list.sortPending());
        const std::vector<int> taken = keysPerTurn([&](int turn) {
            if (c.changeRows && turn == 2) list.setCell(5, c.column == 0 ? 10 : c.column, "zzz changed");
        });
        // Every turn copies a bounded part of the keys, and all are taken in
        // several turns (twice over where a cell changed meanwhile).
        for (int t : taken) EXPECT_LE(t, sliceRows);
        EXPECT_GE(taken.size(), size_t(400 / sliceRows + (c.changeRows ? 2 : 0)));
        EXPECT_FALSE(list.sortPending());
        // The order is the one the plain sort gives the same rows.
        const QStringList sliced = ids();
        list.setSortBesideFrom(100000);
        list.setColumnSortDirection(c.column, -c.direction);
        list.sort();
        list.setColumnSortDirection(c.column, c.direction);
        list.sort();
        EXPECT_EQ(sliced, ids());
        EXPECT_EQ(selected().size(), 3);
        for (const QString& id : chosen) EXPECT_TRUE(selected().contains(id));
        if (c.changeRows) {
            EXPECT_EQ(list.cell(c.direction > 0 ? list.rowCount() - 1 : 0, c.column), "zzz changed");
        }
    }
}

TEST_F(listFixture, CallbacksFromTheYieldHookLeaveNoDuplicateAndKeepTheSelection) {
    for (int i = 0; i < 20; ++i) fake.add(QStringLiteral("m%1").arg(i, 2, 10, QLatin1Char('0')), 1, base + i);
    list.setColumnSortDirection(5, 1);
    list.setSortedColumn(5);
    int steps = 0;
    {
        platform::ScopedYieldHook hook([&] {
            ++steps;
            if (steps == 3) {
                // The messenger files a message the walk will reach later, and one it will not.
                list.insertRow(*fake.getEnvelope("m15"));
                list.insertRow(*fake.add("late", 1, base + 100));
            }
            if (steps == 5) list.messageIDwasDeleted("m02");
        });
        list.load(1);
    }
    QStringList shown = ids();
    EXPECT_EQ(shown.size(), 20);  // 20 + late - m02
    EXPECT_EQ(shown.removeDuplicates(), 0);
    EXPECT_EQ(shown.last(), "late");
    EXPECT_FALSE(shown.contains("m02"));
    EXPECT_EQ(steps, 20);  // one yield per step of the walk

    // Re-sorting by a heading while callbacks run keeps the selected rows.
    select({"m04", "m09", "m13"});
    {
        platform::ScopedYieldHook hook(
            [&] { list.insertRow(*fake.add("x" + QString::number(list.rowCount()), 1, base)); });
        sortBy(3, -1);
        sortBy(5, -1);
    }
    EXPECT_EQ(selected(), (QStringList{"m13", "m09", "m04"}));
}

// A load in slices walks the store between the loop's turns and ends with
// the rows, order, index, counts and selection the whole load gives the
// store as it is at the end, whatever is filed, deleted or asked for
// meanwhile.
TEST_F(listFixture, ALoadInSlicesEndsAsTheWholeLoadOfTheSameStoreEnds) {
    platform::ScopedFakeClock clock;  // time stands still: the row count ends a slice
    for (int i = 0; i < 60; ++i)
        fake.add(QStringLiteral("m%1").arg(i, 2, 10, QLatin1Char('0')), i % 4 == 0 ? 2 : (i % 7 == 0 ? 4 : 1),
                 base + (i * 37) % 60 * day, QStringLiteral("s%1").arg(i % 9), i % 3 ? "6" : "0");
    fake.add("ctl", 1, base + 3 * day, RLenvelope::controlMessageSubject);
    struct Case {
        const char* what;
        int32_t folder;
        bool server;
        int sliceRows;
        int column, direction;
        std::function<void(int)> atTurn;  // between the turns of the loop
        int32_t shown;                    // the folder shown at the end
        bool sortBeside = false;          // the rows are many enough to be sorted beside the loop
    };
    const Case cases[] = {
        {"In, a row a turn", 1, false, 1, 5, 1, {}, 1},
        {"In by subject, upwards", 1, false, 7, 4, -1, {}, 1},
        {"In by subject, sorted beside the loop", 1, false, 7, 4, -1, {}, 1, true},
        {"All on a relay server", 0, true, 5, 3, 1, {}, 0},
        {"All on a relay server, sorted beside the loop", 0, true, 5, 3, 1, {}, 0, true},
        {"Sent, a few of many rows", 2, false, 4, 5, -1, {}, 2},
        {"filed and deleted meanwhile", 1, false, 5, 5, 1,
         [&](int turn) {
             if (turn == 1) list.insertRow(*fake.add("late", 1, base + 90 * day, "s0", "0"));
             if (turn == 2) list.insertRow(*fake.getEnvelope("m57"));  // one the walk has not reached
             if (turn == 3) {
                 fake.envelopes.erase("m01");  // one it has passed
                 fake.order.removeAll("m01");
                 list.messageIDwasDeleted("m01");
             }
         },
         1},
        {"another folder asked for meanwhile", 1, false, 6, 5, -1,
         [&](int turn) {
             if (turn == 2) list.load(4);
         },
         4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fake.server = c.server;
        list.setColumnSortDirection(c.column, c.direction);
        list.setSortedColumn(c.column);
        list.load(3);  // an empty folder
        list.insertRow(*fake.add(QStringLiteral("t-%1").arg(c.what), 3, base));
        list.selectRows({0});
        ASSERT_EQ(list.selCount(), 1);
        list.setLoadSliceRows(c.sliceRows);
        list.setSortBesideFrom(c.sortBeside ? 10 : 20000);
        const int walks = fake.walks;
        list.loadInSlices(c.folder);
        EXPECT_EQ(list.selCount(), 0);  // dropped with the rows, as a load drops it
        int turns = 0;
        for (; !list.loadTask().done() && turns < 10000000; ++turns) {
            EXPECT_TRUE(list.isLoading() || c.sortBeside);  // then the sort beside the loop, until it is applied
            if (c.atTurn) c.atTurn(turns);
            QCoreApplication::processEvents();
        }
        EXPECT_TRUE(list.loadTask().done());
        EXPECT_FALSE(list.sortPending());
        list.setSortBesideFrom(20000);
        EXPECT_FALSE(list.isLoading());
        EXPECT_GE(turns, fake.order.size() / c.sliceRows - 1);  // a bounded part of the walk a turn
        EXPECT_EQ(fake.walks, walks + (c.shown == c.folder ? 1 : 2));
        std::vector<QStringList> sliced;
        for (int r = 0; r < list.rowCount(); ++r) {
            QStringList cells;
            for (int k = 0; k < 11; ++k) cells << list.cell(r, k);
            sliced.push_back(cells);
        }
        const int unread = list.unreadCount(), selectedCount = list.selCount();
        const QString counted = label.text();
        const int m30 = list.getMessageIDrow("m30");
        // The whole load of the same store, from the same start.
        list.load(3);
        list.load(c.shown);
        ASSERT_EQ(list.rowCount(), int(sliced.size()));
        EXPECT_GT(list.rowCount(), 0);
        for (int r = 0; r < list.rowCount(); ++r)
            for (int k = 0; k < 11; ++k) ASSERT_EQ(list.cell(r, k), sliced[size_t(r)][k]) << r << " " << k;
        EXPECT_EQ(list.unreadCount(), unread);
        EXPECT_EQ(list.selCount(), selectedCount);
        EXPECT_EQ(label.text(), counted);
        EXPECT_EQ(list.getMessageIDrow("m30"), m30);
    }
}

// A list that goes while its load is under way leaves the task nothing to do.
TEST_F(listFixture, AListGoneDuringALoadInSlicesEndsItsTask) {
    platform::ScopedFakeClock clock;
    for (int i = 0; i < 30; ++i) fake.add(QStringLiteral("m%1").arg(i), 1, base + i);
    platform::Task task;
    {
        messageList gone;
        gone.initialize(&fake, nullptr);
        gone.setLoadSliceRows(4);
        gone.loadInSlices(1);
        task = gone.loadTask();
        EXPECT_FALSE(task.done());
    }
    for (int i = 0; i < 20 && !task.done(); ++i) QCoreApplication::processEvents();
    EXPECT_TRUE(task.done());
}

TEST_F(listFixture, MovesRemoveOrRewriteRows) {
    fake.add("u", 1, base, "s", "0");
    fake.add("v", 1, base + 1, "s", "6");
    list.load(1);
    select({"u"});
    list.transferSelectedRows(4, true);
    EXPECT_EQ(ids(), QStringList{"v"});
    EXPECT_EQ(fake.getEnvelope("u")->folderID, 4);
    EXPECT_EQ(label.text(), "Messages: 1");

    list.load(0);
    select({"u", "v"});
    list.transferSelectedRows(2, false);
    EXPECT_EQ(list.rowCount(), 2);
    EXPECT_EQ(column(2), (QStringList{"Sent", "Sent"}));
    EXPECT_EQ(list.selCount(), 0);

    select({"v"});
    list.transferSelectedRows(3, true);
    EXPECT_EQ(ids(), QStringList{"u"});
    EXPECT_EQ(fake.getEnvelope("v")->folderID, 3);
}

namespace {
std::shared_ptr<RLenvelopeDelivery> pendingDelivery(fakeServices& fake, const QString& id) {
    auto d = std::make_shared<RLenvelopeDelivery>();
    d->id = id;
    d->who = "carol";
    d->subject = "out";
    d->date = base;
    d->folderID = 2;
    d->status = deliveryStatus::sending;
    d->setState("carol", RLenvelopeDelivery::statePending);
    fake.putEnvelope(d);
    return d;
}
}  // namespace

TEST_F(listFixture, APendingDeliveryMovedToTrash) {
    for (bool server : {false, true}) {
        fake.server = server;
        fake.calls.clear();
        auto d = pendingDelivery(fake, server ? "ps" : "pc");
        list.load(2);
        select({d->id});
        list.transferSelectedRows(3, true);
        if (!server) {
            EXPECT_EQ(fake.calls, QStringList{"abortMessageSend pc"});
            EXPECT_FALSE(d->isMessageNotDelvered());
            EXPECT_TRUE(d->getDeliveryStatusAsString().contains("delivery aborted by user"));
            EXPECT_EQ(d->status, deliveryStatus::delivered);
            EXPECT_EQ(d->folderID, 3);
            EXPECT_EQ(list.getMessageIDrow("pc"), -1);
        } else {
            EXPECT_EQ(fake.calls, QStringList{"deleteMessages ps true message deleted manually on the server"});
            EXPECT_EQ(d->folderID, 2);
            EXPECT_EQ(d->status, deliveryStatus::sending);
            EXPECT_GE(list.getMessageIDrow("ps"), 0);  // removed when the messenger reports it
        }
    }
    // To any other folder the delivery only changes folder.
    fake.server = false;
    fake.calls.clear();
    auto d = pendingDelivery(fake, "po");
    list.load(2);
    select({"po"});
    list.transferSelectedRows(4, true);
    EXPECT_TRUE(fake.calls.isEmpty());
    EXPECT_EQ(d->folderID, 4);
    EXPECT_TRUE(d->isMessageNotDelvered());
}

TEST_F(listFixture, DeletesReadTheSelectionOnce) {
    for (int i = 0; i < 5; ++i) fake.add(QStringLiteral("m%1").arg(i), 1, base + i);
    list.load(1);
    list.deleteSelectedRows();
    EXPECT_TRUE(fake.calls.isEmpty());
    EXPECT_EQ(label.text(), "Messages: 5 (unread: 5)");

    list.setColumnSortDirection(5, 1);
    list.setSortedColumn(5);
    list.sort();
    select({"m3", "m1"});
    // A selection change while the delete yields does not change what is deleted.
    {
        platform::ScopedYieldHook hook([&] { list.setRowSelected(list.getMessageIDrow("m4"), true); });
        list.deleteSelectedRows();
    }
    EXPECT_EQ(fake.calls, QStringList{"deleteMessages m1,m3 false message deleted manually on the server"});
    EXPECT_EQ(ids(), (QStringList{"m0", "m2", "m4"}));
    fake.calls.clear();
    fake.server = true;
    select({"m0"});
    list.deleteSelectedRows();
    EXPECT_EQ(fake.calls, QStringList{"deleteMessages m0 true message deleted manually on the server"});
    list.deleteFolder(3);
    EXPECT_EQ(fake.calls.last(), "deleteFolder 3");
}

TEST_F(listFixture, RowsAreSelectedAndReadAsRuns) {
    for (int i = 0; i < 12; ++i) fake.add(QStringLiteral("r%1").arg(i, 2, 10, QLatin1Char('0')), 1, base + i);
    list.setColumnSortDirection(5, 1);
    list.setSortedColumn(5);
    list.load(1);
    int changes = 0;
    QObject::connect(list.selectionModel(), &QItemSelectionModel::selectionChanged, [&] { ++changes; });
    const struct {
        std::vector<int> rows;
        QStringList ids;
    } cases[] = {
        {{}, {}},
        {{5}, {"r05"}},
        {{7, 2, 3, 4, 11, 3, 0}, {"r00", "r02", "r03", "r04", "r07", "r11"}},
        {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
         {"r00", "r01", "r02", "r03", "r04", "r05", "r06", "r07", "r08", "r09", "r10", "r11"}},
        {{-1, 12, 6}, {"r06"}},  // rows past the list are left out
    };
    for (const auto& c : cases) {
        list.selectRows({1});
        changes = 0;
        list.selectRows(c.rows);
        EXPECT_EQ(list.selectedIDs(), c.ids);
        EXPECT_EQ(list.selCount(), c.ids.size());
        EXPECT_EQ(changes, 1);  // one change, whatever the number of rows
        EXPECT_EQ(list.listIndex(), c.ids.isEmpty() ? -1 : list.getMessageIDrow(c.ids.front()));
    }
    // Overlapping selections count each row once.
    list.selectRows({2, 3, 4});
    list.setRowSelected(3, true);
    list.setRowSelected(5, true);
    list.setRowSelected(1, true);
    EXPECT_EQ(list.selCount(), 5);
    EXPECT_EQ(list.selectedIDs(), (QStringList{"r01", "r02", "r03", "r04", "r05"}));
}

namespace {
// Runs the loop's posted work until the list has stored everything; the
// writes of each loop turn are counted.
std::vector<int> pumpStoreWork(messageList& list, int& writes) {
    std::vector<int> perTurn;
    for (int turn = 0; list.storeWorkPending() && turn < 100000; ++turn) {
        const int before = writes;
        QCoreApplication::processEvents();
        perTurn.push_back(writes - before);
    }
    return perTurn;
}
}  // namespace

TEST_F(listFixture, CommandsOnManyRowsChangeTheRowsAtOnceAndStoreInSlicesOfGroupedWrites) {
    platform::ScopedFakeClock clock;
    constexpr int n = 300;
    for (int i = 0; i < n; ++i) fake.add(QStringLiteral("m%1").arg(i, 3, 10, QLatin1Char('0')), 1, base + i);
    // Each write takes a tenth of a millisecond; every one happens in a group.
    int writes = 0, outside = 0;
    fake.onWrite = [&] {
        ++writes;
        outside += fake.inGroup ? 0 : 1;
        clock.fake.advanceUs(100);
    };
    // A loop turn stores for a slice, and at most one more part of a quarter of one.
    const int slice = int(messageList::storeSliceMicroseconds * 5 / 4 / 100) + 1;
    auto all = [&] {
        std::vector<int> rows(size_t(list.rowCount()));
        for (int r = 0; r < list.rowCount(); ++r) rows[size_t(r)] = r;
        list.selectRows(rows);
    };
    enum class command { status, moveKeep, moveRemove, remove };
    for (command c : {command::status, command::moveKeep, command::moveRemove, command::remove}) {
        SCOPED_TRACE(int(c));
        list.load(c == command::moveRemove ? 4 : c == command::remove ? 3 : 0);
        ASSERT_EQ(list.rowCount(), n);
        all();
        writes = outside = 0;
        fake.calls.clear();
        const int groups = fake.writeGroups;
        switch (c) {
            case command::status: list.setStatusOf(list.selectedIDs(), deliveryStatus::checked); break;
            case command::moveKeep: list.transferSelectedRows(4, false); break;
            case command::moveRemove: list.transferSelectedRows(3, true); break;
            case command::remove: list.deleteSelectedRows(); break;
        }
        // The rows show the command at once; the store has only begun.
        if (c == command::status) {
            EXPECT_EQ(list.cell(n - 1, 10), "3");
        } else if (c == command::moveKeep) {
            EXPECT_EQ(list.cell(n - 1, 2), "Work");
        } else {
            EXPECT_EQ(list.rowCount(), 0);
        }
        EXPECT_TRUE(list.storeWorkPending());
        EXPECT_GT(writes, 0);
        EXPECT_LE(writes, slice);
        // A deletion keeps the store's journal from its first part to its last.
        EXPECT_EQ(*fake.deletionHolds, c == command::remove ? 1 : 0);
        int first = writes;
        const std::vector<int> turns = pumpStoreWork(list, writes);
        EXPECT_FALSE(list.storeWorkPending());
        EXPECT_EQ(*fake.deletionHolds, 0);
        EXPECT_EQ(outside, 0);
        EXPECT_GT(fake.writeGroups - groups, 1);
        for (int t : turns) EXPECT_LE(t, slice);
        for (int t : turns) first += t;
        EXPECT_EQ(first, n);
        if (c == command::remove) {
            // Every id once, top to bottom, in parts.
            QStringList deleted;
            for (const QString& call : fake.calls) deleted += call.split(' ')[1].split(',');
            ASSERT_EQ(deleted.size(), n);
            for (int i = 0; i < n; ++i) EXPECT_EQ(deleted[i], QStringLiteral("m%1").arg(i, 3, 10, QLatin1Char('0')));
            EXPECT_GT(fake.calls.size(), 1);
        }
    }
    for (const auto& [id, e] : fake.envelopes) EXPECT_EQ(e->folderID, 3) << id.toStdString();
    for (const auto& [id, e] : fake.envelopes) EXPECT_EQ(e->status, deliveryStatus::checked) << id.toStdString();

    // A load stores what is pending first: the folder shown is the store's.
    fake.envelopes.clear();
    fake.order.clear();
    for (int i = 0; i < n; ++i) fake.add(QStringLiteral("t%1").arg(i), 1, base + i);
    list.load(1);
    all();
    const int puts = fake.puts;
    list.transferSelectedRows(3, true);
    EXPECT_TRUE(list.storeWorkPending());
    list.load(3);
    EXPECT_FALSE(list.storeWorkPending());
    EXPECT_EQ(list.rowCount(), n);
    QCoreApplication::processEvents();  // the pump finds nothing left
    EXPECT_EQ(fake.puts - puts, n);
}

namespace {
// A list whose id lookups take virtual time, as they do at 100,000 rows.
struct slowLookupList : messageList {
    std::function<void()> onLookup;
    int getMessageIDrow(const QString& id) override {
        if (onLookup) onLookup();
        return messageList::getMessageIDrow(id);
    }
};
}  // namespace

TEST(messageListCommands, ManyRowsChangeInSlicesAndEndAsAppliedAtOnce) {
    // Each case runs on two lists of the same rows: one whose lookups take
    // 20 us (the command spans many slices) and one whose take none (it is
    // applied before the command returns). Both end with the same rows, the
    // same store calls and the same envelopes.
    enum class command { remove, moveRemove, moveKeep, status };
    constexpr int n = 4000;
    for (command c : {command::remove, command::moveRemove, command::moveKeep, command::status}) {
        SCOPED_TRACE(int(c));
        struct outcome {
            QStringList ids, folders, statuses, calls, envelopeFolders;
            int changedCalls = 0, rowsWhenChanged = -1;
        };
        std::vector<outcome> outcomes;
        for (const bool slow : {false, true}) {
            platform::ScopedFakeClock clock;
            fakeServices fake;
            for (int i = 0; i < n; ++i) fake.add(QStringLiteral("m%1").arg(i, 4, 10, QLatin1Char('0')), 1, base + i);
            QLabel label;
            slowLookupList list;
            list.initialize(&fake, &label);
            list.load(0);
            ASSERT_EQ(list.rowCount(), n);
            // Every third row, and the sort leaves the rows newest first.
            QStringList chosen;
            for (int r = 0; r < n; r += 3) chosen << list.getRowMessageID(r);
            fake.calls.clear();
            const int puts = fake.puts;
            if (slow) list.onLookup = [&] { clock.fake.advanceUs(20); };
            outcome o;
            auto changed = [&] {
                ++o.changedCalls;
                o.rowsWhenChanged = list.rowWorkPending() ? -2 : list.rowCount();
            };
            const int64_t start = clock.fake.microseconds();
            switch (c) {
                case command::remove: list.deleteRows(chosen, changed); break;
                case command::moveRemove: list.transferRows(chosen, 3, true, changed); break;
                case command::moveKeep: list.transferRows(chosen, 4, false, changed); break;
                case command::status: list.setStatusOf(chosen, deliveryStatus::checked); break;
            }
            const int64_t firstTurn = clock.fake.microseconds() - start;
            if (!slow) {
                // At once: every row shows the command when it returns.
                EXPECT_FALSE(list.rowWorkPending());
            } else {
                // In slices: the first turn is bounded, and the rows change over many.
                EXPECT_TRUE(list.rowWorkPending());
                EXPECT_LE(firstTurn, 2 * messageList::storeSliceMicroseconds);
                EXPECT_EQ(fake.calls.size(), 0);  // nothing stored before the rows changed
                EXPECT_EQ(fake.puts, puts);
                int turns = 0;
                while (list.rowWorkPending() && turns < 10000) {
                    const int64_t before = clock.fake.microseconds();
                    QCoreApplication::processEvents();
                    EXPECT_LE(clock.fake.microseconds() - before, 2 * messageList::storeSliceMicroseconds);
                    ++turns;
                }
                EXPECT_GT(turns, 2);
                list.onLookup = nullptr;
            }
            for (int turn = 0; list.storeWorkPending() && turn < 100000; ++turn) QCoreApplication::processEvents();
            ASSERT_FALSE(list.storeWorkPending());
            for (int r = 0; r < list.rowCount(); ++r) {
                o.ids << list.cell(r, 7);
                o.folders << list.cell(r, 2);
                o.statuses << list.cell(r, 10);
            }
            o.calls = fake.calls;
            for (const QString& id : fake.order) o.envelopeFolders << QString::number(fake.envelopes[id]->folderID);
            outcomes.push_back(o);
        }
        const outcome& once = outcomes[0];
        const outcome& sliced = outcomes[1];
        EXPECT_EQ(sliced.ids, once.ids);
        EXPECT_EQ(sliced.folders, once.folders);
        EXPECT_EQ(sliced.statuses, once.statuses);
        EXPECT_EQ(sliced.envelopeFolders, once.envelopeFolders);
        // Deletions go in parts of different sizes; the ids are the same, once each, in order.
        auto idsOf = [](const QStringList& calls) {
            QStringList out;
            for (const QString& call : calls) out << call.split(' ').value(1).split(',');
            return out;
        };
        EXPECT_EQ(idsOf(sliced.calls), idsOf(once.calls));
        const int left = c == command::remove || c == command::moveRemove ? n - (n + 2) / 3 : n;
        EXPECT_EQ(once.ids.size(), left);
        if (c != command::status) {
            EXPECT_EQ(sliced.changedCalls, 1);
            EXPECT_EQ(sliced.rowsWhenChanged, left);
            EXPECT_EQ(once.changedCalls, 1);
        }
        if (c == command::status) {
            EXPECT_EQ(once.statuses.count(QStringLiteral("3")), (n + 2) / 3);
        }
        if (c == command::remove) {
            EXPECT_EQ(idsOf(once.calls).size(), (n + 2) / 3);
        }
    }
}

TEST_F(listFixture, CountLabels) {
    for (int i = 0; i < 12; ++i)
        fake.add(QStringLiteral("m%1").arg(i, 2, 10, QLatin1Char('0')), 1, base + i, "s", i < 3 ? "0" : "6");
    list.setColumnSortDirection(5, 1);
    list.setSortedColumn(5);
    list.load(1);
    EXPECT_EQ(label.text(), "Messages: 12 (unread: 3)");
    list.updateMessageCountText(true);
    EXPECT_EQ(label.text(), "Message 0 of 12 (unread: 3)");
    list.selectOnlyThisRow(4);
    list.updateMessageCountText();
    EXPECT_EQ(label.text(), "Message 5 of 12 (unread: 3)");
    for (int r = 0; r < 3; ++r) list.setRowStatus(r, deliveryStatus::read, false);
    list.updateMessageCountText(false);
    EXPECT_EQ(label.text(), "Messages: 12");
    EXPECT_EQ(list.unreadCount(), 0);

    list.updateMessage("unknown");
    list.messageIDwasDeleted("m11");
    EXPECT_EQ(label.text(), "Messages: 11");
}

TEST_F(listFixture, StoringAStatusLeavesAWaitingDeliveryAlone) {
    fake.add("w", 2, base, "s", "10");
    list.load(2);
    list.setRowStatus(0, deliveryStatus::read, true);
    EXPECT_EQ(list.cell(0, 10), "6");
    EXPECT_EQ(fake.getEnvelope("w")->status, deliveryStatus::sending);
    EXPECT_EQ(fake.calls, QStringList{"setMessageStatus w 6"});
}

TEST_F(listFixture, AStatusTextNotOursShowsAsItIsAndIsNotUnread) {
    fake.add("a", 1, base, "s", "99");
    fake.add("b", 1, base + 60, "s", "0");
    list.load(1);
    const int row = list.getMessageIDrow("a");
    EXPECT_EQ(list.cell(row, 10), "99");
    EXPECT_EQ(list.rowStatus(row), deliveryStatus::other);
    EXPECT_EQ(list.unreadCount(), 1);
    list.setRowStatus(row, deliveryStatus::unread, false);
    EXPECT_EQ(list.cell(row, 10), "0");
    EXPECT_EQ(list.unreadCount(), 2);
}

TEST_F(listFixture, WidthTexts) {
    // The date column is never narrower than a whole date and time in the list's font.
    const int dateMin = list.dateColumnMinimum();
    EXPECT_GE(dateMin, QFontMetrics(list.font()).horizontalAdvance(QStringLiteral("28/12/2028 23:58")));
    list.restoreColumnWidths(true);
    EXPECT_EQ(list.columnWidthsText(), QStringLiteral("18,23,90,120,*,%1,18,0,0,0,0").arg(std::max(120, dateMin)));
    EXPECT_EQ(list.actualColumnWidth(2), 90);
    EXPECT_EQ(list.actualColumnWidth(7), 0);
    EXPECT_TRUE(list.isColumnHidden(10));

    fake.prefs["colWwho"] = "150";
    fake.prefs["colwDate"] = "100";
    list.restoreColumnWidths(false);
    EXPECT_EQ(list.columnWidthsText(), QStringLiteral("18,23,0,150,*,%1,18,0,0,0,0").arg(std::max(100, dateMin)));
    fake.prefs["colwDate"] = "400";  // a wider stored width is kept
    list.restoreColumnWidths(false);
    EXPECT_EQ(list.columnWidthsText(), "18,23,0,150,*,400,18,0,0,0,0");
    fake.prefs["colwDate"] = "100";
    list.restoreColumnWidths(false);
    EXPECT_TRUE(list.isColumnHidden(2));

    list.folderColumnVisible(true);
    list.horizontalHeader()->resizeSection(2, 140);
    list.folderColumnVisible(false);
    EXPECT_EQ(fake.prefs["colwFolder"], "140");
    EXPECT_EQ(list.actualColumnWidth(2), 0);
    EXPECT_FALSE(list.columnResizable(2));
    list.folderColumnVisible(true);
    EXPECT_EQ(list.actualColumnWidth(2), 140);
    EXPECT_TRUE(list.columnResizable(2));

    // Columns 2 to 5 keep 50 pixels.
    list.horizontalHeader()->resizeSection(3, 20);
    EXPECT_EQ(list.actualColumnWidth(3), 50);
    list.saveColumnWidths();
    EXPECT_EQ(fake.prefs["colWwho"], "50");
}

// ---- painting

namespace {

QImage solid(QColor c, int w = 16, int h = 16) {
    QImage i(w, h, QImage::Format_ARGB32_Premultiplied);
    i.fill(c);
    return i;
}

QImage blankCell(int w = 24, int h = 17) {
    QImage i(w, h, QImage::Format_ARGB32_Premultiplied);
    i.fill(Qt::white);
    return i;
}

void saveShot(const QImage& i, const QString& name) {
    const QString dir = QCoreApplication::applicationDirPath() + "/screenshots";
    QDir().mkpath(dir);
    i.scaled(i.size() * 4).save(dir + "/" + name + ".png");
}

}  // namespace

TEST_F(listFixture, CellsPaintTheirPicturesAndPriorities) {
    const QImage unread = solid(Qt::blue, 12, 12), mail = solid(Qt::darkGreen), clip = solid(Qt::magenta, 10, 16),
                 clipdim = solid(Qt::gray, 10, 16), rr = solid(Qt::cyan, 12, 12), icon0 = solid(Qt::yellow);
    mainwindow::messageListPictures pictures = list.pictures();
    pictures.statusUnread = &unread;
    pictures.statusRRcheck = &rr;
    pictures.iconMail = &mail;
    pictures.clip = &clip;
    pictures.clipdim = &clipdim;
    pictures.iconTable = [&](int32_t i) { return i == 0 ? icon0 : QImage(); };
    list.setPictures(pictures);

    auto cell = [&](const QString& status, const QString& flags, const QString& icon, int enclosures) {
        fake.envelopes.clear();
        fake.order.clear();
        auto e = fake.add("c", 1, base, "s", status);
        e->flags = flags;
        e->iconIndex = icon.toInt();
        e->enclosures = enclosures;
        list.load(1);
    };
    auto paint = [&](int column, bool* drawn = nullptr) {
        QImage img = blankCell();
        QPainter p(&img);
        p.setFont(list.font());
        p.setPen(Qt::black);
        const bool d = list.Event_CellTextPaint(p, 0, column, 0, 0);
        if (drawn) *drawn = d;
        return img;
    };
    auto expectedText = [&](const QString& text, bool bold, QColor colour) {
        QImage img = blankCell();
        QPainter p(&img);
        QFont f = list.font();
        f.setBold(bold);
        p.setFont(f);
        p.setPen(colour);
        p.drawText(QPoint(0, 10), text);
        return img;
    };
    auto expectedPicture = [&](const QImage& pic, int y) {
        QImage img = blankCell();
        QPainter p(&img);
        p.drawImage(QPoint(0, y), pic);
        return img;
    };

    cell("0", "2", "-1", -1);
    QImage got = paint(0);
    saveShot(got, "cell_unread_priority2");
    EXPECT_EQ(got, expectedText("2", true, QColor(0xFF, 0x12, 0x0F)));
    EXPECT_NE(got, expectedText("2", false, QColor(0xFF, 0x12, 0x0F)));
    cell("0", "", "-1", -1);
    EXPECT_EQ(paint(0), expectedPicture(unread, 2));
    cell("12", "1", "-1", -1);
    got = paint(0);
    saveShot(got, "cell_rr_priority1");
    EXPECT_EQ(got, expectedText("b1", false, Qt::black));
    cell("12", "", "-1", -1);
    EXPECT_EQ(paint(0), expectedPicture(rr, 2));
    for (const char* nothing : {"7", "6", "99"}) {
        cell(nothing, "", "-1", -1);
        bool drawn = false;
        EXPECT_EQ(paint(0, &drawn), blankCell()) << nothing;
        EXPECT_TRUE(drawn);
    }
    cell("6", "3", "-1", -1);
    EXPECT_EQ(paint(0), expectedText("3", true, Qt::black));

    // Icons: none, a table picture, and a table entry without a picture.
    cell("6", "", "-1", -1);
    EXPECT_EQ(paint(1), expectedPicture(mail, 0));
    cell("6", "", "0", -1);
    EXPECT_EQ(paint(1), expectedPicture(icon0, 0));
    cell("6", "", "5", -1);
    EXPECT_EQ(paint(1), expectedPicture(mail, 0));

    // Paper clips.
    bool drawn = true;
    cell("6", "", "-1", -1);
    EXPECT_EQ(paint(6, &drawn), blankCell());
    EXPECT_FALSE(drawn);
    cell("6", "", "-1", 2);
    EXPECT_EQ(paint(6), expectedPicture(clip, 0));
    cell("6", "", "-1", 0);
    EXPECT_EQ(paint(6), expectedPicture(clipdim, 0));
    paint(4, &drawn);
    EXPECT_FALSE(drawn);
}

TEST_F(listFixture, TheViewClipsEachPictureToItsCell) {
    const QImage big = solid(Qt::magenta, 40, 40);
    mainwindow::messageListPictures pictures = list.pictures();
    pictures.clip = &big;
    pictures.iconMail = &big;
    list.setPictures(pictures);
    fake.add("a", 1, base, "first", "6")->enclosures = 2;
    fake.add("b", 1, base + 1, "second", "6");
    list.restoreColumnWidths(false);
    list.load(1);
    list.show();
    QImage shot = list.grab().toImage();
    saveShot(shot, "list_clipped");
    const int rowH = list.rowHeight(0);
    EXPECT_GE(rowH, messageList::minimumRowHeight);
    const QRect iconCell = list.visualRect(list.rowsModel()->index(0, 1));
    ASSERT_TRUE(iconCell.isValid());
    const QPoint inside = iconCell.topLeft() + QPoint(2, 2);
    const QPoint right = QPoint(iconCell.right() + 3, iconCell.top() + 2);  // the folder/who column
    const QPoint vp = list.viewport()->mapTo(&list, QPoint(0, 0));
    EXPECT_EQ(shot.pixelColor(inside + vp), QColor(Qt::magenta));
    EXPECT_NE(shot.pixelColor(right + vp), QColor(Qt::magenta));
}

// The count of a 100,000-message folder fits its label: the font is made
// smaller rather than the third line cut off, and a short count takes the
// label's own font again.
TEST(MessageCountText, LongCountsFitTheLabel) {
    QLabel label;
    QFont base = label.font();
    base.setPointSize(10);
    label.setFont(base);
    label.setWordWrap(true);
    label.resize(162, 33);
    const auto height = [&](const QString& text) {
        return QFontMetrics(label.font()).boundingRect(QRect(0, 0, 162, 1 << 20), Qt::TextWordWrap, text).height();
    };
    for (const QString& text : {QStringLiteral("Messages: 100000 (unread: 100000)"),
                                QStringLiteral("Message 100000 of 100000 (unread: 100000)")}) {
        mainwindow::showCountText(label, text);
        EXPECT_EQ(label.text(), text);
        EXPECT_LE(height(text), 33) << text.toStdString();
    }
    mainwindow::showCountText(label, QStringLiteral("Messages: 3"));
    EXPECT_EQ(label.font(), base);
}
