// Two messengers in one process, ann on 127.0.0.1 and bob on 127.0.0.2, each
// on its own node and listening server: a message travels over real
// sockets, is filed at bob's and recorded delivered at ann's; a message bob
// can't store is refused and goes again after the wait.
#include <optional>
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>

#include "common/testutil.h"
#include "engine/rlmessenger.h"
#include "node/nodefixture.h"
#include "transport/rlserver.h"

using testutil::waitFor;

namespace {

struct Peer {
    Peer(const QString& name, const QString& ip, int32_t port, RLnodeClient& client) {
        RLnodeParameters p(name, "5.0");
        p.destListFile = dir.filePath("users");
        p.deletedNameFile = dir.filePath("deleted names");
        p.privateNotesFile = dir.filePath("notes");
        p.attachmentsFolder = dir.filePath("Data/attachments");
        p.port = port;
        p.realSendToSelf = true;
        node = RLnode::make(p, &client);
        server = std::make_unique<RLserver>(port, *node, false, false, nullptr,
                                            serverOptions{.bindAddress = QHostAddress(ip)});
        server->startListening();
        messenger = RLmessenger::make(dir.filePath("Data"), node.get(), nullptr, false, dir.filePath("Data"));
    }
    ~Peer() {
        node->clearSendQueue(0);
        for (auto& c : server->receiveQ()->connections()) c->abort();
        server.reset();
        messenger.reset();
        node->close();
    }
    QString data() const { return dir.filePath("Data"); }
    QTemporaryDir dir;
    RLnodePtr node;
    std::unique_ptr<RLserver> server;
    std::shared_ptr<RLmessenger> messenger;
};

class TwoMessengers : public testing::Test {
protected:
    // Registrations made while the test runs end with it.
    SerializableStuff::ScopedRegistry serializers;
    // The network log of this test, in force from SetUp to TearDown.
    std::optional<RLstuff::ScopedNetworkLog> netLog;
    void SetUp() override {
        RLstuff::RLNinitializeNetworking();
        netLog.emplace(&log);
        ann = std::make_unique<Peer>("ann", "127.0.0.1", port, client);
        bob = std::make_unique<Peer>("bob", "127.0.0.2", port, client);
        ann->node->destinationList->addTCPIP("bob", "127.0.0.2", true, "", "5.0", "", true);
        bob->node->destinationList->addTCPIP("ann", "127.0.0.1", true, "", "5.0", "", true);
    }
    void TearDown() override {
        ann.reset();
        bob.reset();
        netLog.reset();
    }
    int state(const QString& id) {
        auto d = ann->messenger->getDelivery(id);
        return d ? d->state->get("bob").toInt() : -1;
    }

    platform::ScopedFakeClock clock;
    const int32_t port = int32_t(testutil::freeTcpPort());
    RecordingLogger log;
    FakeNodeClient client;
    std::unique_ptr<Peer> ann, bob;
};

TEST_F(TwoMessengers, AMessageIsFiledAtTheRecipientAndRecordedAtTheSender) {
    Dictionary extras;
    extras.set("KVtype", Value("mail"));
    const QString id = ann->messenger->send("100", "Lunch?\rAt noon", *listUtilities::fromStrings({"bob"}), nullptr,
                                            nullptr, extras, 2);
    ASSERT_TRUE(waitFor([&] { return state(id) == 1; }, 20000));
    EXPECT_EQ(ann->messenger->getDelivery(id)->status, deliveryStatus::delivered);
    auto e = bob->messenger->envelopes()->get(id).as<RLenvelope>();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->folderID, 1);
    EXPECT_EQ(e->subject, "Lunch?");
    EXPECT_EQ(e->who, "ann");
    EXPECT_EQ(bob->messenger->getMessage(id)->get("text").toString(), "Lunch?\rAt noon");
}

TEST_F(TwoMessengers, AMessageTheRecipientCannotStoreGoesAgainAfterTheWait) {
    QDir(bob->data() + "/messages").removeRecursively();
    testutil::writeFile(bob->data() + "/messages", "in the way");
    const QString id =
        ann->messenger->send("100", "Hello", *listUtilities::fromStrings({"bob"}), nullptr, nullptr, {}, 2);
    ASSERT_TRUE(waitFor([&] { return ann->messenger->retries().isRetryHeld(id, "bob"); }, 20000));
    EXPECT_EQ(state(id), 0);
    EXPECT_TRUE(ann->messenger->getDelivery(id)->delivery->get("bob").toString().contains(
        "recipient did not accept the message and gave the error message: unable to store the message"));
    QFile::remove(bob->data() + "/messages");
    QDir().mkpath(bob->data() + "/messages");
    clock.fake.advance(30000);
    ASSERT_TRUE(waitFor([&] { return state(id) == 1; }, 20000));
    // Filed under the sender's id: the refused attempt left nothing behind.
    EXPECT_TRUE(bob->messenger->messages()->defined(id));
    EXPECT_FALSE(bob->messenger->getMessage(id)->defined("idorig"));
}

}  // namespace

// Each stored message reads the facts of the node whose messenger stored it:
// its bundle is looked for in that node's attachments folder, never in the
// folder of another node of the process (the node made last, say).
TEST_F(TwoMessengers, EachStoredMessageReadsItsOwnNodesFacts) {
    for (Peer* p : {ann.get(), bob.get()}) {
        auto m = std::make_shared<RLmessage>("msg", *p->node, "carl");
        m->set("id", Value(QString("s1")));
        m->set("encs", Value(std::make_shared<FileRef>(QDir(p->node->attachmentsFolder()).filePath("12345"))));
        ASSERT_TRUE(p->messenger->messages()->trySet("s1", Value(m)));
    }
    for (Peer* p : {ann.get(), bob.get()}) {
        auto back = p->messenger->getMessage("s1");
        ASSERT_TRUE(back);
        EXPECT_EQ(back->nodeFacts, p->node.get());
        auto bundle = back->get("encs").as<FileRef>();
        ASSERT_TRUE(bundle);
        EXPECT_EQ(bundle->path(), QDir(p->node->attachmentsFolder()).filePath("12345"));
    }
    EXPECT_NE(ann->node->attachmentsFolder(), bob->node->attachmentsFolder());
}
