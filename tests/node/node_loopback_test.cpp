// Two nodes in one process, ann on 127.0.0.1 and bob on 127.0.0.2, both on
// the same node port, each with its own listening server: messages,
// deliveries to ourselves, batches, goodbyes and aborts over real sockets.
#include <optional>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <QDir>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include "common/testutil.h"
#include "nodefixture.h"
#include "transport/rlserver.h"

using testutil::waitFor;

namespace {

// A node with its own files and its listening server on one loopback address.
struct Peer {
    Peer(const QString& name, const QString& ip, int32_t port, RLnodeClient& client, bool realSendToSelf = false) {
        RLnodeParameters p(name, "5.0");
        p.destListFile = QDir(dir.path()).filePath("users");
        p.deletedNameFile = QDir(dir.path()).filePath("deleted names");
        p.privateNotesFile = QDir(dir.path()).filePath("notes");
        p.attachmentsFolder = QDir(dir.path()).filePath("attachments");
        p.port = port;
        p.realSendToSelf = realSendToSelf;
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

class TwoNodes : public testing::Test {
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
    RLmessagePtr mail(const QStringList& to, const QString& id = "m1") {
        return ann->node->makeIDMessage(id, *listUtilities::fromStrings(to), Value("hello bob"), nullptr);
    }
    // The recipients of the live transfers of a node, in queue order.
    static QStringList liveTo(RLnode& n) {
        QStringList out;
        for (const auto& c : n.sendQueue->connections())
            if (auto s = std::dynamic_pointer_cast<RLsendConn>(c)) out << s->destName;
        return out;
    }

    const int32_t port = int32_t(testutil::freeTcpPort());
    RecordingLogger log;
    FakeNodeClient client;
    RecordingSender sender;
    std::unique_ptr<Peer> ann, bob;
};

TEST_F(TwoNodes, AMessageIsDeliveredAndItsSenderRecorded) {
    RecordingReceiver messenger("thanks\r\n");
    bob->node->registerReceiverClient(&messenger, "msg");
    ann->node->sendMessage(mail({"bob"}), *listUtilities::fromStrings({"bob"}), nullptr, &sender);
    ASSERT_TRUE(waitFor([&] { return !sender.finished.isEmpty(); }, 20000));
    EXPECT_EQ(sender.finished, QStringList{"conn|m1|bob|"});
    EXPECT_EQ(sender.starting, QStringList{"m1|bob"});
    ASSERT_EQ(messenger.messages.size(), 1u);
    EXPECT_EQ(messenger.calls, QStringList{"msg:net"});
    EXPECT_EQ(messenger.messages[0]->get("text").toString(), "hello bob");
    EXPECT_EQ(messenger.messages[0]->get("from").toString(), "ann");
    EXPECT_TRUE(bob->node->destinationList->isAvailable("ann"));
    EXPECT_TRUE(waitFor([&] { return ann->node->sendQueue->size() == 0; }));
}

TEST_F(TwoNodes, AMessageToOurselvesGoesToTheLocalReceiveClient) {
    RecordingReceiver mine, bobs;
    ann->node->registerReceiverClient(&mine, "msg");
    bob->node->registerReceiverClient(&bobs, "msg");
    auto m = mail({"ann"});
    ann->node->sendMessage(m, *listUtilities::fromStrings({"Ann"}), nullptr, &sender);
    EXPECT_EQ(ann->node->sendQueue->size(), 0);
    EXPECT_EQ(mine.calls, QStringList{"msg:local"});
    ASSERT_EQ(mine.messages.size(), 1u);
    EXPECT_NE(mine.messages[0], m);  // a copy
    EXPECT_EQ(mine.messages[0]->get("id").toString(), "m1");
    EXPECT_EQ(sender.finished, QStringList{"none|m1|Ann|"});
    testutil::pumpEvents();
    EXPECT_TRUE(bobs.calls.isEmpty());
}

TEST_F(TwoNodes, SkippedRecipientsAreReportedAndTheTextFormSendsToEveryName) {
    RecordingReceiver messenger;
    bob->node->registerReceiverClient(&messenger, "msg");
    ann->node->destinationList->addTCPIP("carl", "127.0.0.3", false, "", "5.0", "", true);
    ann->node->sendMessage(mail({"nobody", "carl"}), *listUtilities::fromStrings({"nobody", "carl"}), nullptr, &sender);
    EXPECT_EQ(sender.finished, (QStringList{"none|m1|nobody|" + RLnode::kUnknownRecipient,
                                            "none|m1|carl|" + RLnode::kRecipientUnavailable}));
    EXPECT_EQ(ann->node->sendQueue->size(), 0);

    ann->node->sendMessage(mail({"bob"}, "m2"), "bob;nobody");
    EXPECT_EQ(liveTo(*ann->node), QStringList{"bob"});
    EXPECT_TRUE(waitFor([&] { return messenger.messages.size() == 1; }, 20000));
}

TEST_F(TwoNodes, BatchesAreCountedAndClearedOnTheirOwn) {
    QString label;
    ann->node->sendPing("127.0.0.2", 7, label);
    EXPECT_FALSE(label.isEmpty());
    ann->node->sendPing("127.0.0.2", 7, label);
    ann->node->sendPing("127.0.0.2", 8, label);
    ann->node->sendMessage(mail({"bob"}), *listUtilities::fromStrings({"bob"}), nullptr, &sender);
    EXPECT_EQ(ann->node->batchCount(7), 2);
    EXPECT_EQ(ann->node->batchCount(8), 1);
    EXPECT_EQ(ann->node->batchCount(0), 1);  // the message belongs to no batch

    ann->node->clearSendQueue(7);
    EXPECT_EQ(ann->node->batchCount(7), 0);
    EXPECT_EQ(ann->node->batchCount(8), 1);
    EXPECT_TRUE(ann->node->isMessageInSendQueue("M1"));
    EXPECT_TRUE(sender.finished.isEmpty());

    ann->node->clearSendQueue(0);
    EXPECT_EQ(ann->node->sendQueue->size(), 0);
    EXPECT_EQ(sender.finished, QStringList{"conn|m1|bob|sending was aborted"});

    // A ping that runs to its end leaves its batch and registers the peer.
    bob->node->myFlagsSet("s");
    ann->node->sendPing("127.0.0.2", 9, label);
    EXPECT_EQ(ann->node->batchCount(9), 1);
    ASSERT_TRUE(waitFor([&] { return ann->node->batchCount(9) == 0; }, 20000));
    EXPECT_EQ(ann->node->destinationList->dest("bob")->flags, "s");
}

TEST_F(TwoNodes, GoodbyeLeavesOutTheOwnSubnetWhenAsked) {
    platform::ScopedFakeLocalNetwork net;
    net.fake.address = "127.0.0.9";
    net.fake.mask = "255.255.255.252";  // 127.0.0.8 to .11
    ann->node->destinationList->addTCPIP("carol", "127.0.0.10", true, "", "5.0", "", true);

    ann->node->sendGoodBye(true);
    EXPECT_EQ(liveTo(*ann->node), QStringList{"bob"});
    ASSERT_TRUE(waitFor([&] { return !bob->node->destinationList->isAvailable("ann"); }, 20000));
    EXPECT_EQ(bob->node->destinationList->dest("ann")->TCPIPdest.ipAddr, "127.0.0.1");
    ann->node->clearSendQueue(0);

    ann->node->sendGoodBye(false);
    QStringList to = liveTo(*ann->node);
    to.sort();
    EXPECT_EQ(to, (QStringList{"bob", "carol"}));
}

TEST_F(TwoNodes, AbortingAMessageStopsEveryLiveTransferOfIt) {
    // A peer that takes connections and never answers keeps transfers live.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress("127.0.0.3"), quint16(port)));
    for (const char* name : {"c1", "c2", "c3"})
        ann->node->destinationList->addTCPIP(name, "127.0.0.3", true, "", "5.0", "", true);
    ann->node->sendMessage(mail({"c1", "c2", "c3"}), *listUtilities::fromStrings({"c1", "c2", "c3"}), nullptr, &sender);
    ann->node->sendMessage(mail({"c1"}, "other"), *listUtilities::fromStrings({"c1"}), nullptr, &sender);
    int accepted = 0;
    ASSERT_TRUE(waitFor(
        [&] {
            while (silent.hasPendingConnections()) {
                silent.nextPendingConnection()->setParent(&silent);
                ++accepted;
            }
            return accepted == 4;
        },
        20000));
    EXPECT_EQ(ann->node->sendQueue->size(), 4);

    ann->node->abortMessageSend("nothing");
    EXPECT_EQ(ann->node->sendQueue->size(), 4);

    ann->node->abortMessageSend("m1");
    EXPECT_EQ(liveTo(*ann->node), QStringList{"c1"});
    EXPECT_EQ(ann->node->isMessageInSendQueue("other")->destName, "c1");
    EXPECT_FALSE(ann->node->isMessageInSendQueue("m1"));
    QStringList finished = sender.finished;
    finished.sort();
    EXPECT_EQ(finished, (QStringList{"conn|m1|c1|sending was aborted", "conn|m1|c2|sending was aborted",
                                     "conn|m1|c3|sending was aborted"}));
}

TEST_F(TwoNodes, WithRealSendToSelfOurOwnMessageTravelsOverTheNetwork) {
    ann.reset();
    ann = std::make_unique<Peer>("ann", "127.0.0.1", port, client, true);
    RecordingReceiver mine;
    ann->node->registerReceiverClient(&mine, "msg");
    ann->node->sendMessage(mail({"ann"}), *listUtilities::fromStrings({"ann"}), nullptr, &sender);
    EXPECT_EQ(liveTo(*ann->node), QStringList{"ann"});
    ASSERT_TRUE(waitFor([&] { return !sender.finished.isEmpty(); }, 20000));
    EXPECT_EQ(sender.finished, QStringList{"conn|m1|ann|"});
    EXPECT_EQ(mine.calls, QStringList{"msg:net"});
    // Our own name from this machine: the own entry stays as it is, nothing logged.
    EXPECT_EQ(ann->node->destinationList->dest("ann")->TCPIPdest.ipAddr, "127.0.0.1");
    EXPECT_FALSE(log.has("own name"));
}

TEST_F(TwoNodes, AnEncipheredPeerSwitchesUsToItsCipherOnlyWithTheRightPassPhrase) {
    RecordingReceiver messenger;
    bob->node->registerReceiverClient(&messenger, "msg");
    struct Case {
        QString annPass;
        QString error;
        bool bobEnciphers;
    };
    const Case cases[] = {
        {"another pass", RLsendConn::kRefusedPrefix + "unable to decrypt test string", false},
        {"office pass", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.annPass.toStdString());
        sender.finished.clear();
        ann->node->setCrypter(std::make_shared<RLencryptionStandard>(c.annPass));
        ann->node->sendMessage(mail({"bob"}), *listUtilities::fromStrings({"bob"}), nullptr, &sender);
        ASSERT_TRUE(waitFor([&] { return !sender.finished.isEmpty(); }, 20000));
        EXPECT_EQ(sender.finished, QStringList{"conn|m1|bob|" + c.error});
        EXPECT_EQ(bool(bob->node->crypter()), c.bobEnciphers);
    }
    EXPECT_EQ(messenger.messages.size(), 1u);
    EXPECT_EQ(bob->node->crypter()->type(), "std");
}

}  // namespace

TEST_F(TwoNodes, TransfersToOneAddressWaitTheirTurnBeyondWhatThePeerAdmits) {
    // A silent peer keeps transfers live, so the waiting ones can be watched.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress("127.0.0.3"), quint16(port)));
    ann->node->destinationList->addTCPIP("c1", "127.0.0.3", true, "", "5.0", "", true);
    // Never more than the peer serves unanswered from one address.
    static_assert(RLnode::kMaxSendsPerAddress == RLserver::kMaxPerAddress);
    const int limit = RLnode::kMaxSendsPerAddress;
    QStringList all;
    for (int i = 1; i <= limit + 2; ++i) all << "m" + QString::number(i);
    for (const QString& id : all)
        ann->node->sendMessage(mail({"c1"}, id), *listUtilities::fromStrings({"c1"}), nullptr, &sender);
    EXPECT_EQ(ann->node->sendQueue->size(), limit);
    EXPECT_EQ(ann->node->waitingSends(), 2);

    ann->node->abortMessageSend(all[limit]);  // a waiting transfer that never starts
    EXPECT_EQ(ann->node->waitingSends(), 1);
    ann->node->abortMessageSend("m1");  // frees a connection: the last one goes next
    ASSERT_TRUE(waitFor([&] { return ann->node->waitingSends() == 0; }));
    QStringList ids;
    for (const auto& c : ann->node->sendQueue->connections())
        if (auto s = std::dynamic_pointer_cast<RLsendConn>(c)) ids << s->msgID;
    ids.sort();
    QStringList expected = all.mid(1, limit - 1);
    expected << all.last();
    expected.sort();
    EXPECT_EQ(ids, expected);
    EXPECT_EQ(sender.finished, QStringList{"conn|m1|c1|sending was aborted"});

    ann->node->sendMessage(mail({"c1"}, "late"), *listUtilities::fromStrings({"c1"}), nullptr, &sender);
    EXPECT_EQ(ann->node->waitingSends(), 1);
    ann->node->clearSendQueue(0);
    EXPECT_EQ(ann->node->waitingSends(), 0);
    EXPECT_EQ(ann->node->sendQueue->size(), 0);
}

// An answered transfer no longer counts at the peer: the next waiting one
// starts on the answer, before the answered connection's close is through.
TEST_F(TwoNodes, AWaitingTransferStartsOnTheAnswerNotOnTheClose) {
    QTcpServer peer;
    ASSERT_TRUE(peer.listen(QHostAddress("127.0.0.3"), quint16(port)));
    ann->node->destinationList->addTCPIP("c1", "127.0.0.3", true, "", "5.0", "", true);
    std::vector<QTcpSocket*> accepted;
    QObject::connect(&peer, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* s = peer.nextPendingConnection()) accepted.push_back(s);
    });
    const int limit = RLnode::kMaxSendsPerAddress;
    for (int i = 0; i <= limit; ++i)
        ann->node->sendMessage(mail({"c1"}, "w" + QString::number(i)), *listUtilities::fromStrings({"c1"}), nullptr,
                               &sender);
    ASSERT_EQ(ann->node->waitingSends(), 1);
    ASSERT_TRUE(waitFor([&] { return accepted.size() == size_t(limit); }));
    // What still waited when the answered connection left the queue.
    auto waitingAtRemoval = std::make_shared<int>(-1);
    RLconnRegistry& queue = *ann->node->sendQueue;
    struct Watch {
        RLconnRegistry& queue;
        std::function<void()> removed = queue.onRemoved();
        ~Watch() { queue.setOnRemoved(removed); }
    } watch{queue};
    queue.setOnRemoved([&node = *ann->node, removed = watch.removed, waitingAtRemoval] {
        if (*waitingAtRemoval < 0) *waitingAtRemoval = node.waitingSends();
        removed();
    });
    ASSERT_TRUE(waitFor([&] { return accepted.front()->bytesAvailable() > 0; }));
    accepted.front()->write("+\r\n.\r\n");
    ASSERT_TRUE(waitFor([&] { return *waitingAtRemoval >= 0 && !sender.finished.isEmpty(); }));
    EXPECT_EQ(*waitingAtRemoval, 0);
    EXPECT_EQ(sender.finished, QStringList{"conn|w0|c1|"});
    ann->node->clearSendQueue(0);
}

