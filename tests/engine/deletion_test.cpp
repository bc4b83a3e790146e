// Deleting one message, many, by age with the client's veto and by folder;
// status changes.
#include <QCoreApplication>

#include "expiryfixture.h"

using namespace enginetest;

namespace {
// Each id delivered again as bob's mail of that date is taken (an empty
// answer) and not filed: the ledger remembers the deletion.
void expectNotFiledAgain(RLmessenger& m, const QStringList& ids, double when) {
    for (const QString& id : ids) {
        SCOPED_TRACE(id.toStdString());
        auto again = std::make_shared<RLmessage>();
        again->set("type", Value("msg"));
        again->set("id", Value(id));
        again->set("from", Value("bob"));
        again->set("orig", Value("bob"));
        again->set("to", Value("ann"));
        again->set("date", Value(when));
        again->set("KVtype", Value("mail"));
        EXPECT_TRUE(m.deliverMessage(again, false).isEmpty());
        EXPECT_FALSE(m.envelopes()->defined(id));
    }
}

// A batch's files go beside the loop: here until they have.
void waitForRemovals(RLmessenger& m) {
    m.store().messages()->waitForRemovals();
    m.store().envelopes()->store->waitForRemovals();
}
}  // namespace

TEST_F(ExpiryTest, DeleteMessageTable) {
    openFull();
    user("bob", true);
    user("cat", true);
    struct Case {
        QString name;
        QString kind;
        bool pending;        // bob has not got it yet
        bool returnPending;  // the caller asks for a return
        bool returned;
    };
    const std::vector<Case> cases = {
        {"pending mail, return asked", "mail", true, true, true},
        {"pending flick, return asked", "alert", true, true, true},
        {"pending receipt, return asked", "rr", true, true, false},
        {"pending mail, no return", "mail", true, false, false},
        {"complete mail, return asked", "mail", false, true, false},
    };
    int n = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        Dictionary extras;
        extras.set("KVtype", Value(c.kind));
        // Kept in Sent once complete.
        const QString id = send(QString::number(n++), {"bob", "cat"}, extras, 2);
        ASSERT_TRUE(node->finish(id, "cat"));
        if (!c.pending) ASSERT_TRUE(node->finish(id, "bob"));
        else ASSERT_TRUE(node->connect(id, "bob"));  // a transfer under way
        full.take();
        probe->liveAtRemoval.clear();
        m->deleteMessage(id, c.returnPending, "message deleted manually on the server");
        EXPECT_FALSE(node->live(id, "bob"));
        if (c.returned) {
            auto msg = m->getMessage(id);
            ASSERT_TRUE(msg);
            EXPECT_EQ(msg->get("KVtype").toString(), "ret");
            EXPECT_TRUE(msg->get("text").toString().startsWith(
                "Delivery Failed\rMessage to bob returned: message deleted manually on the server\r"));
            EXPECT_EQ(full.take(), QStringList({"deleted:" + id + ":2", "deleted:" + id + ":2", "added:" + id + ":2"}));
        } else {
            EXPECT_FALSE(QFileInfo::exists(messageFile(id)));
            EXPECT_FALSE(QFileInfo::exists(envelopeFile(id)));
            EXPECT_EQ(full.take(), QStringList({"deleted:" + id + ":2"}));
            // Every transfer had ended before the records went.
            EXPECT_EQ(probe->liveAtRemoval, QStringList({id + ":0"}));
            EXPECT_EQ(m->expirationQueue()->find(id), nullptr);
        }
    }
}

