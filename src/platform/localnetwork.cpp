#include "platform/localnetwork.h"

#include <QFile>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QRegularExpression>

#include "platform/services.h"

namespace platform {

namespace {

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
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QStringList cols = lines[i].split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        if (cols.size() < 8) continue;
        bool ok = false;
        const uint flags = cols[3].toUInt(&ok, 16);
        if (!ok || !(flags & 1u)) continue;
        if (cols[1].toUInt(&ok, 16) == 0 && ok && cols[7].toUInt(&ok, 16) == 0 && ok) return cols[0];
    }
    return QString();
}

QString SystemLocalNetwork::defaultAddress() const { return textOf(defaultEntry().ip()); }
QString SystemLocalNetwork::subnetMask() const { return textOf(defaultEntry().netmask()); }
QString SystemLocalNetwork::broadcastAddress() const { return textOf(defaultEntry().broadcast()); }

}  // namespace platform
