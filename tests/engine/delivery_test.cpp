// Delivery results: the states, statuses, folders, log lines and client
// calls each result leaves; re-queueing; refusals in virtual time; aborts.
#include "messengerfixture.h"

using namespace enginetest;

namespace {
const QString kUnreachable = "unable to establish TCP/IP connection";
QString refusal(const QString& why) { return RLsendConn::kRefusedPrefix + why; }
}  // namespace

TEST_F(MessengerTest, FirstOfTwoSuccessesLeavesStatusAndClientAlone) {
    open();
    user("bob", true);
    user("cat", true);
    Dictionary extras;
    extras.set("KVtype", Value("mail"));
    const QString id = send("100", {"bob", "cat"}, extras);
    client.take();
    log.take();
    ASSERT_TRUE(node->finish(id, "bob"));
    EXPECT_EQ(state(id, "bob"), 1);
    EXPECT_EQ(state(id, "cat"), 3);
    auto d = m->getDelivery(id);
    EXPECT_EQ(d->status, deliveryStatus::sending);
    EXPECT_TRUE(d->delivery->get("bob").toString().startsWith("Delivered to bob on "));
    EXPECT_TRUE(client.calls.isEmpty());
    EXPECT_EQ(log.take(), QStringList({"4|Message to bob delivered"}));
    // The result is on disk at once.
    stop();
    open(false);
    EXPECT_EQ(state(id, "bob"), 1);
}

// The message is complete: kept in its folder after send, moved there, or deleted.
TEST_F(MessengerTest, CompletionTable) {
    struct Case {
        const char* what;
        int32_t folderAfterSend;
        QStringList calls;
        bool recordsStay;
        int32_t folder;
    };
    const std::vector<Case> cases = {
        {"kept in Sent", 2, {"changed:ID:11"}, true, 2},
        {"moved to folder 5", 5, {"changed:ID:11", "added:ID:5", "deleted:ID:2"}, true, 5},
        {"deleted", 0, {"changed:ID:11", "deleted:ID:2"}, false, -1},
    };
    open();
    user("bob", true);
    int n = 100;
    for (const Case& c : cases) {
        const QString id = QString::number(n++);
        auto msg = node->makeIDMessage(id, *listUtilities::fromStrings({"bob"}), Value("Hi"), nullptr);
        msg->set("KVtype", Value("mail"));
        const QString bundle = attachments() + "/" + id + "77";
        QDir().mkpath(attachments());
        testutil::writeFile(bundle, "bundle");
        msg->set("encs", Value(std::make_shared<FileRef>(bundle)));
        m->queueNewMessage(msg, *listUtilities::fromStrings({"bob"}), nullptr, c.folderAfterSend);
        client.take();
        ASSERT_TRUE(node->finish(id, "bob")) << c.what;
        QStringList expected = c.calls;
        expected.replaceInStrings("ID", id);
        EXPECT_EQ(client.take(), expected) << c.what;
        EXPECT_EQ(m->expirationQueue()->find(id), nullptr) << c.what;
        EXPECT_FALSE(QFileInfo::exists(bundle)) << c.what;
        EXPECT_EQ(QFileInfo::exists(messageFile(id)), c.recordsStay) << c.what;
        EXPECT_EQ(QFileInfo::exists(envelopeFile(id)), c.recordsStay) << c.what;
        if (c.recordsStay) {
            EXPECT_EQ(m->getDelivery(id)->status, deliveryStatus::delivered) << c.what;
            EXPECT_EQ(m->getDelivery(id)->folderID, c.folder) << c.what;
        }
    }
}

TEST_F(MessengerTest, DeliveryLogLevelFollowsTheKind) {
    open();
    user("bob", true);
    struct Case {
        QString kind;
        QString line;
    };
    int n = 100;
    for (const Case& c : std::vector<Case>{{"mail", "4|Message to bob delivered"},
                                           {"alert", "4|Message to bob delivered"},
                                           {"rr", "5|Message to bob delivered"},
                                           {"ctrl", "5|Message to bob delivered"}}) {
        Dictionary extras;
        extras.set("KVtype", Value(c.kind));
        const QString id = send(QString::number(n++), {"bob"}, extras, 0);
        log.take();
        ASSERT_TRUE(node->finish(id, "bob"));
        EXPECT_EQ(log.take(), QStringList({c.line})) << c.kind.toStdString();
    }
}

