// TCP endpoints and the listener, on loopback addresses only.
#include <gtest/gtest.h>

#include <QTcpServer>

#include "common/testutil.h"
#include "foundation/betastuff.h"
#include "foundation/errors.h"
#include "platform/alerts.h"
#include "foundation/logger.h"
#include "transport/address.h"
#include "transport/netconstants.h"
#include "transport/pf5endpoint.h"

using testutil::waitFor;

namespace {

// Writes down the events of one endpoint; echoes what it reads when asked.
struct Recorder : endpointClient {
    QStringList events;
    QByteArray received;
    bool echo = false;
    int skipReads = 0;  // data-available calls to leave unread
    qint64 progressSent = 0;

    void endpointDisconnected(endpoint*) override { events << "disconnected"; }
    void endpointError(endpoint*, int32_t code) override { events << QString("error %1").arg(code); }
    void endpointSendComplete(endpoint*) override { events << "sendComplete"; }
    void endpointDataAvailable(endpoint* e) override {
        // The length is noted before anything is read, so the number in the event is what was
        // waiting at that moment, including bytes that earlier skipped calls left behind.
        events << QString("data %1").arg(e->getAvailableDataLength());
        if (skipReads > 0) {
            --skipReads;
            return;
        }
        const QByteArray b = e->ReadAll();
        received += b;
        if (echo) e->dowrite(b);
    }
    void endpointConnected(endpoint*) override { events << "connected"; }
    // Each call reports an amount to add, not a running total, so the sum must equal the size of
    // what was written.
    void endpointSendProgress(int32_t sent, int32_t) override { progressSent += sent; }
    // Matches whole entries only: count("data") doesn't find "data 10". Use filter on the list to
    // search by part of an entry.
    int count(const QString& ev) const { return int(events.count(ev)); }
};

// The accepting side: keeps every endpoint it is given with a recorder of its own.
struct Server : listenerClient {
    std::vector<endpointPtr> endpoints;
    std::vector<std::unique_ptr<Recorder>> recorders;
    std::vector<int32_t> errors;
    bool echo = true;
    int skipReads = 0;

    void listenerNewConnection(endpointPtr e) override {
        recorders.push_back(std::make_unique<Recorder>());
        // The settings are copied when a connection is accepted, so a test must set them before
        // its client connects. Later changes reach only later connections.
        recorders.back()->echo = echo;
        recorders.back()->skipReads = skipReads;
        // The endpoint gets a raw pointer. It stays valid while the vector grows because each
        // recorder is allocated on its own.
        e->setClient(recorders.back().get());
        endpoints.push_back(e);
    }
    void listenerError(int32_t code, listener*) override { errors.push_back(code); }
    void listenerBound() override { ++bound; }
    int bound = 0;
    // The recorders are declared after the endpoints and so are destroyed before them; detaching
    // first keeps an endpoint from calling a recorder that is gone. Entries can be null because a
    // test may reset one to end its connection.
    ~Server() override {
        for (auto& e : endpoints)
            if (e) e->setClient(nullptr);
    }
};

struct CaptureLog : logger {
    QStringList lines;
    void log(int32_t level, const QString& tag, const QString& text) override {
        lines << QString("%1|%2|%3").arg(level).arg(tag, text);
    }
};

struct ScopedLog {
    CaptureLog log;
    // Declared after the log it points to, so it is destroyed first and the log outlives its use.
    RLstuff::ScopedNetworkLog scope{&log};
};

// An outgoing endpoint and its recorder; detaches before either goes.
struct Client {
    Recorder rec;
    endpointPtr e;
    Client(const QString& address, int port) {
        TCPIPaddress a(address, port);
        // The endpoint is only made here. The test calls open itself, once everything that should
        // see the connection is in place.
        e = a.makeEndpoint(&rec, 1024, RLstuff::RLNbufferSendSize);
    }
    ~Client() { e->setClient(nullptr); }
};

// A listener on 127.0.0.2 with one connected client.
class Loopback : public testing::Test {
protected:
    // Connects a client and waits until both sides have the connection.
    void connectClient(bool echo, int skipReads = 0) {
        server.echo = echo;
        server.skipReads = skipReads;
        // Port 0 lets the system choose a free port, which the client then asks the listener for.
        l = std::make_unique<PF5listener>(&server, 0, QHostAddress("127.0.0.2"));
        ASSERT_TRUE(l->isListening());
        c = std::make_unique<Client>("127.0.0.2", l->serverPort());
        c->e->open();
        // The two sides learn of the connection in separate events whose order isn't fixed, so
        // both are awaited. Only after this does served() have a recorder to return.
        ASSERT_TRUE(waitFor([&] { return c->rec.count("connected") == 1 && server.recorders.size() == 1; }));
    }
    Recorder& served() { return *server.recorders[0]; }

