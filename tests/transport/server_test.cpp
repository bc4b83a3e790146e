// The listening server's lifecycle with a fake listener and fake discovery
// services, in virtual time.
#include <gtest/gtest.h>

#include "connfixture.h"
#include "transport/rlserver.h"

using namespace conntest;

namespace {

// One list that the listener, notifier and Bonjour fakes append to by reference, so a test can
// check the order of events across them and not just within one.
struct Journal {
    QStringList events;
};

// Being made and being started again leave the same text, so "listen 4000" in the journal doesn't
// tell whether the server built a new listener or restarted the old one.
struct FakeListener : listener {
    Journal& j;
    int32_t port;
    QString localIP;
    FakeListener(Journal& j, int32_t port) : j(j), port(port) { j.events << QString("listen %1").arg(port); }
    void stop() override { j.events << "listener stop"; }
    void startListening() override { j.events << QString("listen %1").arg(port); }
    QString getLocalIPaddress() override { return QStringLiteral("10.0.0.7"); }
    // Logs nothing itself: the new port shows up in the next startListening, which reads the
    // stored value.
    void setPort(int32_t p) override { port = p; }
};

// Construction counts as the start, so "udp start" means that a new notifier was made.
struct FakeNotifier : UDPnotifier {
    Journal& j;
    explicit FakeNotifier(Journal& j) : j(j) { j.events << "udp start"; }
    void sendGoodbye() override { j.events << "udp bye"; }
    void close() override { j.events << "udp close"; }
};

struct FakeBonjour : RLbonjourHandler {
    Journal& j;
    bool browser = true, available = true;
    FakeBonjour(Journal& j, bool browser, bool available) : j(j), browser(browser), available(available) {
        j.events << "bonjour start";
    }
    void close() override { j.events << "bonjour close"; }
    void register_() override { j.events << "bonjour register"; }
    bool hasBrowser() const override { return browser; }
    bool serviceAvailable() const override { return available; }
};

// The two flags are copied into a handler when it is made. A test must set them before Bonjour
// starts, as a later change doesn't reach an existing handler.
struct FakeDiscovery : RLdiscoveryMaker {
    Journal& j;
    bool browser = true, available = true;
    explicit FakeDiscovery(Journal& j) : j(j) {}
    std::unique_ptr<UDPnotifier> makeUDPnotifier(UDPnotifierClient&, RLconnNode&) override {
        return std::make_unique<FakeNotifier>(j);
    }
    std::unique_ptr<RLbonjourHandler> makeBonjourHandler(RLconnNode&) override {
        return std::make_unique<FakeBonjour>(j, browser, available);
    }
};

// The tests keep their server in a local variable, so it is destroyed before the fixture members
// that its options and fakes refer to.
class Server : public testing::Test {
protected:
    // listenerFailed: the owner's hook for a listening error, if any.
    std::unique_ptr<RLserver> make(bool udp, bool bonjour,
                                   std::function<void(int32_t code, int32_t port)> listenerFailed = {}) {
        // The badLocalIP hook reads the fixture's flag at the time of the call, so badIP can be
        // changed without making a new server.
        return std::make_unique<RLserver>(3762, node, udp, bonjour, &discovery,
                                          serverOptions{.badLocalIP = [this] { return badIP; },
                                                        .listenerFailed = std::move(listenerFailed),
                                                        .listenerMaker = fakeListener()});
    }
    // The listenerClient is ignored; the tests play the listener's part by calling listenerError
    // and listenerBound on the server themselves.
    std::function<std::unique_ptr<listener>(listenerClient*, int32_t)> fakeListener() {
        return [this](listenerClient*, int32_t port) { return std::make_unique<FakeListener>(j, port); };
    }
    // Hands over the events and leaves the list empty, so an expectation covers just what happened
    // since the previous take().
    QStringList take() { return std::exchange(j.events, {}); }

