// Send and receive connections over real sockets on loopback addresses: a
// listening server on 127.0.0.2 receives what send connections write.
#include <gtest/gtest.h>

#include <QTcpServer>
#include <QTcpSocket>

#include "common/testutil.h"
#include "connfixture.h"
#include "transport/pf5endpoint.h"
#include "transport/rlserver.h"

using namespace conntest;
using testutil::waitFor;

namespace {

// Runs whole transfers through real sockets. A test either lets sendAndWait start a send
// connection in the sender's queue, or opens raw sockets that write the wire bytes themselves; the
// server passes what arrives to the receiver node. The outcome shows on both sides, in the
// client's finished list and in the receiver's handled messages. The test's own event loop drives
// the sockets, so results have to be waited for and can't be read straight after a write.
class LoopbackConn : public testing::Test {
protected:
    LoopbackConn() {
        facts.folder = sender.dir.filePath("sent");
        QDir().mkpath(facts.folder);
        server.startListening();
    }
    ~LoopbackConn() override {
        // Members are destroyed in reverse order, so client goes before sender. Connections still
        // open were given both, and are ended here while both exist.
        for (auto& c : sender.sendQ()->connections()) c->abort();
        for (auto& c : server.receiveQ()->connections()) c->abort();
    }
    // The server is constructed with 0, so the actual port is known only from the listening
    // socket, after startListening has run.
    int32_t port() { return static_cast<PF5listener*>(server.listenerIP())->serverPort(); }
    QString makeBundle(qsizetype size) {
        QByteArray b(size, 0);
        // The i / 509 term keeps the pattern from repeating every 256 bytes, so a lost or swapped
        // stretch shows. Byte 509 is (15779 + 1) & 0xff = 164; without the term it would be 163.
        for (qsizetype i = 0; i < size; ++i) b[i] = char((i * 31 + i / 509) & 0xff);
        // The name is fixed, so each call overwrites the bundle before it. Equal sizes give equal
        // bytes, which lets a test call this again for the expected content.
        const QString path = QDir(facts.folder).filePath("4242");
        testutil::writeFile(path, b);
        return path;
    }
    // Sends the message to the server and waits for the result.
    Finished sendAndWait(RLmessage& m, const QString& host = "127.0.0.2", int32_t toPort = 0) {
        TCPIPaddress a(host, toPort ? toPort : port());
        a.name = "bob";
        RLsendConn::create(m, a, QString(), sender, nullptr, &client);
        EXPECT_TRUE(waitFor([&] { return !client.finished.empty(); }, 20000));
        // After a timeout the list is still empty, and back() on an empty vector is undefined; an
        // empty result lets the caller's checks fail normally.
        return client.finished.empty() ? Finished{} : client.finished.back();
    }