    // The order of these members matters at the end of a test: the client goes first, then the
    // listener, then the server both report to, and the log last, so events during the teardown
    // still have somewhere to go.
    ScopedLog log;
    Server server;
    std::unique_ptr<PF5listener> l;
    std::unique_ptr<Client> c;
};

TEST_F(Loopback, ConnectsAcceptsAndEchoes) {
    connectClient(true);
    EXPECT_EQ(l->getLocalIPaddress(), "127.0.0.2");
    c->e->dowrite("hello, peer");
    ASSERT_TRUE(waitFor([&] { return c->rec.received == "hello, peer"; }));
    EXPECT_EQ(server.endpoints[0]->getAddress(), "127.0.0.1");  // the peer's source address
    EXPECT_EQ(served().received, "hello, peer");
    EXPECT_EQ(c->rec.count("sendComplete"), 1);
    EXPECT_EQ(log.log.lines.filter("connection requested from: ").size(), 1);
    EXPECT_EQ(log.log.lines.filter("connected to: 127.0.0.2").size(), 1);
}

TEST_F(Loopback, DataSentBeforeACloseArrivesBeforeTheDisconnect) {
    connectClient(false, 1000);  // the served side leaves everything unread
    c->e->dowrite("last words");
    // Waits until the bytes have reached the served side, so that the close finds them there
    // unread.
    ASSERT_TRUE(waitFor([&] { return !served().events.isEmpty(); }));
    c->e->closeConnection();
    ASSERT_TRUE(waitFor([&] { return served().count("disconnected") == 1; }));
    // Runs the event loop once more, so that a second disconnect would show up in the counts
    // below.
    testutil::pumpEvents();
    const Recorder& r = served();
    // The last events: data offered with the bytes still waiting, then one disconnect.
    ASSERT_GE(r.events.size(), 2);
    EXPECT_EQ(r.events.last(), "disconnected");
    // "last words" is 10 bytes long, so the data offered last is the complete text and nothing was
    // dropped while it lay unread.
    EXPECT_EQ(r.events[r.events.size() - 2], "data 10");
    EXPECT_EQ(r.count("disconnected"), 1);
    EXPECT_TRUE(r.events.filter("error").isEmpty());
    // The closing side hears of its own close once, as a disconnect.
    ASSERT_TRUE(waitFor([&] { return c->rec.count("disconnected") == 1; }));
    testutil::pumpEvents();
    EXPECT_EQ(c->rec.count("disconnected"), 1);
}

TEST_F(Loopback, ThePendingBytesCanBeReadAtTheEnd) {
    connectClient(false);
    c->e->dowrite("abc");
    // No events are processed between the write and the close, so the close has to let the queued
    // bytes go out first.
    c->e->closeConnection();
    ASSERT_TRUE(waitFor([&] { return served().count("disconnected") == 1; }));
    EXPECT_EQ(served().received, "abc");
}

// An accepted connection holds at most a megabyte of the peer's bytes at a
// time; a long stream still arrives whole, and its close after it.
TEST_F(Loopback, ALongStreamArrivesWholeInBoundedReadsAndItsCloseIsSeen) {
    connectClient(false);
    // The size is no whole number of megabytes, which leaves a short remainder of 3 bytes for the
    // last read.
    QByteArray big(5 * 1024 * 1024 + 3, '\0');
    // The pattern repeats every 241 bytes, which doesn't divide a megabyte, so a lost, doubled or
    // swapped megabyte would shift it and the comparison would fail.
    for (int i = 0; i < big.size(); ++i) big[i] = char(i % 241);
    c->e->dowrite(big);
    c->e->closeConnection();
    ASSERT_TRUE(waitFor([&] { return served().count("disconnected") == 1; }, 20000));
    // Compared inside EXPECT_TRUE so that a failure doesn't print both megabyte-long arrays.
    EXPECT_TRUE(served().received == big);
    for (const QString& ev : served().events) {
        if (ev.startsWith("data ")) {
            // The number starts after the five characters of "data "; "data 1048576" is the
            // largest event that passes.
            EXPECT_LE(ev.mid(5).toLongLong(), 1024 * 1024) << ev.toStdString();
        }
    }
}

TEST_F(Loopback, ReportsSendProgressAndCompletion) {
    connectClient(false);
    const QByteArray big(300000, 'z');
    c->e->dowrite(big);
    EXPECT_EQ(c->e->getSpaceInOutputBuffer(), 128000 + 64);  // not measured, even while data waits
    ASSERT_TRUE(waitFor([&] { return c->rec.count("sendComplete") >= 1; }));
    // When the first completion arrives, the progress reports must already add up to all 300000
    // bytes.
    EXPECT_EQ(c->rec.progressSent, big.size());
    ASSERT_TRUE(waitFor([&] { return served().received.size() == big.size(); }));
}

TEST_F(Loopback, EventsWithoutAClientAreLogged) {
    connectClient(false);
    server.endpoints[0]->setClient(nullptr);
    c->e->dowrite("x");
    ASSERT_TRUE(waitFor([&] { return !log.log.lines.filter("Data available with nil client!!!").isEmpty(); }));
    EXPECT_EQ(server.endpoints[0]->getAvailableDataLength(), 1);  // left in the buffer
    c->e->closeConnection();
    // Both filters must match the same line: the disconnect is logged together with the note that
    // no client was there to hear it.
    ASSERT_TRUE(
        waitFor([&] { return !log.log.lines.filter("with nil client").filter("disconnected from").isEmpty(); }));
}

TEST(PF5endpoint, CloseOnAnUnconnectedSocketDoesNothing) {
    Recorder rec;
    auto e = PF5endpoint::create(&rec, "127.0.0.2", 1);
    e->closeConnection();
    testutil::pumpEvents();
    EXPECT_TRUE(rec.events.isEmpty());
    // With no connection there is no peer to ask, and the endpoint answers with the host it was
    // created for.
    EXPECT_EQ(e->getAddress(), "127.0.0.2");
    e->abortConnection();
    testutil::pumpEvents();
    e->setClient(nullptr);
}

TEST(PF5endpoint, ARefusedConnectionIsHostUnreachable) {
    ScopedLog log;
    quint16 port;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress("127.0.0.4"), 0));
        // The probe gives up the port at the end of this block, so the address is valid but nobody
        // listens there and the connection is refused.
        port = probe.serverPort();
    }
    Client c("127.0.0.4", port);
    c.e->open();
    ASSERT_TRUE(waitFor([&] { return !c.rec.events.isEmpty(); }));
    testutil::pumpEvents();
    // Comparing the whole list also shows that a failed connection gives one error and no
    // disconnect after it.
    EXPECT_EQ(c.rec.events, QStringList{"error 103"});
    EXPECT_EQ(log.log.lines.filter("lastErrorCode = 103").size(), 1);
}