// A deleted message's bundle and its extraction folder go with it, and its
// transfer ended before: it can't read the bundle any more.
TEST_F(ExpiryTest, DeletionRemovesTheBundleAfterTheTransferEnded) {
    openFull();
    user("bob", true);
    const QString id = "100";
    auto msg = node->makeIDMessage(id, *listUtilities::fromStrings({"bob"}), Value("Hi"), nullptr);
    msg->set("KVtype", Value("mail"));
    const QString bundle = attachments() + "/4242";
    QDir().mkpath(bundle + "f");
    testutil::writeFile(bundle, "bundle bytes");
    testutil::writeFile(bundle + "f/item", "x");
    msg->set("encs", Value(std::make_shared<FileRef>(bundle)));
    m->queueNewMessage(msg, *listUtilities::fromStrings({"bob"}), nullptr, 2);
    ASSERT_TRUE(node->live(id, "bob"));
    m->deleteMessage(id, false, "");
    EXPECT_EQ(probe->liveAtRemoval, QStringList({id + ":0"}));
    EXPECT_FALSE(QFileInfo::exists(bundle));
    EXPECT_FALSE(QFileInfo::exists(bundle + "f"));
    EXPECT_FALSE(QFileInfo::exists(messageFile(id)));
}

TEST_F(ExpiryTest, LowLevelRemovalTellsTheGivenFolder) {
    openFull();
    user("bob", false);
    const QString a = send("100", {"bob"});
    const QString b = send("101", {"bob"});
    full.take();
    m->deleteMessage_(a, -1);
    EXPECT_TRUE(full.take().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(messageFile(a)));
    m->deleteMessage_(b, 3);
    EXPECT_EQ(full.take(), QStringList({"deleted:" + b + ":3"}));
    EXPECT_FALSE(QFileInfo::exists(envelopeFile(b)));
    // Missing records: removed all the same, reported all the same.
    m->deleteMessages({"555", a}, false, "");
    EXPECT_EQ(full.take(), QStringList({"deleted:555:2", "deleted:" + a + ":2"}));
}

namespace {
// Files a received message with the given date in a folder.
void fileReceived(RLmessenger& m, const QString& id, double date, int32_t folder) {
    auto msg = std::make_shared<RLmessage>();
    msg->set("type", Value("msg"));
    msg->set("id", Value(id));
    msg->set("from", Value("bob"));
    msg->set("orig", Value("bob"));
    msg->set("to", Value("ann"));
    msg->set("date", Value(date));
    msg->set("text", Value("old news"));
    msg->set("KVtype", Value("mail"));
    ASSERT_TRUE(m.deliverMessage(msg, false).isEmpty());
    auto e = m.envelopes()->get(id).as<RLenvelope>();
    e->folderID = folder;
    ASSERT_TRUE(m.envelopes()->trySet(id, Value(e)));
}
}  // namespace

