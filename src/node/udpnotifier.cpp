#include "node/udpnotifier.h"

#include <QNetworkDatagram>
#include <QUdpSocket>

#include "foundation/betastuff.h"
#include "node/rlnode.h"
#include "platform/clock.h"
#include "platform/localnetwork.h"
#include "platform/task.h"
#include "transport/hellopacket.h"

using RLstuff::RLNlog;

namespace {
const QString kNotifierSource = QStringLiteral("UDPnotifer");

// IPv4 source addresses as dotted text, also when the socket reports them
// IPv4-mapped.
QString addressText(const QHostAddress& a) {
    bool isV4 = false;
    const quint32 v4 = a.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4).toString() : a.toString();
}
}  // namespace

nodeUDPnotifier::nodeUDPnotifier(UDPnotifierClient* client, RLnode& node, const QString& broadcastAddress)
    : client(client), sender(node), socket_(std::make_unique<QUdpSocket>()), broadcast_(broadcastAddress) {
    QObject::connect(socket_.get(), &QUdpSocket::readyRead,
                     betaStuff::guarded("UDPnotifier.DataAvailable", [this] { readPending(); }));
    const bool bound = socket_->bind(QHostAddress::AnyIPv4, quint16(node.port()),
                                     QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint);
    // Connected after binding: a bind failure goes its own way, below.
    QObject::connect(
        socket_.get(), &QUdpSocket::errorOccurred,
        betaStuff::guarded("UDPnotifier.Error", [this](QAbstractSocket::SocketError e) { reportLater(int(e)); }));
    // The owner is still making us: it hears of it once it has us.
    if (!bound) reportLater(int(socket_->error()));
}

// Qt tells of a failed write from inside writeDatagram, and the client's
// answer to a failure is to drop this notifier: it hears of the failure as an
// event of its own, once the call that failed has returned.
void nodeUDPnotifier::reportLater(int code) {
    std::weak_ptr<bool> alive = alive_;
    platform::postToLoop(betaStuff::guarded("UDPnotifier.Error", [this, alive, code] {
        if (auto a = alive.lock(); a && *a) socketError(code);
    }));
}

nodeUDPnotifier::~nodeUDPnotifier() {
    *alive_ = false;
    if (socket_) socket_->disconnect();
}

bool nodeUDPnotifier::isBound() const { return socket_ && socket_->state() == QAbstractSocket::BoundState; }

void nodeUDPnotifier::close() {
    if (socket_) socket_->close();
}

void nodeUDPnotifier::sendHello() { sendPacket(QStringLiteral("hello"), QString()); }

void nodeUDPnotifier::sendGoodbye() { sendPacket(QStringLiteral("bye"), QString()); }

QByteArray nodeUDPnotifier::buildDataPacket(const QString& word) const {
    return word.toUtf8() + "\r\n" + helloPacket(sender).packet;
}

QString nodeUDPnotifier::broadcastAddress() const {
    if (!broadcast_.isEmpty()) return broadcast_;
    // The interfaces as they are now: a laptop's link may have come up since.
    const QString now = platform::localNetwork().broadcastAddress();
    return now.isEmpty() ? QStringLiteral("255.255.255.255") : now;
}

void nodeUDPnotifier::sendPacket(const QString& word, const QString&) {
    const QString to = broadcastAddress();
    // Without a route there the write fails; the failure reaches the client later.
    socket_->writeDatagram(buildDataPacket(word), QHostAddress(to), quint16(sender.port()));
    RLNlog(6, kNotifierSource, "sending " + word + " to  " + to);
}

void nodeUDPnotifier::readPending() {
    auto alive = alive_;
    while (*alive && socket_->hasPendingDatagrams()) {
        const QNetworkDatagram d = socket_->receiveDatagram();
        if (d.isValid()) handleData(d.data(), addressText(d.senderAddress()));
        platform::syncYield();
    }
}