// A peer beyond the ten served is closed at once, not left in the backlog
// where its sender would wait for a reply that never comes.
TEST(PF5listener, TheEleventhConnectionIsClosedAtOnce) {
    Server server;
    PF5listener l(&server, 0, QHostAddress("127.0.0.3"));
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < 11; ++i) {
        clients.push_back(std::make_unique<Client>("127.0.0.3", l.serverPort()));
        clients.back()->e->open();
    }
    ASSERT_TRUE(waitFor([&] { return server.endpoints.size() == 10; }));
    const auto closedCount = [&] {
        int n = 0;
        // The client turned away may see its end as a disconnect or as an error, so both are
        // counted.
        for (auto& c : clients) n += c->rec.count("disconnected") + c->rec.events.filter("error").size();
        return n;
    };
    ASSERT_TRUE(waitFor([&] { return closedCount() == 1; }));
    for (auto& c : clients) c->e->dowrite("ping");
    ASSERT_TRUE(waitFor([&] {
        int n = 0;
        // Adds one for each client that got its echo. All eleven write, but only the ten served
        // can get an answer.
        for (auto& c : clients) n += c->rec.received == "ping";
        return n == 10;
    }));
    // The condition is never true, so this simply runs the event loop for the whole time given, in
    // which a late accept or close would appear.
    testutil::waitFor([] { return false; }, 300);
    EXPECT_EQ(server.endpoints.size(), 10u);
    EXPECT_EQ(l.liveConnections(), 10);
    EXPECT_EQ(closedCount(), 1);

    // One served connection ends: the next peer is served.
    server.endpoints[0]->setClient(nullptr);
    // Drops the server's reference but keeps the now empty entry in the vector. That is why the
    // late client below brings the size to 11 while only ten connections live.
    server.endpoints[0].reset();
    ASSERT_TRUE(waitFor([&] { return l.liveConnections() == 9; }));
    Client late("127.0.0.3", l.serverPort());
    late.e->open();
    ASSERT_TRUE(waitFor([&] { return server.endpoints.size() == 11 && late.rec.count("connected") == 1; }));
    late.e->dowrite("ping");
    ASSERT_TRUE(waitFor([&] { return late.rec.received == "ping"; }));
    EXPECT_EQ(l.liveConnections(), 10);
}