// The peer counts a ping like a transfer, so an unanswered ping takes one
// of the places a transfer to that address could have.
TEST_F(TwoNodes, AnUnansweredPingTakesATransfersPlace) {
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress("127.0.0.3"), quint16(port)));
    ann->node->destinationList->addTCPIP("c1", "127.0.0.3", true, "", "5.0", "", true);
    QString label;
    ann->node->sendPing("127.0.0.3", 0, label);
    for (int i = 0; i < RLnode::kMaxSendsPerAddress; ++i)
        ann->node->sendMessage(mail({"c1"}, "p" + QString::number(i)), *listUtilities::fromStrings({"c1"}), nullptr,
                               &sender);
    EXPECT_EQ(ann->node->sendQueue->size(), RLnode::kMaxSendsPerAddress);
    EXPECT_EQ(ann->node->waitingSends(), 1);
    ann->node->clearSendQueue(0);
}

TEST_F(TwoNodes, ABurstToOneUserIsDeliveredWhole) {
    RecordingReceiver messenger;
    bob->node->registerReceiverClient(&messenger, "msg");
    for (int i = 0; i < 12; ++i)
        ann->node->sendMessage(mail({"bob"}, "b" + QString::number(i)), *listUtilities::fromStrings({"bob"}), nullptr,
                               &sender);
    int most = 0;
    ASSERT_TRUE(waitFor(
        [&] {
            most = std::max(most, ann->node->sendQueue->size());
            return sender.finished.size() == 12;
        },
        30000));
    EXPECT_LE(most, RLnode::kMaxSendsPerAddress);
    EXPECT_EQ(messenger.messages.size(), 12u);
    for (const QString& f : sender.finished) EXPECT_TRUE(f.endsWith("|bob|")) << f.toStdString();
    EXPECT_TRUE(ann->node->destinationList->isAvailable("bob"));
}