// A connection that fails marks its user off line first: the re-queue sends nothing.
TEST_F(MessengerTest, ConnectionFailureReQueuesWithoutNewTransfer) {
    open();
    user("bob", true);
    user("cat", false);
    user("dan", false);
    const QString id = send("100", {"bob", "cat", "dan"});
    node->takeStarted();
    client.take();
    log.take();
    ASSERT_TRUE(node->unreachable(id, "bob"));
    EXPECT_EQ(state(id, "bob"), 0);
    EXPECT_TRUE(node->started.isEmpty());
    EXPECT_EQ(client.take(), QStringList({"deleted:100:2", "added:100:2"}));
    EXPECT_EQ(log.take(), QStringList({"5|bob went off-line", "4|Delivery to bob failed (" + kUnreachable + ")",
                                       "5|Message to bob;cat;dan re-queued"}));
    EXPECT_TRUE(m->getDelivery(id)->delivery->get("bob").toString().contains("Delivery attempt to bob failed on"));
    // ... and it goes when its user is seen again.
    user("bob", true);
    EXPECT_EQ(node->takeStarted(), QStringList({"100>bob"}));
    EXPECT_TRUE(log.lines.contains("5|bob came on-line"));
}

TEST_F(MessengerTest, CompletionReachedByAFailureFinishesWithoutStatusChange) {
    open();
    user("bob", true);
    user("cat", true);
    const QString id = send("100", {"bob", "cat"});
    ASSERT_TRUE(node->finish(id, "bob"));
    m->getDelivery(id)->setState("cat", RLenvelopeDelivery::stateAborted);
    client.take();
    ASSERT_TRUE(node->unreachable(id, "cat"));
    EXPECT_EQ(state(id, "cat"), 2);
    EXPECT_EQ(m->getDelivery(id)->status, deliveryStatus::sending);
    EXPECT_EQ(m->expirationQueue()->find(id), nullptr);
    EXPECT_EQ(client.take(), QStringList({"deleted:100:2", "added:100:2"}));
}

TEST_F(MessengerTest, ResultForAGoneMessageIsIgnored) {
    open();
    user("bob", true);
    const QString id = send("100", {"bob"});
    m->deleteMessage_(id, -1);
    client.take();
    log.take();
    ASSERT_TRUE(node->finish(id, "bob"));
    EXPECT_TRUE(client.calls.isEmpty());
    EXPECT_TRUE(log.lines.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(envelopeFile(id)));
}

TEST_F(MessengerTest, PendingMessagesGoOnlyToTheUserWhoCameOnLine) {
    open();
    user("bob", false);
    user("cat", false);
    const QString a = send("100", {"bob", "cat"});
    const QString b = send("200", {"cat"});
    const QString c = send("300", {"bob"});
    // A received message and a delayed one are left alone.
    ASSERT_EQ(receiverOf(*m).RLreceiverClientReceiveMessage(incoming("900"), "msg", false), "");
    Dictionary later;
    later.set("Mdelay", Value(3900000000.0));
    send("400", {"bob"}, later);
    client.take();
    user("bob", true);
    QStringList started = node->takeStarted();
    started.sort();
    EXPECT_EQ(started, QStringList({a + ">bob", c + ">bob"}));
    EXPECT_EQ(state(a, "cat"), 0);
    EXPECT_EQ(state(b, "cat"), 0);
    EXPECT_TRUE(client.calls.isEmpty());
    // Transfers aborted here are recorded, not re-sent; re-queueing everything
    // then sends each unfinished undelayed message to its pending users on line.
    user("cat", true);
    node->clearSendQueue(0);
    node->takeStarted();
    EXPECT_EQ(state(a, "bob"), 0);
    m->reQueueMessages();
    started = node->takeStarted();
    started.sort();
    EXPECT_EQ(started, QStringList({a + ">bob", a + ">cat", b + ">cat", c + ">bob"}));
}

// A refusing peer stays on line: it is tried again after 30 s, then after
// twice the wait each time, up to 30 min, and the log says so once per step.
TEST_F(MessengerTest, RefusalIsRetriedWithAGrowingDelay) {
    open();
    user("bob", true);
    const QString id = send("100", {"bob"});
    node->takeStarted();
    const QList<int64_t> steps = {30, 60, 120, 240, 480, 960, 1800, 1800};
    for (int64_t wait : steps) {
        log.take();
        ASSERT_TRUE(node->refuse(id, "bob", "disk full"));
        EXPECT_EQ(state(id, "bob"), 0);
        EXPECT_TRUE(m->retries().isRetryHeld(id, "bob"));
        EXPECT_EQ(m->retries().retryDelaySeconds(id, "bob"), wait);
        EXPECT_EQ(log.count("4|Delivery to bob failed (" + refusal("disk full") + ")"), 1);
        EXPECT_EQ(log.count("4|Message to bob not accepted, next attempt in " + QString::number(wait) + " s"), 1);
        EXPECT_TRUE(node->started.isEmpty()) << wait;
        clock.fake.advance(wait * 1000 - 1);
        EXPECT_TRUE(node->started.isEmpty()) << wait;
        clock.fake.advance(1);
        EXPECT_EQ(node->takeStarted(), QStringList({"100>bob"})) << wait;
        EXPECT_EQ(state(id, "bob"), 3);
    }
    // Success ends the back-off.
    ASSERT_TRUE(node->finish(id, "bob"));
    EXPECT_EQ(m->retries().retryDelaySeconds(id, "bob"), 0);
    EXPECT_EQ(m->getDelivery(id)->status, deliveryStatus::delivered);
}

