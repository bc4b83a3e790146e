// The quit over the real node and server: two nodes in one process on
// loopback, ann quitting, bob the peer that must hear her good-bye.
#include <QDir>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>

#include "app/quitsequence.h"
#include "common/testutil.h"
#include "node/nodefixture.h"
#include "platform/alerts.h"
#include "transport/rlserver.h"

using testutil::waitFor;

namespace {

struct Peer {
    Peer(const QString& name, const QString& ip, int32_t port, RLnodeClient& client) {
        RLnodeParameters p(name, "5.0");
        p.destListFile = QDir(dir.path()).filePath("users");
        p.deletedNameFile = QDir(dir.path()).filePath("deleted names");
        p.privateNotesFile = QDir(dir.path()).filePath("notes");
        p.attachmentsFolder = QDir(dir.path()).filePath("attachments");
        p.port = port;
        node = RLnode::make(p, &client);
        server = std::make_unique<RLserver>(port, *node, false, false, nullptr,
                                            serverOptions{.bindAddress = QHostAddress(ip)});
        server->startListening();
    }
    ~Peer() {
        node->clearSendQueue(0);
        for (auto& c : server->receiveQ()->connections()) c->abort();
        server.reset();
        node->close();
    }
    QTemporaryDir dir;
    RLnodePtr node;
    std::unique_ptr<RLserver> server;
};

class QuitOverTheNetwork : public testing::Test {
protected:
    // Registrations made while the test runs end with it.
    SerializableStuff::ScopedRegistry serializers;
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
    const int32_t port = int32_t(testutil::freeTcpPort());
    RecordingLogger log;
    FakeNodeClient client;
    std::unique_ptr<Peer> ann, bob;
    platform::ScopedFakeDesktop desktop;
    // The network log of this test, in force from SetUp to TearDown.
    std::optional<RLstuff::ScopedNetworkLog> netLog;
};

}  // namespace

TEST_F(QuitOverTheNetwork, ThePeerHearsTheByeAndTheProgramEndsWith0WithinTheDeadline) {
    coreQuitNetwork network(ann->node.get(), ann->server.get(), nullptr);
    // The bye travels over the real network; the quit timer runs on a clock
    // of the test's own, which stands still until the bye has gone out.
    platform::FakeClock clock;
    quitSequence q(quitSequence::parts{clock, desktop.fake, network, {}, [] { return false; }, nullptr, {}, {}, {}});
    EXPECT_TRUE(q.quitRequest(false));  // the bye is under way
    EXPECT_TRUE(q.quitting());
    ASSERT_TRUE(waitFor([&] { return ann->node->sendQueue->size() == 0; }, 10000));
    EXPECT_EQ(desktop.fake.quits, 0);
    // The next poll, far within the deadline, ends the program.
    clock.advance(quitTimer::kPeriodMs);
    ASSERT_TRUE(waitFor([&] { return desktop.fake.quits == 1; }, 10000));
    EXPECT_EQ(desktop.fake.lastStatus, 0);
    EXPECT_TRUE(waitFor([&] { return !bob->node->destinationList->isAvailable("ann"); }, 10000));
    EXPECT_EQ(ann->node->sendQueue->size(), 0);
    // The server no longer listens.
    QTcpSocket probe;
    probe.connectToHost(QHostAddress("127.0.0.1"), quint16(port));
    EXPECT_FALSE(probe.waitForConnected(1000));
}

TEST_F(QuitOverTheNetwork, ALiveReceiveIsAbortedBeforeTheServerCloses) {
    bob->node->destinationList->setUnavailable("ann");
    ann->node->destinationList->setUnavailable("bob");
    // A sender that has begun a transfer and then says nothing more.
    QTcpSocket sender;
    sender.bind(QHostAddress("127.0.0.2"));
    sender.connectToHost(QHostAddress("127.0.0.1"), quint16(port));
    ASSERT_TRUE(sender.waitForConnected(5000));
    sender.write("KVtype\r\nsmsg\r\n");
    ASSERT_TRUE(waitFor([&] { return ann->server->receiveQ()->size() == 1; }, 10000));

    coreQuitNetwork network(ann->node.get(), ann->server.get(), nullptr);
    quitSequence q(quitSequence::parts{platform::theClock(), desktop.fake, network, {}, {}, nullptr, {}, {}, {}});
    EXPECT_FALSE(q.quitRequest(true));  // nobody to say good-bye to: done at once
    EXPECT_EQ(ann->server->receiveQ()->size(), 0);
    EXPECT_TRUE(waitFor([&] { return sender.state() == QAbstractSocket::UnconnectedState; }, 10000));
    testutil::pumpEvents();
}
