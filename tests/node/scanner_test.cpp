// The network scanner's steps in virtual time, and the two timers that ask
// for scans.
#include <gtest/gtest.h>

#include "common/testutil.h"
#include "discoveryfixture.h"
#include "node/rlnetworkscanner.h"
#include "transport/rlserver.h"

namespace {

// One list shared by the node, the discovery fakes and the client, so a test can check the order
// of events across all of them.
struct Timeline {
    QStringList events;
    void add(const QString& e) {
        // The virtual clock stands at one second when a test begins, so 1000 ms are taken off: a
        // reading of 3000000 microseconds is written as 2000.
        events << QString("%1 %2").arg(platform::theClock().microseconds() / 1000 - 1000).arg(e);
    }
};

// The node's pings stay queued until the test ends them.
struct ScanNode : RecordingNode {
    using RecordingNode::RecordingNode;
    // SetUp fills this in after the node is made. The two overrides below use it unchecked, so it
    // must be set before a scan starts.
    Timeline* t = nullptr;
    void sendPing(const QString& ip, int32_t batch, QString& label) override {
        RecordingNode::sendPing(ip, batch, label);
        // Nothing in this method lowers the count again, so a batch looks unfinished until
        // pingsEnd() clears it or the scanner gives up on it.
        running[batch]++;
        t->add(QString("ping %1 #%2").arg(ip).arg(batch));
    }
    void clearSendQueue(int32_t batch) override {
        RecordingNode::clearSendQueue(batch);
        t->add(QString("clear #%1").arg(batch));
    }
};

// Opens no socket. What matters is the address it reports, which the scan records for the node's
// own user.
struct ScanListener : listener {
    QString ip;
    explicit ScanListener(QString ip) : ip(std::move(ip)) {}
    void stop() override {}
    void startListening() override {}
    QString getLocalIPaddress() override { return ip; }
    void setPort(int32_t) override {}
};

struct ScanNotifier : UDPnotifier {
    Timeline& t;
    explicit ScanNotifier(Timeline& t) : t(t) {}
    void sendHello() override { t.add("hello"); }
    void sendGoodbye() override {}
    void close() override {}
};

struct ScanBonjour : RLbonjourHandler {
    Timeline& t;
    explicit ScanBonjour(Timeline& t) : t(t) {}
    void close() override {}
    void register_() override {}
    void startBrowse() override { t.add("browse"); }
    // Both answers are fixed at true; a test turns Bonjour off through makeServer instead.
    bool hasBrowser() const override { return true; }
    bool serviceAvailable() const override { return true; }
};

struct ScanDiscovery : RLdiscoveryMaker {
    Timeline& t;
    explicit ScanDiscovery(Timeline& t) : t(t) {}
    std::unique_ptr<UDPnotifier> makeUDPnotifier(UDPnotifierClient&, RLconnNode&) override {
        return std::make_unique<ScanNotifier>(t);
    }
    std::unique_ptr<RLbonjourHandler> makeBonjourHandler(RLconnNode&) override {
        return std::make_unique<ScanBonjour>(t);
    }
};

struct ScanClient : RLnetworkScannerClient {
    Timeline& t;
    explicit ScanClient(Timeline& t) : t(t) {}
    void RLnetworkScannerFinished() override { t.add("finished"); }
    void RLnetworkScannerScanning() override { t.add("scanning"); }
};

class ScannerTest : public DiscoveryTest {
protected:
    void SetUp() override {
        DiscoveryTest::SetUp();
        node->close();
        scanNode = RLnode::make<ScanNode>(params(), &nodeClient);
        scanNode->t = &t;
    }
    // Users go before what they use: the scanner refers to the server and the node, and the server
    // to the node. The base class is torn down last.
    void TearDown() override {
        scanner.reset();
        server.reset();
        scanNode->close();
        scanNode.reset();
        DiscoveryTest::TearDown();
    }
    void makeServer(bool udp, bool bonjour, const QString& localIP = "192.168.1.20") {
        // The listener maker holds its own copy of localIP, so it doesn't depend on this call's
        // parameter still being there when the server runs it.
        server = std::make_unique<RLserver>(3762, *scanNode, udp, bonjour, &discovery,
                                            serverOptions{.listenerMaker = [localIP](listenerClient*, int32_t) {
                                                return std::make_unique<ScanListener>(localIP);
                                            }});
        server->startListening();
        if (bonjour) server->startBonjour(false);
    }
    static Dictionary addresses(const QStringList& ips) {
        Dictionary d;
        for (const QString& a : ips) d.set(a, Value(int32_t(d.size())));
        return d;
    }
    // No address list at all is passed as nullopt. create() may call the client, even with the
    // finish, before scanner is assigned, so the client's callbacks must not use that member.
    void scan(std::optional<Dictionary> ips, int timeout, int maxConnections) {
        scanner = RLnetworkScanner::create(*scanNode, *server, &client, std::move(ips), timeout, maxConnections);
    }
    // Ends every ping of the batches sent so far.
    void pingsEnd() { scanNode->running.clear(); }

