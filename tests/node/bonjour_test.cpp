// The Bonjour handler over a fake DNS-SD library: registration and its TXT
// record, browse, resolve, the address query, the checks, clearing lookups.
#include <gtest/gtest.h>

#include "discoveryfixture.h"
#include "node/dnssd.h"
#include "node/rlbonjourhandler.h"

namespace {

// Records every operation; the test plays the daemon's answers.
struct FakeDNSSD : dnssd::api {
    struct op : dnssd::operation {
        FakeDNSSD& f;
        int id;
        op(FakeDNSSD& f, int id) : f(f), id(id) {}
        ~op() override { f.live.remove(id); }
    };
    dnssd::operationPtr make(const QString& what, bool ok) {
        calls << what;
        if (!ok) return nullptr;
        const int id = ++next;
        live.insert(id);
        lastId = id;
        return std::make_unique<op>(*this, id);
    }
    dnssd::operationPtr registerService(const QString& name, const QString& type, const QString& domain, int32_t port,
                                        const QByteArray& txt, std::function<void(int32_t, const QString&)>) override {
        lastTxt = txt;
        return make(QString("register %1|%2|%3|%4").arg(name, type, domain).arg(port), registerOK);
    }
    dnssd::operationPtr browse(const QString& type, const QString& domain,
                               std::function<void(const dnssd::browseEvent&)> event) override {
        auto o = make(QString("browse %1|%2").arg(type, domain), browseOK);
        if (o) browseEvents = std::move(event), browseId = lastId;
        return o;
    }
    dnssd::operationPtr resolve(uint32_t, const QString& name, const QString& type, const QString& domain,
                                std::function<void(const dnssd::resolveEvent&)> event) override {
        auto o = make(QString("resolve %1|%2|%3").arg(name, type, domain), resolveOK);
        if (o) resolves[name] = {lastId, std::move(event)};
        return o;
    }
    dnssd::operationPtr queryAddress(uint32_t, const QString& host,
                                     std::function<void(int32_t, const QString&)> answer) override {
        auto o = make("query " + host, true);
        queries[host] = {lastId, std::move(answer)};
        return o;
    }
    // The daemon's side.
    void serviceUp(const QString& name) {
        dnssd::browseEvent e;
        e.flags = dnssd::kFlagsAdd;
        e.name = name;
        e.type = "_bkw-kv5._tcp.";
        e.domain = "local.";
        browseEvents(e);
    }
    void serviceGone(const QString& name) {
        dnssd::browseEvent e;
        e.name = name;
        browseEvents(e);
    }
    void resolved(const QString& name, const QByteArray& txt, int port, const QString& host = "pc.local.") {
        auto& r = resolves.at(name);
        if (!live.contains(r.first)) return;
        dnssd::resolveEvent e;
        e.fullName = name + "._bkw-kv5._tcp.local.";
        e.hostName = host;
        e.port = port;
        e.txt = txt;
        r.second(e);
    }
    void address(const QString& host, const QString& a) {
        auto& q = queries.at(host);
        if (live.contains(q.first)) q.second(0, a);
    }

    bool registerOK = true, browseOK = true, resolveOK = true;
    QStringList calls;
    QSet<int> live;
    int next = 0, lastId = 0, browseId = 0;
    QByteArray lastTxt;
    std::function<void(const dnssd::browseEvent&)> browseEvents;
    std::map<QString, std::pair<int, std::function<void(const dnssd::resolveEvent&)>>> resolves;
    std::map<QString, std::pair<int, std::function<void(int32_t, const QString&)>>> queries;
};

class BonjourTest : public DiscoveryTest {
protected:
    void TearDown() override {
        handler.reset();
        DiscoveryTest::TearDown();
    }
    void start() { handler = RLbonjourHandlerImpl::create(*node, fake); }
    // A service that comes up, resolves and has an address.
    void found(const QString& service, const QByteArray& txt, int port = 3762, const QString& ip = "192.168.1.30") {
        fake.serviceUp(service);
        fake.resolved(service, "\x01" + txt, port);
        fake.address("pc.local.", ip);
    }
    static QByteArray txtOf(const QByteArray& hello) { return char(hello.size()) + hello; }

