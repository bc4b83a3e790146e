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
    bool hasBrowser() const override { return false; }
    bool serviceAvailable() const override { return false; }
};

}  // namespace

// ---------------------------------------------------------------- server

RLserver::RLserver(int32_t port, RLconnNode& node, bool useUDP, bool useBonjour, RLdiscoveryMaker* discovery)
    : port(port),
      useUDP(useUDP),
      useBonjour(useBonjour),
      receiveQ(std::make_shared<RLconnRegistry>()),
      node(node),
      discovery_(discovery) {
    listenerRestart_.server = this;
    listenerMaker = [this](listenerClient* client, int32_t p) -> std::unique_ptr<listener> {
        return std::make_unique<PF5listener>(client, p, bindAddress);
    };
}

RLserver::~RLserver() {
    if (auto* l = dynamic_cast<PF5listener*>(listenerIP.get())) l->client = nullptr;
}

void RLserver::startListening() {
    startIPlistener();
    if (useUDP) startUDPnotifier();
}

void RLserver::stopListening() {
    stopIPlistener();
    stopUDPnotifier();
    if (useBonjour) stopBonjour();
}

void RLserver::startIPlistener() {
    if (listenerIP) {
        listenerIP->setPort(port);
        listenerIP->startListening();
    } else {
        listenerIP = listenerMaker(this, port);
    }
}

void RLserver::stopIPlistener() {
    if (listenerIP) listenerIP->stop();
}

void RLserver::restartIPListener() {
    stopIPlistener();
    startIPlistener();
    if (useUDP) {
        stopUDPnotifier();
        startUDPnotifier();
    }
    registerBonjour();
}

void RLserver::setPort(int32_t p) {
    port = p;
    restartIPListener();
}

void RLserver::startUDPnotifier() {
    if (notifier) return;
    if (discovery_) notifier = discovery_->makeUDPnotifier(*this, node);
    else notifier = std::make_unique<standInNotifier>();
}

void RLserver::stopUDPnotifier() {
    if (!notifier) return;
    notifier->close();
    notifier.reset();
}

void RLserver::setUseUDP(bool on) {
    if (on == useUDP) return;
    if (on) startUDPnotifier();
    else stopUDPnotifier();
    useUDP = on;
}

void RLserver::startBonjour(bool onlyIfEnabled) {
    if (onlyIfEnabled && !useBonjour) return;
    if (bonjourHandler) return;
    if (discovery_) bonjourHandler = discovery_->makeBonjourHandler(node);
    else bonjourHandler = std::make_unique<standInBonjour>();
    if (!bonjourHandler) return;
    if (bonjourHandler->hasBrowser()) {
        if (!bonjourHandler->serviceAvailable()) {
            useBonjour = false;
            noBonjour = true;
            stopBonjour();
        }
    } else {
        useBonjour = false;  // the handler stays in place
        noBonjour = true;
    }
}

void RLserver::stopBonjour() {
    if (!bonjourHandler) return;
    bonjourHandler->close();
    bonjourHandler.reset();
}

void RLserver::setUseBonjour(bool on) {
    if (on == useBonjour) return;
    if (on) startBonjour(false);
    else stopBonjour();
    useBonjour = on;
}

void RLserver::apply(const networkSettings& s) {
    if (s.listenPort != port) {
        stopListening();
        port = s.listenPort;
        startListening();
    }
    setUseBonjour(s.useRendezvous);
    setUseUDP(s.useUDPscan);
}

void RLserver::registerBonjour() {
    if (useBonjour && bonjourHandler) bonjourHandler->register_();
}

QString RLserver::getLocalIPaddress() { return listenerIP ? listenerIP->getLocalIPaddress() : QString(); }

void RLserver::close() {
    if (notifier) notifier->sendGoodbye();
    stopListening();
}

void RLserver::stopReceives() { receiveQ = std::make_shared<RLconnRegistry>(); }

// One peer can't take every slot the listener serves. Only transfers still
// waiting for their reply count: an answered one is merely waiting for its
// sender to close, which a busy sender does a moment later.
bool RLserver::addressFull(const QString& from) const {
    int fromThere = 0;
    for (const auto& c : receiveQ->connections()) {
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
        e->setClient(nullptr);
        e->abortConnection();
        return;
    }
    RLreceiveConn::create(std::move(e), receiveQ, node);
}

bool RLserver::listenerMakeRoom(const QString& address) {
    // A newcomer that will be turned away for its address takes no one's place.
    if (addressFull(address)) return false;
    RLdestinationRegistrar* list = node.destinations();
    const QSet<QString> known = list ? list->knownAddresses() : QSet<QString>();
    const bool newcomerKnown = known.contains(address);
    const int64_t now = platform::theClock().microseconds();
    const int64_t young = kYoungMs * 1000;
    std::shared_ptr<RLreceiveConn> victim;
    double worst = -1;
    for (const auto& c : receiveQ->connections()) {
        auto r = std::dynamic_pointer_cast<RLreceiveConn>(c);
        if (!r || !r->conn || r->filing()) continue;
        const bool answered = r->answeredAtUs() >= 0;
        if (known.contains(r->conn->getAddress()) && !(newcomerKnown || answered)) continue;
        double badness = 0;
        if (answered) {
            if (now - r->answeredAtUs() < young) continue;
            badness = std::numeric_limits<double>::infinity();
        } else {
            if (!newcomerKnown && now - r->startedAtUs() < young) continue;
            badness = r->secondsToFinish(now);
        }
        if (!victim || badness > worst) {
            victim = r;
            worst = badness;
        }
    }
    if (!victim) return false;
    RLNlog(5, QStringLiteral("RLserver"),
           "every connection busy: closing the one from " + victim->conn->getAddress() + " for " + address);
    victim->abort();
    return true;
}

void RLserver::listenerError(int32_t code, listener* l) {
    if (!l || l != listenerIP.get()) return;
    const int64_t n = badLocalIP() ? kBadAddressRestartMs : kRestartMs;
    RLNlog(6, QStringLiteral("RLserver"),
           "listening error, restarting listener in " + QString::number(n / 1000) + " seconds...");
    if (!IPListenerRestarter) IPListenerRestarter = std::make_unique<starter>();
    IPListenerRestarter->start(n, &listenerRestart_);
    if (failingPort == port) return;
    failingPort = port;
    if (listenerFailed) listenerFailed(code, port);
}

void RLserver::listenerBound() {
    if (failingPort < 0) return;
    failingPort = -1;
    RLNlog(4, QStringLiteral("RLserver"), "listening on port " + QString::number(port) + " again");
}

void RLserver::listenerRestart::starterGo() {
    if (server->listenerIP) server->listenerIP->startListening();
}

void RLserver::UDPerror(int32_t) {
    int64_t n = kRestartMs;
    if (badLocalIP()) {
        n = kBadAddressRestartMs;
    } else {
        ++errorCount;
    }
    if (errorCount > kUDPErrorsRestarted) {
        errorCount = -1;
        return;  // no restart; the failed notifier stays in place
    }
    stopUDPnotifier();
    RLNlog(6, QStringLiteral("RLServer"), "restarting UDPnotifier in " + QString::number(n / 1000) + " seconds");
    if (!UDPrestarter) UDPrestarter = std::make_unique<starter>();
    UDPrestarter->start(n, this);
}

void RLserver::starterGo() { startUDPnotifier(); }
