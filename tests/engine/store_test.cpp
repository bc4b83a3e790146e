// The store on disk: a new Data folder, the start-up walk, the envelope
// iterator, the envelope records' factory, log lines and subjects.
#include "messengerfixture.h"

using namespace enginetest;

namespace {
QByteArray objectLine(Serializable& record) {
    return "o" + record.type().toUtf8() + "." + CRLFstuff::CRLFencoder(record.serialize()) + "\r\n";
}
}  // namespace

namespace {
// The messenger's helpers its relay layer uses.
struct HelpersMessenger : RLmessenger {
    using RLmessenger::createEnvelopeSubject;
    using RLmessenger::loggingLevelUserStatus;
    using RLmessenger::logUserStatusChange;
    using RLmessenger::makeLogEntry;
};
}  // namespace

TEST_F(MessengerTest, NewDataFolderGetsEmptyStoresAndNothingHappens) {
    auto& h = open<HelpersMessenger>();
    EXPECT_TRUE(QFileInfo(data() + "/messages").isDir());
    EXPECT_TRUE(QFileInfo(data() + "/envelopes").isDir());
    EXPECT_FALSE(QFileInfo::exists(data() + "/Rebuilt Items"));
    EXPECT_TRUE(m->expirationQueue()->queue().empty());
    EXPECT_TRUE(client.calls.isEmpty());
    EXPECT_EQ(node->receiveClients.value("MSG", nullptr), m.get());
    EXPECT_EQ(m->returnAfterDelta(), 259200);
    EXPECT_EQ(h.loggingLevelUserStatus(), 5);
    // Queue lines are logged at the messages' level, 4.
    user("bob", false);
    log.take();
    send("100", {"bob"});
    EXPECT_TRUE(log.take().contains("4|Message to bob queued"));
}

// Damaged envelopes go; their messages are set aside whole, under their names.
TEST_F(MessengerTest, StartUpSetsAsideMessagesOfUnreadableEnvelopes) {
    open();
    user("bob", false);
    const QString a = send("100", {"bob"});
    const QString b = send("200", {"bob"});
    const QString c = send("300", {"bob"});
    const QByteArray messageA = testutil::readFile(messageFile(a));
    stop();
    testutil::writeFile(envelopeFile(a), "not a typed value");                 // damaged, with its message
    testutil::writeFile(envelopeFile(b), "");                                  // cut-off write
    QFile::remove(messageFile(b));                                             // ... and no message
    testutil::writeFile(envelopeFile(c), testutil::readFile(messageFile(c)));  // a message in the wrong folder
    testutil::writeFile(envelopeFile(".DS_Store"), "desktop");
    client.calls.clear();
    open();

    EXPECT_FALSE(QFileInfo::exists(envelopeFile(a)));
    EXPECT_FALSE(QFileInfo::exists(messageFile(a)));
    EXPECT_EQ(testutil::readFile(data() + "/Rebuilt Items/" + a), messageA);
    EXPECT_FALSE(QFileInfo::exists(envelopeFile(b)));
    EXPECT_FALSE(QFileInfo::exists(data() + "/Rebuilt Items/" + b));
    EXPECT_TRUE(QFileInfo::exists(data() + "/Rebuilt Items/" + c));
    EXPECT_TRUE(QFileInfo::exists(envelopeFile(".DS_Store")));
    EXPECT_TRUE(client.calls.isEmpty());
    EXPECT_TRUE(m->expirationQueue()->queue().empty());
}

TEST_F(MessengerTest, SetAsideNameClashKeepsBothFiles) {
    open();
    user("bob", false);
    const QString a = send("100", {"bob"});
    stop();
    QDir().mkpath(data() + "/Rebuilt Items");
    testutil::writeFile(data() + "/Rebuilt Items/" + a, "older");
    testutil::writeFile(envelopeFile(a), "damaged");
    open();
    EXPECT_EQ(testutil::readFile(data() + "/Rebuilt Items/" + a), "older");
    EXPECT_TRUE(QFileInfo::exists(data() + "/Rebuilt Items/" + a + " 2"));
}

