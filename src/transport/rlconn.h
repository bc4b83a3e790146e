// The connections of the transfer protocol: the base every send and receive
// connection shares (its endpoint, its registry of live connections, the
// socket events' log lines), the registries themselves, and what the
// connections need of the local node, which implements RLconnNode.
#pragma once

#include <QSet>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/clock.h"
#include "records/rlmessage.h"
#include "transport/encryption.h"
#include "transport/endpoint.h"
#include "transport/transfercodec.h"

class RLconn;
class RLreceiveConn;
class helloPacket;

// A registry of live connections (the node's send queue, the server's
// receive registry). An entry keeps its connection alive; the order is the
// order of entering.
class RLconnRegistry {
public:
    void add(std::shared_ptr<RLconn> c);
    // False when the registry does not hold the connection.
    bool remove(RLconn* c);
    bool contains(const RLconn* c) const;
    int size() const { return int(items_.size()); }
    // A copy, so that a walk may end connections as it goes.
    std::vector<std::shared_ptr<RLconn>> connections() const { return items_; }
    void clear() { items_.clear(); }
    // Called after a connection has left the registry; none: nothing.
    void setOnRemoved(std::function<void()> f) { onRemoved_ = std::move(f); }
    const std::function<void()>& onRemoved() const { return onRemoved_; }
    // Called when a send connection has its reply (answered): the peer no
    // longer counts it, though it stays here until its close is through.
    void setOnAnswered(std::function<void()> f) { onAnswered_ = std::move(f); }
    // A send connection of the registry has its reply.
    void answered() {
        if (onAnswered_) onAnswered_();
    }

private:
    std::vector<std::shared_ptr<RLconn>> items_;
    std::function<void()> onRemoved_;
    std::function<void()> onAnswered_;
};
using RLconnRegistryPtr = std::shared_ptr<RLconnRegistry>;

// The node's list of known users as the connections report to it.
class RLdestinationRegistrar {
public:
    virtual ~RLdestinationRegistrar() = default;
    virtual void addTCPIP(const QString& name, const QString& ip, bool available, const QString& platform,
                          const QString& version, const QString& flags, bool touch) = 0;
    // The fields of a hello packet, touched.
    virtual void addTCPIP(const helloPacket& packet, const QString& ip, bool available) = 0;
    // The sender of a complete, accepted transfer, at the transfer's address;
    // enciphered when the transfer came with the node's cipher.
    virtual void addTransferSender(const QString& name, const QString& ip, const QString& platform,
                                   const QString& version, const QString& flags, bool enciphered) {
        (void)enciphered;
        addTCPIP(name, ip, true, platform, version, flags, true);
    }
    // The hello a ping was answered with, from the address that answered.
    virtual void addPingAnswer(const helloPacket& packet, const QString& ip) { addTCPIP(packet, ip, true); }
    virtual void setUnavailable(const QString& name) = 0;
    virtual void save() = 0;
    // The addresses at which known users (this copy's own user aside) were
    // last seen.
    virtual QSet<QString> knownAddresses() { return {}; }
};

// What the connections need of the local node.
namespace platform {
class syncCommitter;
}

class RLconnNode {
public:
    virtual ~RLconnNode() = default;
    // The registry of live send connections.
    virtual RLconnRegistryPtr sendQ() = 0;
    // The node's network cipher for outgoing transfers; none for plain ones.
    virtual RLencryptionPtr crypter() = 0;
    // The cipher to read an incoming header of this type with: the node's own
    // when it has one, else one its application makes. None refuses the
    // transfer with `error`.
    virtual RLencryptionPtr getCrypter(const QString& type, QString& error) = 0;
    // An enciphered transfer's send time and id, from the peer at address
    // from: empty admits it, a text refuses it ("transfer too old",
    // "transfer replayed", "too many transfers").
    virtual QString admitTransfer(const transferCodec::transferOpening& opening, const QString& from) = 0;
    // The list of known users; none while the node has none.
    virtual RLdestinationRegistrar* destinations() = 0;
    // The folder received bundles are streamed into.
    virtual QString attachmentsFolder() = 0;
    // A complete incoming message. The node answers through the connection's
    // returnResult, returnError or returnOK before it returns, and returns
    // true when the message (with its bundle) was kept; the bundle of a
    // message that was not kept, or was refused, is deleted.
    virtual bool handleMessage(RLreceiveConn& conn, const RLmessagePtr& msg) = 0;
    // Where the syncs of a filed message go, off the event loop; none: they
    // run on the loop before the reply, within the data event.
    virtual platform::syncCommitter* syncCommitter() { return nullptr; }
};

// Calls back when nothing has happened for `limitMs`, checked every 10 s on
// the installed clock. `activity` moves the last-seen time to now.
class connWatchdog {
public:
    connWatchdog(int64_t limitMs, std::function<void()> onIdle);
    void activity();
    void stop();
    int64_t lastFired = 0;  // ticks of the last activity

private:
    std::unique_ptr<platform::Timer> timer_;
    int64_t limitTicks_;
    std::function<void()> onIdle_;
};

class RLconn : public endpointClient, public std::enable_shared_from_this<RLconn> {
public:
    ~RLconn() override;

    // Takes the connection out of service: detaches it from its endpoint
    // (without closing it) and takes it out of its registry. A second call
    // changes nothing.
    virtual void deQueue();
    // Closes the socket at once and ends the connection.
    virtual void abort();
    // Closes the socket in order; the close ends the connection.
    virtual void Close();
    virtual void Open() {}

    void endpointConnected(endpoint* e) override;
    void endpointDisconnected(endpoint* e) override;
    void endpointError(endpoint* e, int32_t code) override;
    void endpointSendComplete(endpoint* e) override;
    void endpointDataAvailable(endpoint*) override {}
    void endpointSendProgress(int32_t, int32_t) override {}

    QString nodeType;       // the log source
    RLconnRegistryPtr myQ;  // none once the connection has left it
    endpointPtr conn;
    int32_t lastErr = 0;

protected:
    // Keeps the log source and the endpoint and enters the registry (a
    // private one when none is given).
    void enqueue(const QString& source, endpointPtr e, RLconnRegistryPtr registry);
    // Holds the connection for the length of an event (nothing when it is
    // not owned by a shared pointer).
    std::shared_ptr<RLconn> keep() { return weak_from_this().lock(); }
    void log(int32_t level, const QString& text) const;
};