    ScopedLog log;
    FakeNode sender, receiver;
    Facts facts;
    RecordingSender client;
    RLserver server{0, receiver, false, false, nullptr, {.bindAddress = QHostAddress("127.0.0.2")}};
};

TEST_F(LoopbackConn, AMessageWithABundleArrivesWholePlainAndEnciphered) {
    for (const bool enciphered : {false, true}) {
        SCOPED_TRACE(enciphered ? "enciphered" : "plain");
        // Only the sender's cipher changes between the rounds; the receiver stays as constructed
        // and has to take both kinds of stream.
        sender.cipher = enciphered ? std::make_shared<RLencryptionStandard>("office secret") : nullptr;
        receiver.handled.clear();
        // sendAndWait returns as soon as the list holds an entry, so the plain round's result must
        // go before the enciphered round starts.
        client.finished.clear();
        const QString path = makeBundle(700001);
        auto m = makeMessage(facts, "over the wire", path);
        const Finished f = sendAndWait(*m);
        EXPECT_EQ(f.error, "");
        EXPECT_EQ(f.outcome, RLsendOutcome::delivered);
        ASSERT_EQ(receiver.handled.size(), 1u);
        RLmessagePtr got = receiver.handled[0];
        EXPECT_EQ(got->get("text").textBytes(), QByteArray("over the wire"));
        auto file = got->get("encs").as<FileRef>();
        ASSERT_TRUE(file);
        EXPECT_EQ(testutil::readFile(file->path()), testutil::readFile(path));
        EXPECT_EQ(receiver.registrations.last(), "ann|127.0.0.1|1||5.0|s");
        // The result can be in before both ends have closed, so the queues are given time to
        // empty; the next round then starts with none of this round's connections.
        EXPECT_TRUE(waitFor([&] { return server.receiveQ()->size() == 0 && sender.sendQ()->size() == 0; }));
    }
}

// A raw peer writes the same transfer in one write and one byte per write;
// the server's connection sees the reads as they come.
TEST_F(LoopbackConn, OneWriteOrOneBytePerWriteGiveTheSameMessageAndReply) {
    auto m = makeMessage(facts, "byte by byte", makeBundle(1500));
    const QByteArray wire = wireBytes(*m);
    std::vector<QByteArray> replies;
    for (const bool bytewise : {false, true}) {
        SCOPED_TRACE(bytewise ? "one byte per write" : "one write");
        QTcpSocket peer;
        peer.connectToHost("127.0.0.2", quint16(port()));
        ASSERT_TRUE(peer.waitForConnected(5000));
        if (bytewise) {
            for (qsizetype i = 0; i < wire.size(); ++i) {
                peer.write(wire.mid(i, 1));
                // The flush and the turn of the event loop push each byte out before the next is
                // written. Without them Qt would gather the bytes in its write buffer and send
                // them together.
                peer.flush();
                testutil::pumpEvents(2);
            }
        } else {
            peer.write(wire);
        }
        QByteArray reply;
        ASSERT_TRUE(waitFor([&] {
            // The reply may come in several reads, so they are joined until the closing line is
            // there.
            reply += peer.readAll();
            return reply.endsWith("\r\n.\r\n");
        }));
        replies.push_back(reply);
        peer.disconnectFromHost();
        ASSERT_TRUE(waitFor([&] { return server.receiveQ()->size() == 0; }));
    }
    EXPECT_EQ(replies, (std::vector<QByteArray>{"+\r\n.\r\n", "+\r\n.\r\n"}));
    // The list is not cleared between the rounds, so it holds one message for each way of writing.
    ASSERT_EQ(receiver.handled.size(), 2u);
    for (const auto& got : receiver.handled) {
        EXPECT_EQ(got->get("text").textBytes(), QByteArray("byte by byte"));
        EXPECT_EQ(testutil::readFile(got->get("encs").as<FileRef>()->path()), testutil::readFile(makeBundle(1500)));
        EXPECT_EQ(got->len(), receiver.handled[0]->len());
    }
}

TEST_F(LoopbackConn, ARefusedMessageLeavesNoBundle) {
    receiver.answer = {Answer::refuse, {}, "unknown message type", true};
    auto m = makeMessage(facts, "x", makeBundle(300000));
    const Finished f = sendAndWait(*m);
    EXPECT_EQ(f.error, RLsendConn::kRefusedPrefix + "unknown message type");
    EXPECT_EQ(f.outcome, RLsendOutcome::refused);
    EXPECT_TRUE(receiver.bundleFiles().isEmpty());
    // A refusal proves that the peer can be reached, so bob is not marked unavailable, unlike
    // after a failed connection.
    EXPECT_TRUE(sender.unavailable.isEmpty());
}

TEST_F(LoopbackConn, ARefusedConnectionIsAConnectionError) {
    // Listening on port 0 makes the system pick a free port; once the probe is closed, nothing
    // listens there and a connection is refused at once.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress("127.0.0.3"), 0));
    const int32_t closedPort = probe.serverPort();
    probe.close();
    auto m = makeMessage(facts, "x");
    const Finished f = sendAndWait(*m, "127.0.0.3", closedPort);
    EXPECT_EQ(f.error, "TCP/IP connection error: 103");
    EXPECT_EQ(f.outcome, RLsendOutcome::connectionFailed);
    EXPECT_EQ(sender.unavailable, QStringList{"bob"});
}

TEST_F(LoopbackConn, ASilentPeerIsAbortedBetween120And130VirtualSeconds) {
    platform::ScopedFakeClock clock;
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress("127.0.0.4"), 0));
    QTcpSocket* peer = nullptr;
    QByteArray got;
    QObject::connect(&silent, &QTcpServer::newConnection, [&] {
        // The socket is a child of the listening server, which deletes it; the test only borrows
        // the pointer.
        peer = silent.nextPendingConnection();
        QObject::connect(peer, &QTcpSocket::readyRead, [&] { got += peer->readAll(); });
    });
    auto m = makeMessage(facts, "x");
    TCPIPaddress a("127.0.0.4", silent.serverPort());
    a.name = "bob";
    RLsendConn::create(*m, a, QString(), sender, nullptr, &client);
    // The closing line shows that the whole message has left the sender. From here on only the
    // reply is missing, so the silence is measured from before the clock is first moved.
    ASSERT_TRUE(waitFor([&] { return got.endsWith("\r\n.\r\n"); }));
    testutil::pumpEvents();
    clock.fake.advance(119000);
    testutil::pumpEvents();
    EXPECT_TRUE(client.finished.empty());
    // 119 s had to pass without a result; 11 more make 130. The result is expected during this
    // advance itself, with no further turn of the event loop.
    clock.fake.advance(11000);
    ASSERT_EQ(client.finished.size(), 1u);
    EXPECT_EQ(client.finished[0].error, "sending was aborted");
    EXPECT_EQ(client.finished[0].outcome, RLsendOutcome::stalled);
    EXPECT_TRUE(sender.unavailable.isEmpty());
}

