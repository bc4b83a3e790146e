/*
 * Announces the node over DNS-SD and records the users whose services it finds. init registers the
 * node, starts the browse and sets a repeating cleanup timer. An add event starts a lookup, which
 * resolves the service, queries its host's address and passes both results to checkLookup; that
 * adds the user if hello text, name and port fit. Other browse events lead to a goodbye check.
 * Finished lookups stay in the handler's vector until a later clearLookups removes them.
 */
#include "node/rlbonjourhandler.h"

#include "foundation/betastuff.h"
#include "node/rlnode.h"
#include "node/udpnotifier.h"
#include "platform/clock.h"
#include "platform/task.h"
#include "transport/hellopacket.h"

using RLstuff::RLNlog;

namespace {
const QString kBonjourSource = QStringLiteral("RLbonjour");
}

// ---------------------------------------------------------------- registrar, browser, lookup

bool RLbonjourRegistrar::register_(const QString& name, const QString& domain, int32_t port, const QByteArray& txt) {
    // Assigning alone would start the new registration while the old one was still running. If the
    // new one cannot start, the node is left unregistered.
    registration_.reset();  // one registration, with the newest values
    registration_ = api_.registerService(name, type_, domain, port, txt, nullptr);
    return bool(registration_);
}

bool RLbonjourBrowser::browse(const QString& type, const QString& domain) {
    // The callback may keep this pointer because the handler owns the browser, and dropping
    // browse_ ends its callbacks.
    RLbonjourHandlerImpl* handler = &myHandler;
    browse_ = myHandler.api.browse(type, domain, [handler](const dnssd::browseEvent& e) {
        if (e.flags & dnssd::kFlagsAdd) handler->startLookup(e.name, e.type, e.domain);
        else handler->setUnavailable(e.name);
    });
    return bool(browse_);
}

bool RLbonjourLookup::Lookup(uint32_t interfaceIndex, const QString& n, const QString& type, const QString& domain) {
    resolve_ =
        myHandler.api.resolve(interfaceIndex, n, type, domain, [this](const dnssd::resolveEvent& e) { resolved(e); });
    return bool(resolve_);
}

void RLbonjourLookup::resolved(const dnssd::resolveEvent& e) {
    // done covers the case where the address query could not start and query_ stayed empty.
    if (query_ || done) return;   // the first answer counts
    theTxtRecord = e.txt.mid(1);  // the length byte, whatever it holds
    thePort = e.port;
    query_ = myHandler.api.queryAddress(e.interfaceIndex, e.hostName, [this](int32_t error, const QString& a) {
        addressFound(error == 0 ? a : QString());
    });
    // Ends the lookup without an address, so that it counts as done and the next cleanup can
    // remove it.
    if (!query_) addressFound(QString());
}

void RLbonjourLookup::addressFound(const QString& address) {
    if (done) return;
    theIP = address;
    // Set before the check, so an answer that arrives while checkLookup runs is ignored. A lookup
    // without an address is done as well but reports nothing.
    done = true;
    if (!theIP.isEmpty()) myHandler.checkLookup(*this);
}

// ---------------------------------------------------------------- handler

std::unique_ptr<RLbonjourHandlerImpl> RLbonjourHandlerImpl::create(RLnode& node, dnssd::api& api,
                                                                   const QString& serviceType) {
    // init is virtual and runs after construction, because a call from the constructor would not
    // reach a derived class's override.
    std::unique_ptr<RLbonjourHandlerImpl> h(new RLbonjourHandlerImpl(node, api, serviceType));
    h->init();
    return h;
}

RLbonjourHandlerImpl::RLbonjourHandlerImpl(RLnode& node, dnssd::api& dnsApi, QString type)
    : sender(node),
      api(dnsApi),
      serviceType(std::move(type)),
      myTimerClearLookups(platform::theClock().createTimer()) {}

// clearLookups may be inside a yield when the handler is destroyed; the shared flag tells it to
// return without touching members. The timer's callback holds a plain this, so the timer is
// stopped too.
RLbonjourHandlerImpl::~RLbonjourHandlerImpl() {
    *alive_ = false;
    myTimerClearLookups->stop();
}

void RLbonjourHandlerImpl::init() {
    // Must come before register_, which does nothing without a registrar.
    registrar = std::make_unique<RLbonjourRegistrar>(api, serviceType);
    register_();
    startBrowse();
    myTimerClearLookups->setHandler([this] { clearLookups(true); });
    myTimerClearLookups->start(kClearLookupsMs, platform::Timer::Mode::Multiple);
}

QByteArray RLbonjourHandlerImpl::txtRecord(const QByteArray& hello) {
    // A hello of 255 bytes gives a record of 256; one of 256 gives an empty result. An empty hello
    // still gives its length byte, so an empty result means too long.
    if (hello.size() > kMaxHelloBytes) return QByteArray();
    return char(uint8_t(hello.size())) + hello;
}