    // Declared first because discovery and client keep references to it, and members are destroyed
    // in reverse order.
    Timeline t;
    ScanDiscovery discovery{t};
    ScanClient client{t};
    std::shared_ptr<ScanNode> scanNode;
    std::unique_ptr<RLserver> server;
    std::unique_ptr<RLnetworkScanner> scanner;
};

}  // namespace

TEST_F(ScannerTest, NothingToDoFinishesInsideCreate) {
    makeServer(false, false);
    // Without Bonjour, UDP or addresses no step has to wait, so both events carry time 0 although
    // the clock is never advanced.
    scan(std::nullopt, 2, 50);
    EXPECT_EQ(t.events, (QStringList{"0 scanning", "0 finished"}));
    EXPECT_FALSE(scanner->isRunning());
    EXPECT_TRUE(scanNode->destinationList->isAvailable("Me"));
    EXPECT_EQ(scanNode->destinationList->dest("Me")->TCPIPdest.ipAddr, "192.168.1.20");
    EXPECT_FALSE(RLstuff::RLNbadLocalIP);
    EXPECT_TRUE(log.has("6 RLnetworkScanner: scan finished"));
    EXPECT_FALSE(log.has("Starting Bonjour scan"));
    EXPECT_FALSE(log.has("sending UDP hello"));
}

TEST_F(ScannerTest, StepTableWithBonjourUDPAndTwoBatches) {
    makeServer(true, true);
    scanNode->destinationList->addTCPIP("Ann", "192.168.1.40", true, "", "5.0", "", true);
    // With a timeout of 2, browse, hello and the first batch start 2 s apart. That batch is
    // dropped at its third tick, 4000 + 3000, and the next starts one tick later. The batch
    // numbers follow the clock at 60 per second, counting the second it starts with: 4000 gives (4
    // + 1) * 60 = 300.
    scan(addresses({"10.0.0.1", "192.168.1.20", "10.0.0.3"}), 2, 2);
    EXPECT_FALSE(scanNode->destinationList->isAvailable("Ann"));  // reset at the start
    clock.fake.advance(8500);
    pingsEnd();  // the second batch answers at once
    clock.fake.advance(5000);
    const QStringList expected = {
        "0 scanning",
        "0 browse",
        "2000 hello",
        "4000 ping 10.0.0.1 #300",  // the own address takes the second place
        "7000 clear #300",          // waited two ticks, dropped at the third
        "8000 ping 10.0.0.3 #540",
        "8000 ping 192.168.1.40 #540",  // the known user who has not answered
        "10000 clear #540",
        "10000 finished",
    };
    EXPECT_EQ(t.events, expected);
    EXPECT_TRUE(log.has("6 RLnetworkScanner: Starting Bonjour scan"));
    EXPECT_TRUE(log.has("6 RLnetworkScanner: sending UDP hello"));
    EXPECT_TRUE(log.has("6 RLnetworkScanner: starting IP scan batch"));
    EXPECT_TRUE(log.has("6 L1 RLnetworkScanner: scan 10.0.0.1"));
    EXPECT_FALSE(scanner->isRunning());
}

TEST_F(ScannerTest, TimeoutZeroGivesOneTickAndMaxConnectionsZeroCountsAsOne) {
    makeServer(false, false);
    // One address per batch. With timeout 0 the first batch is dropped at its first tick, 1000,
    // and the second starts at 2000. The last batch is cleared together with the finish, at 4000.
    scan(addresses({"10.0.0.1", "10.0.0.2"}), 0, 0);
    clock.fake.advance(10000);
    const QStringList expected = {
        "0 scanning",      "0 ping 10.0.0.1 #60", "1000 clear #60", "2000 ping 10.0.0.2 #180",
        "4000 clear #180", "4000 finished",
    };
    EXPECT_EQ(t.events, expected);
    EXPECT_EQ(scanner->maxConnections, 1);
}

TEST_F(ScannerTest, BatchThatEndsEarlyGoesOnTwoTicksLater) {
    makeServer(false, false);
    // A timeout of 5 would hold the batch well past 1000, so a clear at 1000 shows that its early
    // end was noticed.
    scan(addresses({"10.0.0.1", "10.0.0.2"}), 5, 1);
    clock.fake.advance(500);
    pingsEnd();
    clock.fake.advance(1000);  // t 1000: nothing queued: on to the next batch
    clock.fake.advance(1000);  // t 2000: the next batch
    EXPECT_EQ(t.events.mid(1, 3), (QStringList{"0 ping 10.0.0.1 #60", "1000 clear #60", "2000 ping 10.0.0.2 #180"}));
}

