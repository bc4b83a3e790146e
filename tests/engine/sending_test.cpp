// Sending and queueing: what a new message leaves in the stores, on the
// expiry queue, with the node and the client; outgoing ids.
#include "messengerfixture.h"
#include "records/rlattacher.h"

using namespace enginetest;

TEST_F(MessengerTest, NoRecipientsSendsNothing) {
    open();
    log.take();
    EXPECT_EQ(send("100", {}), "");
    EXPECT_EQ(m->messages()->len(), 0);
    EXPECT_EQ(m->envelopes()->len(), 0);
    EXPECT_TRUE(client.calls.isEmpty());
    EXPECT_TRUE(log.lines.isEmpty());
}

// Three recipients, one on line: one transfer, one line, the row replaced.
TEST_F(MessengerTest, QueuedMessageTable) {
    open();
    user("bob", true);
    user("cat", false);
    user("dan", false);
    log.take();
    Dictionary extras;
    extras.set("KVtype", Value("mail"));
    extras.set("orig", Value("mallory"));
    extras.set("priority", Value("h"));
    const QString id = send("100", {"bob", "cat", "dan"}, extras);
    ASSERT_EQ(id, "100");

    auto msg = m->getMessage(id);
    ASSERT_TRUE(msg);
    EXPECT_EQ(msg->get("orig").toString(), "ann");
    EXPECT_EQ(msg->get("to").toString(), "bob;cat;dan");
    const QStringList keys = listUtilities::toStrings(*msg->order);
    // The extras in their own order; "orig" keeps its place and takes the own name.
    EXPECT_LT(keys.indexOf("KVtype"), keys.indexOf("orig"));
    EXPECT_LT(keys.indexOf("orig"), keys.indexOf("priority"));

    auto d = m->getDelivery(id);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->status, deliveryStatus::sending);
    EXPECT_EQ(d->folderID, 2);
    EXPECT_EQ(d->folderAfterSend, 2);
    EXPECT_EQ(d->who, "bob, cat, dan");
    EXPECT_EQ(d->returnDate, msg->get("date").toDouble() + 259200);
    EXPECT_EQ(state(id, "bob"), 3);
    EXPECT_EQ(state(id, "cat"), 0);
    EXPECT_EQ(state(id, "dan"), 0);
    EXPECT_EQ(node->takeStarted(), QStringList({"100>bob"}));
    ASSERT_EQ(m->expirationQueue()->queue().size(), 1u);
    EXPECT_EQ(m->expirationQueue()->queue()[0].expirationDate(), d->returnDate);
    EXPECT_EQ(client.take(), QStringList({"deleted:100:2", "added:100:2"}));
    EXPECT_EQ(log.take(), QStringList({"4|Message to bob;cat;dan queued"}));
    // Both records are on disk.
    EXPECT_TRUE(testutil::readFile(messageFile(id)).startsWith("oRLme."));
    EXPECT_TRUE(testutil::readFile(envelopeFile(id)).startsWith("oRLed."));
}

TEST_F(MessengerTest, DelayedMessageWaitsForItsTime) {
    open();
    user("bob", true);
    Dictionary extras;
    extras.set("Mdelay", Value(3900000000.0));
    const QString id = send("100", {"bob"}, extras);
    auto d = m->getDelivery(id);
    EXPECT_EQ(d->status, deliveryStatus::delayed);
    EXPECT_EQ(d->delay, 3900000000.0);
    EXPECT_EQ(d->returnDate, 3900000000.0 + 259200);
    EXPECT_EQ(state(id, "bob"), 0);
    EXPECT_TRUE(node->started.isEmpty());
    ASSERT_EQ(m->expirationQueue()->queue().size(), 1u);
    EXPECT_EQ(m->expirationQueue()->queue()[0].action(), RLmessageExpiration::actionRelease);
    EXPECT_EQ(m->expirationQueue()->queue()[0].expirationDate(), 3900000000.0);
    // A delayed message is not re-queued, not even when its user comes on line.
    m->reQueueMessages();
    statusClientOf(*m).destinationStatusChanged("bob", "1");
    EXPECT_TRUE(node->started.isEmpty());
}

