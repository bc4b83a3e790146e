/*
 * Publishes, browses, resolves and looks up services by running the Avahi client library on the Qt
 * event loop. The library asks for sockets and timers through kLoopPoll, and their signals call
 * back into it. systemApi gives access to a realApi, which connects on demand and wraps each
 * request in an operation object. That object owns its Avahi handle and a share of the connection,
 * so destroying it ends the request. Static callbacks recover the object from userdata, translate
 * the Avahi event and call a copy of the handler.
 */
#include "node/dnssd.h"

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/domain.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/timeval.h>

#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "foundation/betastuff.h"
#include "records/nodefacts.h"

namespace dnssd {

QString shortenedInstanceName(const QString& name) {
    QString out = name;
    // The limit counts UTF-8 bytes while chop removes UTF-16 units, so the size is measured again
    // after each cut.
    while (out.toUtf8().size() > kMaxInstanceNameBytes) {
        out.chop(1);
        // A character outside the basic plane is two units; once its second half is cut, the first
        // would be left as an invalid lone surrogate. A trailing emoji therefore goes whole in one
        // pass, four bytes at once.
        if (!out.isEmpty() && out.back().isHighSurrogate()) out.chop(1);
    }
    return out;
}

namespace {

// Avahi passes null for strings it has no value for, as in a browser failure; they become empty
// text.
QString text(const char* s) { return QString::fromUtf8(s ? s : ""); }

// ---- Avahi's main loop on ours ------------------------------------------------------
// The client library waits on its sockets and timers through an AvahiPoll:
// here socket notifiers and single-shot timers of the event loop. A watch or
// timeout freed inside its own callback is deleted once the callback has
// returned, its notifier or timer once the loop has left the signal.

}  // namespace
}  // namespace dnssd

// Avahi only declares this type and leaves its contents to whoever supplies the poll table. It has
// to stand in the global namespace to be the type the library means.
struct AvahiWatch {
    int fd = -1;
    AvahiWatchEvent events = AvahiWatchEvent(0);
    AvahiWatchEvent happened = AvahiWatchEvent(0);
    AvahiWatchCallback callback = nullptr;
    void* userdata = nullptr;
    std::unique_ptr<QSocketNotifier> in, out;
    bool running = false;  // inside the callback
    bool freed = false;    // freed there: deleted once it returns
};

// The timer counterpart of AvahiWatch, global for the same reason and with the same running and
// freed handshake.
struct AvahiTimeout {
    std::unique_ptr<QTimer> timer;
    AvahiTimeoutCallback callback = nullptr;
    void* userdata = nullptr;
    bool running = false;
    bool freed = false;
};

