// UDP hello and bye: what one received datagram does, the datagram sent, and
// real datagrams on loopback.
#include "node/udpnotifier.h"

#include <gtest/gtest.h>

#include <QNetworkDatagram>
#include <QUdpSocket>

#include "common/testutil.h"
#include "discoveryfixture.h"
#include "node/rlbonjourhandler.h"

namespace {

struct RecordingUDPClient : UDPnotifierClient {
    void UDPerror(int32_t code) override { errors.push_back(code); }
    std::vector<int32_t> errors;
};

class UDPNotifierTest : public DiscoveryTest {
protected:
    void SetUp() override {
        DiscoveryTest::SetUp();
        useNodePort(int32_t(testutil::freeTcpPort()));
        notifier = std::make_unique<nodeUDPnotifier>(&client, *node, "127.255.255.255");
    }
    void TearDown() override {
        notifier.reset();
        DiscoveryTest::TearDown();
    }
    void useNodePort(int32_t port) {
        RLnodeParameters p = params();
        p.port = port;
        node->setParams(p);
    }
    RecordingUDPClient client;
    std::unique_ptr<nodeUDPnotifier> notifier;
};

}  // namespace

TEST_F(UDPNotifierTest, HandleDataTable) {
    struct Case {
        const char* what;
        QByteArray data;
        QString from;
        QStringList pings;  // pings started
        QString user;       // user looked at afterwards
        int availability;   // -1 unknown, 0 off line, 1 on line
        QString logPart;    // a log line that must be there ("" none expected from the notifier)
    };
    const std::vector<Case> cases = {
        {"own name", "hello\r\n" + hello("me"), "192.168.1.20", {}, "Me", 1, ""},
        {"no CR LF", "hello" + hello("Ann").replace("\r\n", "\n"), "192.168.1.30", {}, "Ann", -1, ""},
        {"invalid packet",
         "hello\r\nonly\r\ntwo\r\n",
         "192.168.1.30",
         {},
         "",
         -1,
         "6 UDPnotifer: invalid reg packet from 192.168.1.30"},
        {"hello pings once and records nobody",
         "hello\r\n" + hello("Ann", "s"),
         "192.168.1.30",
         {"192.168.1.30|0"},
         "Ann",
         -1,
         "6 L1 UDPnotifer: hello from Ann(192.168.1.30)"},
        {"capital HELLO",
         "HELLO\r\n" + hello("Bob"),
         "192.168.1.31",
         {"192.168.1.31|0"},
         "Bob",
         -1,
         "HELLO from Bob(192.168.1.31)"},
        {"other word", "howdy\r\n" + hello("Cy"), "192.168.1.32", {}, "Cy", -1, ""},
        {"bye of an unknown user", "bye\r\n" + hello("Dee"), "192.168.1.33", {}, "Dee", -1, "bye from Dee"},
        {"hello from outside the subnet",
         "hello\r\n" + hello("Eve"),
         "10.9.9.9",
         {},
         "Eve",
         -1,
         "ignoring hello from outside the local subnets: 10.9.9.9"},
        {"hello from this machine",
         "hello\r\n" + hello("Lo"),
         "127.0.0.1",
         {"127.0.0.1|0"},
         "Lo",
         -1,
         "hello from Lo(127.0.0.1)"},
    };
    for (const auto& c : cases) {
        node->pings.clear();
        log.lines.clear();
        notifier->handleData(c.data, c.from);
        EXPECT_EQ(node->pings, c.pings) << c.what;
        if (!c.user.isEmpty()) {
            const int got = list().dest(c.user) ? (available(c.user) ? 1 : 0) : -1;
            EXPECT_EQ(got, c.availability) << c.what;
        }
        if (c.logPart.isEmpty()) {
            EXPECT_FALSE(log.has("UDPnotifer")) << c.what << ": " << log.lines.join(" / ").toStdString();
        } else {
            EXPECT_TRUE(log.has(c.logPart)) << c.what << ": " << log.lines.join(" / ").toStdString();
        }
    }
}

