#include "node/dnssd.h"

#include <arpa/inet.h>
#include <dns_sd.h>

#include <QSocketNotifier>

#include "foundation/betastuff.h"

namespace dnssd {

QString shortenedInstanceName(const QString& name) {
    QString out = name;
    while (out.toUtf8().size() > kMaxInstanceNameBytes) {
        out.chop(1);
        if (!out.isEmpty() && out.back().isHighSurrogate()) out.chop(1);
    }
    return out;
}

namespace {

// One DNSServiceRef with its notifier. The C callbacks reach `handler`
// through the context pointer; once the operation is dropped `ended` is set
// and no callback is passed on. A reference dropped inside its own callback
// is deallocated after DNSServiceProcessResult has returned.
struct refState {
    DNSServiceRef ref = nullptr;
    std::unique_ptr<QSocketNotifier> notifier;
    bool processing = false;
    bool ended = false;
    std::function<void(const void*)> handler;  // gets the callback's own argument record
};

void release(const std::shared_ptr<refState>& s) {
    if (s->notifier) s->notifier->setEnabled(false);
    s->notifier.reset();
    if (s->ref) DNSServiceRefDeallocate(s->ref);
    s->ref = nullptr;
}

class refOperation : public operation {
public:
    refOperation() : state(std::make_shared<refState>()) {}
    ~refOperation() override {
        state->ended = true;
        state->handler = nullptr;
        if (state->processing) {
            // Inside the reference's own callback: drop the notifier now, the
            // reference when processing returns.
            if (state->notifier) state->notifier->setEnabled(false);
            return;
        }
        release(state);
    }
    // Watches the reference's socket on the event loop.
    bool attach() {
        const int fd = DNSServiceRefSockFD(state->ref);
        if (fd < 0) return false;
        state->notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        std::weak_ptr<refState> weak = state;
        QObject::connect(state->notifier.get(), &QSocketNotifier::activated,
                         betaStuff::guarded("dnssd.activated", [weak] {
                             auto s = weak.lock();
                             if (!s || !s->ref) return;
                             s->processing = true;
                             const DNSServiceErrorType e = DNSServiceProcessResult(s->ref);
                             s->processing = false;
                             if (s->ended) {
                                 release(s);
                             } else if (e != kDNSServiceErr_NoError && s->notifier) {
                                 s->notifier->setEnabled(false);  // the daemon went away; nothing more will come
                             }
                         }));
        return true;
    }
    std::shared_ptr<refState> state;
};

template <class Args>
void deliver(void* context, const Args& args) {
    auto* s = static_cast<refState*>(context);
    if (!s || s->ended || !s->handler) return;
    auto h = s->handler;  // the handler may drop the operation
    // Called from inside the library: nothing may unwind through its C frames.
    betaStuff::guard(QStringLiteral("RLbonjour.event"), [&] { h(&args); });
}

QString text(const char* s) { return QString::fromUtf8(s ? s : ""); }

struct registerArgs {
    DNSServiceErrorType error;
    const char* name;
};
void DNSSD_API registerReply(DNSServiceRef, DNSServiceFlags, DNSServiceErrorType error, const char* name, const char*,
                             const char*, void* context) {
    deliver(context, registerArgs{error, name});
}

void DNSSD_API browseReply(DNSServiceRef, DNSServiceFlags flags, uint32_t interfaceIndex, DNSServiceErrorType error,
                           const char* name, const char* type, const char* domain, void* context) {
    browseEvent e;
    e.flags = flags;
    e.interfaceIndex = interfaceIndex;
    e.error = error;
    e.name = text(name);
    e.type = text(type);
    e.domain = text(domain);
    deliver(context, e);
}

void DNSSD_API resolveReply(DNSServiceRef, DNSServiceFlags flags, uint32_t interfaceIndex, DNSServiceErrorType error,
                            const char* fullName, const char* host, uint16_t port, uint16_t txtLen,
                            const unsigned char* txt, void* context) {
    resolveEvent e;
    e.flags = flags;
    e.interfaceIndex = interfaceIndex;
    e.error = error;
    e.fullName = text(fullName);
    e.hostName = text(host);
    e.port = ntohs(port);
    if (txt && txtLen) e.txt = QByteArray(reinterpret_cast<const char*>(txt), txtLen);
    deliver(context, e);
}

struct queryArgs {
    DNSServiceErrorType error;
    QString address;
};
void DNSSD_API queryReply(DNSServiceRef, DNSServiceFlags, uint32_t, DNSServiceErrorType error, const char*,
                          uint16_t rrtype, uint16_t, uint16_t rdlen, const void* rdata, uint32_t, void* context) {
    queryArgs a{error, QString()};
    if (error == kDNSServiceErr_NoError && rrtype == kDNSServiceType_A && rdlen == 4 && rdata) {
        const auto* b = static_cast<const unsigned char*>(rdata);
        a.address = QStringLiteral("%1.%2.%3.%4").arg(b[0]).arg(b[1]).arg(b[2]).arg(b[3]);
    }
    deliver(context, a);
}

// An operation whose reference was made; none when making it failed.
operationPtr started(std::unique_ptr<refOperation> op, DNSServiceErrorType made) {
    if (made != kDNSServiceErr_NoError || !op->state->ref) {
        op->state->ref = nullptr;
        return nullptr;
    }
    if (!op->attach()) return nullptr;
    return op;
}

class realApi : public api {
public:
    realApi() { qputenv("AVAHI_COMPAT_NOWARN", "1"); }