TEST_F(ExpiryTest, DeleteMailOlderThanTable) {
    openFull();
    user("bob", true);
    user("cat", false);
    // Ten hours ago: one complete, one still waiting for cat.
    const QString done = send("100", {"bob"});
    ASSERT_TRUE(node->finish(done, "bob"));
    const QString waiting = send("101", {"cat"});
    advanceSeconds(10 * 3600);
    // Now: a complete one and a delayed one.
    const QString fresh = send("102", {"bob"});
    ASSERT_TRUE(node->finish(fresh, "bob"));
    Dictionary later;
    later.set("Mdelay", Value(now() + 3600));
    const QString delayed = send("103", {"bob"}, later);
    fileReceived(*m, "in1", now() - 20 * 3600, 1);
    fileReceived(*m, "trash1", now() - 20 * 3600, 3);
    fileReceived(*m, "user1", now() - 20 * 3600, 777);
    advanceSeconds(5);
    full.take();

    struct Case {
        double hours;
        int32_t folder;
        bool veto;
        QString asked;      // the ids the client is asked about, "" for no call
        QStringList calls;  // the client's calls after it answered
    };
    const std::vector<Case> cases = {
        {30, 2, false, "", {}},  // nothing old enough: no call at all
        {5, 2, true, done, {}},  // vetoed: nothing deleted, no folder call
        {5, 2, false, done, {"deleted:" + done + ":2", "folder:2"}},
        {0, 3, false, "trash1", {"deleted:trash1:2", "folder:3"}},
        {0,
         0,
         false,
         "in1,user1," + fresh,
         {"deleted:in1:2", "deleted:user1:2", "deleted:" + fresh + ":2", "folder:0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString("%1 h, folder %2").arg(c.hours).arg(c.folder).toStdString());
        full.veto = c.veto;
        full.asked.clear();
        m->deleteMailOlderThan(c.hours, c.folder);
        QStringList asked = full.asked;
        if (!asked.isEmpty()) {
            QStringList ids = asked[0].split(',');
            std::sort(ids.begin(), ids.end());
            QStringList want = c.asked.split(',');
            std::sort(want.begin(), want.end());
            EXPECT_EQ(ids, want);
        } else {
            EXPECT_TRUE(c.asked.isEmpty());
        }
        QStringList calls = full.take();
        std::sort(calls.begin(), calls.end() - (calls.isEmpty() ? 0 : 1));
        QStringList want = c.calls;
        std::sort(want.begin(), want.end() - (want.isEmpty() ? 0 : 1));
        EXPECT_EQ(calls, want);
    }
    // Waiting and delayed messages stay, however old.
    EXPECT_TRUE(QFileInfo::exists(envelopeFile(waiting)));
    EXPECT_TRUE(QFileInfo::exists(envelopeFile(delayed)));
    EXPECT_FALSE(QFileInfo::exists(envelopeFile(done)));
    QStringList left = m->envelopesInFolder(0);
    left.sort();
    EXPECT_EQ(left, QStringList({waiting, delayed}));
}

TEST_F(ExpiryTest, SetMessageStatusTable) {
    openFull();
    user("bob", false);
    fileReceived(*m, "r1", now(), 1);
    const QString sending = send("100", {"bob"});
    Dictionary later;
    later.set("Mdelay", Value(now() + 3600));
    const QString delayed = send("101", {"bob"}, later);
    full.take();
    struct Case {
        QString id, status;
        QStringList calls;
        QString stored;  // the status on disk afterwards
    };
    const std::vector<Case> cases = {
        {"r1", "0", {}, "0"},  // the status it has: nothing written, nothing said
        {"r1", "6", {"changing:r1:0>6", "changed:r1:6"}, "6"},
        {"r1", "99", {}, "6"},     // names no status: nothing set
        {sending, "3", {}, "10"},  // still being delivered: refused
        {delayed, "3", {"changing:" + delayed + ":13>3", "changed:" + delayed + ":3"}, "3"},
        {"nothing", "6", {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.id + " " + c.status).toStdString());
        m->setMessageStatus(c.id, deliveryStatusFromText(c.status));
        EXPECT_EQ(full.take(), c.calls);
        if (!c.stored.isEmpty()) {
            // Read from the file, not the cache.
            fHash store(data() + "/envelopes");
            auto e = store.get(c.id).as<RLenvelope>();
            ASSERT_TRUE(e);
            EXPECT_EQ(e->statusText(), c.stored);
        }
    }
    // The client's change is stored with the new status.
    fHash store(data() + "/envelopes");
    EXPECT_TRUE(store.get("r1").as<RLenvelope>()->flags.contains("t"));
}

TEST_F(ExpiryTest, DeleteFolderDeletesEveryMessageFiledThere) {
    openFull();
    user("bob", false);
    fileReceived(*m, "t1", now(), 3);
    fileReceived(*m, "t2", now(), 3);
    fileReceived(*m, "in1", now(), 1);
    const QString pending = send("100", {"bob"});
    auto d = m->getDelivery(pending);
    d->folderID = 3;
    ASSERT_TRUE(m->envelopes()->trySet(pending, Value(d)));
    full.take();
    m->deleteFolder(5);  // an empty folder: nothing at all
    EXPECT_TRUE(full.take().isEmpty());
    m->deleteFolder(3);
    QStringList calls = full.take();
    calls.sort();
    EXPECT_EQ(calls, QStringList({"deleted:" + pending + ":2", "deleted:t1:2", "deleted:t2:2"}));
    EXPECT_EQ(m->envelopesInFolder(0), QStringList({"in1"}));
    EXPECT_EQ(m->expirationQueue()->find(pending), nullptr);
}

// A kill in the middle of a deletion (an Empty Trash of many messages, cut
// off between one message's envelope and its message file) is finished when
// the stores open again; the journal of a deletion that ended is gone.
TEST_F(ExpiryTest, ADeletionCutOffByAKillIsFinishedAtTheNextOpening) {
    openFull();
    for (const char* id : {"t1", "t2", "t3"}) fileReceived(*m, id, now(), 3);
    m->deleteFolder(3);
    // Kept empty for the next deletion.
    EXPECT_EQ(QFileInfo(data() + "/" + RLmessenger::deletingFile).size(), 0);
    EXPECT_TRUE(m->envelopesInFolder(3).isEmpty());

    for (const char* id : {"k1", "k2", "k3"}) fileReceived(*m, id, now(), 3);
    stop();
    // As the kill left it: k1 noted and its envelope gone, k2 noted and
    // untouched, "gone" noted and already gone; k3 never noted.
    testutil::writeFile(data() + "/" + RLmessenger::deletingFile, "k1\nk2\ngone\n");
    ASSERT_TRUE(QFile::remove(envelopeFile("k1")));
    openFull();
    for (const char* id : {"k1", "k2"}) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(QFileInfo::exists(messageFile(id)));
        EXPECT_FALSE(QFileInfo::exists(envelopeFile(id)));
    }
    EXPECT_TRUE(QFileInfo::exists(messageFile("k3")));
    EXPECT_EQ(m->envelopesInFolder(3), QStringList({"k3"}));
    EXPECT_FALSE(QFileInfo::exists(data() + "/" + RLmessenger::deletingFile));
}

// A batch of deletions notes every id in the journal and every received
// message in the filing ledger before its first file goes, each in one
// write; each message is removed once, and a retry of any of them after a
// restart is answered without being filed again.
TEST_F(ExpiryTest, ABatchNotesItsDeletionsBeforeTheFirstFileGoes) {
    openFull();
    const QStringList ids = {"b1", "b2", "b3", "b4"};
    const double when = now();
    for (const QString& id : ids) fileReceived(*m, id, when, 3);
    const auto lines = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts)
                                           : QStringList();
    };
    const QString journal = data() + "/" + RLmessenger::deletingFile;
    const QString ledger = data() + "/" + RLmessenger::filingLedgerFile;
    const qsizetype ledgerBefore = lines(ledger).size();
    bool checked = false;
    {
        platform::ScopedYieldHook atEach([&] {
            // The first message deleted (gone from the store at once, its
            // files once the unlinks are done), three to go.
            if (checked || m->store().holds("b1")) return;
            waitForRemovals(*m);
            checked = true;
            // One message gone, three to go: all four are noted already.
            EXPECT_EQ(lines(journal), ids);
            const QStringList notes = lines(ledger).mid(ledgerBefore);
            ASSERT_EQ(notes.size(), ids.size());
            for (const QString& n : notes) EXPECT_TRUE(n.startsWith("d\t")) << n.toStdString();
            EXPECT_FALSE(QFileInfo::exists(messageFile("b1")));
            for (const QString& id : ids.mid(1)) EXPECT_TRUE(QFileInfo::exists(messageFile(id)));
        });
        probe->liveAtRemoval.clear();
        m->deleteMessages(ids, false, QString());
    }
    EXPECT_TRUE(checked);
    EXPECT_EQ(probe->liveAtRemoval, QStringList({"b1:0", "b2:0", "b3:0", "b4:0"}));
    EXPECT_TRUE(lines(journal).isEmpty());
    for (const QString& id : ids) EXPECT_FALSE(QFileInfo::exists(messageFile(id)));

    stop();
    openFull();
    expectNotFiledAgain(*m, ids, when);
}

