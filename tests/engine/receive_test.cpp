// Receiving and filing: ids, envelopes, replies and the client's calls.
#include "messengerfixture.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <map>

using namespace enginetest;

namespace {
// The answer side of a received transfer, as the node gives it.
struct Reply : RLreplyChannel {
    QStringList answers;
    void returnResult(const QString& text) override { answers << "+" + text; }
    void returnError(const QString& text) override { answers << "-" + text; }
    QString peerAddress() override { return "10.0.0.5"; }
};
}  // namespace

TEST_F(MessengerTest, ArrivalIsFiledInInAndReported) {
    open();
    client.onNew = [](std::shared_ptr<RLmessage>, std::shared_ptr<RLenvelope> e) { e->setFlag("t"); };
    auto msg = incoming("555");
    EXPECT_EQ(receiverOf(*m).RLreceiverClientReceiveMessage(msg, "msg", false), "");
    EXPECT_EQ(client.take(), QStringList({"new:555", "added:555:1"}));
    EXPECT_FALSE(msg->defined("idorig"));
    auto e = m->envelopes()->get("555").as<RLenvelope>();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->folderID, 1);
    EXPECT_EQ(e->status, deliveryStatus::unread);
    EXPECT_EQ(e->who, "bob");
    EXPECT_FALSE(e->sentByMe);
    EXPECT_EQ(e->subject, "Hi there");
    EXPECT_EQ(e->enclosures, -1);
    EXPECT_EQ(e->date, 3850000000.0);
    // What the client changed is stored with the envelope.
    stop();
    open(false);
    auto back = m->envelopes()->get("555").as<RLenvelope>();
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->hasFlag("t"));
    EXPECT_EQ(m->getMessage("555")->get("text").toString(), "Hi there\rsecond line");
}

TEST_F(MessengerTest, LocalCopyIsSentByMeAndDelayedArrivalListedAtItsTime) {
    open(false);
    auto msg = incoming("555", "ann");
    msg->set("Mdelay", Value("3900000000"));
    EXPECT_EQ(receiverOf(*m).RLreceiverClientReceiveMessage(msg, "msg", true), "");
    auto e = m->envelopes()->get("555").as<RLenvelope>();
    EXPECT_TRUE(e->sentByMe);
    EXPECT_EQ(e->who, "ann");
    EXPECT_EQ(e->date, 3900000000.0);
}

// A duplicate id (the copy of a message sent to oneself, or a restart
// between two arrivals) gets a fresh id; "idorig" keeps the sender's.
TEST_F(MessengerTest, DuplicateIdGetsAFreshIdWithIdorig) {
    open();
    ASSERT_EQ(receiverOf(*m).RLreceiverClientReceiveMessage(incoming("555"), "msg", false), "");
    const QByteArray first = testutil::readFile(messageFile("555"));
    stop();
    open();
    auto again = incoming("555", "cat");
    ASSERT_EQ(receiverOf(*m).RLreceiverClientReceiveMessage(again, "msg", false), "");
    const QString id = again->get("id").toString();
    EXPECT_NE(id, "555");
    for (QChar c : id) EXPECT_TRUE(c.isDigit());
    EXPECT_EQ(again->get("idorig").toString(), "555");
    EXPECT_EQ(testutil::readFile(messageFile("555")), first);
    EXPECT_EQ(m->getMessage(id)->get("idorig").toString(), "555");
    // The own outgoing copy under the same id.
    user("ann", true);
    const QString out = send("777", {"ann"});
    auto copy = node->transfers.back().message->cloneMessage();
    ASSERT_EQ(receiverOf(*m).RLreceiverClientReceiveMessage(copy, "msg", false), "");
    EXPECT_NE(copy->get("id").toString(), out);
    EXPECT_EQ(copy->get("idorig").toString(), out);
}