// ---- what a peer written by hand can and cannot do to bob ---------------------------------

namespace {

struct PeerFacts : RLnodeFacts {
    explicit PeerFacts(QString n) : name(std::move(n)) {}
    QString name;
    QString myname() const override { return name; }
    QString version() const override { return QStringLiteral("5.0"); }
    QString myFlags() const override { return QStringLiteral("s"); }
    QString attachmentsFolder() const override { return QString(); }
    bool useCompression() const override { return false; }
};

// The plain bytes a node named `from` sends bob for a message of this type.
QByteArray plainTransfer(const QString& type, const QString& from, const QString& deleteName = {}) {
    PeerFacts facts(from);
    RLmessage m(type, facts, "bob", platform::theClock().totalSeconds());
    if (type == "msg") {
        m.set("id", Value("forged" + QString::number(platform::theClock().microseconds())));
        m.set("text", Value("hello"));
    }
    if (!deleteName.isEmpty()) m.set("name", Value(deleteName));
    QByteArray out;
    for (const Value& v : m.buildEncodedMessage(QString(), false, {"bob"})->a) out += v.textBytes();
    return out;
}

enum class Ending { close, halfClose, abortEarly };

// Sends the bytes to bob from the source address and returns what came back
// before bob's end line or close. abortEarly drops the connection once the
// bytes are out, without waiting for anything.
QByteArray rawTransfer(const QString& from, int32_t port, const QByteArray& bytes, Ending ending = Ending::close) {
    QTcpSocket s;
    s.bind(QHostAddress(from));
    s.connectToHost("127.0.0.2", quint16(port));
    if (!waitFor([&] { return s.state() == QAbstractSocket::ConnectedState; })) return "no connection";
    if (ending == Ending::halfClose) {
        // The bytes and the close of the sending side in one go, as a peer's
        // last write followed at once by its shutdown.
        if (::send(int(s.socketDescriptor()), bytes.constData(), size_t(bytes.size()), 0) != bytes.size())
            return "not written";
        ::shutdown(int(s.socketDescriptor()), SHUT_WR);
    } else {
        s.write(bytes);
        if (!waitFor([&] { return s.bytesToWrite() == 0; })) return "not written";
    }
    if (ending == Ending::abortEarly) {
        testutil::waitFor([] { return false; }, 200);
        s.abort();
        testutil::pumpEvents();
        return {};
    }
    QByteArray got;
    waitFor(
        [&] {
            got += s.readAll();
            return got.endsWith("\r\n.\r\n") || s.state() != QAbstractSocket::ConnectedState;
        },
        10000);
    got += s.readAll();
    return got;
}

}  // namespace