TEST(PF5listener, AListeningErrorIsLoggedAndReported) {
    ScopedLog log;
    QTcpServer taken;
    // Holds the port for most of the test, so that both listeners below fail to bind to it.
    ASSERT_TRUE(taken.listen(QHostAddress("127.0.0.5"), 0));
    Server server;
    PF5listener l(&server, taken.serverPort(), QHostAddress("127.0.0.5"));
    EXPECT_FALSE(l.isListening());
    ASSERT_TRUE(waitFor([&] { return server.errors.size() == 1; }));
    EXPECT_EQ(server.errors[0], int32_t(QAbstractSocket::AddressInUseError));
    EXPECT_EQ(log.log.lines.filter("3|PF5listener|error: ").size(), 1);

    // A listener without a client has nobody to tell, but its error must still reach the log.
    PF5listener orphan(nullptr, taken.serverPort(), QHostAddress("127.0.0.5"));
    ASSERT_TRUE(waitFor([&] { return log.log.lines.filter("3|PF5listener|error: ").size() == 2; }));

    // Restarting once the port is free: the client hears that it listens.
    EXPECT_EQ(server.bound, 0);
    taken.close();
    // Tries the same address and port again on the same listener. The earlier error isn't
    // repeated, so the count of errors stays at one.
    l.starterGo();
    EXPECT_TRUE(l.isListening());
    ASSERT_TRUE(waitFor([&] { return server.bound == 1; }));
    EXPECT_EQ(server.errors.size(), 1u);
}