// A peer that takes the connection and closes it before answering is busy:
// it stays on line, and the message goes again a second later, as often as
// that happens, without the growing waits of a refusal.
TEST_F(MessengerTest, ATransferClosedBeforeTheReplyIsTriedAgainSoon) {
    open();
    user("bob", true);
    const QString id = send("100", {"bob"});
    node->takeStarted();
    for (int round = 0; round < 3; ++round) {
        conntest::FakeEndpoint* e = node->connect(id, "bob");
        ASSERT_TRUE(e) << round;
        e->client->endpointDisconnected(e);
        EXPECT_EQ(state(id, "bob"), 0);
        EXPECT_TRUE(node->destinationList->dest("bob")->isAvailable()) << "not taken for off line";
        EXPECT_TRUE(m->retries().isRetryHeld(id, "bob"));
        EXPECT_EQ(m->retries().retryDelaySeconds(id, "bob"), 0);
        EXPECT_TRUE(node->started.isEmpty());
        clock.fake.advance(RLmessenger::retrySoonMs - 1);
        EXPECT_TRUE(node->started.isEmpty());
        clock.fake.advance(1);
        EXPECT_EQ(node->takeStarted(), QStringList({"100>bob"})) << round;
    }
    // A refusal after that starts its waits at the first step.
    ASSERT_TRUE(node->refuse(id, "bob", "busy"));
    EXPECT_EQ(m->retries().retryDelaySeconds(id, "bob"), 30);
    clock.fake.advance(30000);
    ASSERT_TRUE(node->finish(id, "bob"));
    EXPECT_EQ(m->getDelivery(id)->status, deliveryStatus::delivered);
}

TEST_F(MessengerTest, RefusedRecipientIsServedAtItsNextAnnouncement) {
    open();
    user("bob", true);
    user("cat", true);
    const QString id = send("100", {"bob", "cat"});
    node->takeStarted();
    ASSERT_TRUE(node->refuse(id, "bob", "busy"));
    // The re-queue after the refusal does not hand bob over again.
    EXPECT_TRUE(node->started.isEmpty());
    node->destinationList->setUnavailable("bob");
    user("bob", true);
    EXPECT_EQ(node->takeStarted(), QStringList({"100>bob"}));
    EXPECT_FALSE(m->retries().isRetryHeld(id, "bob"));
    // The timer of the released step sends nothing more.
    clock.fake.advance(60000);
    EXPECT_TRUE(node->started.isEmpty());
}

// Deleting or moving a pending message aborts its transfers: recorded, not re-sent.
TEST_F(MessengerTest, DeliberateAbortDoesNotResend) {
    open();
    user("bob", true);
    user("cat", true);
    const QString id = send("100", {"bob", "cat"});
    node->takeStarted();
    client.take();
    m->abortMessageSend(id);
    EXPECT_EQ(node->liveCount(), 0);  // every transfer of the message
    EXPECT_TRUE(node->started.isEmpty());
    EXPECT_EQ(state(id, "bob"), 0);
    EXPECT_EQ(state(id, "cat"), 0);
    EXPECT_EQ(m->expirationQueue()->find(id), nullptr);
    EXPECT_TRUE(m->getDelivery(id)->delivery->get("bob").toString().contains(RLsendConn::kAborted));
    // The application then aborts the record; nothing goes out later.
    m->getDelivery(id)->deliveryAbort("moved");
    clock.fake.advance(3600 * 1000);
    m->reQueueMessages();
    EXPECT_TRUE(node->started.isEmpty());
}

// A transfer that stalls is ended by its watchdog and sent again like any failure.
TEST_F(MessengerTest, StalledTransferIsReSent) {
    open();
    user("bob", true);
    const QString id = send("100", {"bob"});
    node->takeStarted();
    ASSERT_TRUE(node->connect(id, "bob"));
    clock.fake.advance(RLsendConn::kStallLimitMs + 10000);
    EXPECT_EQ(node->takeStarted(), QStringList({"100>bob"}));
    EXPECT_EQ(state(id, "bob"), 3);
}