    FakeDNSSD fake;
    std::unique_ptr<RLbonjourHandlerImpl> handler;
};

}  // namespace

TEST_F(BonjourTest, RegistersWithTheHelloInTheTXTRecordAndBrowses) {
    start();
    EXPECT_EQ(fake.calls, (QStringList{"register Me|_bkw-kv5._tcp.||3762", "browse _bkw-kv5._tcp.|"}));
    const QByteArray h = hello("Me");
    EXPECT_EQ(fake.lastTxt, char(h.size()) + h);  // golden: length byte, then the hello text
    EXPECT_TRUE(handler->hasBrowser());
    EXPECT_TRUE(handler->serviceAvailable());
    // Registering again leaves one registration, with the new flags.
    node->myFlagsSet("s");
    handler->register_();
    EXPECT_EQ(fake.live.size(), 2);  // the registration and the browse
    EXPECT_EQ(fake.lastTxt, txtOf(hello("Me", "s")));
}

TEST_F(BonjourTest, ResolvedServicesTableOfChecks) {
    start();
    struct Case {
        const char* what;
        QString service;
        QByteArray txt;
        int port;
        bool recorded;
        QString logPart;
    };
    const std::vector<Case> cases = {
        {"valid", "Ann", hello("Ann", "s"), 3762, true, ""},
        {"other letter case", "BOB", hello("Bob"), 3762, true, ""},
        {"invalid packet", "Cy", "junk\r\n", 3762, false, "6 RLbonjour: invalid reg packet from 192.168.1.30"},
        {"renamed by DNS-SD", "Dee #2", hello("Dee"), 3762, false,
         "3 RLbonjour: name mismatch: Dee #2 and Dee from: 192.168.1.30"},
        {"other port", "Eve", hello("Eve"), 4000, false, ""},
    };
    for (const auto& c : cases) {
        log.lines.clear();
        found(c.service, c.txt, c.port);
        const QString user = helloPacket(c.txt).name.isEmpty() ? c.service : helloPacket(c.txt).name;
        EXPECT_EQ(available(user), c.recorded) << c.what;
        if (c.logPart.isEmpty()) {
            EXPECT_FALSE(log.has("RLbonjour")) << c.what;
        } else {
            EXPECT_TRUE(log.has(c.logPart)) << c.what << log.lines.join(" / ").toStdString();
        }
    }
    EXPECT_EQ(addressOf("Ann"), "192.168.1.30");
    EXPECT_EQ(list().dest("Ann")->flags, "s");
}

// A service records its user; one with the server flag is asked nothing
// more: no server earns anything by being heard first.
TEST_F(BonjourTest, AServerHeardIsRecordedAndNotPinged) {
    start();
    found("Ann", hello("Ann", "s"), 3762, "192.168.1.31");
    found("Bob", hello("Bob"), 3762, "192.168.1.32");
    EXPECT_TRUE(available("Ann"));
    EXPECT_EQ(list().dest("Ann")->flags, "s");
    EXPECT_TRUE(node->pings.isEmpty());
}

// Anyone may withdraw a service name: the user's address is asked before
// she is taken for gone.
TEST_F(BonjourTest, AServiceThatGoesAwayHasItsUsersAddressAsked) {
    start();
    found("Ann", hello("Ann"));
    ASSERT_TRUE(available("Ann"));
    fake.serviceGone("Ann");
    EXPECT_EQ(node->goodbyeChecks, QStringList{"Ann"});
    EXPECT_TRUE(available("Ann"));
    fake.serviceGone("Me");  // our own registration withdrawn: we stay listed
    EXPECT_EQ(node->goodbyeChecks, QStringList{"Ann"});
    EXPECT_TRUE(available("Me"));
}