TEST_F(MessengerTest, StartUpResetsTransfersInProgressAndQueuesExpiry) {
    open();
    user("bob", true);
    user("cat", true);
    user("dan", true);
    const QString open1 = send("100", {"bob", "cat"});
    ASSERT_TRUE(node->finish(open1, "cat"));
    const QString done = send("200", {"dan"});
    ASSERT_TRUE(node->finish(done, "dan"));
    EXPECT_EQ(state(open1, "bob"), 3);
    // The state on disk as a crash would leave it: bob in progress.
    auto record = m->getDelivery(open1);
    m->envelopes()->set(open1, Value(record));
    const double returnDate = record->returnDate;
    stop();
    node->takeStarted();
    open();

    EXPECT_EQ(state(open1, "bob"), 0);
    EXPECT_EQ(state(open1, "cat"), 1);
    ASSERT_EQ(m->expirationQueue()->queue().size(), 1u);
    EXPECT_EQ(m->expirationQueue()->queue()[0].messageID(), open1);
    EXPECT_EQ(m->expirationQueue()->queue()[0].expirationDate(), returnDate);
    EXPECT_EQ(m->expirationQueue()->queue()[0].action(), RLmessageExpiration::actionReturn);
    EXPECT_TRUE(node->started.isEmpty());  // nothing is sent by opening
}

TEST_F(MessengerTest, StartUpQueuesDelayedMessageAtItsTime) {
    open();
    user("bob", true);
    Dictionary extras;
    extras.set("Mdelay", Value(3900000000.0));
    const QString id = send("100", {"bob"}, extras);
    stop();
    open();
    ASSERT_EQ(m->expirationQueue()->queue().size(), 1u);
    EXPECT_EQ(m->expirationQueue()->queue()[0].expirationDate(), 3900000000.0);
    EXPECT_EQ(m->expirationQueue()->queue()[0].action(), RLmessageExpiration::actionRelease);
}

TEST_F(MessengerTest, IteratorWalksACopyOfTheKeys) {
    open();
    user("bob", false);
    const QString a = send("100", {"bob"});
    const QString b = send("200", {"bob"});
    testutil::writeFile(envelopeFile(".ds_store"), "x");
    auto it = m->iterateEnvelopes();
    EXPECT_EQ(it->lastKeyDelivered(), "");
    m->deleteMessage_(a, -1);
    send("300", {"bob"});  // added after the copy: not offered

    QStringList offered, withEnvelope;
    std::shared_ptr<RLenvelope> e;
    while (it->nextEnvelope(e)) {
        offered << it->lastKeyDelivered();
        if (e) withEnvelope << e->id;
    }
    offered.sort();
    EXPECT_EQ(offered, QStringList({a, b}));
    EXPECT_EQ(withEnvelope, QStringList({b}));
    EXPECT_FALSE(it->nextEnvelope(e));
}

TEST_F(MessengerTest, EnvelopeRecordsComeFromTheMessengersFactory) {
    open();
    EXPECT_EQ(SerializableStuff::NewSerializableObject("RLen")->type(), "RLen");
    EXPECT_EQ(SerializableStuff::NewSerializableObject("RLed")->type(), "RLed");
    EXPECT_EQ(SerializableStuff::NewSerializableObject("xyz"), nullptr);
    // A stored envelope line reads back as its record.
    RLenvelope env("7", "bob", 3850000000.0, "subject", 1, false);
    testutil::writeFile(envelopeFile("7"), objectLine(env));
    auto back = m->envelopes()->get("7").as<RLenvelope>();
    ASSERT_TRUE(back);
    EXPECT_EQ(back->subject, "subject");
    EXPECT_EQ(m->envelopesInFolder(1), QStringList({"7"}));
    EXPECT_TRUE(m->envelopesInFolder(2).isEmpty());
}

TEST_F(MessengerTest, LogTemplatesAndUserStatusLines) {
    auto& h = open<HelpersMessenger>();
    log.take();
    struct Case {
        QString key, name;
        int level;
        QString line;
    };
    const std::vector<Case> cases = {
        {"templateDelivered", "bob", 4, "4|Message to bob delivered"},
        {"templateQueued", "bob;cat", 4, "4|Message to bob;cat queued"},
        {"templateReceived", "bob", 6, "6|Message from bob arrived"},
        {"templateRequeued", "bob", 5, "5|Message to bob re-queued"},
        {"templateSent", "bob", 4, "4|Message to bob sent"},
        {"templateQueued", "$1 and $1", 4, "4|Message to $1 and $1 queued"},
    };
    for (const auto& c : cases) {
        h.makeLogEntry(c.key, c.name, c.level);
        EXPECT_EQ(log.take(), QStringList({c.line})) << c.key.toStdString();
    }
    h.logUserStatusChange("bob", false);
    h.logUserStatusChange("cat", true);
    EXPECT_EQ(log.take(), QStringList({"5|bob went off-line", "5|cat came on-line"}));
}