    platform::ScopedFakeClock clock;
    ScopedLog log;
    FakeNode node;
    Journal j;
    // Holds a reference to j, which therefore has to be declared above it.
    FakeDiscovery discovery{j};
    bool badIP = false;
};

TEST_F(Server, StartsNothingUntilAskedAndStopsInOrder) {
    auto s = make(true, true);
    EXPECT_TRUE(take().isEmpty());
    EXPECT_EQ(s->getLocalIPaddress(), "");
    s->startListening();
    EXPECT_EQ(take(), (QStringList{"listen 3762", "udp start"}));  // Bonjour waits for startBonjour
    EXPECT_EQ(s->getLocalIPaddress(), "10.0.0.7");
    s->startBonjour(true);
    EXPECT_EQ(take(), QStringList{"bonjour start"});
    s->startBonjour(false);  // a handler is there already
    EXPECT_TRUE(take().isEmpty());
    s->setPort(4000);
    // The notifier is replaced without a goodbye, while the Bonjour handler is kept and merely
    // registers again.
    EXPECT_EQ(take(), (QStringList{"listener stop", "listen 4000", "udp close", "udp start", "bonjour register"}));
    s->close();
    // The goodbye has to come before the notifier is closed, and here it comes before the listener
    // stops too.
    EXPECT_EQ(take(), (QStringList{"udp bye", "listener stop", "udp close", "bonjour close"}));
}

TEST_F(Server, CloseWithUDPOffSendsNoByeAndStillStops) {
    auto s = make(false, false);
    s->startListening();
    take();
    s->close();
    EXPECT_EQ(take(), QStringList{"listener stop"});
}

TEST_F(Server, SwitchesFollowTheSettings) {
    auto s = make(false, false);
    s->setUseUDP(false);
    s->setUseBonjour(false);
    EXPECT_TRUE(take().isEmpty());
    s->setUseUDP(true);
    s->setUseBonjour(true);
    // Turning a switch on starts its service at once, even though startListening was not called;
    // hence there is no "listen" event.
    EXPECT_EQ(take(), (QStringList{"udp start", "bonjour start"}));
    s->stopListening();  // Bonjour on: closed with the rest
    // Unlike close(), stopListening sends no goodbye.
    EXPECT_EQ(take(), (QStringList{"udp close", "bonjour close"}));
    s->setUseBonjour(false);
    // With true the start respects the setting, which is off, so no handler is made.
    s->startBonjour(true);
    EXPECT_TRUE(take().isEmpty());
}

TEST_F(Server, StopListeningWithBonjourOffLeavesItsHandler) {
    auto s = make(false, false);
    // With false a handler is made although the setting is off; this is the handler that
    // stopListening must leave alone.
    s->startBonjour(false);
    take();
    s->stopListening();
    EXPECT_TRUE(s->bonjourHandler());
    EXPECT_TRUE(take().filter("bonjour").isEmpty());
}

TEST_F(Server, UnusableBonjour) {
    struct Case {
        bool browser, available;
        bool handlerKept;
        QStringList events;
    };
    // A browser without the service gets its handler closed and dropped. Without a browser the
    // handler stays, unclosed, just as it does when both are there.
    for (const Case& k : {Case{true, false, false, {"bonjour start", "bonjour close"}},
                          Case{false, false, true, {"bonjour start"}}, Case{true, true, true, {"bonjour start"}}}) {
        discovery.browser = k.browser;
        discovery.available = k.available;
        auto s = make(false, true);
        // The server is made with Bonjour on, so it is turned off first to let the call below turn
        // it on from off.
        s->setUseBonjour(false);
        take();
        s->setUseBonjour(true);  // a start that finds Bonjour unusable still leaves the setting on
        EXPECT_EQ(take(), k.events);
        // A kept handler is no sign of success: in the second row it stays while noBonjour() is
        // true.
        EXPECT_EQ(bool(s->bonjourHandler()), k.handlerKept);
        EXPECT_TRUE(s->useBonjour());
        // The networking window reads whether the start failed.
        EXPECT_EQ(s->noBonjour(), !(k.browser && k.available));
    }
}

TEST_F(Server, AFailedListenerIsRestartedAfter10Or60Seconds) {
    for (const bool bad : {false, true}) {
        badIP = bad;
        auto s = make(false, false);
        s->startListening();
        take();
        // Its constructor logs "listen 1", which the take() below discards.
        FakeListener other(j, 1);
        take();
        log.log.lines.clear();
        s->listenerError(48, &other);  // not this server's listener: nothing, not even a log line
        EXPECT_TRUE(log.log.lines.isEmpty());
        s->listenerError(48, s->listenerIP());
        const int n = bad ? 60 : 10;
        EXPECT_EQ(log.log.lines,
                  QStringList{QString("6|RLserver|listening error, restarting listener in %1 seconds...").arg(n)});
        // Stops 100 ms short of the delay, at 9900 or 59900 ms, to show that the restart doesn't
        // come early; the last 100 ms then bring it.
        clock.fake.advance(n * 1000 - 100);
        EXPECT_TRUE(take().isEmpty());
        clock.fake.advance(100);
        EXPECT_EQ(take(), QStringList{"listen 3762"});
    }
}

// A port another program holds: the owner is told once, the listener is
// tried again every 10 s until it listens, and a later failure is told again.
TEST_F(Server, AListenerFailingOnAPortIsToldOnceAndRetriedUntilItListens) {
    // Declared before the server, whose hook refers to it, so it outlives the server.
    QStringList told;
    auto s = make(false, false, [&](int32_t code, int32_t port) { told << QString("%1 on %2").arg(code).arg(port); });
    s->startListening();
    take();
    for (int i = 0; i < 4; ++i) {
        s->listenerError(8, s->listenerIP());
        clock.fake.advance(RLserver::kRestartMs);
        EXPECT_EQ(take(), QStringList{"listen 3762"});
    }
    // Four failures with a restart after each, yet one entry: a restart alone doesn't count as
    // recovery.
    EXPECT_EQ(told, QStringList{"8 on 3762"});
    // Listening again ends the run of failures, so the next error is told anew.
    s->listenerBound();
    EXPECT_EQ(log.log.count("4|RLserver|listening on port 3762 again"), 1);
    s->listenerBound();  // listening as before: nothing more
    EXPECT_EQ(log.log.count("listening on port 3762 again"), 1);
    s->listenerError(8, s->listenerIP());
    EXPECT_EQ(told, (QStringList{"8 on 3762", "8 on 3762"}));
    // Another port chosen while failing is told of in its turn.
    s->setPort(4000);
    take();
    s->listenerError(8, s->listenerIP());
    // One from the first run, one after the recovery and one for port 4000, with no listenerBound
    // between the last two.
    EXPECT_EQ(told.size(), 3);
    EXPECT_EQ(told.last(), "8 on 4000");
}

TEST_F(Server, TheSixthUDPErrorGivesUpAndTheSeventhStartsOver) {
    auto s = make(true, false);
    s->startListening();
    take();
    // Reports one error, lets the 10 s restart delay pass and returns what happened in that time.
    auto error = [&] {
        s->UDPerror(10048);
        clock.fake.advance(10000);
        return take();
    };
    for (int i = 1; i <= 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(error(), (QStringList{"udp close", "udp start"}));
    }
    EXPECT_TRUE(error().isEmpty());  // the sixth: the failed notifier stays, no restart
    EXPECT_TRUE(s->notifier());
    // The count is -1 after giving up, so the seventh error brings it to 0 and restarts the
    // notifier as a first error would.
    EXPECT_EQ(s->errorCount(), -1);
    EXPECT_EQ(error(), (QStringList{"udp close", "udp start"}));
    EXPECT_EQ(s->errorCount(), 0);
    // Five restarts before giving up and one for the seventh error; the sixth logs none.
    EXPECT_EQ(log.log.count("restarting UDPnotifier in 10 seconds"), 6);
}

TEST_F(Server, WithoutALocalAddressUDPErrorsRestartAfter60SecondsUncounted) {
    badIP = true;
    auto s = make(true, false);
    s->startListening();
    take();
    // Eight rounds go past the sixth error, where counted errors would have given up.
    for (int i = 0; i < 8; ++i) {
        s->UDPerror(1);
        // The notifier is closed at once, and a new one is made when the full 60 s are over.
        EXPECT_EQ(take(), QStringList{"udp close"});
        clock.fake.advance(59000);
        EXPECT_TRUE(take().isEmpty());
        clock.fake.advance(1000);
        EXPECT_EQ(take(), QStringList{"udp start"});
    }
    EXPECT_EQ(s->errorCount(), 0);
}

TEST_F(Server, StandInsWithoutDiscovery) {
    // With a null discovery maker the server supplies its own notifier and Bonjour handler; the
    // listener is still the fake.
    RLserver s(0, node, true, true, nullptr, {.listenerMaker = fakeListener()});
    s.startListening();
    EXPECT_TRUE(s.notifier());
    s.startBonjour(true);
    // Here the start clears the setting, whereas setUseBonjour(true) without a browser leaves it
    // on, as UnusableBonjour shows.
    EXPECT_FALSE(s.useBonjour());  // no browser: Bonjour is off, the stand-in stays
    EXPECT_TRUE(s.noBonjour());
    EXPECT_TRUE(s.bonjourHandler());
    s.close();
    EXPECT_FALSE(s.notifier());
}

TEST_F(Server, StopReceivesStartsANewRegistry) {
    auto s = make(false, false);
    // Kept so that the old registry can still be examined once the server has moved to a new one.
    auto before = s->receiveQ();
    auto e = std::make_shared<FakeEndpoint>();
    s->listenerNewConnection(e);
    EXPECT_EQ(before->size(), 1);
    s->stopReceives();
    EXPECT_NE(s->receiveQ(), before);
    EXPECT_EQ(before->size(), 1);  // the running connection finishes in the old one
    // The disconnection reaches the old registry through the endpoint's client, although the
    // server no longer uses that registry.
    e->client->endpointDisconnected(e.get());
    EXPECT_EQ(before->size(), 0);
}

}  // namespace
