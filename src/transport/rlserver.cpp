/*
 * Runs the receiving side of the node: it owns the TCP listener, the UDP notifier and the Bonjour
 * handler, and starts, stops and replaces them as settings change. An accepted endpoint passes the
 * per-address limit and then becomes a receive connection kept alive by the shared registry
 * receiveQ_. When the slots are full, the same registry is searched for a connection to give up.
 * Errors of the listener or the notifier arm one-shot timers, whose handlers start the failed part
 * again.
 */
#include "transport/rlserver.h"

#include <limits>

#include "foundation/betastuff.h"
#include "transport/netconstants.h"
#include "transport/pf5endpoint.h"
#include "transport/rlreceiveconn.h"

using RLstuff::RLNlog;

// ---------------------------------------------------------------- starter

starter::starter() : timer_(platform::theClock().createTimer()) {
    timer_->setHandler([this] {
        // The client is looked up when the timer fires, so the one given to the latest start is
        // called.
        if (starterClient* c = client_) c->starterGo();
    });
}

void starter::start(int64_t ms, starterClient* client) {
    client_ = client;
    timer_->start(ms, platform::Timer::Mode::Single);
}

void starter::stop() { timer_->stop(); }

// ---------------------------------------------------------------- stand-ins

namespace {

// Until discovery exists: no UDP traffic, and Bonjour reports no browser.
class standInNotifier : public UDPnotifier {
public:
    void sendGoodbye() override {}
    void close() override {}
};
class standInBonjour : public RLbonjourHandler {
public:
    void close() override {}
    void register_() override {}
    // False sends startBonjour down its no-browser branch, so serviceAvailable is not asked there.
    bool hasBrowser() const override { return false; }
    bool serviceAvailable() const override { return false; }
};

}  // namespace

// ---------------------------------------------------------------- server

RLserver::RLserver(int32_t port, RLconnNode& node, bool useUDP, bool useBonjour, RLdiscoveryMaker* discovery,
                   serverOptions options)
    : options_(std::move(options)),
      port_(port),
      useUDP_(useUDP),
      useBonjour_(useBonjour),
      receiveQ_(std::make_shared<RLconnRegistry>()),
      node_(node),
      discovery_(discovery) {
    // Filled in once here, so that the error handlers can call it without a null check.
    if (!options_.badLocalIP) options_.badLocalIP = [] { return false; };
    if (!options_.listenerMaker)
        options_.listenerMaker = [this](listenerClient* client, int32_t p) -> std::unique_ptr<listener> {
            return std::make_unique<PF5listener>(client, p, options_.bindAddress);
        };
}

// The body runs before the members are destroyed, so a PF5listener is detached while it still
// exists and can't call back into a half-destroyed server.
RLserver::~RLserver() {
    if (auto* l = dynamic_cast<PF5listener*>(listenerIP_.get())) l->client = nullptr;
}

void RLserver::startListening() {
    startIPlistener();
    if (useUDP_) startUDPnotifier();
}

void RLserver::stopListening() {
    stopIPlistener();
    stopUDPnotifier();
    if (useBonjour_) stopBonjour();
}

// The first call makes the listener with the current port; later calls reuse the object, which
// needs the port set again because port_ may have changed.
void RLserver::startIPlistener() {
    if (listenerIP_) {
        listenerIP_->setPort(port_);
        listenerIP_->startListening();
    } else {
        listenerIP_ = options_.listenerMaker(this, port_);
    }
}

void RLserver::stopIPlistener() {
    if (listenerIP_) listenerIP_->stop();
}

void RLserver::restartIPListener() {
    stopIPlistener();
    startIPlistener();
    // Stopping destroys the notifier, so this builds a new one, while a Bonjour handler is kept
    // and merely registers again.
    if (useUDP_) {
        stopUDPnotifier();
        startUDPnotifier();
    }
    registerBonjour();
}

// Restarts even when the port is unchanged; apply compares first.
void RLserver::setPort(int32_t p) {
    port_ = p;
    restartIPListener();
}