TEST_F(MessengerTest, SubjectIsTheFirstLineWithoutItsPrefix) {
    auto& h = open<HelpersMessenger>();
    RLmessage msg;
    msg.set("text", Value("Subject:   Lunch\rat noon"));
    EXPECT_EQ(h.createEnvelopeSubject(msg), "Lunch");
    msg.set("text", Value(QString(200, 'x')));
    EXPECT_EQ(h.createEnvelopeSubject(msg), QString(127, 'x'));
}

// A process killed between a bundle's end and its message's storing leaves a
// complete bundle that no message names: the messenger's start-up removes it
// (logged), and keeps the bundles that stored messages name, the extracted
// folders and anything that is not a bundle.
TEST_F(MessengerTest, StartUpRemovesBundlesThatNoStoredMessageNames) {
    open();
    QDir().mkpath(attachments());
    auto kept = std::make_shared<RLmessage>("msg", *node, "bob");
    kept->set("id", Value(QString("7")));
    kept->set("encs", Value(std::make_shared<FileRef>(attachments() + "/456")));
    ASSERT_TRUE(m->messages()->trySet("7", Value(kept)));
    for (const char* name : {"123", "456", "notes.txt"}) testutil::writeFile(attachments() + "/" + name, "x");
    QDir().mkpath(attachments() + "/123f");
    open();  // a restart
    EXPECT_FALSE(QFileInfo::exists(attachments() + "/123"));
    EXPECT_TRUE(QFileInfo::exists(attachments() + "/456"));
    EXPECT_TRUE(QFileInfo::exists(attachments() + "/notes.txt"));
    EXPECT_TRUE(QFileInfo::exists(attachments() + "/123f"));
    EXPECT_TRUE(log.tagged.contains("3|RLmessenger|removed unclaimed bundle 123"));
}

// Messages read ahead on workers come as the store holds them, in the
// order asked; a write to the store, or an id out of that order, drops the
// rest and the message is read as it stands. A messenger dropped while its
// workers read ahead stops them.
TEST_F(MessengerTest, MessagesReadAheadComeAsStored) {
    open();
    user("bob", false);
    QStringList ids;
    for (int i = 0; i < 6; ++i) ids << send(QString::number(100 + i), {"bob"});
    const auto subjectOf = [&](const QString& id) {
        auto msg = m->getMessage(id);
        return msg ? msg->get("subject").toString() + "/" + msg->get("id").toString() : QString("none");
    };
    for (const QString& id : ids) {
        auto msg = m->messages()->getM(id);
        ASSERT_TRUE(msg);
        std::dynamic_pointer_cast<RLmessage>(msg)->set("subject", Value("s" + id));
        ASSERT_TRUE(m->messages()->trySet(id, Value(msg)));
    }
    EXPECT_TRUE(m->messageAtHand(ids[0], 0));  // nothing read ahead: read as it stands
    m->readMessagesAhead(ids + QStringList{"gone"});
    // The next one read ahead is at hand once read; another is read as it stands.
    EXPECT_TRUE(m->messageAtHand(ids[0], -1));
    EXPECT_TRUE(m->messageAtHand(ids[3], 0));
    EXPECT_EQ(subjectOf(ids[0]), "s" + ids[0] + "/" + ids[0]);
    EXPECT_TRUE(m->messageAtHand(ids[0], 0));
    EXPECT_EQ(subjectOf(ids[0]), "s" + ids[0] + "/" + ids[0]);  // asked again: read as it stands
    EXPECT_EQ(subjectOf(ids[1]), "s" + ids[1] + "/" + ids[1]);
    auto changed = std::dynamic_pointer_cast<RLmessage>(m->messages()->getM(ids[2]));
    changed->set("subject", Value("changed"));
    ASSERT_TRUE(m->messages()->trySet(ids[2], Value(changed)));
    EXPECT_EQ(subjectOf(ids[2]), "changed/" + ids[2]);
    EXPECT_EQ(subjectOf(ids[3]), "s" + ids[3] + "/" + ids[3]);

    m->readMessagesAhead(ids + QStringList{"gone"});
    EXPECT_EQ(subjectOf(ids[4]), "s" + ids[4] + "/" + ids[4]);  // out of order
    EXPECT_EQ(subjectOf(ids[0]), "s" + ids[0] + "/" + ids[0]);
    EXPECT_EQ(subjectOf("gone"), "none");

    m->readMessagesAhead(ids);
    EXPECT_EQ(subjectOf(ids[0]), "s" + ids[0] + "/" + ids[0]);
    stop();  // with the workers reading ahead
}