// A recipient the node can start no transfer to is recorded, not re-queued in a loop.
TEST_F(MessengerTest, RecipientWithoutTransferWaitsForItsAnnouncement) {
    open();
    user("bob", true);
    node->skip << "bob";
    log.take();
    const QString id = send("100", {"bob"});
    EXPECT_EQ(state(id, "bob"), 0);
    EXPECT_TRUE(node->started.isEmpty());
    EXPECT_EQ(log.count("4|Delivery to bob failed (" + RLnode::kRecipientUnavailable + ")"), 1);
    EXPECT_EQ(log.count("5|Message to bob re-queued"), 0);
    node->skip.clear();
    node->destinationList->setUnavailable("bob");
    user("bob", true);
    EXPECT_EQ(node->takeStarted(), QStringList({"100>bob"}));
}

// A delivery inside the node has no connection: the stored message's kind sets the level.
TEST_F(MessengerTest, DeliveryWithoutConnectionCountsAndLogsByTheStoredKind) {
    open();
    user("bob", false);
    Dictionary extras;
    extras.set("KVtype", Value("rr"));
    const QString id = send("100", {"bob"}, extras, 0);
    client.take();
    log.take();
    senderClientOf(*m).RLsenderClientFinishedWithoutConnection(id, "bob", QString());
    EXPECT_EQ(log.take(), QStringList({"5|Message to bob delivered"}));
    EXPECT_EQ(client.take(), QStringList({"changed:100:11", "deleted:100:2"}));
    EXPECT_FALSE(QFileInfo::exists(messageFile(id)));
}

// A bundle that vanished after it was announced can't be sent: waiting, not a tight loop.
TEST_F(MessengerTest, UnsendableBundleWaitsLikeARefusal) {
    open();
    user("bob", true);
    QDir().mkpath(attachments());
    const QString bundle = attachments() + "/4242";
    testutil::writeFile(bundle, QByteArray(5000, 'b'));
    auto msg = node->makeIDMessage("100", *listUtilities::fromStrings({"bob"}), Value("Hi"), nullptr);
    auto cat = std::make_shared<attachmentsCatalog>();
    cat->entries().set("count", Value("1"));
    msg->set("encsCat", Value(cat));
    msg->set("encs", Value(std::make_shared<FileRef>(bundle)));
    m->queueNewMessage(msg, *listUtilities::fromStrings({"bob"}), nullptr, 2);
    node->takeStarted();
    QFile::remove(bundle);
    ASSERT_TRUE(node->connect("100", "bob"));
    EXPECT_EQ(node->liveCount(), 0);
    EXPECT_EQ(state("100", "bob"), 0);
    EXPECT_TRUE(m->retries().isRetryHeld("100", "bob"));
    EXPECT_TRUE(node->started.isEmpty());
    clock.fake.advance(30000);
    EXPECT_EQ(node->takeStarted(), QStringList({"100>bob"}));
}

// The return hooks the expiry queue calls: mail and flicks go back to their
// author under the same id; other kinds are deleted.
TEST_F(MessengerTest, ReturnToSenderTable) {
    open();
    user("bob", false);
    user("cat", true);
    struct Case {
        QString kind;
        bool returned;
        QString line;
    };
    const std::vector<Case> cases = {
        {"mail", true, ""},
        {"alert", true, ""},
        {"rr", false, ""},
        {"ret", false, "A message that was waiting to be returned to bob;cat has timed out and is being deleted"},
    };
    int n = 100;
    for (const Case& c : cases) {
        Dictionary extras;
        extras.set("KVtype", Value(c.kind));
        const QString id = send(QString::number(n++), {"bob", "cat"}, extras);
        ASSERT_TRUE(node->finish(id, "cat"));
        client.take();
        log.tagged.clear();
        m->returnMessageToSender(id, "Delivery period expired");
        auto msg = m->getMessage(id);
        EXPECT_EQ(bool(msg), c.returned) << c.kind.toStdString();
        if (c.returned) {
            EXPECT_EQ(msg->get("KVtype").toString(), "ret");
            EXPECT_EQ(msg->get("to").toString(), "ann");
            EXPECT_EQ(msg->get("from").toString(), "ann");
            EXPECT_EQ(msg->get("text").toString(),
                      "Delivery Failed\rMessage to bob returned: Delivery period expired\rOriginal message:\rHello");
            auto d = m->getDelivery(id);
            EXPECT_EQ(d->who, "ann");
            EXPECT_EQ(d->folderAfterSend, 0);
            EXPECT_EQ(client.take(),
                      QStringList({"deleted:" + id + ":2", "deleted:" + id + ":2", "added:" + id + ":2"}));
            EXPECT_TRUE(node->live(id, "ann"));
        } else {
            EXPECT_FALSE(QFileInfo::exists(envelopeFile(id)));
            EXPECT_EQ(client.take(), QStringList({"deleted:" + id + ":2"}));
            EXPECT_EQ(log.tagged.filter("|RLmessenger|"),
                      c.line.isEmpty() ? QStringList() : QStringList({"3|RLmessenger|" + c.line}));
        }
    }
}