void RLserver::startUDPnotifier() {
    if (notifier_) return;
    if (discovery_) notifier_ = discovery_->makeUDPnotifier(*this, node_);
    else notifier_ = std::make_unique<standInNotifier>();
}

void RLserver::stopUDPnotifier() {
    if (!notifier_) return;
    notifier_->close();
    notifier_.reset();
}

void RLserver::setUseUDP(bool on) {
    if (on == useUDP_) return;
    if (on) startUDPnotifier();
    else stopUDPnotifier();
    useUDP_ = on;
}

// Does nothing while a handler exists. A handler with a browser but no service is closed and
// dropped; one without a browser is kept. Both cases set noBonjour_.
void RLserver::startBonjour(bool onlyIfEnabled) {
    if (onlyIfEnabled && !useBonjour_) return;
    if (bonjourHandler_) return;
    if (discovery_) bonjourHandler_ = discovery_->makeBonjourHandler(node_);
    else bonjourHandler_ = std::make_unique<standInBonjour>();
    if (!bonjourHandler_) return;
    if (bonjourHandler_->hasBrowser()) {
        if (!bonjourHandler_->serviceAvailable()) {
            useBonjour_ = false;
            noBonjour_ = true;
            stopBonjour();
        }
    } else {
        useBonjour_ = false;  // the handler stays in place
        noBonjour_ = true;
    }
}

void RLserver::stopBonjour() {
    if (!bonjourHandler_) return;
    bonjourHandler_->close();
    bonjourHandler_.reset();
}

void RLserver::setUseBonjour(bool on) {
    if (on == useBonjour_) return;
    // useBonjour_ is still false at this point, so passing true would make startBonjour return at
    // once.
    if (on) startBonjour(false);
    else stopBonjour();
    useBonjour_ = on;
}

void RLserver::apply(const networkSettings& s) {
    if (s.listenPort != port_) {
        // Stopped before port_ changes, then started with the new value. The two switches follow
        // and return early when nothing changed.
        stopListening();
        port_ = s.listenPort;
        startListening();
    }
    setUseBonjour(s.useRendezvous);
    setUseUDP(s.useUDPscan);
}

void RLserver::registerBonjour() {
    if (useBonjour_ && bonjourHandler_) bonjourHandler_->register_();
}

QString RLserver::getLocalIPaddress() { return listenerIP_ ? listenerIP_->getLocalIPaddress() : QString(); }

void RLserver::close() {
    // The goodbye must go first, because stopListening destroys the notifier.
    if (notifier_) notifier_->sendGoodbye();
    stopListening();
}

// Swaps in an empty registry: connections entered earlier no longer count towards the address
// limit and can't be picked by listenerMakeRoom.
void RLserver::stopReceives() { receiveQ_ = std::make_shared<RLconnRegistry>(); }

// One peer can't take every slot the listener serves. Only transfers still
// waiting for their reply count: an answered one is merely waiting for its
// sender to close, which a busy sender does a moment later.
bool RLserver::addressFull(const QString& from) const {
    int fromThere = 0;
    for (const auto& c : receiveQ_->connections()) {
        auto r = std::dynamic_pointer_cast<RLreceiveConn>(c);
        if (c->conn && c->conn->getAddress() == from && !(r && r->replied())) ++fromThere;
    }
    return fromThere >= kMaxPerAddress;
}

void RLserver::listenerNewConnection(endpointPtr e) {
    if (!e) return;
    const QString from = e->getAddress();
    if (addressFull(from)) {
        RLNlog(5, QStringLiteral("RLserver"), "too many connections from " + from + ", closing one");
        // Detached first, so that the abort is not reported to a client.
        e->setClient(nullptr);
        e->abortConnection();
        return;
    }
    RLreceiveConn::create(std::move(e), receiveQ_, node_);
}