// A deletion stored in parts (the main window's, while it holds the
// journal) reads the messages on workers, read ahead from the hold on or
// by each large part itself: every received one is noted in the ledger
// with its key, every id stays in the journal until the last part is done,
// so that a kill in any part leaves each message either still there and
// noted or gone and noted; the journal is emptied once, when the hold ends,
// and no deleted message is filed again after a restart.
namespace {
// The files of a folder, as a kill would leave them on disk, copied.
void copyAsAKillLeftIt(const QString& from, const QString& to) {
    QDir().mkpath(to);
    for (const QFileInfo& f : QDir(from).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
        if (f.isDir()) copyAsAKillLeftIt(f.filePath(), to + "/" + f.fileName());
        else QFile::copy(f.filePath(), to + "/" + f.fileName());
    }
}
}  // namespace

TEST_F(ExpiryTest, ADeletionInPartsKeepsItsJournalAndNotesEveryMessageReadOnWorkers) {
    const auto lines = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts)
                                           : QStringList();
    };
    for (const bool readAhead : {true, false}) {
        SCOPED_TRACE(readAhead ? "read ahead from the hold" : "read by each part");
        openFull();
        constexpr int n = 2 * RLmessageStore::parallelReadFrom + 6;
        QStringList ids;
        const double when = now();
        for (int i = 0; i < n; ++i) {
            ids << QStringLiteral("%1%2").arg(readAhead ? "a" : "p").arg(i, 2, 10, QLatin1Char('0'));
            fileReceived(*m, ids.back(), when, 3);
        }
        const QString journal = data() + "/" + RLmessenger::deletingFile;
        const QString ledger = data() + "/" + RLmessenger::filingLedgerFile;
        const qsizetype ledgerBefore = lines(ledger).size();
        const QStringList first = ids.mid(0, n / 2), second = ids.mid(n / 2);
        std::shared_ptr<void> hold = m->holdDeletions(readAhead ? ids : QStringList());
        m->deleteMessages(first, false, QString());
        // Between the parts: the first part's ids kept, its messages gone
        // from the store at once, and their files once the unlinks are done.
        EXPECT_EQ(lines(journal), first);
        for (const QString& id : first) EXPECT_FALSE(m->store().holds(id)) << id.toStdString();
        waitForRemovals(*m);
        EXPECT_EQ(lines(journal), first);
        for (const QString& id : first) EXPECT_FALSE(QFileInfo::exists(messageFile(id))) << id.toStdString();
        int checks = 0;
        const QString killed = dir.filePath("killed");
        QDir(killed).removeRecursively();
        {
            // Within the second part, at each file that goes: every message
            // already gone is in the journal, and all are in the ledger.
            // Three files into it, the store is kept as a kill would leave it.
            platform::ScopedYieldHook atEach([&] {
                // The unlinks go beside the loop: a kill finds any prefix
                // of them done. The copy is taken once those queued are.
                if (checks == 3) {
                    waitForRemovals(*m);
                    copyAsAKillLeftIt(data(), killed);
                }
                const QStringList noted = lines(journal);
                for (const QString& id : ids) {
                    if (!QFileInfo::exists(messageFile(id))) {
                        EXPECT_TRUE(noted.contains(id)) << id.toStdString();
                    }
                }
                EXPECT_EQ(lines(ledger).size() - ledgerBefore, n);
                ++checks;
            });
            m->deleteMessages(second, false, QString());
        }
        EXPECT_GE(checks, second.size());
        EXPECT_EQ(lines(journal), ids);
        hold.reset();
        // Emptied once the last files are gone, beside the loop.
        for (int turn = 0; turn < 10000 && !lines(journal).isEmpty(); ++turn) QCoreApplication::processEvents();
        EXPECT_TRUE(lines(journal).isEmpty());
        const QStringList notes = lines(ledger).mid(ledgerBefore);
        ASSERT_EQ(notes.size(), n);
        for (int i = 0; i < n; ++i) {
            // "d", the time, then the writer, its id and the date.
            const QStringList f = notes[i].split('\t');
            ASSERT_EQ(f.size(), 5) << notes[i].toStdString();
            EXPECT_EQ(f[0], "d");
            EXPECT_EQ(f[2], "bob");
            EXPECT_EQ(f[3], ids[i]);
        }
        for (const QString& id : ids) EXPECT_FALSE(QFileInfo::exists(envelopeFile(id))) << id.toStdString();

        // The store as the kill left it: the second part's deletion is
        // finished at the opening, and none of the messages comes back.
        stop();
        ASSERT_TRUE(QFileInfo::exists(killed + "/messages/" + second.back()));
        ASSERT_FALSE(QFileInfo::exists(killed + "/messages/" + second.front()));
        ASSERT_TRUE(QDir(data()).removeRecursively());
        copyAsAKillLeftIt(killed, data());
        openFull();
        EXPECT_FALSE(QFileInfo::exists(journal) && !lines(journal).isEmpty());
        for (const QString& id : ids) {
            EXPECT_FALSE(QFileInfo::exists(messageFile(id))) << id.toStdString();
            EXPECT_FALSE(QFileInfo::exists(envelopeFile(id))) << id.toStdString();
        }
        expectNotFiledAgain(*m, ids, when);
        stop();
    }
}