void RLbonjourHandlerImpl::register_() {
    if (!registrar) return;
    const QByteArray hello = helloPacket(sender).packet;
    const QByteArray txt = txtRecord(hello);
    if (txt.isEmpty()) {
        RLNlog(3, kBonjourSource,
               "not registered: the hello text of " + QString::number(hello.size()) +
                   " bytes does not fit the TXT record");
        // Ends an earlier registration too, so that outdated hello text is not left announced.
        registrar->Close();
        return;
    }
    registrar->register_(sender.myname(), QString(), sender.port(), txt);
}

void RLbonjourHandlerImpl::startBrowse() { startBrowse(serviceType, QString()); }

void RLbonjourHandlerImpl::startBrowse(const QString& type, const QString& domain) {
    // The new browse is started before the old one is replaced, so a failed start leaves the old
    // one running.
    auto b = std::make_unique<RLbonjourBrowser>(*this);
    if (b->browse(type, domain)) {
        browser = std::move(b);  // the old browse ends here
    } else {
        RLNlog(3, kBonjourSource, "Failed to init browser for " + type);
    }
}

void RLbonjourHandlerImpl::startLookup(const QString& name, const QString& type, const QString& domain) {
    clearLookups(false);
    auto l = std::make_unique<RLbonjourLookup>(*this);
    if (!l->Lookup(0, name, type, domain)) return;
    l->setName(name);
    // The lookup's callbacks hold its address; moving the pointer, or growing the vector, does not
    // move the object itself.
    lookup.push_back(std::move(l));
}

void RLbonjourHandlerImpl::checkLookup(bonjourLookup& l) {
    const helloPacket packet(l.getTheTxtRecord());
    const QString address = l.getTheIP();
    if (!packet.isValid) {
        RLNlog(6, kBonjourSource, "invalid reg packet from " + address);
        return;
    }
    // A long user name is registered cut to what DNS-SD takes.
    const QString service = l.getName();
    // The hello text carries the full name: a 70-letter ASCII name appears as a service of 63
    // letters and matches through the second comparison.
    if (service.compare(packet.name, Qt::CaseInsensitive) != 0 &&
        service.compare(dnssd::shortenedInstanceName(packet.name), Qt::CaseInsensitive) != 0) {
        RLNlog(3, kBonjourSource, "name mismatch: " + service + " and " + packet.name + " from: " + address);
        return;
    }
    // Users on another port than this node's are passed over.
    if (l.getThePort() != sender.port()) return;
    if (RLdestinationRegistrar* list = sender.destinations()) {
        list->addTCPIP(packet, address, true);
        list->save();
    }
}

void RLbonjourHandlerImpl::setUnavailable(const QString& name) {
    // Replacing this node's own registration ends the old one, and the browse may report that as
    // well.
    if (name.compare(sender.myname(), Qt::CaseInsensitive) == 0) return;
    // A multicast withdrawal proves no more than a UDP bye: the user's
    // address is asked first.
    sender.checkGoodbye(name);
}

void RLbonjourHandlerImpl::clearLookups(bool all) {
    if (all) lookup.clear();
    // This copy keeps the flag readable after the handler is gone.
    auto alive = alive_;
    // Counting down means an erase shifts only entries already visited. The size is tested again
    // for each entry because code run during the yield may have shortened the vector.
    for (size_t i = lookup.size(); i-- > 0;) {
        if (i < lookup.size() && lookup[i]->getDone()) lookup.erase(lookup.begin() + ptrdiff_t(i));
        platform::syncYield();
        if (!*alive) return;
    }
}

void RLbonjourHandlerImpl::close() {
    // The browser goes first, as its events start new lookups. The registrar object stays, so
    // register_ can announce the node again.
    browser.reset();
    lookup.clear();
    if (registrar) registrar->Close();
}

// ---------------------------------------------------------------- discovery maker

nodeDiscovery::nodeDiscovery(RLnode& node, QString broadcast, QString type)
    : broadcastAddress(std::move(broadcast)), serviceType(std::move(type)), node_(node) {}

std::unique_ptr<UDPnotifier> nodeDiscovery::makeUDPnotifier(UDPnotifierClient& client, RLconnNode&) {
    return std::make_unique<nodeUDPnotifier>(&client, node_, broadcastAddress);
}

// The handler is bound to node_, not to the node passed in, so node_ must outlive it.
std::unique_ptr<RLbonjourHandler> nodeDiscovery::makeBonjourHandler(RLconnNode&) {
    return RLbonjourHandlerImpl::create(node_, dnssd::systemApi(), serviceType);
}
