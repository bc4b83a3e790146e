// Scan requests: one scan at a time, with one start and one end told to the
// client per scan.
#include "expiryfixture.h"
#include "transport/rlserver.h"

using namespace enginetest;

namespace {

// Stands in for the network listener: it opens no socket and reports a fixed address, so RLserver
// can start without touching the machine's network.
struct QuietListener : listener {
    void stop() override {}
    void startListening() override {}
    QString getLocalIPaddress() override { return "192.168.1.20"; }
    void setPort(int32_t) override {}
};

// Counts hellos through a pointer to a counter it doesn't own, so the total carries on whichever
// notifier instance sends them. The counter must outlive the notifier.
struct CountingNotifier : UDPnotifier {
    int* hellos;
    explicit CountingNotifier(int* h) : hellos(h) {}
    void sendHello() override { ++*hellos; }
    void sendGoodbye() override {}
    void close() override {}
};

// Gives the server a counting UDP notifier and a null Bonjour handler, so UDP hellos are the only
// discovery a scan can make here.
struct UDPonly : RLdiscoveryMaker {
    int hellos = 0;
    std::unique_ptr<UDPnotifier> makeUDPnotifier(UDPnotifierClient&, RLconnNode&) override {
        return std::make_unique<CountingNotifier>(&hellos);
    }
    std::unique_ptr<RLbonjourHandler> makeBonjourHandler(RLconnNode&) override { return nullptr; }
};

}  // namespace

class ScanRequestTest : public ExpiryTest {
protected:
    // The order matters: a running scan is ended while messenger and server both exist, and the
    // messenger, which was handed a raw server pointer, stops before the server is destroyed.
    void TearDown() override {
        if (m && m->scanning().scanner()) m->scanning().scanner()->abortScan();
        stop();
        server.reset();
        ExpiryTest::TearDown();
    }
    // openFull() has to come before the two setters, since they work on the messenger it opens.
    // The settings are fetched through a callback, so a test may change them after this call and
    // the next scan uses the new values.
    void makeServer(bool udp) {
        server = std::make_unique<RLserver>(
            3762, *node, udp, false, &discovery,
            serverOptions{.listenerMaker = [](listenerClient*, int32_t) { return std::make_unique<QuietListener>(); }});
        server->startListening();
        openFull();
        m->scanning().setServer(server.get());
        m->scanning().setScanSettings([this] { return settings; });
    }
    // Declared before the server, so it is destroyed after it; the server is given its address.
    UDPonly discovery;
    IPscanSettings settings;
    std::unique_ptr<RLserver> server;
};

TEST_F(ScanRequestTest, OneScanAtATime) {
    makeServer(true);
    full.take();
    m->scanNetwork();
    m->scanNetwork();  // dropped: a scan runs
    EXPECT_EQ(full.take(), QStringList({"scanStarting"}));
    EXPECT_EQ(discovery.hellos, 1);
    ASSERT_TRUE(m->scanning().scanner());
    // Nothing answers the hello, so only the passing of time ends this scan.
    advanceSeconds(10);
    EXPECT_EQ(full.take(), QStringList({"scanFinished"}));
    EXPECT_FALSE(m->scanning().scanner());
    m->scanNetwork();  // a new scan
    EXPECT_EQ(full.take(), QStringList({"scanStarting"}));
    EXPECT_EQ(discovery.hellos, 2);
    // Aborted at quit: its end is told once, and the next request starts again.
    m->scanning().scanner()->abortScan();
    EXPECT_EQ(full.take(), QStringList({"scanFinished"}));
    EXPECT_FALSE(m->scanning().scanner());
    m->scanNetwork();
    EXPECT_EQ(full.take(), QStringList({"scanStarting"}));
}

// With no UDP, Bonjour or ranges, start and end are both told inside the call. The second request
// shows that such a scan doesn't block the next.
TEST_F(ScanRequestTest, AScanWithNothingToDoEndsWhileItStarts) {
    makeServer(false);
    full.take();
    m->scanNetwork();
    EXPECT_EQ(full.take(), QStringList({"scanStarting", "scanFinished"}));
    EXPECT_FALSE(m->scanning().scanner());
    m->scanNetwork();
    EXPECT_EQ(full.take(), QStringList({"scanStarting", "scanFinished"}));
}

TEST_F(ScanRequestTest, RangesAreGivenOnlyWhenRangeScanningIsActive) {
    makeServer(true);
    settings.IPscanningRangeList = QString("10.0.0.3-5:3762:t=a");
    m->scanNetwork();
    ASSERT_TRUE(m->scanning().scanner());
    EXPECT_FALSE(m->scanning().scanner()->ipList.has_value());
    EXPECT_EQ(m->scanning().scanner()->timeout, 2);
    EXPECT_EQ(m->scanning().scanner()->maxConnections, 50);
    m->scanning().scanner()->abortScan();
    settings.IPscanningActive = true;
    settings.IPscanningMaxConnections = 7;
    m->scanNetwork();
    ASSERT_TRUE(m->scanning().scanner());
    ASSERT_TRUE(m->scanning().scanner()->ipList.has_value());
    EXPECT_EQ(m->scanning().scanner()->ipList->size(), 3);
    EXPECT_EQ(m->scanning().scanner()->maxConnections, 7);
    m->scanning().scanner()->abortScan();
}

TEST_F(ScanRequestTest, WithoutAServerARequestEndsAtOnce) {
    openFull();
    full.take();
    m->scanNetwork();
    EXPECT_EQ(full.take(), QStringList({"scanStarting", "scanFinished"}));
    EXPECT_FALSE(m->scanning().scanner());
}