// A datagram's source can be forged: one naming a user known elsewhere asks
// both addresses and moves nobody; a bye from the recorded address has that
// address asked, and the user stays available meanwhile.
TEST_F(UDPNotifierTest, AHelloOrByeFromElsewhereAsksBothAddressesAndMovesNobody) {
    list().addTCPIP("Ann", "192.168.1.5", true, "mac", "4.0", "", true);
    struct Case {
        const char* what;
        const char* word;
        QString from;
        QStringList pings;
        QStringList goodbyeChecks;
        QString logPart;
    };
    const std::vector<Case> cases = {
        {"hello from elsewhere",
         "hello",
         "192.168.1.30",
         {"192.168.1.5|0", "192.168.1.30|0"},
         {},
         "4 UDPnotifer: hello from Ann(192.168.1.30), known at 192.168.1.5: both are asked"},
        {"bye from elsewhere",
         "bye",
         "192.168.1.31",
         {"192.168.1.5|0", "192.168.1.31|0"},
         {},
         "4 UDPnotifer: bye from Ann(192.168.1.31), known at 192.168.1.5: both are asked"},
        {"hello from the recorded address",
         "hello",
         "192.168.1.5",
         {"192.168.1.5|0"},
         {},
         "hello from Ann(192.168.1.5)"},
        {"bye from the recorded address", "bye", "192.168.1.5", {}, {"Ann"}, "6 UDPnotifer: bye from Ann(192.168.1.5)"},
    };
    for (const auto& c : cases) {
        node->pings.clear();
        node->goodbyeChecks.clear();
        log.lines.clear();
        clock.fake.advance(nodeUDPnotifier::kHelloIntervalMs);  // each case has its own turn
        notifier->handleData(QByteArray(c.word) + "\r\n" + hello("Ann", "s", "5.1"), c.from);
        EXPECT_EQ(node->pings, c.pings) << c.what;
        EXPECT_EQ(node->goodbyeChecks, c.goodbyeChecks) << c.what;
        EXPECT_TRUE(available("Ann")) << c.what;
        EXPECT_EQ(addressOf("Ann"), "192.168.1.5") << c.what;
        EXPECT_EQ(log.lines.filter("UDPnotifer").size(), 1) << c.what << ": " << log.lines.join(" / ").toStdString();
        EXPECT_TRUE(log.has(c.logPart)) << c.what << ": " << log.lines.join(" / ").toStdString();
    }
    auto d = list().dest("Ann");
    EXPECT_EQ(d->flags, "");
    EXPECT_EQ(d->version, "4.0");
    // The list's file is written once the announcements settle.
    clock.fake.advance(RLdestinationList::kSaveDelayMs + 10);
    ASSERT_TRUE(testutil::waitFor([&] { return !list().savePending(); }));
}

TEST_F(UDPNotifierTest, HellosAreRateLimitedPerSourceAddress) {
    list().addTCPIP("Ann", "192.168.1.30", true, "", "5.0", "", true);
    for (int i = 0; i < 5; ++i) notifier->handleData("hello\r\n" + hello("Ann"), "192.168.1.30");
    notifier->handleData("hello\r\n" + hello("Bob"), "192.168.1.31");
    EXPECT_EQ(node->pings, (QStringList{"192.168.1.30|0", "192.168.1.31|0"}));
    clock.fake.advance(nodeUDPnotifier::kHelloIntervalMs);
    notifier->handleData("hello\r\n" + hello("Ann"), "192.168.1.30");
    EXPECT_EQ(node->pings.size(), 3);
    // A bye's check is never held back.
    notifier->handleData("bye\r\n" + hello("Ann"), "192.168.1.30");
    EXPECT_EQ(node->goodbyeChecks, QStringList{"Ann"});
}