// Only a complete, accepted transfer may move a user; a known user claimed
// from a new address stays while its old address still answers as that user,
// so a forged goodbye from the new address changes nothing either.
TEST_F(TwoNodes, ANameIsNotTakenOverFromAnotherAddress) {
    RecordingReceiver messenger;
    bob->node->registerReceiverClient(&messenger, "msg");
    auto annAt = [&] { return bob->node->destinationList->dest("ann")->TCPIPdest.ipAddr; };

    // Unfinished, then refused: nothing moves, nothing is asked.
    QByteArray forged = plainTransfer("msg", "ann");
    rawTransfer("127.0.0.7", port, forged.left(forged.size() - 3), Ending::abortEarly);
    EXPECT_EQ(rawTransfer("127.0.0.7", port, plainTransfer("nonsense", "ann")), "- unknown message type\r\n.\r\n");
    EXPECT_EQ(annAt(), "127.0.0.1");
    EXPECT_EQ(bob->node->pendingClaims(), 0);

    // Accepted, but ann still answers at her address: a name conflict.
    EXPECT_EQ(rawTransfer("127.0.0.7", port, plainTransfer("msg", "ann")), "+\r\n.\r\n");
    EXPECT_EQ(messenger.messages.size(), 1u);
    ASSERT_TRUE(waitFor([&] { return bob->node->pendingClaims() == 0; }, 20000));
    EXPECT_EQ(annAt(), "127.0.0.1");
    EXPECT_TRUE(log.has("name conflict: ann claimed from 127.0.0.7 while 127.0.0.1 still answers as ann"));
    EXPECT_EQ(rawTransfer("127.0.0.7", port, plainTransfer("bye", "ann")), "+\r\n.\r\n");
    EXPECT_TRUE(bob->node->destinationList->isAvailable("ann"));
    EXPECT_EQ(annAt(), "127.0.0.1");

    // Something at ann's address takes the check and closes it unanswered,
    // as a busy node does: she is not known to be gone, so she stays.
    ann.reset();
    {
        QTcpServer busy;
        ASSERT_TRUE(busy.listen(QHostAddress("127.0.0.1"), quint16(port)));
        QObject::connect(&busy, &QTcpServer::newConnection, [&busy] {
            while (QTcpSocket* s = busy.nextPendingConnection()) s->abort();
        });
        EXPECT_EQ(rawTransfer("127.0.0.7", port, plainTransfer("msg", "ann")), "+\r\n.\r\n");
        ASSERT_TRUE(waitFor([&] { return bob->node->pendingClaims() == 0; }, 20000));
        EXPECT_EQ(annAt(), "127.0.0.1");
        EXPECT_TRUE(log.has("ann claimed from 127.0.0.7 while 127.0.0.1 was too busy to answer; the address stays"));
    }

    // Ann's machine is gone (a new address from DHCP): the claim moves her.
    EXPECT_EQ(rawTransfer("127.0.0.7", port, plainTransfer("msg", "ann")), "+\r\n.\r\n");
    ASSERT_TRUE(waitFor([&] { return annAt() == "127.0.0.7"; }, 30000));
    EXPECT_EQ(bob->node->pendingClaims(), 0);
}

