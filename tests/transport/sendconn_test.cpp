// The send connection over an endpoint the test drives: pacing of the
// pieces, the result texts and outcomes, the watchdogs in virtual time, the
// ping reply and the progress item.
#include <gtest/gtest.h>

#include "common/testutil.h"
#include "connfixture.h"
#include "transport/rltransferprogress.h"

using namespace conntest;
using testutil::visible;

namespace {

// Stands in for the progress display. Adds and removes are kept as texts in call order, so a test
// can compare them exactly, while byte counts are only summed, so the check does not depend on how
// the message was cut into pieces.
struct FakeProgress : RLtransferProgressInterface {
    QStringList calls;
    QString caption;
    void addItem(const QString& id, int64_t total, int delay) override {
        calls << QString("add %1 %2 %3").arg(id).arg(total).arg(delay);
    }
    void increaseSent(const QString&, int64_t n) override { sent += n; }
    void removeItem(const QString& id) override { calls << "remove " + id; }
    void setCaption(const QString& t) override { caption = t; }
    QString getCaption() const override { return caption; }
    int64_t sent = 0;
};

// Runs a real RLsendConn against a fake endpoint, node and sender. Nothing moves by itself on the
// socket side: a test plays the system by calling the endpoint's client (connected, progress,
// complete, error, disconnected) and then looks at what was written and reported.
class SendConn : public testing::Test {
protected:
    SendConn() {
        facts.folder = node.dir.filePath("sent");
        QDir().mkpath(facts.folder);
        address.name = "bob";
    }
    // A test may stop with a send still in the queue. Such connections are taken out here, before
    // the members they were created with (sender, address, node) are destroyed.
    ~SendConn() override {
        for (auto& c : node.queue->connections()) c->deQueue();
    }
    // The connection reports to the fixture's sender. The returned pointer is a second owner
    // beside the send queue, so a test that checks when the connection is destroyed must not keep
    // it.
    std::shared_ptr<RLsendConn> send(RLmessage& m, RLtransferProgressInterface* progress = nullptr) {
        auto c = RLsendConn::create(m, address, QString(), node, progress, &sender);
        return c;
    }
    // Connects and answers every piece's send-complete until nothing more is written.
    void connectAndDrain(RLsendConn& c) {
        // Each pass acknowledges the newest piece, which may cause the next one to be written. The
        // loop ends when a pass adds no piece or when the connection has let go of the endpoint: a
        // send of four pieces takes four passes, and the fourth leaves the count at 4.
        e().client->endpointConnected(&e());
        size_t seen = 0;
        while (e().client && e().written.size() > seen) {
            seen = e().written.size();
            e().client->endpointSendProgress(int32_t(e().written.back().size()), 0);
            e().client->endpointSendComplete(&e());
        }
        (void)c;
    }
    // Looks the endpoint up anew on each call, so a test that puts a fresh one into address.e
    // between cases reaches the new one.
    FakeEndpoint& e() { return *address.e; }