TEST_F(LoopbackConn, OnePeerAddressHoldsAtMostFiveIncomingConnections) {
    std::vector<std::unique_ptr<QTcpSocket>> peers;
    for (int i = 0; i < 7; ++i) {
        peers.push_back(std::make_unique<QTcpSocket>());
        // A fixed source address makes all seven sockets count against the same peer.
        peers.back()->bind(QHostAddress("127.0.0.5"));
        peers.back()->connectToHost("127.0.0.2", quint16(port()));
    }
    ASSERT_TRUE(waitFor([&] { return server.receiveQ()->size() == RLserver::kMaxPerAddress; }));
    ASSERT_TRUE(waitFor([&] {
        int closed = 0;
        // A socket turned away ends up unconnected on the peer's side too: of seven, five stay and
        // two are closed.
        for (auto& p : peers) closed += p->state() == QAbstractSocket::UnconnectedState;
        return closed == 2;
    }));
    EXPECT_EQ(log.log.count("too many connections from 127.0.0.5"), 2);
    // Another address is still served.
    auto m = makeMessage(facts, "x");
    EXPECT_EQ(sendAndWait(*m).error, "");
}

}  // namespace

namespace {

// Transfers already answered don't count against a peer: a busy sender that
// has not yet closed its answered connections still gets its next one served.
TEST_F(LoopbackConn, AnsweredConnectionsDoNotCountAgainstTheirAddress) {
    auto m = makeMessage(facts, "answered");
    const QByteArray wire = wireBytes(*m);
    std::vector<std::unique_ptr<QTcpSocket>> peers;
    auto open = [&] {
        peers.push_back(std::make_unique<QTcpSocket>());
        peers.back()->bind(QHostAddress("127.0.0.6"));
        peers.back()->connectToHost("127.0.0.2", quint16(port()));
        return peers.back().get();
    };
    // One more than the cap, each answered and left open (the listener
    // serves 10 connections in all, so the test stays below that).
    const int answered = RLserver::kMaxPerAddress + 1;
    for (int i = 0; i < answered; ++i) {
        QTcpSocket* p = open();
        ASSERT_TRUE(p->waitForConnected(5000));
        p->write(wire);
        QByteArray got;
        ASSERT_TRUE(waitFor([&] {
            got += p->readAll();
            return got.endsWith("\r\n.\r\n");
        })) << i;
        EXPECT_TRUE(got.startsWith("+")) << i;
    }
    EXPECT_EQ(receiver.handled.size(), size_t(answered));
    EXPECT_EQ(log.log.count("too many connections from 127.0.0.6"), 0);
    // The answered connections must leave the server's queue before the second half, which counts
    // from none.
    for (auto& p : peers) p->abort();
    peers.clear();
    ASSERT_TRUE(waitFor([&] { return server.receiveQ()->size() == 0; }));
    // Unanswered ones still count: with the cap of them waiting, the next goes.
    for (int i = 0; i < RLserver::kMaxPerAddress + 1; ++i) open();
    ASSERT_TRUE(waitFor([&] { return log.log.count("too many connections from 127.0.0.6") == 1; }));
    for (auto& p : peers) p->abort();
}

}  // namespace