// A ping's answer is a claim like any other: a user known elsewhere moves
// only once its old address no longer answers as it. Answering first with
// the server flag earns a relay server nothing but its record.
TEST_F(TwoNodes, APingAnswerMovesNobodyAndEarnsAServerNothing) {
    auto server = [&](const QString& name, const QString& ip) {
        auto p = std::make_unique<Peer>(name, ip, port, client);
        p->node->myFlagsSet("s");
        return p;
    };
    auto ping = [&](const QString& ip, const QString& name) {
        QString label;
        bob->node->sendPing(ip, 0, label);
        return waitFor(
            [&] {
                auto d = bob->node->destinationList->dest(name);
                return d && bob->node->sendQueue->size() == 0 && bob->node->pendingClaims() == 0;
            },
            20000);
    };
    auto srv = server("srv", "127.0.0.8");
    ASSERT_TRUE(ping("127.0.0.8", "srv"));
    EXPECT_EQ(bob->node->destinationList->dest("srv")->flags, "s");
    EXPECT_EQ(bob->node->destinationList->dest("srv")->getData(RLdestinationList::kOldPinKey), "");

    // An impostor answering as ann, and one as srv: both are still there.
    auto fakeAnn = server("ann", "127.0.0.10");
    auto fakeSrv = server("srv", "127.0.0.11");
    ASSERT_TRUE(ping("127.0.0.10", "ann"));
    ASSERT_TRUE(ping("127.0.0.11", "srv"));
    EXPECT_EQ(bob->node->destinationList->dest("ann")->TCPIPdest.ipAddr, "127.0.0.1");
    EXPECT_EQ(bob->node->destinationList->dest("srv")->TCPIPdest.ipAddr, "127.0.0.8");
    EXPECT_FALSE(log.has("pinned"));
    EXPECT_TRUE(log.has("name conflict: ann claimed from 127.0.0.10 while 127.0.0.1 still answers as ann"));
}