// Returns true only after aborting a connection. Unanswered transfers rank by the seconds they
// still need, and an answered one past its grace time outranks any finite figure: of 40 s, 300 s
// and such an answered one, the answered one goes; without it, the 300 s one.
bool RLserver::listenerMakeRoom(const QString& address) {
    // A newcomer that will be turned away for its address takes no one's place.
    if (addressFull(address)) return false;
    RLdestinationRegistrar* list = node_.destinations();
    const QSet<QString> known = list ? list->knownAddresses() : QSet<QString>();
    const bool newcomerKnown = known.contains(address);
    const int64_t now = platform::theClock().microseconds();
    const int64_t young = kYoungMs * 1000;
    std::shared_ptr<RLreceiveConn> victim;
    double worst = -1;
    for (const auto& c : receiveQ_->connections()) {
        auto r = std::dynamic_pointer_cast<RLreceiveConn>(c);
        // A message being filed has arrived whole and waits only for the disk, so it is spared.
        if (!r || !r->conn || r->filing()) continue;
        const bool answered = r->answeredAtUs() >= 0;
        // An unanswered transfer from a known address gives way only to a newcomer that is known
        // too.
        if (known.contains(r->conn->getAddress()) && !(newcomerKnown || answered)) continue;
        double badness = 0;
        if (answered) {
            if (now - r->answeredAtUs() < young) continue;
            badness = std::numeric_limits<double>::infinity();
        } else {
            // A known newcomer may displace even a transfer that has just begun; a stranger may
            // not.
            if (!newcomerKnown && now - r->startedAtUs() < young) continue;
            badness = r->secondsToFinish(now);
        }
        // The strict comparison keeps the first of equals, such as two with infinite badness.
        if (!victim || badness > worst) {
            victim = r;
            worst = badness;
        }
    }
    if (!victim) return false;
    RLNlog(5, QStringLiteral("RLserver"),
           "every connection busy: closing the one from " + victim->conn->getAddress() + " for " + address);
    // The shared pointer in victim keeps the connection alive through its own abort.
    victim->abort();
    return true;
}

void RLserver::listenerError(int32_t code, listener* l) {
    if (!l || l != listenerIP_.get()) return;
    const int64_t n = options_.badLocalIP() ? kBadAddressRestartMs : kRestartMs;
    RLNlog(6, QStringLiteral("RLserver"),
           "listening error, restarting listener in " + QString::number(n / 1000) + " seconds...");
    if (!IPListenerRestarter_) IPListenerRestarter_ = std::make_unique<starter>();
    IPListenerRestarter_->start(n, &listenerRestart_);
    // Every error schedules a restart, but listenerFailed is told once per failing port: three
    // errors in a row on one port give one call, until listenerBound clears the mark or the port
    // changes.
    if (failingPort_ == port_) return;
    failingPort_ = port_;
    if (options_.listenerFailed) options_.listenerFailed(code, port_);
}

void RLserver::listenerBound() {
    // Negative means no failure is outstanding, so an ordinary bind logs nothing.
    if (failingPort_ < 0) return;
    failingPort_ = -1;
    RLNlog(4, QStringLiteral("RLserver"), "listening on port " + QString::number(port_) + " again");
}

// A separate client for the listener's timer, since the server's own starterGo serves the UDP one.
void RLserver::listenerRestart::starterGo() {
    if (server_.listenerIP_) server_.listenerIP_->startListening();
}

// Errors under a bad local address wait the other delay and are not counted. With a limit of 3, a
// count of 3 still restarts and 4 gives up.
void RLserver::UDPerror(int32_t) {
    int64_t n = kRestartMs;
    if (options_.badLocalIP()) {
        n = kBadAddressRestartMs;
    } else {
        ++errorCount_;
    }
    if (errorCount_ > kUDPErrorsRestarted) {
        errorCount_ = -1;
        return;  // no restart; the failed notifier stays in place
    }
    // The old notifier has to go now, as startUDPnotifier returns early while one exists.
    stopUDPnotifier();
    RLNlog(6, QStringLiteral("RLServer"), "restarting UDPnotifier in " + QString::number(n / 1000) + " seconds");
    if (!UDPrestarter_) UDPrestarter_ = std::make_unique<starter>();
    UDPrestarter_->start(n, this);
}

void RLserver::starterGo() { startUDPnotifier(); }