// A name the node passes over (it vanished from the list in between, say)
// is not left "in progress": it stays pending and is served later.
TEST_F(MessengerTest, RecipientIsInProgressOnlyOnceItsTransferStarts) {
    open();
    user("bob", true);
    user("cat", true);
    node->skip << "cat";
    const QString id = send("100", {"bob", "cat"});
    EXPECT_EQ(state(id, "bob"), 3);
    EXPECT_EQ(state(id, "cat"), 0);
    node->skip.clear();
    statusClientOf(*m).destinationStatusChanged("cat", "1");
    EXPECT_EQ(node->takeStarted(), QStringList({"100>bob", "100>cat"}));
    EXPECT_EQ(state(id, "cat"), 3);
    // A recipient in progress is not handed over twice.
    statusClientOf(*m).destinationStatusChanged("bob", "1");
    m->reQueueMessages();
    EXPECT_TRUE(node->takeStarted().isEmpty());
}

// What waits for a user who comes on line is found walking the envelopes in
// slices between the loop's turns; each message goes once, and a walk asked
// for again while one runs starts over in its place.
TEST_F(MessengerTest, WaitingMessagesOfAUserOnLineGoInSlices) {
    open();
    user("bob", true);
    user("cat", true);
    node->skip << "cat";
    for (int i = 0; i < 12; ++i) send(QString::number(100 + i), {"bob", "cat"});
    node->takeStarted();
    node->skip.clear();
    // Each envelope looked at takes a millisecond: a slice sees four.
    platform::ScopedYieldHook slow([&] { clock.fake.advanceUs(1000); });
    statusClientOf(*m).destinationStatusChanged("cat", "1");
    const QStringList first = node->takeStarted();
    EXPECT_GE(first.size(), 1);
    EXPECT_LT(first.size(), 12);  // the rest after the loop has run
    statusClientOf(*m).destinationStatusChanged("cat", "1");
    QStringList all = first + node->takeStarted();
    ASSERT_TRUE(testutil::waitFor([&] {
        all += node->takeStarted();
        return all.size() >= 12;
    }));
    testutil::pumpEvents();
    all += node->takeStarted();
    all.sort();
    QStringList want;
    for (int i = 0; i < 12; ++i) want << QString::number(100 + i) + ">cat";
    EXPECT_EQ(all, want);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(state(QString::number(100 + i), "cat"), 3);
}

TEST_F(MessengerTest, SendAsyncStoresOnItsTask) {
    open();
    user("bob", false);
    m->sendAsync("100", "Hello", *listUtilities::fromStrings({"bob"}), nullptr, nullptr, {}, 2);
    EXPECT_FALSE(QFileInfo::exists(messageFile("100")));
    testutil::pumpEvents();
    EXPECT_TRUE(QFileInfo::exists(messageFile("100")));
    EXPECT_EQ(client.take(), QStringList({"deleted:100:2", "added:100:2"}));
}

// Tick counts repeat within a tick and restart with the machine: every
// outgoing message still gets an id of its own.
TEST_F(MessengerTest, AThousandSendsInOneTickGetAThousandIds) {
    open();
    user("bob", false);
    const QString tick = QString::number(platform::theClock().ticks());
    QSet<QString> ids;
    for (int i = 0; i < 1000; ++i) {
        m->sendAsync(tick, "Hello", *listUtilities::fromStrings({"bob"}), nullptr, nullptr, {}, 2);
    }
    testutil::pumpEvents(40);
    for (const QString& id : m->envelopesInFolder(2)) ids.insert(id);
    EXPECT_EQ(ids.size(), 1000);
    EXPECT_TRUE(ids.contains(tick));
    for (const QString& id : ids) {
        bool digits = !id.isEmpty();
        for (QChar c : id) digits = digits && c.isDigit();
        EXPECT_TRUE(digits) << id.toStdString();
    }
    // After a restart the counters start over; stored ids are still avoided.
    stop();
    open();
    const QString again = send(tick, {"bob"});
    EXPECT_FALSE(ids.contains(again));
    EXPECT_EQ(m->envelopes()->len(), 1001);
}

TEST_F(MessengerTest, OutgoingIdIsDecimal) {
    open();
    struct Case {
        QString wanted;
        bool kept;
    };
    for (const Case& c :
         std::vector<Case>{{"123", true}, {"", false}, {"12a", false}, {"../1", false}, {"-5", false}}) {
        const QString id = m->filing().uniqueOutgoingID(c.wanted);
        EXPECT_EQ(id == c.wanted, c.kept) << c.wanted.toStdString();
        EXPECT_FALSE(id.isEmpty());
        for (QChar ch : id) EXPECT_TRUE(ch.isDigit()) << id.toStdString();
    }
    EXPECT_NE(m->filing().uniqueOutgoingID("123"), "123");  // issued already in this run
}