// A first transfer of a user bob does not know registers it at once.
// A goodbye nothing proves has the user's own address asked: while it
// answers as her she stays available; once nothing answers there she goes.
TEST_F(TwoNodes, AnUnprovedGoodbyeTakesAwayOnlyAUserWhoseAddressNoLongerAnswers) {
    RLdestinationList& list = *bob->node->destinationList;
    bob->node->checkGoodbye("ann");
    bob->node->checkGoodbye("ann");  // one check at a time
    EXPECT_EQ(bob->node->pendingGoodbyes(), 1);
    ASSERT_TRUE(waitFor([&] { return bob->node->pendingGoodbyes() == 0; }, 20000));
    EXPECT_TRUE(list.isAvailable("ann"));
    EXPECT_TRUE(log.has("a goodbye of ann was heard, but 127.0.0.1 still answers as ann; the user stays available"));

    ann.reset();
    bob->node->checkGoodbye("ann");
    ASSERT_TRUE(waitFor([&] { return !list.isAvailable("ann"); }, 20000));
    EXPECT_EQ(bob->node->pendingGoodbyes(), 0);
    EXPECT_TRUE(log.has("ann said goodbye and 127.0.0.1 no longer answers: away"));
    EXPECT_EQ(list.dest("ann")->TCPIPdest.ipAddr, "127.0.0.1");
    // Away already, or unknown: nothing to ask.
    bob->node->checkGoodbye("ann");
    bob->node->checkGoodbye("nobody");
    EXPECT_EQ(bob->node->pendingGoodbyes(), 0);
}

