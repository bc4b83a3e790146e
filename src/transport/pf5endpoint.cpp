#include "transport/pf5endpoint.h"

#include <QNetworkInterface>
#include <QTimer>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "foundation/betastuff.h"
#include "foundation/stringutilities.h"
#include "transport/netconstants.h"

using RLstuff::RLNlog;

namespace {
// The most of a peer's bytes Qt holds for an accepted connection at once.
// The chunk it reads them into goes to the transfer whole (ReadAll), and a
// chunk of this size is taken from, and given back to, the allocator's heap
// rather than mapped fresh each time.
constexpr qint64 kReadBufferBytes = 1024 * 1024;

QString addressText(const QHostAddress& a) {
    bool ok = false;
    const quint32 v4 = a.toIPv4Address(&ok);
    if (ok) return QHostAddress(v4).toString();
    return a.isNull() ? QString() : a.toString();
}
}  // namespace

// ---------------------------------------------------------------- endpoint

PF5endpoint::PF5endpoint() : socket_(new QTcpSocket) {
    label = QString::number(RLstuff::labelRandom().getRandom(1000, 0));
}

std::shared_ptr<PF5endpoint> PF5endpoint::create(endpointClient* c, const QString& address, int32_t port) {
    std::shared_ptr<PF5endpoint> e(new PF5endpoint);
    e->client = c;
    e->address_ = address;
    e->port_ = port;
    e->wire();
    return e;
}

std::shared_ptr<PF5endpoint> PF5endpoint::createAccepted(listenerClient* l, qintptr descriptor) {
    std::shared_ptr<PF5endpoint> e(new PF5endpoint);
    e->myListener = l;
    e->accepted_ = true;
    e->wire();
    // A peer's bytes wait in Qt's buffer only up to this much per read; the
    // rest waits in the system until the transfer has taken what came.
    e->socket_->setReadBufferSize(kReadBufferBytes);
    e->socket_->setSocketDescriptor(descriptor);
    return e;
}

void PF5endpoint::wire() {
    // The socket's signals are entry points of the event loop: each carries the guard.
    connect(socket_, &QTcpSocket::connected, this,
            betaStuff::guarded([this] { return label + " PF5endpoint:Connected"; }, [this] { handleConnected(); }));
    connect(socket_, &QTcpSocket::readyRead, this,
            betaStuff::guarded([this] { return label + " PF5endpoint:DataAvailable"; }, [this] { handleReadyRead(); }));
    connect(socket_, &QTcpSocket::bytesWritten, this,
            betaStuff::guarded([this] { return label + " PF5endpoint:sendProgress"; },
                               [this](qint64 n) { handleBytesWritten(n); }));
    connect(socket_, &QTcpSocket::errorOccurred, this,
            betaStuff::guarded([this] { return label + " PF5endpoint:error"; },
                               [this](QAbstractSocket::SocketError e) { handleError(errorCode(e)); }));
    // Queued, so that a close asked for by the client reaches it as an event
    // of its own and not from inside closeConnection.
    connect(
        socket_, &QTcpSocket::disconnected, this, [this] { handleError(endpointErrors::kClosed); },
        Qt::QueuedConnection);
}

PF5endpoint::~PF5endpoint() {
    releaseLateReply();
    socket_->disconnect(this);
    socket_->abort();
    socket_->deleteLater();
}

int32_t PF5endpoint::errorCode(QAbstractSocket::SocketError e) {
    switch (e) {
        case QAbstractSocket::RemoteHostClosedError: return endpointErrors::kClosed;
        case QAbstractSocket::ConnectionRefusedError:
        case QAbstractSocket::HostNotFoundError:
        case QAbstractSocket::SocketTimeoutError:
        case QAbstractSocket::NetworkError: return endpointErrors::kHostUnreachable;
        default: return int32_t(e);
    }
}