// Forged hellos can't make this copy connect to one address (a victim named
// as the source, or as where a claimed user is known) more than once a
// turn, nor to many addresses at once.
TEST_F(UDPNotifierTest, PingsStartedByHellosAreBoundedPerAddressAndInAll) {
    list().addTCPIP("Ann", "192.168.1.5", true, "", "5.0", "", true);
    for (int i = 0; i < 20; ++i) notifier->handleData("hello\r\n" + hello("Ann"), QString("192.168.1.%1").arg(100 + i));
    EXPECT_EQ(node->pings.filter("192.168.1.5|").size(), 1);
    EXPECT_EQ(node->pings.size(), 21);
    for (int i = 0; i < 40; ++i)
        notifier->handleData("hello\r\n" + hello(QString("N%1").arg(i)), QString("192.168.1.%1").arg(150 + i));
    EXPECT_EQ(node->pings.size(), nodeUDPnotifier::kHelloPingsPerInterval);
    EXPECT_EQ(log.lines.filter("hellos to answer at once").size(), 1);
    clock.fake.advance(nodeUDPnotifier::kHelloIntervalMs);
    notifier->handleData("hello\r\n" + hello("N39"), "192.168.1.189");
    notifier->handleData("hello\r\n" + hello("Ann"), "192.168.1.120");
    EXPECT_EQ(node->pings.size(), nodeUDPnotifier::kHelloPingsPerInterval + 3);
    EXPECT_EQ(node->pings.back(), "192.168.1.120|0");
}

TEST_F(UDPNotifierTest, DatagramCarriesWordAndCurrentHello) {
    EXPECT_EQ(notifier->buildDataPacket("hello"), "hello\r\n" + hello("Me"));
    node->myFlagsSet("s");
    EXPECT_EQ(notifier->buildDataPacket("bye"), "bye\r\n" + hello("Me", "s"));
    notifier->sendHello();
    EXPECT_TRUE(log.has("6 UDPnotifer: sending hello to  127.255.255.255"));  // two blanks
    testutil::pumpEvents();
    EXPECT_TRUE(client.errors.empty());
}

// Without an address of its own, each send takes the interfaces' broadcast
// address as they are then: a link that came up since is used.
TEST_F(UDPNotifierTest, BroadcastAddressDefaultsToTheInterfaces) {
    nodeUDPnotifier n(&client, *node);
    EXPECT_EQ(n.broadcastAddress(), "192.168.1.255");
    net.fake.broadcast = "";
    EXPECT_EQ(n.broadcastAddress(), "255.255.255.255");
    net.fake.broadcast = "10.0.4.255";
    EXPECT_EQ(n.broadcastAddress(), "10.0.4.255");
}

// Real datagrams on loopback: two nodes' notifiers share one port; each
// hears the other's broadcast and ignores its own.
TEST(UDPNotifierLoopback, TwoNotifiersHearEachOther) {
    SerializableStuff::ScopedRegistry serializers;
    const quint16 port = quint16(testutil::freeTcpPort());
    ASSERT_NE(port, 0);

    QTemporaryDir dir;
    RecordingLogger log;
    RLstuff::ScopedNetworkLog netLog(&log);
    RLstuff::RLNinitializeNetworking();
    FakeNodeClient client;
    auto makeNode = [&](const QString& name) {
        RLnodeParameters p(name, "5.0");
        p.destListFile = QDir(dir.path()).filePath(name + " users");
        p.deletedNameFile = QDir(dir.path()).filePath(name + " deleted");
        p.privateNotesFile = QDir(dir.path()).filePath(name + " notes");
        p.port = port;
        return RLnode::make<RecordingNode>(p, &client);
    };
    auto a = makeNode("Ann"), b = makeNode("Bob");
    RecordingUDPClient ca, cb;
    nodeUDPnotifier na(&ca, *a, "127.255.255.255"), nb(&cb, *b, "127.255.255.255");
    ASSERT_TRUE(na.isBound());
    ASSERT_TRUE(nb.isBound());

    // Each hello is answered with a ping (whose answer would record its sender).
    b->destinationList->addTCPIP("Ann", "127.0.0.1", true, "", "5.0", "", true);
    na.sendHello();
    ASSERT_TRUE(testutil::waitFor([&] { return !b->pings.isEmpty(); }, 5000));
    EXPECT_EQ(b->pings, QStringList{QString("127.0.0.1|0")});
    testutil::pumpEvents(100);
    EXPECT_TRUE(a->pings.isEmpty());  // its own hello came back and was ignored

    nb.sendHello();
    ASSERT_TRUE(testutil::waitFor([&] { return !a->pings.isEmpty(); }, 5000));
    EXPECT_FALSE(a->destinationList->defined("Bob"));
    na.sendGoodbye();  // has Ann's address asked
    ASSERT_TRUE(testutil::waitFor([&] { return b->goodbyeChecks == QStringList{"Ann"}; }, 5000));
    EXPECT_TRUE(ca.errors.empty());
    EXPECT_TRUE(cb.errors.empty());
    a->close();
    b->close();
}