TEST_F(BonjourTest, LongNamesAndHelloTexts) {
    // 70 bytes of UTF-8 (35 two-byte letters): registered cut to 31 whole letters.
    const QString longName = QString(35, QChar(0xE9));
    EXPECT_EQ(dnssd::shortenedInstanceName(longName), QString(31, QChar(0xE9)));
    EXPECT_EQ(dnssd::shortenedInstanceName("Ann"), "Ann");
    start();
    // A peer with such a name is registered under the cut name and still taken.
    found(dnssd::shortenedInstanceName(longName), hello(longName));
    EXPECT_TRUE(available(longName));

    // A hello text beyond 255 bytes does not fit the TXT record: not registered.
    EXPECT_EQ(RLbonjourHandlerImpl::txtRecord(QByteArray(255, 'x')).size(), 256);
    EXPECT_TRUE(RLbonjourHandlerImpl::txtRecord(QByteArray(256, 'x')).isEmpty());
    node->myFlagsSet(QString(300, 'q'));
    fake.calls.clear();
    handler->register_();
    EXPECT_TRUE(fake.calls.isEmpty());
    EXPECT_TRUE(log.has("3 RLbonjour: not registered: the hello text of"));
}

TEST_F(BonjourTest, BrowseFailuresAndReplacement) {
    fake.browseOK = false;
    start();
    EXPECT_FALSE(handler->hasBrowser());
    EXPECT_TRUE(log.has("3 RLbonjour: Failed to init browser for _bkw-kv5._tcp."));
    fake.browseOK = true;
    handler->startBrowse();
    ASSERT_TRUE(handler->hasBrowser());
    const int first = fake.browseId;
    handler->startBrowse();
    EXPECT_FALSE(fake.live.contains(first));  // the old browse ended
    EXPECT_TRUE(fake.live.contains(fake.browseId));
}

TEST_F(BonjourTest, LookupsAreClearedWhenDoneAndEveryFiveMinutes) {
    start();
    fake.serviceUp("Ann");  // resolves, never answers
    found("Bob", hello("Bob"));
    EXPECT_EQ(handler->lookup.size(), 2u);
    fake.serviceUp("Cy");  // a new lookup drops the finished ones first
    EXPECT_EQ(handler->lookup.size(), 2u);
    EXPECT_EQ(handler->lookup[0]->getName(), "Ann");
    fake.resolveOK = false;
    fake.serviceUp("Dee");  // did not start: not kept
    EXPECT_EQ(handler->lookup.size(), 2u);
    clock.fake.advance(RLbonjourHandlerImpl::kClearLookupsMs);
    EXPECT_TRUE(handler->lookup.empty());  // pending ones too
    // A resolve dropped that way never reports.
    fake.resolved("Ann", "\x01" + hello("Ann"), 3762);
    EXPECT_FALSE(list().dest("Ann"));
}

TEST_F(BonjourTest, CloseEndsEverything) {
    start();
    fake.serviceUp("Ann");
    handler->close();
    EXPECT_TRUE(fake.live.isEmpty());
    EXPECT_FALSE(handler->hasBrowser());
    clock.fake.advance(RLbonjourHandlerImpl::kClearLookupsMs);  // the timer finds nothing
}

// The real library with no daemon to talk to: no browser, so the listening
// server gives Bonjour up.
TEST_F(DiscoveryTest, WithoutADaemonTheServerGivesBonjourUp) {
    const QByteArray saved = qgetenv("DBUS_SYSTEM_BUS_ADDRESS");
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + QDir(dir.path()).filePath("no-bus").toUtf8());
    nodeDiscovery discovery(*node, "127.255.255.255");
    RLserver server(3762, *node, false, true, &discovery);
    server.startBonjour(true);
    EXPECT_FALSE(server.useBonjour());
    ASSERT_TRUE(server.bonjourHandler());  // kept, without a browser
    EXPECT_FALSE(server.bonjourHandler()->hasBrowser());
    EXPECT_TRUE(log.has("3 RLbonjour: Failed to init browser for _bkw-kv5._tcp."));
    server.stopBonjour();
    if (saved.isNull()) qunsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    else qputenv("DBUS_SYSTEM_BUS_ADDRESS", saved);
}
