// Bonjour discovery: the node registers a DNS-SD service (its user name, the
// node port, the hello text in the TXT record), browses for the same service
// type, resolves every service that comes up, checks its hello text and
// records the user as available; a service that goes away makes its user
// unavailable. Resolves still pending are dropped every five minutes.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

#include "node/dnssd.h"
#include "transport/rlserver.h"

class RLnode;
class RLbonjourHandlerImpl;
namespace platform {
class Timer;
}

// The registration of this node.
class bonjourRegistrar {
public:
    virtual ~bonjourRegistrar() = default;
    // Replaces any earlier registration. False when it was not accepted.
    virtual bool register_(const QString& name, const QString& domain, int32_t port, const QByteArray& txt) = 0;
    virtual void Close() = 0;
};

// One running browse.
class bonjourBrowser {
public:
    virtual ~bonjourBrowser() = default;
    virtual bool browse(const QString& type, const QString& domain) = 0;
    // Whether DNS-SD can be used here: the browse was accepted by the daemon.
    virtual bool Available() const = 0;
};

// The resolve of one found service, then the query of its host's address.
class bonjourLookup {
public:
    virtual ~bonjourLookup() = default;
    virtual bool getDone() const = 0;
    virtual void setName(const QString& name) = 0;
    virtual bool Lookup(uint32_t interfaceIndex, const QString& name, const QString& type, const QString& domain) = 0;
    virtual QString getTheIP() const = 0;
    virtual int32_t getThePort() const = 0;
    virtual QByteArray getTheTxtRecord() const = 0;
    virtual QString getName() const = 0;
};

// The current DNS-SD interface over the handler's dnssd::api.
class RLbonjourRegistrar : public bonjourRegistrar {
public:
    RLbonjourRegistrar(dnssd::api& api, QString serviceType) : api_(api), type_(std::move(serviceType)) {}
    bool register_(const QString& name, const QString& domain, int32_t port, const QByteArray& txt) override;
    void Close() override { registration_.reset(); }

private:
    dnssd::api& api_;
    QString type_;
    dnssd::operationPtr registration_;
};

class RLbonjourBrowser : public bonjourBrowser {
public:
    explicit RLbonjourBrowser(RLbonjourHandlerImpl& handler) : myHandler(handler) {}
    bool browse(const QString& type, const QString& domain) override;
    bool Available() const override { return bool(browse_); }
    RLbonjourHandlerImpl& myHandler;

private:
    dnssd::operationPtr browse_;
};

class RLbonjourLookup : public bonjourLookup {
public:
    explicit RLbonjourLookup(RLbonjourHandlerImpl& handler) : myHandler(handler) {}
    bool getDone() const override { return done; }
    void setName(const QString& n) override { name = n; }
    bool Lookup(uint32_t interfaceIndex, const QString& name, const QString& type, const QString& domain) override;
    QString getTheIP() const override { return theIP; }
    int32_t getThePort() const override { return thePort; }
    QByteArray getTheTxtRecord() const override { return theTxtRecord; }
    QString getName() const override { return name; }

    RLbonjourHandlerImpl& myHandler;
    QString name;
    bool done = false;
    QString theIP;
    int32_t thePort = 0;
    QByteArray theTxtRecord;

private:
    void resolved(const dnssd::resolveEvent& e);
    void addressFound(const QString& address);
    dnssd::operationPtr resolve_;
    dnssd::operationPtr query_;
};

// The handler the listening server keeps while Bonjour runs. (The server's
// interface carries the name RLbonjourHandler.)
class RLbonjourHandlerImpl : public RLbonjourHandler {
public:
    static constexpr int64_t kClearLookupsMs = 300000;
    // The longest hello text the TXT record's one length byte can announce.
    static constexpr int kMaxHelloBytes = 255;
    static inline const QString kDefaultServiceType = QStringLiteral("_bkw-kv5._tcp.");

    // Registers the node and starts browsing through the DNS-SD api. node and
    // api must outlive the handler.
    static std::unique_ptr<RLbonjourHandlerImpl> create(RLnode& node, dnssd::api& api,
                                                        const QString& serviceType = kDefaultServiceType);
    ~RLbonjourHandlerImpl() override;

    // RLbonjourHandler (the server's view)
    void close() override;
    void register_() override;
    void startBrowse() override;
    bool hasBrowser() const override { return bool(browser); }
    bool serviceAvailable() const override { return browser && browser->Available(); }

    virtual void startBrowse(const QString& type, const QString& domain);
    virtual void startLookup(const QString& name, const QString& type, const QString& domain);
    virtual void checkLookup(bonjourLookup& lookup);
    virtual void setUnavailable(const QString& name);
    virtual void clearLookups(bool all);

    // The TXT record of a hello text: one length byte, then the text; empty
    // when the text does not fit.
    static QByteArray txtRecord(const QByteArray& hello);

    RLnode& sender;
    dnssd::api& api;
    QString serviceType;
    std::unique_ptr<bonjourBrowser> browser;
    std::vector<std::unique_ptr<bonjourLookup>> lookup;
    std::unique_ptr<bonjourRegistrar> registrar;

protected:
    RLbonjourHandlerImpl(RLnode& node, dnssd::api& api, QString serviceType);
    virtual void init();
    std::unique_ptr<platform::Timer> myTimerClearLookups;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// How the listening server makes the node's discovery: real UDP notifiers
// (to the given broadcast address, the default interface's when empty) and
// Bonjour handlers for one node over the system's DNS-SD library.
class nodeDiscovery : public RLdiscoveryMaker {
public:
    explicit nodeDiscovery(RLnode& node, QString broadcastAddress = QString(),
                           QString serviceType = RLbonjourHandlerImpl::kDefaultServiceType);
    std::unique_ptr<UDPnotifier> makeUDPnotifier(UDPnotifierClient& client, RLconnNode& node) override;
    std::unique_ptr<RLbonjourHandler> makeBonjourHandler(RLconnNode& node) override;

    QString broadcastAddress;
    QString serviceType;

private:
    RLnode& node_;
};