// A name that only pings is only announced; its accepted mail, or its
// answer to a ping of ours, proves it.
TEST_F(TwoNodes, ANameIsOnlyAnnouncedUntilItsMailOrItsAnswerProvesIt) {
    RecordingReceiver messenger;
    bob->node->registerReceiverClient(&messenger, "msg");
    RLdestinationList& list = *bob->node->destinationList;
    EXPECT_EQ(rawTransfer("127.0.0.7", port, plainTransfer("ping", "dora")).left(3), "+\r\n");
    ASSERT_TRUE(list.defined("dora"));
    EXPECT_TRUE(list.isAnnouncedOnly("dora"));
    EXPECT_FALSE(list.knownAddresses().contains("127.0.0.7"));
    EXPECT_EQ(rawTransfer("127.0.0.7", port, plainTransfer("msg", "dora")), "+\r\n.\r\n");
    EXPECT_FALSE(list.isAnnouncedOnly("dora"));
    EXPECT_TRUE(list.knownAddresses().contains("127.0.0.7"));
    // A known user's pings change nothing of that.
    EXPECT_EQ(rawTransfer("127.0.0.7", port, plainTransfer("ping", "dora")).left(3), "+\r\n");
    EXPECT_FALSE(list.isAnnouncedOnly("dora"));

    // Ann only pinged bob; bob's ping to her is answered.
    bob->node->destinationList->delete_("ann", 0, false);
    EXPECT_EQ(rawTransfer("127.0.0.1", port, plainTransfer("ping", "ann")).left(3), "+\r\n");
    ASSERT_TRUE(list.isAnnouncedOnly("ann"));
    QString label;
    bob->node->sendPing("127.0.0.1", 0, label);
    ASSERT_TRUE(waitFor([&] { return !list.isAnnouncedOnly("ann"); }, 20000));
}

TEST_F(TwoNodes, ANewSenderIsRegisteredOnlyByAnAcceptedTransfer) {
    RecordingReceiver messenger;
    bob->node->registerReceiverClient(&messenger, "msg");
    EXPECT_EQ(rawTransfer("127.0.0.8", port, plainTransfer("nonsense", "dora")), "- unknown message type\r\n.\r\n");
    EXPECT_FALSE(bob->node->destinationList->defined("dora"));
    EXPECT_EQ(rawTransfer("127.0.0.8", port, plainTransfer("msg", "dora")), "+\r\n.\r\n");
    ASSERT_TRUE(bob->node->destinationList->defined("dora"));
    EXPECT_EQ(bob->node->destinationList->dest("dora")->TCPIPdest.ipAddr, "127.0.0.8");
    // A name beyond the bound is no user.
    const QString huge(300, QChar('x'));
    EXPECT_EQ(rawTransfer("127.0.0.8", port, plainTransfer("ping", huge)).left(3), "+\r\n");
    EXPECT_FALSE(bob->node->destinationList->defined(huge));
}

