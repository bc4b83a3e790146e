// Facts about this machine's own network: the address of its default
// interface, that interface's subnet mask and broadcast address. The real
// source reads the system's interfaces; tests put a fixed one in their services.
#pragma once

#include <QString>
#include <functional>
#include <memory>

#include "platform/services.h"

class QSocketNotifier;

namespace platform {

class LocalNetwork {
public:
    virtual ~LocalNetwork() = default;
    // The IPv4 address of the default interface as dotted text; empty when
    // the machine has no usable interface.
    virtual QString defaultAddress() const = 0;
    // That interface's subnet mask as dotted text (for example
    // "255.255.255.0"); empty when unknown.
    virtual QString subnetMask() const = 0;
    // That interface's broadcast address as dotted text; empty when unknown.
    virtual QString broadcastAddress() const = 0;
};

// The source of the current services (platform/services.h).
const LocalNetwork& localNetwork();

// The system's interfaces. The default interface is the one that carries the
// default route; without one, the first interface that is up, not a loopback
// and has an IPv4 address.
class SystemLocalNetwork : public LocalNetwork {
public:
    QString defaultAddress() const override;
    QString subnetMask() const override;
    QString broadcastAddress() const override;

    // The interface named by the default route in a routing table given in
    // the text form of /proc/net/route; empty when it has none.
    static QString defaultRouteInterface(const QString& routeTable);
};

// Tells when the system's links, IPv4 addresses or routes change, from the
// event loop (a link brought up or down, an address given or taken). The
// kernel tells it (a route socket), so the watch costs no wake-up otherwise;
// where that socket can't be had it tells nothing. It says only that
// something changed: the caller reads the facts above again.
class InterfaceWatch {
public:
    explicit InterfaceWatch(std::function<void()> onChange);
    ~InterfaceWatch();
    InterfaceWatch(const InterfaceWatch&) = delete;
    InterfaceWatch& operator=(const InterfaceWatch&) = delete;
    bool watching() const { return fd_ >= 0; }

private:
    void readable();
    int fd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::function<void()> onChange_;
};

// Fixed facts for tests.
class FakeLocalNetwork : public LocalNetwork {
public:
    QString defaultAddress() const override { return address; }
    QString subnetMask() const override { return mask; }
    QString broadcastAddress() const override { return broadcast; }
    QString address = QStringLiteral("192.168.1.10");
    QString mask = QStringLiteral("255.255.255.0");
    QString broadcast = QStringLiteral("192.168.1.255");
};

// The current services with a FakeLocalNetwork, for the lifetime of this object.
class ScopedFakeLocalNetwork {
public:
    ScopedFakeLocalNetwork() : scope_(withFake(fake)) {}
    FakeLocalNetwork fake;

private:
    static Services withFake(const FakeLocalNetwork& n) {
        Services s = services();
        s.localNetwork = &n;
        return s;
    }
    ServicesScope scope_;
};

}  // namespace platform