    operationPtr registerService(const QString& name, const QString& type, const QString& domain, int32_t port,
                                 const QByteArray& txt, std::function<void(int32_t, const QString&)> done) override {
        auto op = std::make_unique<refOperation>();
        op->state->handler = [done](const void* p) {
            const auto* a = static_cast<const registerArgs*>(p);
            if (done) done(a->error, text(a->name));
        };
        const QByteArray n = shortenedInstanceName(name).toUtf8(), t = type.toUtf8(), d = domain.toUtf8();
        const DNSServiceErrorType e = DNSServiceRegister(
            &op->state->ref, 0, 0, n.constData(), t.constData(), d.isEmpty() ? nullptr : d.constData(), nullptr,
            htons(uint16_t(port)), uint16_t(txt.size()), txt.constData(), registerReply, op->state.get());
        return started(std::move(op), e);
    }

    operationPtr browse(const QString& type, const QString& domain,
                        std::function<void(const browseEvent&)> event) override {
        auto op = std::make_unique<refOperation>();
        op->state->handler = [event](const void* p) { event(*static_cast<const browseEvent*>(p)); };
        const QByteArray t = type.toUtf8(), d = domain.toUtf8();
        const DNSServiceErrorType e = DNSServiceBrowse(
            &op->state->ref, 0, 0, t.constData(), d.isEmpty() ? nullptr : d.constData(), browseReply, op->state.get());
        return started(std::move(op), e);
    }

    operationPtr resolve(uint32_t interfaceIndex, const QString& name, const QString& type, const QString& domain,
                         std::function<void(const resolveEvent&)> event) override {
        auto op = std::make_unique<refOperation>();
        op->state->handler = [event](const void* p) { event(*static_cast<const resolveEvent*>(p)); };
        const QByteArray n = name.toUtf8(), t = type.toUtf8(), d = domain.toUtf8();
        const DNSServiceErrorType e =
            DNSServiceResolve(&op->state->ref, 0, interfaceIndex, n.constData(), t.constData(),
                              d.isEmpty() ? "local." : d.constData(), resolveReply, op->state.get());
        return started(std::move(op), e);
    }

    operationPtr queryAddress(uint32_t interfaceIndex, const QString& hostName,
                              std::function<void(int32_t, const QString&)> answer) override {
        auto op = std::make_unique<refOperation>();
        op->state->handler = [answer](const void* p) {
            const auto* a = static_cast<const queryArgs*>(p);
            answer(a->error, a->address);
        };
        const QByteArray h = hostName.toUtf8();
        const DNSServiceErrorType e =
            DNSServiceQueryRecord(&op->state->ref, 0, interfaceIndex, h.constData(), kDNSServiceType_A,
                                  kDNSServiceClass_IN, queryReply, op->state.get());
        return started(std::move(op), e);
    }
};

}  // namespace

api& systemApi() {
    static realApi real;
    return real;
}

}  // namespace dnssd