// With encryption on, a plain transfer is served for discovery only.
TEST_F(TwoNodes, WithEncryptionOnPlainTrafficIsRefused) {
    RecordingReceiver messenger;
    bob->node->registerReceiverClient(&messenger, "msg");
    bob->node->setCrypter(std::make_shared<RLencryptionStandard>("office pass"));
    // srv may delete names, and ann is known at 127.0.0.1: only the cipher stands in the way.
    struct TrustAll : RLnameAuthority {
        bool mayDeleteNames(const QString&) override { return true; }
    } trust;
    bob->node->setNameAuthority(&trust);
    bob->node->destinationList->addTCPIP("srv", "127.0.0.9", true, "", "5.0", "s", true);
    const QByteArray refused = "- encryption required\r\n.\r\n";
    struct Case {
        QString type, from, ip;
    };
    for (const Case& k : {Case{"msg", "carol", "127.0.0.9"}, Case{"bye", "ann", "127.0.0.1"},
                          Case{"delname", "srv", "127.0.0.9"}, Case{"msg", "ann", "127.0.0.1"}}) {
        SCOPED_TRACE(k.type.toStdString());
        EXPECT_EQ(rawTransfer(k.ip, port, plainTransfer(k.type, k.from, "ann")), refused);
    }
    EXPECT_TRUE(messenger.messages.empty());
    EXPECT_TRUE(bob->node->destinationList->isAvailable("ann"));
    EXPECT_EQ(bob->node->destinationList->dest("ann")->TCPIPdest.ipAddr, "127.0.0.1");
    EXPECT_FALSE(bob->node->destinationList->defined("carol"));
    // Discovery still answers, and moves nobody.
    const QByteArray hello = rawTransfer("127.0.0.9", port, plainTransfer("ping", "erin"));
    EXPECT_TRUE(hello.startsWith("+\r\n")) << hello.toStdString();
    EXPECT_TRUE(hello.contains("bob"));
    EXPECT_FALSE(bob->node->destinationList->defined("erin"));
    bob->node->setNameAuthority(nullptr);

    // Enciphered with the pass phrase, the same message is taken.
    ann->node->setCrypter(std::make_shared<RLencryptionStandard>("office pass"));
    ann->node->sendMessage(mail({"bob"}), *listUtilities::fromStrings({"bob"}), nullptr, &sender);
    ASSERT_TRUE(waitFor([&] { return !sender.finished.isEmpty(); }, 20000));
    EXPECT_EQ(sender.finished, QStringList{"conn|m1|bob|"});
    EXPECT_EQ(messenger.messages.size(), 1u);
}

// A peer that closes its sending side after the end line still gets its reply.
TEST_F(TwoNodes, AHalfClosedPeerGetsItsReply) {
    RecordingReceiver messenger;
    bob->node->registerReceiverClient(&messenger, "msg");
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(rawTransfer("127.0.0.1", port, plainTransfer("msg", "ann"), Ending::halfClose), "+\r\n.\r\n");
    }
    EXPECT_EQ(messenger.messages.size(), 5u);
}

// A message that renames its own sender (control mail does) leaves the old
// name gone: the sender is not registered again under it.
TEST_F(TwoNodes, ASenderRenamedByItsOwnMessageIsNotRegisteredAgain) {
    struct Renamer : RLreceiverClient {
        RLnode* node = nullptr;
        QString RLreceiverClientReceiveMessage(const RLmessagePtr&, const QString&, bool) override {
            node->doChangeName("ann", "anna", platform::theClock().totalSeconds());
            return {};
        }
    } renamer;
    renamer.node = bob->node.get();
    bob->node->registerReceiverClient(&renamer, "msg");
    ann->node->sendMessage(mail({"bob"}), *listUtilities::fromStrings({"bob"}), nullptr, &sender);
    ASSERT_TRUE(waitFor([&] { return !sender.finished.isEmpty(); }, 20000));
    EXPECT_EQ(sender.finished, QStringList{"conn|m1|bob|"});
    EXPECT_TRUE(bob->node->destinationList->defined("anna"));
    EXPECT_FALSE(bob->node->destinationList->defined("ann"));
}