    // Members are destroyed in reverse order, so the fake clock and the log, declared first,
    // outlive the node and its queue.
    platform::ScopedFakeClock clock;
    ScopedLog log;
    FakeNode node;
    Facts facts;
    FakeAddress address;
    RecordingSender sender;
};

// Here e().waiting keeps its default and pieces go strictly one at a time: 128000, 128000, then
// total - 256000 bytes, each written only when the completion of the one before is signalled.
TEST_F(SendConn, ATextOver256000BytesGoesInThreePiecesEachAfterTheLastIsSent) {
    auto m = makeMessage(facts, QString(260000, 'a'));
    auto c = send(*m);
    const qint64 total = c->totalSize;
    // Without more than two full pieces there would be no third one to check, so the test stops
    // here if the encoding ever gets shorter.
    ASSERT_GT(total, 256000);
    c.reset();  // the send queue holds it
    EXPECT_TRUE(e().opened);
    EXPECT_EQ(sender.starting, QStringList{"m1|bob"});
    e().client->endpointConnected(&e());
    ASSERT_EQ(e().written.size(), 1u);
    EXPECT_EQ(e().written[0].size(), 128000);
    e().client->endpointSendComplete(&e());
    ASSERT_EQ(e().written.size(), 2u);
    EXPECT_EQ(e().written[1].size(), 128000);
    e().client->endpointSendComplete(&e());
    ASSERT_EQ(e().written.size(), 3u);
    EXPECT_EQ(e().written[2].size(), total - 256000);
    // Completing the last piece must not write anything more, not even an empty piece.
    e().client->endpointSendComplete(&e());
    EXPECT_EQ(e().written.size(), 3u);
    EXPECT_EQ(e().allWritten(), wireBytes(*m));
}

TEST_F(SendConn, ABundleGoesInChunksBetweenItsTextRuns) {
    const QString path = QDir(facts.folder).filePath("777");
    testutil::writeFile(path, QByteArray(200000, 'b'));
    auto m = makeMessage(facts, "x", path);
    send(*m);
    // The pointer returned by send() was dropped, so the connection is fetched from the queue,
    // where it is the only entry.
    connectAndDrain(static_cast<RLsendConn&>(*node.queue->connections().front()));
    ASSERT_EQ(e().written.size(), 4u);  // text up to the key line, 128000, the rest, the last text
    // The key line announces the bundle's length, so exactly 200000 bytes must follow it: 128000
    // and then 72000. The text after the bundle starts a piece of its own and closes with the end
    // line.
    EXPECT_TRUE(e().written[0].endsWith("encs.200000\r\n"));
    EXPECT_EQ(e().written[1].size(), 128000);
    EXPECT_EQ(e().written[2].size(), 200000 - 128000);
    EXPECT_TRUE(e().written[3].endsWith(".\r\n"));
}

// An endpoint that tells what waits in it gets pieces ahead, up to the bound,
// and is topped up as the system takes them: the same bytes in the same order.
TEST_F(SendConn, PiecesGoAheadOfTheSocketUpToTheBound) {
    const QString path = QDir(facts.folder).filePath("778");
    QByteArray data(3000000, '\0');
    // The pattern repeats every 251 bytes, which does not divide 128000. Neighbouring full pieces
    // therefore differ, and a piece lost, doubled or swapped shows in the final comparison.
    for (int i = 0; i < data.size(); ++i) data[i] = char(i % 251);
    testutil::writeFile(path, data);
    auto m = makeMessage(facts, "x", path);
    // Giving waiting a value makes the endpoint one that tells its backlog. It is set before the
    // send is created, so that the first turn already works with it.
    e().waiting = 0;
    send(*m);
    e().client->endpointConnected(&e());
    const size_t firstTurn = e().written.size();
    // All these pieces were written during the single connected call, with no completion in
    // between; one-at-a-time sending would have written one.
    EXPECT_GT(firstTurn, 4u);
    EXPECT_LE(e().waiting, RLsendConn::kAheadBytes);
    // The lower limit proves that the room is really used: filling may stop short of the bound by
    // less than two pieces, not earlier.
    EXPECT_GT(e().waiting, RLsendConn::kAheadBytes - 2 * 128064);
    // The system takes half: nothing yet. Takes the rest: the next pieces go.
    e().waiting = RLsendConn::kAheadBytes / 2 + 1;
    // One byte more than half the bound is still waiting, and that is not yet little enough for a
    // top-up.
    e().client->endpointSendProgress(1, int32_t(e().waiting));
    EXPECT_EQ(e().written.size(), firstTurn);
    // Each round empties the backlog and reports it, which lets the next group of pieces go. A
    // round that adds nothing means the whole message is written.
    while (e().client) {
        const size_t n = e().written.size();
        e().waiting = 0;
        e().client->endpointSendProgress(1, 0);
        if (e().written.size() == n) break;
    }
    EXPECT_EQ(e().allWritten(), wireBytes(*m));
}

// A system that takes every piece at once gets at most a turn's worth per
// turn of the loop, and the next turn comes without a socket event.
TEST_F(SendConn, ATurnMovesABoundedShareAndTheNextTurnFollows) {
    const QString path = QDir(facts.folder).filePath("779");
    QByteArray data(int(RLsendConn::kTurnBytes * 2 + 5000), '\0');
    for (int i = 0; i < data.size(); ++i) data[i] = char(i % 247);
    testutil::writeFile(path, data);
    auto m = makeMessage(facts, "x", path);
    e().waiting = 0;
    // With the backlog never filling up, the ahead bound cannot stop the writing, so only the
    // limit per turn can. The file is larger than two turns' worth, to leave work for later turns.
    e().takesAll = true;
    send(*m);
    auto writtenBytes = [&] {
        qint64 n = 0;
        for (const QByteArray& w : e().written) n += w.size();
        return n;
    };
    e().client->endpointConnected(&e());
    const qint64 firstTurn = writtenBytes();
    EXPECT_GE(firstTurn, RLsendConn::kTurnBytes);
    EXPECT_LE(firstTurn, RLsendConn::kTurnBytes + RLsendConn::kAheadBytes + 128064);
    const QByteArray expected = wireBytes(*m);
    // The test makes no further endpoint call after the connect. What is still unwritten has to
    // come from the connection's own later turns while this waits.
    ASSERT_TRUE(testutil::waitFor([&] { return writtenBytes() >= expected.size(); }));
    EXPECT_EQ(e().allWritten(), expected);
}

// The one result of a send, for every way it can end.
struct ResultCase {
    // Also becomes the last part of the test's name, so it may hold only letters, digits and
    // underscores, and no two cases may share it.
    const char* name;
    // Takes a freshly opened send to its end. The clock is passed along for the cases that end by
    // running out of time.
    std::function<void(FakeEndpoint&, RLsendConn&, platform::FakeClock&)> end;
    QString error;
    RLsendOutcome outcome;
    // Whether the node is to be told that the peer cannot be reached. In the table below this is
    // true exactly for the outcome connectionFailed.
    bool unavailable;
};

class SendResult : public SendConn, public testing::WithParamInterface<ResultCase> {};

TEST_P(SendResult, ReportsExactlyOneResult) {
    auto m = makeMessage(facts, "hello");
    // Only a weak pointer is kept, so that its expiry below proves that nothing holds on to a
    // finished send.
    std::weak_ptr<RLsendConn> watch = send(*m);
    auto c = watch.lock();
    c.reset();
    // The temporary from lock() lives until this whole statement is done, so the connection stays
    // valid while the case runs, even after the queue has dropped it. It is released before the
    // checks below.
    GetParam().end(e(), *watch.lock(), clock.fake);
    ASSERT_EQ(sender.finished.size(), 1u);
    EXPECT_EQ(sender.finished[0].id, "m1");
    EXPECT_EQ(sender.finished[0].name, "bob");
    EXPECT_EQ(sender.finished[0].error, GetParam().error);
    EXPECT_EQ(sender.finished[0].outcome, GetParam().outcome);
    EXPECT_EQ(node.unavailable, GetParam().unavailable ? QStringList{"bob"} : QStringList{});
    EXPECT_EQ(node.queue->size(), 0);
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(e().client, nullptr);
    // Five minutes is well past both the 20 second connect limit and the 130 seconds after which a
    // silent peer is given up, so a timer left running would show up as a second result.
    clock.fake.advance(300000);  // no timer of the ended send is left to fire
    EXPECT_EQ(sender.finished.size(), 1u);
}

// Does the work of the fixture's connectAndDrain as a free function, because the lambdas in the
// result table are not members of the fixture. The client is checked on each round, since a send
// that fails while writing detaches itself.
void connectAndSend(FakeEndpoint& e) {
    e.client->endpointConnected(&e);
    while (e.client && !e.written.empty()) {
        const size_t n = e.written.size();
        e.client->endpointSendProgress(int32_t(e.written.back().size()), 0);
        e.client->endpointSendComplete(&e);
        if (e.written.size() == n) break;
    }
}
// For complete replies only, ending in the line with a single dot. A failed ASSERT leaves just
// this function, and the calling test goes on.
void reply(FakeEndpoint& e, const QByteArray& bytes) {
    e.deliver(bytes);
    ASSERT_TRUE(e.closed);  // a complete reply closes the socket; its close ends the send
    if (e.client) e.client->endpointDisconnected(&e);
}

// What follows depends on the reply: "- no type!" adds only "no type!", while a reply that starts
// with neither + nor - is added whole, line ends included.
const QString kRefused = QStringLiteral("recipient did not accept the message and gave the error message: ");

INSTANTIATE_TEST_SUITE_P(
    Results, SendResult,
    testing::Values(ResultCase{"Accepted",
                               [](FakeEndpoint& e, RLsendConn&, platform::FakeClock&) {
                                   connectAndSend(e);
                                   reply(e, "+\r\n.\r\n");
                               },
                               "", RLsendOutcome::delivered, false},
                    ResultCase{"AcceptedInTwoReads",
                               [](FakeEndpoint& e, RLsendConn&, platform::FakeClock&) {
                                   connectAndSend(e);
                                   // The read ends between the two characters of a line end. The
                                   // connection has to keep the piece and wait, and must not close
                                   // or judge the reply yet.
                                   e.deliver("+\r");
                                   EXPECT_FALSE(e.closed);
                                   reply(e, "\n.\r\n");
                               },
                               "", RLsendOutcome::delivered, false},
                    ResultCase{"RefusedWithThePeersText",
                               [](FakeEndpoint& e, RLsendConn&, platform::FakeClock&) {
                                   connectAndSend(e);
                                   reply(e, "- no type!\r\n.\r\n");
                               },
                               kRefused + "no type!", RLsendOutcome::refused, false},
                    ResultCase{"ReplyOfNeitherKindIsARefusalOfTheWholeReply",
                               [](FakeEndpoint& e, RLsendConn&, platform::FakeClock&) {
                                   connectAndSend(e);
                                   reply(e, "HELLO\r\n.\r\n");
                               },
                               kRefused + "HELLO\r\n.\r\n", RLsendOutcome::refused, false},
                    ResultCase{
                        "ConnectionRefused",
                        [](FakeEndpoint& e, RLsendConn&, platform::FakeClock&) { e.client->endpointError(&e, 103); },
                        "TCP/IP connection error: 103", RLsendOutcome::connectionFailed, true},
                    // A peer that took the connection and let it go unanswered is busy,
                    // not off line: the send is tried again soon.
                    ResultCase{"ClosedBeforeTheReply",
                               [](FakeEndpoint& e, RLsendConn&, platform::FakeClock&) {
                                   connectAndSend(e);
                                   e.client->endpointDisconnected(&e);
                               },
                               "connection closed before a reply", RLsendOutcome::closedUnanswered, false},
                    ResultCase{"ResetBeforeTheReply",
                               [](FakeEndpoint& e, RLsendConn&, platform::FakeClock&) {
                                   // The message has been sent by now, so an error counts as a
                                   // peer that did not answer. The same callback before the
                                   // connection is made, as in ConnectionRefused, gives
                                   // connectionFailed.
                                   connectAndSend(e);
                                   e.client->endpointError(&e, 1);
                               },
                               "connection closed before a reply (1)", RLsendOutcome::closedUnanswered, false},
                    ResultCase{"ClosedInsideTheReply",
                               [](FakeEndpoint& e, RLsendConn&, platform::FakeClock&) {
                                   connectAndSend(e);
                                   // Two bytes of a reply make the difference from
                                   // ClosedBeforeTheReply: a close in the middle of a reply is
                                   // reported as connectionFailed, and the peer is marked
                                   // unavailable.
                                   e.deliver("+\r");
                                   e.client->endpointDisconnected(&e);
                               },
                               "unable to establish TCP/IP connection", RLsendOutcome::connectionFailed, true},
                    ResultCase{"ConnectNotCompleteIn20Seconds",
                               [](FakeEndpoint& e, RLsendConn&, platform::FakeClock& clock) {
                                   // The endpoint is never told that it is connected. At 19.9
                                   // seconds the attempt is still alive, at 20.1 it has been
                                   // aborted, with the same error text as a refused connection.
                                   clock.advance(19900);
                                   EXPECT_TRUE(e.client);
                                   clock.advance(200);
                                   EXPECT_TRUE(e.aborted);
                               },
                               "TCP/IP connection error: 103", RLsendOutcome::connectionFailed, true},
                    ResultCase{"SilentPeerAfter120To130Seconds",
                               [](FakeEndpoint& e, RLsendConn&, platform::FakeClock& clock) {
                                   connectAndSend(e);
                                   // Checks both edges: still waiting at 119.9 seconds of silence,
                                   // ended at 130. The text equals that of a local abort; only the
                                   // outcome, stalled against aborted, tells the two apart.
                                   clock.advance(119900);
                                   EXPECT_TRUE(e.client);  // still waiting
                                   clock.advance(10100);
                                   EXPECT_TRUE(e.aborted);
                               },
                               "sending was aborted", RLsendOutcome::stalled, false},
                    ResultCase{"LocalAbort",
                               [](FakeEndpoint& e, RLsendConn& c, platform::FakeClock&) {
                                   connectAndSend(e);
                                   c.abort();
                                   EXPECT_TRUE(e.aborted);
                               },
                               "sending was aborted", RLsendOutcome::aborted, false},
                    ResultCase{"AbortAfterACompleteReplyChangesNothing",
                               [](FakeEndpoint& e, RLsendConn& c, platform::FakeClock&) {
                                   connectAndSend(e);
                                   // The reply ends the send and takes it out of the queue. This
                                   // reference keeps the object alive for the abort() after it,
                                   // and is gone again when the case returns.
                                   auto keep = c.shared_from_this();
                                   reply(e, "+\r\n.\r\n");
                                   c.abort();
                               },
                               "", RLsendOutcome::delivered, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SendConn, ProgressKeepsTheWatchdogQuiet) {
    auto m = makeMessage(facts, QString(300000, 'a'));
    send(*m);
    e().client->endpointConnected(&e());
    // Thirty steps of 10 seconds make 300, more than twice the silence that ends a send. It
    // survives only if each report of progress starts the wait afresh, even with bytes still
    // waiting and no piece completed.
    for (int i = 0; i < 30; ++i) {  // five minutes of slow but steady progress
        clock.fake.advance(10000);
        e().client->endpointSendProgress(100, 1000);
    }
    EXPECT_TRUE(sender.finished.empty());
    clock.fake.advance(131000);
    ASSERT_EQ(sender.finished.size(), 1u);
    EXPECT_EQ(sender.finished[0].outcome, RLsendOutcome::stalled);
}

// The length goes out ahead of the bundle's bytes, so a file that no longer matches it cannot be
// sent correctly. The send must fail, and by an abort, so that the peer cannot take the cut
// message for a complete one.
TEST_F(SendConn, ABundleThatVanishedOrChangedAfterItsLengthWasAnnouncedFailsTheSend) {
    enum Mode { vanished, changed, missingWhenEncoded };
    for (const Mode mode : {vanished, changed, missingWhenEncoded}) {
        SCOPED_TRACE(int(mode));
        sender.finished.clear();
        // Each mode needs an unused endpoint, because the one before was aborted and still holds
        // what was written to it.
        address.e = std::make_shared<FakeEndpoint>();
        const QString path = QDir(facts.folder).filePath("778");
        testutil::writeFile(path, QByteArray(5000, 'b'));
        if (mode == missingWhenEncoded) QFile::remove(path);  // announced as empty
        auto m = makeMessage(facts, "x", path);
        send(*m);
        if (mode == vanished) QFile::remove(path);
        // 4000 bytes are there where 5000 were announced. The change comes after the send was
        // created but before it is connected, so it is found only when the file is to be sent.
        if (mode == changed) testutil::writeFile(path, QByteArray(4000, 'b'));
        connectAndSend(e());
        ASSERT_EQ(sender.finished.size(), 1u);
        EXPECT_TRUE(sender.finished[0].error.startsWith(RLsendConn::kFileFailedPrefix));
        EXPECT_EQ(sender.finished[0].outcome, RLsendOutcome::fileFailed);
        EXPECT_TRUE(e().aborted);
        EXPECT_FALSE(e().allWritten().contains("\r\n.\r\n"));  // the peer never sees an end line
    }
}

TEST_F(SendConn, AMessageWithoutIdReportsToNobody) {
    RLmessage ping("ping", facts, "", 3850000000.0);
    address.name.clear();
    send(ping);
    e().client->endpointError(&e(), 103);
    EXPECT_TRUE(sender.finished.empty());
    EXPECT_TRUE(node.unavailable.isEmpty());
    // The start is still announced, with id and name both empty, which leaves just the bar between
    // them. It is the result and the unavailable mark that are left out.
    EXPECT_EQ(sender.starting, QStringList{"|"});
}

TEST_F(SendConn, APingReplyRegistersThePeerFromItsHelloPacket) {
    struct Case {
        const char* name;
        QByteArray reply;
        QStringList registrations;
    };
    // Only the first reply registers anyone: it has six lines between the + and the dot, and a
    // name in the third. The second has just three lines; the third has six, but an empty name.
    for (const Case& k :
         {Case{"six lines", "+\r\nr1\r\nsecret\r\ncarl\r\n\r\n5.1\r\ns\r\n.\r\n", {"carl|127.0.0.9|1||5.1|s"}},
          Case{"short packet", "+\r\nr1\r\nr2\r\ncarl\r\n.\r\n", {}},
          Case{"empty name", "+\r\nr1\r\nr2\r\n\r\n\r\n5.1\r\n\r\n.\r\n", {}}}) {
        SCOPED_TRACE(k.name);
        node.registrations.clear();
        // The log counts below are per case, so lines of the case before must not remain.
        log.log.lines.clear();
        address.e = std::make_shared<FakeEndpoint>();
        RLmessage ping("ping", facts, "", 3850000000.0);
        send(ping);
        connectAndSend(e());
        reply(e(), k.reply);
        EXPECT_EQ(node.registrations, k.registrations);
        EXPECT_EQ(log.log.count("secret"), 0);  // the second reserved line is not logged
        EXPECT_EQ(log.log.count("reply from 127.0.0.9"), 1);
    }
}

TEST_F(SendConn, EncipheredSendStartsWithTheHeaderAndReadsBack) {
    node.cipher = std::make_shared<RLencryptionStandard>("office secret");
    auto m = makeMessage(facts, "secret text");
    send(*m);
    connectAndSend(e());
    const QByteArray all = e().allWritten();
    // The cipher header itself stays readable, while the message text must not appear anywhere in
    // what was written.
    EXPECT_TRUE(all.startsWith("~std~"));
    EXPECT_FALSE(all.contains("secret text"));

    // A second node takes in the same bytes through the receive connection, so this checks a full
    // round trip and not merely that the output looks enciphered.
    FakeNode receiver;
    auto in = std::make_shared<FakeEndpoint>();
    RLreceiveConn::create(in, std::make_shared<RLconnRegistry>(), receiver);
    in->deliver(all);
    ASSERT_EQ(receiver.handled.size(), 1u);
    EXPECT_EQ(receiver.handled[0]->get("text").textBytes(), QByteArray("secret text"));
    in->client->endpointDisconnected(in.get());
}

// A plain text asks for its item with a delay of 2000, a message with a bundle with a delay of 0.
TEST_F(SendConn, ProgressItemAndCaption) {
    struct Case {
        bool bundle;
        int delay;
    };
    for (const Case& k : {Case{false, 2000}, Case{true, 0}}) {
        FakeProgress progress;
        address.e = std::make_shared<FakeEndpoint>();
        const QString path = QDir(facts.folder).filePath("779");
        testutil::writeFile(path, "abc");
        auto m = makeMessage(facts, "x", k.bundle ? path : QString());
        auto c = send(*m, &progress);
        // Read while the test still holds the connection; after the reset below the queue alone
        // keeps it, and the reply ends it before the local progress object goes away.
        const QString id = c->progressID;
        EXPECT_EQ(progress.calls, QStringList{QString("add %1 %2 %3").arg(id).arg(m->encodedMessageSize).arg(k.delay)});
        EXPECT_EQ(progress.caption, "Sending...");
        c.reset();
        connectAndSend(e());
        // connectAndSend reports every piece once with its full size, so the sum must match the
        // announced total exactly, with nothing counted twice.
        EXPECT_EQ(progress.sent, m->encodedMessageSize);
        reply(e(), "+\r\n.\r\n");
        EXPECT_EQ(progress.calls.last(), "remove " + id);
    }
}

TEST_F(SendConn, WithoutASendQueueTheSendStillEndsAndReportsOnce) {
    node.queue = nullptr;
    auto m = makeMessage(facts, "x");
    std::weak_ptr<RLsendConn> watch = send(*m);
    EXPECT_FALSE(watch.expired());  // its own registry holds it
    e().client->endpointError(&e(), 103);
    ASSERT_EQ(sender.finished.size(), 1u);
    EXPECT_TRUE(watch.expired());
    // The fixture's destructor goes through node.queue, so a registry must be there again before
    // the test ends.
    node.queue = std::make_shared<RLconnRegistry>();
}

TEST_F(SendConn, LogLinesOfAReplyAndARefusal) {
    auto m = makeMessage(facts, "x");
    send(*m);
    connectAndSend(e());
    // Drops the lines of connecting and sending, so that the comparison covers only what the reply
    // causes.
    log.log.lines.clear();
    reply(e(), "- no\ttype!\r\n.\r\n");
    // Peer text goes to the log with its control characters escaped.
    EXPECT_EQ(log.log.lines.join("\n").toStdString(),
              "6|7 RLsendConn|reply from 127.0.0.9 : - no\\ttype!\\r.\\r\n"
              "5|7 RLsendConn|Bad reply from 127.0.0.9 : no\\ttype!\n"
              "6|7|disconnected from 127.0.0.9");
}

TEST(SanitizedHelloPacket, DropsTheSecondReservedLineOnly) {
    // The third line is removed and each line end shrinks to a bare carriage return, so "ann"
    // follows "r1" directly. A refusal has no reserved lines and keeps all its text.
    EXPECT_EQ(RLsendConn::sanitizedHelloPacket("+\r\nr1\r\nsecret\r\nann\r\n.\r\n"), "+\rr1\rann\r.\r");
    EXPECT_EQ(RLsendConn::sanitizedHelloPacket("- no type!\r\n.\r\n"), "- no type!\r.\r");
}

}  // namespace