namespace dnssd {
namespace {

void watchUpdate(AvahiWatch* w, AvahiWatchEvent events) {
    w->events = events;
    if (w->in) w->in->setEnabled(events & AVAHI_WATCH_IN);
    if (w->out) w->out->setEnabled(events & AVAHI_WATCH_OUT);
}

// A QSocketNotifier watches one direction only, so a watch holds two. The callback therefore hears
// of reading and writing in separate calls, never as a combined event.
AvahiWatch* watchNew(const AvahiPoll*, int fd, AvahiWatchEvent events, AvahiWatchCallback callback, void* userdata) {
    auto* w = new AvahiWatch;
    w->fd = fd;
    w->callback = callback;
    w->userdata = userdata;
    w->in = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    w->out = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
    for (auto* n : {w->in.get(), w->out.get()}) {
        const AvahiWatchEvent e = n == w->in.get() ? AVAHI_WATCH_IN : AVAHI_WATCH_OUT;
        // The callback may free the watch: nothing of it is touched after.
        QObject::connect(n, &QSocketNotifier::activated, [w, e] {
            w->happened = e;
            // While this is set, watchFree only marks the watch, which keeps w valid for the check
            // of freed after the callback.
            w->running = true;
            w->callback(w, w->fd, e, w->userdata);
            w->running = false;
            if (w->freed) {
                // Its notifiers go after this signal.
                w->in.release()->deleteLater();
                w->out.release()->deleteLater();
                delete w;
            }
        });
    }
    // New notifiers start out enabled; this switches off the direction that was not asked for. An
    // idle socket is nearly always writable, so an unwanted write notifier would fire without
    // pause.
    watchUpdate(w, events);
    return w;
}

// Answers with the event last reported, not with a fresh look at the socket.
AvahiWatchEvent watchGetEvents(AvahiWatch* w) { return w->happened; }

void watchFree(AvahiWatch* w) {
    // Both directions go quiet at once, even when the deletion itself has to wait for the callback
    // to return.
    w->in->setEnabled(false);
    w->out->setEnabled(false);
    if (w->running) w->freed = true;
    else delete w;
}

// Arms, moves or, with a null time, disarms the timer. A disarmed timeout stays allocated and can
// be armed again later, until timeoutFree.
void timeoutUpdate(AvahiTimeout* t, const struct timeval* tv) {
    if (!tv) {
        t->timer->stop();
        return;
    }
    // avahi_age: how long ago the moment was (negative: still to come).
    const AvahiUsec age = avahi_age(tv);
    // Microseconds become milliseconds, with one added so the timer does not fire early through
    // rounding: a moment 2500 ahead has age -2500 and gives 2 + 1 = 3 ms. A moment already past
    // gives 0, the next turn of the loop, and a far one is capped at what an int holds.
    t->timer->start(age >= 0 ? 0 : int(std::min<AvahiUsec>(-age / 1000 + 1, INT32_MAX)));
}

AvahiTimeout* timeoutNew(const AvahiPoll*, const struct timeval* tv, AvahiTimeoutCallback callback, void* userdata) {
    auto* t = new AvahiTimeout;
    t->callback = callback;
    t->userdata = userdata;
    t->timer = std::make_unique<QTimer>();
    t->timer->setSingleShot(true);
    QObject::connect(t->timer.get(), &QTimer::timeout, [t] {
        // The callback may re-arm this timeout through timeoutUpdate or free it; a free is only
        // marked, so t can still be read below.
        t->running = true;
        t->callback(t, t->userdata);
        t->running = false;
        if (t->freed) {
            t->timer.release()->deleteLater();
            delete t;
        }
    });
    timeoutUpdate(t, tv);
    return t;
}

void timeoutFree(AvahiTimeout* t) {
    t->timer->stop();
    if (t->running) t->freed = true;
    else delete t;
}

// Filled by position, so the order must follow the fields of AvahiPoll; the first is its userdata,
// unused here. The client keeps a pointer to this table, which therefore has to outlive every
// connection.
const AvahiPoll kLoopPoll = {nullptr,   watchNew,   watchUpdate,   watchGetEvents,
                             watchFree, timeoutNew, timeoutUpdate, timeoutFree};

// ---- the client -----------------------------------------------------------------------
// One connection to the daemon, shared by the operations made on it; freed
// when the last of them and the api have let go. Without a daemon none is
// made, and the next operation tries again.
struct clientHolder {
    AvahiClient* client = nullptr;
    bool failed = false;  // the daemon went away
    // Freeing a client also frees the groups, browsers and resolvers made on it. Operations
    // therefore hold a share of this holder and free their own handle before letting go of it.
    ~clientHolder() {
        if (client) avahi_client_free(client);
    }
};

// Avahi may call this from inside avahi_client_new, before the holder has its client pointer, so
// only the flag is touched. The connection is not freed here; realApi::client replaces it at the
// next request.
void clientState(AvahiClient*, AvahiClientState state, void* userdata) {
    if (state == AVAHI_CLIENT_FAILURE) static_cast<clientHolder*>(userdata)->failed = true;
}

// The daemon's answer as the DNS-SD error the handler reads (0: none).
int32_t errorOf(AvahiClient* client) {
    const int e = client ? avahi_client_errno(client) : AVAHI_ERR_FAILURE;
    // Asked only once something has gone wrong, so a client that reports no error still yields -1:
    // a 0 would read as success.
    return e == AVAHI_OK ? -1 : int32_t(e);
}

// "_bkw-kv5._tcp." as the daemon takes it: without the closing dot.
QByteArray serviceType(const QString& type) {
    QByteArray t = type.toUtf8();
    if (t.endsWith('.')) t.chop(1);
    return t;
}

QByteArray domainOf(const QString& domain) { return domain.toUtf8(); }
// A null domain leaves the choice to the daemon. The pointer is into b, so b has to outlive the
// call it is used in.
const char* orNull(const QByteArray& b) { return b.isEmpty() ? nullptr : b.constData(); }

// Index 0 stands for any interface here, while Avahi uses a negative value for that; the found
// callbacks map it back.
AvahiIfIndex interfaceOf(uint32_t index) { return index == 0 ? AVAHI_IF_UNSPEC : AvahiIfIndex(index); }

// An operation's callback: passed on only while the operation lives, under
// the guard (nothing may unwind through the library's C frames).
template <class F>
void deliver(F&& f) {
    betaStuff::guard(QStringLiteral("RLbonjour.event"), std::forward<F>(f));
}

// Publishes one service and reports the outcome through done: error 0 with the name that was
// finally taken, or an error code. It owns the TXT list given to it, and keeps name, type and port
// so that a collision can be answered by publishing again.
class registration : public operation {
public:
    registration(std::shared_ptr<clientHolder> c, QByteArray name, QByteArray type, QByteArray domain, uint16_t port,
                 AvahiStringList* txt, std::function<void(int32_t, const QString&)> done)
        : client_(std::move(c)),
          name_(std::move(name)),
          type_(std::move(type)),
          domain_(std::move(domain)),
          port_(port),
          txt_(txt),
          done_(std::move(done)) {}
    ~registration() override {
        // The body of a destructor runs before the members go, so the group is freed while client_
        // still holds the connection open.
        if (group_) avahi_entry_group_free(group_);
        avahi_string_list_free(txt_);
    }
    // True means only that the request was handed over; whether the name was won comes later
    // through groupState.
    bool start() {
        group_ = avahi_entry_group_new(client_->client, groupState, this);
        return group_ && add();
    }

private:
    bool add() {
        // No host is given, so the daemon publishes under its own host name. Nothing is announced
        // until the commit, and a failed add skips it.
        return avahi_entry_group_add_service_strlst(group_, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, AvahiPublishFlags(0),
                                                    name_.constData(), type_.constData(), orNull(domain_), nullptr,
                                                    port_, txt_) == AVAHI_OK &&
               avahi_entry_group_commit(group_) == AVAHI_OK;
    }
    static void groupState(AvahiEntryGroup* g, AvahiEntryGroupState state, void* userdata) {
        auto* self = static_cast<registration*>(userdata);
        if (!self->group_) self->group_ = g;  // called from inside avahi_entry_group_new
        if (state == AVAHI_ENTRY_GROUP_ESTABLISHED) {
            const QString name = QString::fromUtf8(self->name_);
            // The handler may destroy this operation, and done_ with it, so both the function and
            // the name are local copies by the time it runs.
            auto done = self->done_;
            if (done) deliver([&] { done(0, name); });
        } else if (state == AVAHI_ENTRY_GROUP_COLLISION) {
            // Another service has the name: the next one ("Ann #2"), as the
            // DNS-SD registration renames by itself.
            char* other = avahi_alternative_service_name(self->name_.constData());
            // The new name is stored, so a further collision moves on from it and the handler
            // finally hears the name in use. The library allocated the string, hence avahi_free.
            self->name_ = QByteArray(other);
            avahi_free(other);
            // The group still holds the entry that collided; it has to be emptied before the
            // service is added under the new name.
            avahi_entry_group_reset(g);
            if (!self->add()) self->failed(errorOf(avahi_entry_group_get_client(g)));
        } else if (state == AVAHI_ENTRY_GROUP_FAILURE) {
            self->failed(errorOf(avahi_entry_group_get_client(g)));
        }
    }
    // Reports the name last tried. As on success, the copies outlive this object should the
    // handler drop it.
    void failed(int32_t error) {
        const QString name = QString::fromUtf8(name_);
        auto done = done_;
        if (done) deliver([&] { done(error, name); });
    }
    std::shared_ptr<clientHolder> client_;
    QByteArray name_, type_, domain_;
    uint16_t port_;
    AvahiStringList* txt_;
    std::function<void(int32_t, const QString&)> done_;
    AvahiEntryGroup* group_ = nullptr;
};

// Follows services of one type as they come and go until it is destroyed. The event function is
// called once for each appearance or removal, so it can run many times.
class browsing : public operation {
public:
    browsing(std::shared_ptr<clientHolder> c, std::function<void(const browseEvent&)> event)
        : client_(std::move(c)), event_(std::move(event)) {}
    ~browsing() override {
        if (browser_) avahi_service_browser_free(browser_);
    }
    bool start(const QByteArray& type, const QByteArray& domain) {
        // Browses over IPv4 only, on every interface; a service reachable through two interfaces
        // can therefore be reported once for each, told apart by interfaceIndex.
        browser_ = avahi_service_browser_new(client_->client, AVAHI_IF_UNSPEC, AVAHI_PROTO_INET, type.constData(),
                                             orNull(domain), AvahiLookupFlags(0), found, this);
        return browser_ != nullptr;
    }

private:
    static void found(AvahiServiceBrowser* b, AvahiIfIndex interface, AvahiProtocol, AvahiBrowserEvent event,
                      const char* name, const char* type, const char* domain, AvahiLookupResultFlags, void* userdata) {
        auto* self = static_cast<browsing*>(userdata);
        browseEvent e;
        switch (event) {
            case AVAHI_BROWSER_NEW: e.flags = kFlagsAdd; break;
            case AVAHI_BROWSER_REMOVE: e.flags = 0; break;
            // The handler has to look at error first: a failure carries no service, and its name,
            // type and domain come out empty.
            case AVAHI_BROWSER_FAILURE: e.error = errorOf(avahi_service_browser_get_client(b)); break;
            default: return;  // all for now, cache exhausted
        }
        // Avahi marks an unspecified interface with a negative index, which would turn into a huge
        // number if cast directly.
        e.interfaceIndex = interface < 0 ? 0 : uint32_t(interface);
        e.name = text(name);
        e.type = text(type);
        e.domain = text(domain);
        auto h = self->event_;  // the handler may drop the operation
        deliver([&] { h(e); });
    }
    std::shared_ptr<clientHolder> client_;
    std::function<void(const browseEvent&)> event_;
    AvahiServiceBrowser* browser_ = nullptr;
};

// Turns a service instance into its host name, port and TXT bytes. The resolver stays open after
// the first answer, so the handler can be called again if the record changes, until the operation
// is dropped.
class resolving : public operation {
public:
    resolving(std::shared_ptr<clientHolder> c, std::function<void(const resolveEvent&)> event)
        : client_(std::move(c)), event_(std::move(event)) {}
    ~resolving() override {
        if (resolver_) avahi_service_resolver_free(resolver_);
    }
    bool start(uint32_t interfaceIndex, const QByteArray& name, const QByteArray& type, const QByteArray& domain) {
        resolver_ = avahi_service_resolver_new(client_->client, interfaceOf(interfaceIndex), AVAHI_PROTO_INET,
                                               name.constData(), type.constData(), orNull(domain), AVAHI_PROTO_INET,
                                               AvahiLookupFlags(0), found, this);
        return resolver_ != nullptr;
    }

private:
    static void found(AvahiServiceResolver* r, AvahiIfIndex interface, AvahiProtocol, AvahiResolverEvent event,
                      const char* name, const char* type, const char* domain, const char* host, const AvahiAddress*,
                      uint16_t port, AvahiStringList* txt, AvahiLookupResultFlags, void* userdata) {
        auto* self = static_cast<resolving*>(userdata);
        resolveEvent e;
        e.interfaceIndex = interface < 0 ? 0 : uint32_t(interface);
        if (event == AVAHI_RESOLVER_FOUND) {
            char full[AVAHI_DOMAIN_NAME_MAX];
            // The join escapes dots and backslashes in the instance name, so the full name can be
            // split again; if it fails, fullName stays empty.
            if (avahi_service_name_join(full, sizeof full, name, type, domain) == AVAHI_OK) e.fullName = text(full);
            e.hostName = text(host);
            e.port = port;
            // The record's bytes as they go on the wire.
            const size_t size = avahi_string_list_serialize(txt, nullptr, 0);
            if (size) {
                e.txt.resize(qsizetype(size));
                avahi_string_list_serialize(txt, e.txt.data(), size);
            }
        } else {
            e.error = errorOf(avahi_service_resolver_get_client(r));
        }
        // Copied for the same reason as in browsing: the handler may drop this operation.
        auto h = self->event_;
        deliver([&] { h(e); });
    }
    std::shared_ptr<clientHolder> client_;
    std::function<void(const resolveEvent&)> event_;
    AvahiServiceResolver* resolver_ = nullptr;
};

// Looks up the IPv4 address of a host name and answers with it in dotted form, or with an error
// and an empty text.
class hostQuery : public operation {
public:
    hostQuery(std::shared_ptr<clientHolder> c, std::function<void(int32_t, const QString&)> answer)
        : client_(std::move(c)), answer_(std::move(answer)) {}
    ~hostQuery() override {
        if (resolver_) avahi_host_name_resolver_free(resolver_);
    }
    bool start(uint32_t interfaceIndex, const QByteArray& host) {
        resolver_ = avahi_host_name_resolver_new(client_->client, interfaceOf(interfaceIndex), AVAHI_PROTO_INET,
                                                 host.constData(), AVAHI_PROTO_INET, AvahiLookupFlags(0), found, this);
        return resolver_ != nullptr;
    }

private:
    static void found(AvahiHostNameResolver* r, AvahiIfIndex, AvahiProtocol, AvahiResolverEvent event, const char*,
                      const AvahiAddress* address, AvahiLookupResultFlags, void* userdata) {
        auto* self = static_cast<hostQuery*>(userdata);
        int32_t error = 0;
        QString dotted;
        // A result without an IPv4 address goes to the error branch too, where errorOf makes sure
        // the code is not 0.
        if (event == AVAHI_RESOLVER_FOUND && address && address->proto == AVAHI_PROTO_INET) {
            char buffer[AVAHI_ADDRESS_STR_MAX];
            if (avahi_address_snprint(buffer, sizeof buffer, address)) dotted = text(buffer);
        } else {
            error = errorOf(avahi_host_name_resolver_get_client(r));
        }
        auto a = self->answer_;
        deliver([&] { a(error, dotted); });
    }
    std::shared_ptr<clientHolder> client_;
    std::function<void(int32_t, const QString&)> answer_;
    AvahiHostNameResolver* resolver_ = nullptr;
};

// The four requests share one pattern: get the connection, build the operation, start it, hand it
// to the caller. A null result means the request was not started; a half-built operation is
// destroyed on the way out and frees what it had taken.
class realApi : public api {
public:
    operationPtr registerService(const QString& name, const QString& type, const QString& domain, int32_t port,
                                 const QByteArray& txt, std::function<void(int32_t, const QString&)> done) override {
        auto c = client();
        if (!c) return nullptr;
        AvahiStringList* list = nullptr;
        // The TXT record arrives as wire bytes, the form resolving gives out, and is parsed into
        // Avahi's list. Empty input skips the parse and leaves the list null, which publishes no
        // strings.
        if (!txt.isEmpty() && avahi_string_list_parse(txt.constData(), size_t(txt.size()), &list) != AVAHI_OK)
            return nullptr;
        // The name is cut to the length limit first, so a long one is shortened instead of
        // refused. From here on the registration owns the list and frees it, even when start
        // fails.
        auto op = std::make_unique<registration>(c, shortenedInstanceName(name).toUtf8(), serviceType(type),
                                                 domainOf(domain), uint16_t(port), list, std::move(done));
        if (!op->start()) return nullptr;
        return op;
    }

