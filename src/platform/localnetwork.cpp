/*
 * Finds the IPv4 entry of the default interface, and separately watches the kernel for network
 * changes. Each address getter works out the choice afresh from the routing table and the
 * interface list, so two calls may describe different interfaces if the network changes between
 * them. The watch's netlink socket wakes the event loop, readable drains it, and the callback
 * tells the owner to ask again.
 */
#include "platform/localnetwork.h"

#include <QFile>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <cerrno>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/looperror.h"
#include "platform/services.h"

namespace platform {

namespace {

// An unreadable table gives empty text, which names no route and so leads to the scan of all
// interfaces.
QString routeTableText() {
    QFile f(QStringLiteral("/proc/net/route"));
    if (!f.open(QIODevice::ReadOnly)) return QString();
    return QString::fromLatin1(f.readAll());
}

bool usable(const QNetworkInterface& ni) {
    const auto flags = ni.flags();
    return ni.isValid() && flags.testFlag(QNetworkInterface::IsUp) && flags.testFlag(QNetworkInterface::IsRunning) &&
           !flags.testFlag(QNetworkInterface::IsLoopBack);
}

// The IPv4 entry of the default interface; a null entry when there is none.
QNetworkAddressEntry defaultEntry() {
    auto ipv4Of = [](const QNetworkInterface& ni) -> QNetworkAddressEntry {
        for (const QNetworkAddressEntry& e : ni.addressEntries())
            if (e.ip().protocol() == QAbstractSocket::IPv4Protocol) return e;
        return QNetworkAddressEntry();
    };
    const QString routed = SystemLocalNetwork::defaultRouteInterface(routeTableText());
    if (!routed.isEmpty()) {
        const QNetworkInterface ni = QNetworkInterface::interfaceFromName(routed);
        // A routed interface that is down or has no IPv4 address doesn't end the search: the scan
        // below still gets its turn.
        if (usable(ni)) {
            QNetworkAddressEntry e = ipv4Of(ni);
            if (!e.ip().isNull()) return e;
        }
    }
    for (const QNetworkInterface& ni : QNetworkInterface::allInterfaces()) {
        if (!usable(ni)) continue;
        QNetworkAddressEntry e = ipv4Of(ni);
        if (!e.ip().isNull()) return e;
    }
    return QNetworkAddressEntry();
}

QString textOf(const QHostAddress& a) { return a.isNull() ? QString() : a.toString(); }
}  // namespace

const LocalNetwork& localNetwork() { return *services().localNetwork; }

QString SystemLocalNetwork::defaultRouteInterface(const QString& routeTable) {
    // Columns: Iface Destination Gateway Flags ... Mask ...; the default route
    // has destination and mask 0 and the "up" flag (1).
    const QStringList lines = routeTable.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Row 0 holds the column headings.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QStringList cols = lines[i].split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        // The mask is the eighth column, so a shorter row can't be judged.
        if (cols.size() < 8) continue;
        bool ok = false;
        const uint flags = cols[3].toUInt(&ok, 16);
        if (!ok || !(flags & 1u)) continue;
        // toUInt also returns 0 for text that is no number, so ok is tested after each conversion.
        // A row for eth0 with destination 00000000, flags 0003 and mask 00000000 gives eth0; with
        // mask 00FFFFFF it is passed over.
        if (cols[1].toUInt(&ok, 16) == 0 && ok && cols[7].toUInt(&ok, 16) == 0 && ok) return cols[0];
    }
    return QString();
}

QString SystemLocalNetwork::defaultAddress() const { return textOf(defaultEntry().ip()); }
QString SystemLocalNetwork::subnetMask() const { return textOf(defaultEntry().netmask()); }
QString SystemLocalNetwork::broadcastAddress() const { return textOf(defaultEntry().broadcast()); }

// ---- the watch of the interfaces ----

InterfaceWatch::InterfaceWatch(std::function<void()> onChange) : onChange_(std::move(onChange)) {
    fd_ = ::socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd_ < 0) return;
    sockaddr_nl groups{};
    groups.nl_family = AF_NETLINK;
    // The groups cover links, IPv4 addresses and IPv4 routes; a change to IPv6 addresses alone is
    // not reported.
    groups.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV4_ROUTE;
    if (::bind(fd_, reinterpret_cast<const sockaddr*>(&groups), sizeof groups) != 0) {
        ::close(fd_);
        // With -1 here watching() is false and the destructor doesn't close the descriptor a
        // second time.
        fd_ = -1;
        return;
    }
    notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { readable(); });
}

InterfaceWatch::~InterfaceWatch() {
    // The notifier goes first, because it must not outlive the descriptor it watches.
    notifier_.reset();
    if (fd_ >= 0) ::close(fd_);
}

void InterfaceWatch::readable() {
    // What changed is read again from the system: the messages themselves
    // are only drained. Lost ones (ENOBUFS) are a change all the same.
    char buffer[8192];
    bool changed = false;
    for (;;) {
        // The socket is non-blocking, so once the queue is empty recv fails with EAGAIN and the
        // loop ends instead of stalling the event loop.
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        if (n > 0) {
            changed = true;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == ENOBUFS) {
            changed = true;
            continue;
        }
        break;
    }
    // One call follows the whole drain, so five queued messages give one callback.
    if (changed && onChange_) runFromLoop("interface watch", onChange_);
}

}  // namespace platform