// Parts that ask for the messages in another order than the hold read them,
// with a sent message between them and an id no part names: every received
// message is still noted in the ledger with its own key (read ahead or on the
// loop), and every file goes.
TEST_F(ExpiryTest, PartsOutOfTheHoldsOrderStillNoteEveryMessageWithItsKey) {
    const auto lines = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts)
                                           : QStringList();
    };
    openFull();
    const double when = now();
    QStringList received;
    for (int i = 0; i < 2 * RLmessageStore::parallelReadFrom + 8; ++i) {
        received << QStringLiteral("o%1").arg(i, 2, 10, QLatin1Char('0'));
        fileReceived(*m, received.back(), when, 3);
    }
    const QString sent = send("900", {"bob"});
    const QString ledger = data() + "/" + RLmessenger::filingLedgerFile;
    const qsizetype ledgerBefore = lines(ledger).size();
    QStringList held = received;
    held.insert(5, sent);
    held.append("never-asked");
    std::shared_ptr<void> hold = m->holdDeletions(held);
    // The second half first, then the sent one, then the first half from the bottom up.
    const int half = int(received.size()) / 2;
    QStringList backwards;
    for (int i = half - 1; i >= 0; --i) backwards << received[i];
    m->deleteMessages(received.mid(half), false, QString());
    m->deleteMessages({sent}, false, QString());
    m->deleteMessages(backwards, false, QString());
    hold.reset();
    const QString journal = data() + "/" + RLmessenger::deletingFile;
    for (int turn = 0; turn < 10000 && !lines(journal).isEmpty(); ++turn) QCoreApplication::processEvents();
    EXPECT_TRUE(lines(journal).isEmpty());
    QStringList noted;
    for (const QString& n : lines(ledger).mid(ledgerBefore)) {
        const QStringList f = n.split('\t');
        ASSERT_EQ(f.size(), 5) << n.toStdString();
        EXPECT_EQ(f[0], "d");
        EXPECT_EQ(f[2], "bob");
        noted << f[3];
    }
    noted.sort();
    EXPECT_EQ(noted, received);
    for (const QString& id : received + QStringList{sent}) {
        EXPECT_FALSE(QFileInfo::exists(messageFile(id))) << id.toStdString();
        EXPECT_FALSE(QFileInfo::exists(envelopeFile(id))) << id.toStdString();
    }
    stop();
    openFull();
    expectNotFiledAgain(*m, received, when);
}

// A hold that outlives the messenger's store lets go without touching it.
TEST_F(ExpiryTest, AHoldOfTheDeletionJournalMayOutliveTheStore) {
    openFull();
    for (const char* id : {"h1", "h2"}) fileReceived(*m, id, now(), 3);
    std::shared_ptr<void> hold = m->holdDeletions({"h1", "h2"});
    stop();
    hold.reset();
    openFull();
    EXPECT_TRUE(QFileInfo::exists(messageFile("h1")));
}