TEST(RLstuff, NetworkLogLinesEscapeControlCharacters) {
    // No log is installed yet. The single line expected below also shows that this one isn't kept
    // and written later.
    RLstuff::RLNlog(3, "src", "nothing happens without a log");
    ScopedLog log;
    RLstuff::RLNlog(5, "peer\t7", "name\r\nforged line\x01");
    ASSERT_EQ(log.log.lines.size(), 1);
    // A raw line break in a peer's name would start what looks like a separate log entry. Each
    // control character is written as visible text instead, in the tag as well as in the message.
    EXPECT_EQ(log.log.lines[0], "5|peer\\t7|name\\r\\nforged line\\x01");
}

}  // namespace

TEST(PF5listener, AConnectionEndingAfterTheListenerStoppedIsQuiet) {
    Server server;
    PF5listener l(&server, 0, QHostAddress("127.0.0.3"));
    Client c("127.0.0.3", l.serverPort());
    c.e->open();
    ASSERT_TRUE(waitFor([&] { return server.endpoints.size() == 1; }));
    // Stopping ends the listening but not the accepted connection, whose end must still be counted
    // afterwards: the live count comes down to 0.
    l.stop();
    // The served connection outlives the listener and then ends.
    server.endpoints[0]->setClient(nullptr);
    server.endpoints[0].reset();
    testutil::pumpEvents();
    EXPECT_FALSE(l.isListening());
    EXPECT_EQ(l.liveConnections(), 0);
}

// A failure raised inside a socket's slot reaches the guard of that entry
// point: it is reported and ends the program.
TEST_F(Loopback, AFailureInsideASocketSlotStopsAtTheSlotsGuard) {
    struct Case {
        std::function<void()> raise;
        // The "@" stands for the label of the endpoint, which is known only once the connection
        // exists; it is filled in before the comparison.
        QStringList boxes;
        int quits;
    };
    const std::vector<Case> cases = {
        {[] { throw NilObjectException(); }, {"NilObjectException in @ PF5endpoint:DataAvailable:  "}, 1},
    };
    for (const Case& k : cases) {
        // Takes the place of the real desktop, so the alert and the request to quit are recorded
        // and the test program keeps running.
        platform::ScopedFakeDesktop desk;
        struct Raising : Recorder {
            std::function<void()> raise;
            void endpointDataAvailable(endpoint* e) override {
                if (raise) {
                    // Emptied before it is called, so the failure happens once. The next call goes
                    // on to the plain recorder, and the wait below can tell from the empty
                    // function that the slot has run.
                    auto r = std::exchange(raise, nullptr);
                    r();
                }
                Recorder::endpointDataAvailable(e);
            }
        };
        auto raising = std::make_shared<Raising>();
        raising->raise = k.raise;
        struct Taker : listenerClient {
            std::shared_ptr<Raising> rec;
            endpointPtr e;
            void listenerNewConnection(endpointPtr ep) override {
                e = ep;
                e->setClient(rec.get());
            }
            void listenerError(int32_t, listener*) override {}
        } taker;
        taker.rec = raising;
        // This test needs a listener of its own, because the shared server gives its endpoints
        // plain recorders that never throw.
        PF5listener listen(&taker, 0, QHostAddress("127.0.0.2"));
        ASSERT_TRUE(listen.isListening());
        Client cl("127.0.0.2", listen.serverPort());
        cl.e->open();
        ASSERT_TRUE(waitFor([&] { return taker.e != nullptr; }));
        cl.e->dowrite("first");
        ASSERT_TRUE(waitFor([&] { return !raising->raise; }));
        testutil::pumpEvents();
        cl.e->dowrite("second");
        // The connection still serves: what the failed call left unread comes with the next bytes.
        ASSERT_TRUE(waitFor([&] { return raising->received == "firstsecond"; }));
        const QString label = static_cast<PF5endpoint*>(taker.e.get())->label;
        QStringList expected;
        for (QString b : k.boxes) expected << b.replace("@", label);
        EXPECT_EQ(desk.fake.boxes, expected);
        EXPECT_EQ(desk.fake.quits, k.quits);
        // Detached by hand because this client, unlike the server of the other tests, has no
        // destructor that does it.
        taker.e->setClient(nullptr);
    }
}