QByteArray PF5endpoint::Read(int32_t count) { return count > 0 ? socket_->read(count) : QByteArray(); }
// Qt keeps what it read from the system in chunks; asking for exactly what
// it holds hands its one chunk over without a copy (readAll copies into a
// new array, with its page faults, every time).
QByteArray PF5endpoint::ReadAll() {
    const qint64 n = socket_->bytesAvailable();
    return n > 0 ? socket_->read(n) : QByteArray();
}
void PF5endpoint::holdForLateReply() {
    if (!accepted_ || lateReplyFd_ >= 0 || socket_->socketDescriptor() < 0) return;
    lateReplyFd_ = ::fcntl(int(socket_->socketDescriptor()), F_DUPFD_CLOEXEC, 0);
}

int PF5endpoint::replyDescriptor() {
    // Bytes still queued in the socket would go out after the reply.
    if (!accepted_ || socket_->socketDescriptor() < 0 || socket_->bytesToWrite() > 0) return -1;
    return ::fcntl(int(socket_->socketDescriptor()), F_DUPFD_CLOEXEC, 0);
}

void PF5endpoint::releaseLateReply() {
    if (lateReplyFd_ >= 0) ::close(lateReplyFd_);
    lateReplyFd_ = -1;
}

void PF5endpoint::dowrite(const QByteArray& data) {
    if (lateReplyFd_ >= 0 && socket_->state() != QAbstractSocket::ConnectedState) {
        // The peer ended its side and Qt let the socket go: the reply (a few
        // bytes) goes out on the descriptor kept for it, without waiting.
        (void)::send(lateReplyFd_, data.constData(), size_t(data.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
        releaseLateReply();
        return;
    }
    releaseLateReply();
    socket_->write(data);
    // An accepted connection writes only its reply: handed to the system at
    // once, it still reaches a peer that has closed its sending side, whose
    // end Qt would otherwise meet first and drop the reply with the socket.
    if (accepted_) socket_->flush();
}
void PF5endpoint::open() { socket_->connectToHost(address_, quint16(port_)); }
int32_t PF5endpoint::getAvailableDataLength() {
    return int32_t(std::min<qint64>(socket_->bytesAvailable(), INT32_MAX));
}
int32_t PF5endpoint::getMaxSendSize() { return RLstuff::kMaxSendSize; }
// One piece, sealed and framed, goes in one write.
int32_t PF5endpoint::getSpaceInOutputBuffer() { return RLstuff::kMaxSendSize + RLstuff::kMaxBlockFraming; }
void PF5endpoint::poll() { socket_->waitForReadyRead(0); }

void PF5endpoint::closeConnection() {
    if (socket_->state() == QAbstractSocket::ConnectedState) socket_->disconnectFromHost();
}

void PF5endpoint::abortConnection() {
    releaseLateReply();
    socket_->abort();
}

QString PF5endpoint::getAddress() {
    const QString peer = addressText(socket_->peerAddress());
    return peer.isEmpty() ? address_ : peer;
}

void PF5endpoint::handleConnected() {
    auto keep = shared_from_this();
    const QString src = label + " PF5endpoint:connected";
    if (accepted_) {
        RLNlog(6, src, "connection requested from: " + getAddress());
        if (myListener) myListener->listenerNewConnection(keep);
        else RLNlog(3, src, QStringLiteral("connection with nil listener!!!"));
    } else {
        RLNlog(6, src, "connected to: " + getAddress());
        if (client) client->endpointConnected(this);
        else RLNlog(3, src, QStringLiteral("connected with nil client!!!"));
    }
}

void PF5endpoint::handleReadyRead() {
    auto keep = shared_from_this();
    if (client) client->endpointDataAvailable(this);
    else RLNlog(3, label + " PF5endpoint:dataAvailable", QStringLiteral("Data available with nil client!!!"));
}

void PF5endpoint::handleBytesWritten(qint64 n) {
    auto keep = shared_from_this();
    if (client) client->endpointSendProgress(int32_t(n), int32_t(std::min<qint64>(socket_->bytesToWrite(), INT32_MAX)));
    if (socket_->bytesToWrite() == 0 && client) client->endpointSendComplete(this);
}

void PF5endpoint::handleError(int32_t code) {
    if (ended_) return;
    ended_ = true;
    auto keep = shared_from_this();
    const QString src = label + " PF5endpoint:error";
    // Let the client take the last bytes before it hears of the end.
    if (socket_->bytesAvailable() > 0 && client) client->endpointDataAvailable(this);
    if (code == endpointErrors::kClosed) {
        if (client) client->endpointDisconnected(this);
        else RLNlog(6, src, "disconnected from " + getAddress() + " with nil client");
        return;
    }
    RLNlog(6, src, "lastErrorCode = " + QString::number(code));
    if (client) client->endpointError(this, code);
}

// ---------------------------------------------------------------- listener

PF5listener::PF5listener(listenerClient* c, int32_t port, const QHostAddress& bindAddress)
    : client(c), port_(port), bind_(bindAddress) {
    setListenBacklogSize(RLstuff::kListenReady);
    startListening();
}

PF5listener::~PF5listener() {
    for (QObject* s : std::as_const(live_)) s->disconnect(this);
}

void PF5listener::startListening() {
    if (isListening()) close();
    // Either way told as an event of its own: the owner may still be in its
    // constructor, or in the restart that called us.
    if (listen(bind_, quint16(port_))) {
        QTimer::singleShot(0, this, [this] {
            if (isListening() && client) client->listenerBound();
        });
    } else {
        const int32_t code = int32_t(serverError());
        QTimer::singleShot(0, this, [this, code] { handleError(code); });
    }
}

void PF5listener::stop() { close(); }

QString PF5listener::getLocalIPaddress() {
    if (bind_ != QHostAddress::Any && bind_ != QHostAddress::AnyIPv4 && bind_ != QHostAddress::AnyIPv6)
        return addressText(bind_);
    for (const QHostAddress& a : QNetworkInterface::allAddresses())
        if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback()) return a.toString();
    return QString();
}

namespace {
QString peerAddress(qintptr descriptor) {
    sockaddr_storage a{};
    socklen_t n = sizeof a;
    if (::getpeername(int(descriptor), reinterpret_cast<sockaddr*>(&a), &n) != 0) return QString();
    QHostAddress h;
    h.setAddress(reinterpret_cast<const sockaddr*>(&a));
    return addressText(h);
}
}  // namespace

// A peer beyond the limit is closed at once rather than left waiting unread
// in the backlog: its sender sees the connection fail and tries again later.
void PF5listener::incomingConnection(qintptr descriptor) {
    betaStuff::guard(QStringLiteral("PF5listener:incomingConnection"), [&] { takeConnection(descriptor); });
}

void PF5listener::takeConnection(qintptr descriptor) {
    if (live_.size() >= RLstuff::kListenMaxLive && !(client && client->listenerMakeRoom(peerAddress(descriptor)))) {
        RLNlog(5, QStringLiteral("PF5listener"), QStringLiteral("all connections busy, closing a new one"));
        ::close(int(descriptor));
        return;
    }
    serve(descriptor);
}

void PF5listener::serve(qintptr descriptor) {
    auto e = PF5endpoint::createAccepted(client, descriptor);
    QTcpSocket* s = e->socket();
    live_.insert(s);
    connect(s, &QTcpSocket::disconnected, this,
            betaStuff::guarded("PF5listener:connectionEnded", [this, s] { connectionEnded(s); }));
    connect(s, &QObject::destroyed, this,
            betaStuff::guarded("PF5listener:connectionEnded", [this, s] { connectionEnded(s); }));
    e->handleConnected();
}

void PF5listener::connectionEnded(QObject* s) { live_.remove(s); }

void PF5listener::handleError(int32_t code) {
    RLNlog(3, QStringLiteral("PF5listener"), "error: " + QString::number(code));
    if (client) client->listenerError(code, this);
}