// A port another socket holds alone: the failure reaches the client once the
// owner has the notifier, from the event loop.
TEST_F(UDPNotifierTest, BindFailureIsReportedFromTheEventLoop) {
    QUdpSocket holder;
    ASSERT_TRUE(holder.bind(QHostAddress::AnyIPv4, 0, QAbstractSocket::DontShareAddress));
    useNodePort(holder.localPort());
    nodeUDPnotifier n(&client, *node, "127.255.255.255");
    EXPECT_FALSE(n.isBound());
    EXPECT_TRUE(client.errors.empty());
    testutil::pumpEvents();
    ASSERT_EQ(client.errors.size(), 1u);
    EXPECT_TRUE(log.has("3 UDPnotifer: error: " + QString::number(client.errors[0])));
}

namespace {
struct IdleListener : listener {
    void stop() override {}
    void startListening() override {}
    QString getLocalIPaddress() override { return "192.168.1.20"; }
    void setPort(int32_t) override {}
};
}  // namespace

// The server with the node's real discovery: a notifier that can't bind is
// dropped and made again 10 s later.
TEST_F(UDPNotifierTest, ServerRestartsANotifierThatCouldNotBind) {
    notifier.reset();
    auto holder = std::make_unique<QUdpSocket>();
    ASSERT_TRUE(holder->bind(QHostAddress::AnyIPv4, 0, QAbstractSocket::DontShareAddress));
    useNodePort(holder->localPort());
    nodeDiscovery discovery(*node, "127.255.255.255");
    RLserver server(node->port(), *node, true, false, &discovery,
                    {.listenerMaker = [](listenerClient*, int32_t) { return std::make_unique<IdleListener>(); }});
    server.startListening();
    ASSERT_TRUE(server.notifier());
    testutil::pumpEvents();
    EXPECT_FALSE(server.notifier());
    EXPECT_TRUE(log.has("6 RLServer: restarting UDPnotifier in 10 seconds"));

    holder.reset();
    clock.fake.advance(RLserver::kRestartMs);
    ASSERT_TRUE(server.notifier());
    EXPECT_TRUE(static_cast<nodeUDPnotifier*>(server.notifier())->isBound());
    server.close();
    EXPECT_TRUE(log.has("sending bye to  127.255.255.255"));
}

// A write that fails (here a datagram beyond the largest one: on a laptop
// without a link, a broadcast without a route) reaches the client after the
// send has returned, from the event loop: the server's answer, dropping the
// notifier, never pulls it from under its own send. It is made again 10 s later.
TEST_F(UDPNotifierTest, AFailedSendReachesTheServerAfterTheSendHasReturned) {
    notifier.reset();
    RLnodeParameters p = params();
    p.port = node->port();
    p.version = QString(70000, QChar('v'));  // a hello too large for one datagram
    node->setParams(p);
    nodeDiscovery discovery(*node, "127.0.0.1");
    RLserver server(node->port(), *node, true, false, &discovery,
                    {.listenerMaker = [](listenerClient*, int32_t) { return std::make_unique<IdleListener>(); }});
    server.startListening();
    ASSERT_TRUE(server.notifier());
    server.notifier()->sendHello();
    ASSERT_TRUE(server.notifier());  // still there: the failure is told later
    EXPECT_TRUE(log.has("sending hello to  127.0.0.1"));
    testutil::pumpEvents();
    EXPECT_FALSE(server.notifier());
    EXPECT_TRUE(log.has("3 UDPnotifer: error: "));
    EXPECT_TRUE(log.has("6 RLServer: restarting UDPnotifier in 10 seconds"));
    clock.fake.advance(RLserver::kRestartMs);
    ASSERT_TRUE(server.notifier());
    // At the quit the bye fails the same way: the notifier is gone by then
    // and nothing is restarted.
    server.close();
    EXPECT_FALSE(server.notifier());
    testutil::pumpEvents();
    EXPECT_EQ(log.lines.filter("restarting UDPnotifier").size(), 1);
}