TEST_F(MessengerTest, FailedStoreQueuesNothing) {
    open();
    user("bob", true);
    QDir().mkpath(messageFile("100") + "x/sub");  // a folder where the file must go
    QDir().rename(messageFile("100") + "x", messageFile("555"));
    auto msg = node->makeIDMessage("555", *listUtilities::fromStrings({"bob"}), Value("Hi"), nullptr);
    m->queueNewMessage(msg, *listUtilities::fromStrings({"bob"}), nullptr, 2);
    EXPECT_FALSE(m->envelopes()->defined("555"));
    EXPECT_TRUE(node->started.isEmpty());
    EXPECT_TRUE(client.calls.isEmpty());
}

// With the node's syncs batched on their own thread, a message with a bundle
// goes out while its round of syncs runs; it is shown in its folder, and what
// its transfer reported is taken, only once the round has ended. A message
// without one still goes out after its round.
class BatchedSyncs : public MessengerTest {
protected:
    void SetUp() override {
        MessengerTest::SetUp();
        RLnodeParameters p("ann", "5.0");
        p.destListFile = dir.filePath("users");
        p.deletedNameFile = dir.filePath("deleted names");
        p.privateNotesFile = dir.filePath("notes");
        p.attachmentsFolder = dir.filePath("Data/attachments");
        p.batchSyncs = true;
        node = RLnode::make<TestNode>(p, &nodeClient);
    }
};

TEST_F(BatchedSyncs, ABundleGoesOutDuringItsSyncsAndIsFinalAfterThem) {
    open();
    user("bob", true);
    client.take();
    const QString file = dir.filePath("report.bin");
    testutil::writeFile(file, QByteArray(300000, 'r'));
    RLattacher attacher;
    attacher.add(file);
    const QString id = m->send("", "Hello", *listUtilities::fromStrings({"bob"}), nullptr, &attacher, {}, 2);
    EXPECT_EQ(node->takeStarted(), QStringList{id + ">bob"});
    ASSERT_TRUE(node->finish(id, "bob"));
    // Delivered, but neither shown nor counted until the round has ended.
    EXPECT_EQ(client.calls, QStringList{});
    EXPECT_EQ(state(id, "bob"), RLenvelopeDelivery::stateInProgress);
    ASSERT_TRUE(testutil::waitFor([&] { return client.calls.contains("added:" + id + ":2"); }));
    const QStringList calls = client.take();
    ASSERT_GE(calls.size(), 3) << calls.join(" ").toStdString();
    EXPECT_EQ(calls.mid(0, 2), QStringList({"deleted:" + id + ":2", "added:" + id + ":2"}));
    EXPECT_TRUE(calls[2].startsWith("changed:" + id + ":")) << calls.join(" ").toStdString();
    EXPECT_EQ(state(id, "bob"), RLenvelopeDelivery::stateDelivered);

    const QString plain = send("", {"bob"});
    EXPECT_TRUE(node->takeStarted().isEmpty());
    ASSERT_TRUE(testutil::waitFor([&] { return node->started.contains(plain + ">bob"); }));
}

// A status set (a message opened is marked read) is in its file at once; its
// syncs go with the node's next batch, off the loop.
TEST_F(BatchedSyncs, AStatusSetIsInItsFileAtOnceAndSyncedWithTheNextBatch) {
    open();
    auto msg = std::make_shared<RLmessage>();
    msg->set("type", Value("msg"));
    msg->set("id", Value("r1"));
    msg->set("from", Value("bob"));
    msg->set("orig", Value("bob"));
    msg->set("to", Value("ann"));
    msg->set("date", Value(platform::theClock().totalSeconds()));
    msg->set("text", Value("news"));
    msg->set("KVtype", Value("mail"));
    ASSERT_TRUE(m->deliverMessage(msg, false).isEmpty());
    ASSERT_TRUE(m->getEnvelope("r1"));
    testutil::pumpEvents();
    platform::syncCommitter* committer = node->syncCommitter();
    ASSERT_TRUE(committer);
    const int before = committer->batches();
    m->setMessageStatus("r1", deliveryStatus::read);
    fHash store(data() + "/envelopes");  // the file, not the cache
    auto e = store.get("r1").as<RLenvelope>();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->status, deliveryStatus::read);
    ASSERT_TRUE(testutil::waitFor([&] { return committer->batches() > before; }));
}