void nodeUDPnotifier::socketError(int code) {
    RLNlog(3, kNotifierSource, "error: " + QString::number(code));
    if (client) client->UDPerror(code);
}

bool nodeUDPnotifier::isLocalSource(const QString& address) const {
    return RLnode::isOwnMachineAddress(address) || sender.isAddressInMySubnet(address);
}

bool nodeUDPnotifier::takeHelloTurn(const QString& address) {
    const int64_t now = platform::theClock().microseconds();
    const int64_t window = kHelloIntervalMs * 1000;
    auto it = lastHello_.find(address);
    if (it != lastHello_.end() && now - *it < window) return false;
    if (lastHello_.size() >= kRememberedSources) {
        for (auto i = lastHello_.begin(); i != lastHello_.end();)
            i = now - *i >= window ? lastHello_.erase(i) : std::next(i);
        if (lastHello_.size() >= kRememberedSources) return false;  // a flood of sources: answer none
    }
    if (now - windowStart_ >= window) {
        windowStart_ = now;
        pingsInWindow_ = 0;
    }
    if (pingsInWindow_ >= kHelloPingsPerInterval) {
        if (!std::exchange(floodLogged_, true))
            RLNlog(4, kNotifierSource,
                   "more than " + QString::number(kHelloPingsPerInterval) +
                       " hellos to answer at once: the rest are not answered for now");
        return false;
    }
    floodLogged_ = false;
    ++pingsInWindow_;
    lastHello_.insert(address, now);
    return true;
}

void nodeUDPnotifier::handleData(const QByteArray& data, const QString& address) {
    const qsizetype eol = data.indexOf("\r\n");
    if (eol < 0) return;
    const QString word = QString::fromUtf8(data.left(eol));
    const helloPacket packet(data.mid(eol + 2));
    if (!packet.isValid) {
        RLNlog(6, kNotifierSource, "invalid reg packet from " + address);
        return;
    }
    if (packet.name.compare(sender.myname(), Qt::CaseInsensitive) == 0) return;
    const bool hello = word.compare(QLatin1String("hello"), Qt::CaseInsensitive) == 0;
    const bool bye = word.compare(QLatin1String("bye"), Qt::CaseInsensitive) == 0;
    if (!hello && !bye) return;
    if (!isLocalSource(address)) {
        RLNlog(6, kNotifierSource, "ignoring " + word + " from outside the local subnets: " + address);
        return;
    }
    RLdestinationRegistrar* list = sender.destinations();
    if (!list) return;
    // A datagram's source proves nothing: a hello records nobody, only the
    // answer to the ping it starts does, and a user known elsewhere moves
    // only as a claim does (its old address no longer answers as it).
    auto known = sender.destinationList ? sender.destinationList->dest(packet.name) : nullptr;
    const QString recorded = known ? known->TCPIPdest.ipAddr.trimmed() : QString();
    const bool elsewhere =
        !recorded.isEmpty() && !QHostAddress(recorded).isNull() && !RLnode::sameAddress(recorded, address);
    const QString what = word + " from " + packet.name + "(" + address + ")";
    if (bye && !elsewhere) {
        // Anyone may write a datagram with a colleague's address: her own
        // address is asked before she is taken for gone.
        if (known) sender.checkGoodbye(packet.name);
        RLNlog(6, kNotifierSource, what);
        return;
    }
    // Each ping a datagram starts takes the turn of the address it goes to,
    // so forged hellos make no copy connect to one address more than once
    // a turn, nor to many at once.
    if (elsewhere) {
        RLNlog(4, kNotifierSource, what + ", known at " + recorded + ": both are asked");
        QString label;
        if (takeHelloTurn(recorded)) sender.sendPing(recorded, 0, label);
    }
    if (!takeHelloTurn(address)) return;
    QString label;
    sender.sendPing(address, 0, label);
    if (!elsewhere) RLNlog(6, label + " " + kNotifierSource, what);
}