// A peer's id names a file only when it is a plain name.
TEST_F(MessengerTest, ReceivedIdRules) {
    open(false);
    struct Case {
        QString id;
        bool kept;
    };
    const std::vector<Case> cases = {
        {"123", true},
        {"abc.DEF_1-2", true},
        {QString(64, 'a'), true},
        {QString(65, 'a'), false},
        {"../x", false},
        {"..", false},
        {".", false},
        {"a/b", false},
        {"", false},
        {"a b", false},
        {QString::fromUtf8("caf\xc3\xa9"), false},
        {QString("a") + QChar(0) + "b", false},
    };
    for (const Case& c : cases) {
        auto msg = incoming(c.id);
        ASSERT_EQ(receiverOf(*m).RLreceiverClientReceiveMessage(msg, "msg", false), "") << c.id.toStdString();
        const QString id = msg->get("id").toString();
        if (c.kept) {
            EXPECT_EQ(id, c.id);
            EXPECT_FALSE(msg->defined("idorig"));
        } else {
            EXPECT_NE(id, c.id) << c.id.toStdString();
            EXPECT_EQ(msg->get("idorig").toString(), c.id);
            for (QChar ch : id) EXPECT_TRUE(ch.isDigit());
        }
        EXPECT_TRUE(QFileInfo::exists(messageFile(id))) << c.id.toStdString();
    }
    // A message without an id gets one, and no "idorig".
    auto none = incoming(QString());
    ASSERT_EQ(receiverOf(*m).RLreceiverClientReceiveMessage(none, "msg", false), "");
    EXPECT_FALSE(none->get("id").toString().isEmpty());
    EXPECT_FALSE(none->defined("idorig"));
    // Nothing was written outside the two store folders.
    QStringList outside;
    QDirIterator it(dir.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!path.startsWith(data() + "/messages/") && !path.startsWith(data() + "/envelopes/")) outside << path;
    }
    outside.removeAll(dir.filePath("users"));
    outside.removeAll(data() + "/" + RLmessenger::filingLedgerFile);
    EXPECT_TRUE(outside.isEmpty()) << outside.join(", ").toStdString();
    EXPECT_FALSE(QFileInfo::exists(data() + "/x"));
}

// The peer hears "+" only for a stored message; otherwise it tries again later.
TEST_F(MessengerTest, FailedStoreRefusesTheMessage) {
    open();
    QDir().mkpath(messageFile("555") + "/sub");  // a folder where the file must go
    auto msg = incoming("555");
    const QString reply = m->deliverMessage(msg, false);
    EXPECT_TRUE(reply.startsWith("- ")) << reply.toStdString();
    EXPECT_FALSE(m->envelopes()->defined("555"));
    EXPECT_TRUE(client.calls.isEmpty());
    // Through the node: the refusing reply while nothing can be stored, then
    // the acceptance once it can.
    QDir(data() + "/messages").removeRecursively();
    testutil::writeFile(data() + "/messages", "in the way");
    Reply answers;
    EXPECT_FALSE(node->handleMessage(answers, incoming("557")));
    QFile::remove(data() + "/messages");
    QDir().mkpath(data() + "/messages");
    EXPECT_TRUE(node->handleMessage(answers, incoming("558")));
    EXPECT_EQ(answers.answers, QStringList({"-unable to store the message", "+"}));
    EXPECT_FALSE(m->envelopes()->defined("557"));
    EXPECT_TRUE(QFileInfo::exists(messageFile("558")));
}

TEST_F(MessengerTest, NoClientStillFiles) {
    open(false);
    EXPECT_EQ(receiverOf(*m).RLreceiverClientReceiveMessage(incoming("555"), "msg", false), "");
    EXPECT_TRUE(QFileInfo::exists(envelopeFile("555")));
}