TEST_F(ScannerTest, NoLocalAddressUsesLoopbackAndSkipsNothing) {
    makeServer(false, false, "");
    scan(addresses({""}), 2, 5);
    EXPECT_TRUE(RLstuff::RLNbadLocalIP);
    EXPECT_EQ(scanNode->destinationList->dest("Me")->TCPIPdest.ipAddr, "127.0.0.1");
    scanner.reset();
    // The flag is static and outlives the fixture, so it is put back for the tests that follow.
    RLstuff::RLNbadLocalIP = false;
}

TEST_F(ScannerTest, AbortWhileABatchWaits) {
    makeServer(false, false);
    scan(addresses({"10.0.0.1", "10.0.0.2"}), 2, 1);
    clock.fake.advance(1500);
    scanner->abortScan();
    EXPECT_EQ(t.events, (QStringList{"0 scanning", "0 ping 10.0.0.1 #60", "1500 clear #60", "1500 finished"}));
    EXPECT_FALSE(scanner->isRunning());
    // Saved at the finish, beside the loop.
    ASSERT_TRUE(testutil::waitFor([&] { return !scanNode->destinationList->savePending(); }));
    clock.fake.advance(10000);
    EXPECT_EQ(t.events.size(), 4);  // nothing more
    scanner->abortScan();           // a finished scan finishes once more
    EXPECT_EQ(t.events.last(), "11500 finished");
}

TEST_F(ScannerTest, AddressListIsCapped) {
    makeServer(false, false);
    QStringList many;
    for (int i = 0; i < RLnetworkScanner::kMaxScanAddresses + 10; ++i)
        many << QString("10.%1.%2.1").arg(i / 256).arg(i % 256);
    // The connection limit is above the list's size, so the capped list goes out as one batch
    // before the clock moves.
    scan(addresses(many), 0, 5000);
    EXPECT_EQ(scanNode->pings.size(), RLnetworkScanner::kMaxScanAddresses);
    EXPECT_TRUE(log.has("scanning the first 4096 of 4106 addresses"));
}

namespace {
struct RecordingRequester : networkScanRequester {
    void scanNetwork() override { at << int(platform::theClock().microseconds() / 1000000 - 1); }
    QList<int> at;  // seconds since the test began
};
}  // namespace

TEST_F(DiscoveryTest, ScheduleOfFiveMinutes) {
    RecordingRequester r;
    scanTimer timer(&r, nullptr);
    EXPECT_FALSE(timer.isActive());
    timer.prefChanged("scheduleScan", Value(true), Value(false));
    timer.prefChanged("scheduleScanTimelength", Value(5), Value());
    timer.prefChanged("scheduleScanTimeUnit", Value(0), Value());
    // The clock reads years of seconds: the first minute always asks; then
    // the first minute past five since the last scan.
    clock.fake.advance(15 * 60 * 1000);
    // The check runs once a minute and wants more than five minutes since the last scan. After 60,
    // minute 360 is exactly 300 s later and doesn't ask; 420 does, and likewise 780.
    EXPECT_EQ(r.at, (QList<int>{60, 420, 780}));

    timer.prefChanged("scheduleScan", Value(false), Value(true));
    EXPECT_FALSE(timer.isActive());
    // Switching the schedule off also forgets its unit and length, so switching it on again asks
    // for nothing until they are set.
    EXPECT_EQ(timer.myTimeUnit, -1);
    EXPECT_EQ(timer.myTimeLength, 1000);
    timer.prefChanged("scheduleScan", Value(true), Value(false));  // on, but no unit
    clock.fake.advance(10 * 60 * 1000);
    EXPECT_EQ(r.at.size(), 3);
    EXPECT_FALSE(timer.isActive());  // resting: nothing to wake for

    // Length and unit absent (0): every minute asks.
    timer.prefChanged("scheduleScanTimelength", Value(0), Value());
    timer.prefChanged("scheduleScanTimeUnit", Value(0), Value());
    r.at.clear();
    clock.fake.advance(3 * 60 * 1000);
    EXPECT_EQ(r.at.size(), 3);
}

TEST_F(DiscoveryTest, StarterAsksOnceAfterOneSecond) {
    RecordingRequester r;
    scanStarter s(&r);
    clock.fake.advance(999);
    EXPECT_TRUE(r.at.isEmpty());
    // Far longer than the one second needed, so a starter that repeated itself would leave more
    // than one entry.
    clock.fake.advance(10000);
    EXPECT_EQ(r.at, QList<int>{1});
}