    operationPtr browse(const QString& type, const QString& domain,
                        std::function<void(const browseEvent&)> event) override {
        auto c = client();
        if (!c) return nullptr;
        auto op = std::make_unique<browsing>(c, std::move(event));
        if (!op->start(serviceType(type), domainOf(domain))) return nullptr;
        return op;
    }

    operationPtr resolve(uint32_t interfaceIndex, const QString& name, const QString& type, const QString& domain,
                         std::function<void(const resolveEvent&)> event) override {
        auto c = client();
        if (!c) return nullptr;
        auto op = std::make_unique<resolving>(c, std::move(event));
        // An empty domain becomes "local" here, whereas browse and registerService pass null on
        // and let the daemon choose.
        if (!op->start(interfaceIndex, name.toUtf8(), serviceType(type),
                       domain.isEmpty() ? QByteArray("local") : domainOf(domain)))
            return nullptr;
        return op;
    }

    operationPtr queryAddress(uint32_t interfaceIndex, const QString& hostName,
                              std::function<void(int32_t, const QString&)> answer) override {
        auto c = client();
        if (!c) return nullptr;
        auto op = std::make_unique<hostQuery>(c, std::move(answer));
        if (!op->start(interfaceIndex, hostName.toUtf8())) return nullptr;
        return op;
    }

private:
    // The connection to the daemon, made on first use and again after the
    // daemon went away; none while no daemon answers.
    std::shared_ptr<clientHolder> client() {
        // A failed connection is only replaced, not closed: older operations keep it alive through
        // their own share until they are dropped.
        if (client_ && !client_->failed) return client_;
        auto c = std::make_shared<clientHolder>();
        int error = 0;
        // Without the no-fail flag, this returns null when no daemon is running, instead of
        // waiting for one. The holder's address serves as userdata and stays valid, since the
        // holder frees the client before it goes itself.
        c->client = avahi_client_new(&kLoopPoll, AvahiClientFlags(0), clientState, c.get(), &error);
        if (!c->client) {
            tellNoDaemon(error);
            // Drops the share in the connection that failed, so the next request tries to connect
            // again.
            client_.reset();
            return nullptr;
        }
        client_ = c;
        return client_;
    }
    // Once a run: without the daemon the copies are still found, by broadcast.
    void tellNoDaemon(int error) {
        // Only the message is limited to once; each later request still tries to connect.
        if (toldNoDaemon_) return;
        toldNoDaemon_ = true;
        const QString said =
            QStringLiteral(
                "Discovery by DNS-SD (Bonjour) is off: the Avahi daemon (avahi-daemon) is not running (%1). "
                "Kavimo goes on finding the other copies on this network by broadcast.")
                .arg(QString::fromUtf8(avahi_strerror(error)));
        RLstuff::RLNlog(1, QStringLiteral("RLbonjour"), said);
        std::fprintf(stderr, "kavimo: %s\n", said.toLocal8Bit().constData());
    }
    std::shared_ptr<clientHolder> client_;
    bool toldNoDaemon_ = false;
};

}  // namespace

api& systemApi() {
    // Created at the first call and kept until the program ends, so its callers share one
    // connection and one no-daemon notice.
    static realApi real;
    return real;
}

}  // namespace dnssd