// Exactly-once filing: a message that comes again (its sender's reply was
// lost) is answered as accepted and not filed again, wherever its first
// copy is, across a restart, and for three days after it was deleted.
TEST_F(MessengerTest, AMessageThatComesAgainIsFiledOnce) {
    struct Case {
        const char* name;
        std::function<void(const QString& storedID)> between;  // after the first filing
        bool filedAgain;
    };
    const std::vector<Case> cases = {
        {"at once", nullptr, false},
        {"after a restart", [this](const QString&) { open(); }, false},
        {"from the Trash",
         [this](const QString& id) {
             auto e = m->envelopes()->get(id).as<RLenvelope>();
             e->folderID = 3;
             ASSERT_TRUE(m->envelopes()->trySet(id, Value(e)));
         },
         false},
        {"deleted two days ago, after a restart",
         [this](const QString& id) {
             m->deleteMessage(id, false, QString());
             clock.fake.advance(2 * 24 * 3600 * 1000LL);
             open();
         },
         false},
        // Stopped between the writes of the message and of its envelope: no
        // folder lists it, so the copy that comes again is filed.
        {"its envelope never written, after a restart",
         [this](const QString& id) {
             stop();
             ASSERT_TRUE(QFile::remove(envelopeFile(id)));
             open();
         },
         true},
        {"deleted more than three days ago",
         [this](const QString& id) {
             m->deleteMessage(id, false, QString());
             clock.fake.advance(3 * 24 * 3600 * 1000LL + 1000);
         },
         true},
    };
    // The writer's id is kept, or (taken by another writer's message) replaced.
    for (const bool renumbered : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (renumbered ? ", renumbered" : ""));
            QDir(data()).removeRecursively();
            open();
            if (renumbered) {
                ASSERT_EQ(receiverOf(*m).RLreceiverClientReceiveMessage(incoming("555", "cat"), "msg", false), "");
            }
            auto first = incoming("555");
            ASSERT_EQ(receiverOf(*m).RLreceiverClientReceiveMessage(first, "msg", false), "");
            const QString storedID = first->get("id").toString();
            EXPECT_EQ(storedID != "555", renumbered);
            if (c.between) c.between(storedID);
            client.take();
            log.tagged.clear();
            EXPECT_EQ(receiverOf(*m).RLreceiverClientReceiveMessage(incoming("555"), "msg", false), "");
            EXPECT_EQ(!client.take().isEmpty(), c.filedAgain);
            EXPECT_EQ(log.tagged.count("5|RLmessenger|already filed: bob 555"), c.filedAgain ? 0 : 1);
            int copies = 0;
            for (const QString& id : m->envelopesInFolder(0)) {
                auto stored = m->getMessage(id);
                if (stored && stored->get("orig").toString() == "bob") ++copies;
            }
            const bool deleted = QByteArray(c.name).startsWith("deleted");
            EXPECT_EQ(copies, deleted && !c.filedAgain ? 0 : 1);
        }
    }
}

// What is not the same message is filed: another date or another writer
// under the same id, and the copy of a message sent to oneself beside its
// outgoing record. A duplicate's bundle is not kept.
TEST_F(MessengerTest, OnlyTheSameWriterIdAndDateMakeTheSameMessage) {
    open();
    ASSERT_EQ(receiverOf(*m).RLreceiverClientReceiveMessage(incoming("555"), "msg", false), "");
    auto later = incoming("555");
    later->set("date", Value("3850000001"));
    auto other = incoming("555", "cat");
    for (const auto& msg : {later, other}) {
        client.take();
        ASSERT_EQ(receiverOf(*m).RLreceiverClientReceiveMessage(msg, "msg", false), "");
        EXPECT_EQ(client.take().size(), 2);
        EXPECT_EQ(msg->get("idorig").toString(), "555");
    }
    // A message to oneself: the outgoing record and one received copy.
    user("ann", true);
    const QString out = send("777", {"ann"});
    auto copy = node->transfers.back().message->cloneMessage();
    auto retry = copy->cloneMessage();
    client.take();
    ASSERT_EQ(receiverOf(*m).RLreceiverClientReceiveMessage(copy, "msg", false), "");
    EXPECT_EQ(client.take().size(), 2);
    // Its retry carries a bundle file that must not stay behind.
    QDir().mkpath(attachments());
    const QString bundle = attachments() + "/123456";
    testutil::writeFile(bundle, "bundle bytes");
    retry->set("encs", Value(std::make_shared<FileRef>(bundle)));
    ASSERT_EQ(receiverOf(*m).RLreceiverClientReceiveMessage(retry, "msg", false), "");
    EXPECT_TRUE(client.take().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(bundle));
    EXPECT_TRUE(m->getDelivery(out));
}

// The ledger's journal reads back any writer name and id, and forgets
// deletions older than three days when it is opened again.
TEST(RLfilingLedger, ReadsBackWhatItWroteAndForgetsOldDeletions) {
    QTemporaryDir dir;
    const QString file = dir.filePath("filing ledger");
    const qint64 now = 1800000000;
    const RLfilingLedger::key odd{"a\tb\nc%20", "id\t1", "3850000000"};
    const RLfilingLedger::key plain{"bob", "555", "3850000000"};
    const RLfilingLedger::key old{"bob", "444", "3850000000"};
    {
        RLfilingLedger ledger(file, now);
        ledger.filedUnder(odd, "123");
        ledger.deleted(plain, now - 3600);
        ledger.deleted(old, now - RLfilingLedger::kDeletedKeptSeconds - 10);
    }
    RLfilingLedger ledger(file, now);
    EXPECT_EQ(ledger.storedUnder(odd).value_or("none"), "123");
    EXPECT_FALSE(ledger.storedUnder(plain));
    EXPECT_TRUE(ledger.deletedRecently(plain, now));
    EXPECT_FALSE(ledger.deletedRecently(plain, now + RLfilingLedger::kDeletedKeptSeconds));
    EXPECT_FALSE(ledger.deletedRecently(old, now));
    EXPECT_EQ(ledger.size(), 2);
    // A deletion ends what the ledger knew of a renumbered filing.
    ledger.deleted(odd, now);
    EXPECT_FALSE(ledger.storedUnder(odd));
    EXPECT_TRUE(ledger.deletedRecently(odd, now));
}

// The client hears of a new message only once both its files are stored: a
// message whose envelope can't be written is refused without a word to it.
TEST_F(MessengerTest, AMessageWhoseEnvelopeFailsIsNeverAnnounced) {
    open();
    QDir().mkpath(envelopeFile("556") + "/sub");  // a folder where the envelope must go
    const QString reply = m->deliverMessage(incoming("556"), false);
    EXPECT_TRUE(reply.startsWith("- ")) << reply.toStdString();
    EXPECT_TRUE(client.calls.isEmpty()) << client.calls.join(' ').toStdString();
    EXPECT_FALSE(QFileInfo::exists(messageFile("556")));
}

// A message at the pair limit of a transfer is stored and read back in time
// linear in its size: beside one of a tenth of the pairs, stored and read in
// the same run, it takes about ten times as long (a hundred, and minutes,
// when the time grows with the square of the pairs).
TEST_F(MessengerTest, AMessageOfAHundredThousandPairsIsStoredQuickly) {
    open(false);
    const int sizes[] = {10000, 100000};
    std::map<int, RLmessagePtr> sent;
    std::map<int, qint64> storeNs, readNs;
    QElapsedTimer timer;
    for (int pairs : sizes) {
        auto msg = incoming(QString::number(559 + pairs));
        for (int i = 0; i < pairs; ++i) msg->set(QString("k%1").arg(i), Value(QString::number(i)));
        timer.start();
        EXPECT_EQ(receiverOf(*m).RLreceiverClientReceiveMessage(msg, "msg", false), "");
        storeNs[pairs] = timer.nsecsElapsed();
        sent[pairs] = msg;
    }
    stop();
    open(false);
    for (int pairs : sizes) {
        timer.start();
        auto back = m->getMessage(QString::number(559 + pairs));
        readNs[pairs] = timer.nsecsElapsed();
        ASSERT_TRUE(back);
        EXPECT_EQ(back->get(QString("k%1").arg(pairs - 1)).toString(), QString::number(pairs - 1));
        EXPECT_EQ(back->len(), sent[pairs]->len());
    }
    RecordProperty("storeMs", int(storeNs[100000] / 1000000));
    RecordProperty("readMs", int(readNs[100000] / 1000000));
    EXPECT_LT(double(storeNs[100000]) / double(std::max<qint64>(storeNs[10000], 1)), 40);
    EXPECT_LT(double(readNs[100000]) / double(std::max<qint64>(readNs[10000], 1)), 40);
}
