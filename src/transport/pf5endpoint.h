// TCP endpoints and the TCP listener over Qt's sockets.
#pragma once

#include <QHostAddress>
#include <QObject>
#include <QList>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <memory>

#include "transport/endpoint.h"

class PF5listener;

// One TCP connection. Made through the create functions and held by
// shared_ptr; the socket itself is freed with deleteLater when the endpoint
// goes, so an endpoint may be released from inside one of its own events.
class PF5endpoint : public QObject, public endpoint, public std::enable_shared_from_this<PF5endpoint> {
    Q_OBJECT
public:
    // An outgoing connection to address:port, not yet connected (see open).
    static std::shared_ptr<PF5endpoint> create(endpointClient* client, const QString& address, int32_t port);
    // An accepted connection on an already connected socket descriptor.
    static std::shared_ptr<PF5endpoint> createAccepted(listenerClient* l, qintptr descriptor);
    ~PF5endpoint() override;

    QByteArray Read(int32_t count) override;
    QByteArray ReadAll() override;
    void dowrite(const QByteArray& data) override;
    void open() override;
    QString getPrintableAddress() override { return getAddress(); }
    int32_t getSpaceInOutputBuffer() override;
    qint64 bytesWaitingToSend() override { return socket_->bytesToWrite(); }
    void sendNow() override { socket_->flush(); }
    int32_t getAvailableDataLength() override;
    void closeConnection() override;
    void setClient(endpointClient* c) override { client = c; }
    QString getAddress() override;
    int32_t getMaxSendSize() override;
    void abortConnection() override;
    void holdForLateReply() override;
    int replyDescriptor() override;
    QString getLabel() override { return label; }

    // Handles pending socket events at once (the send queue's poll).
    void poll();
    QTcpSocket* socket() const { return socket_; }

    endpointClient* client = nullptr;
    listenerClient* myListener = nullptr;  // set only on an accepted connection
    QString label;                         // 0..1000, prefixes log sources

    // The transport's code of a Qt socket error.
    static int32_t errorCode(QAbstractSocket::SocketError e);

private:
    friend class PF5listener;
    PF5endpoint();
    void wire();
    void handleConnected();
    void handleError(int32_t code);
    void handleBytesWritten(qint64 n);
    void handleReadyRead();

    QTcpSocket* socket_ = nullptr;
    QString address_;
    int32_t port_ = 0;
    bool accepted_ = false;
    bool ended_ = false;  // a disconnect or error has been reported
    // A second descriptor of an accepted connection whose reply waits: Qt
    // closes its own at the peer's end, this one still carries the reply.
    int lateReplyFd_ = -1;
    void releaseLateReply();
};

// The listening socket: accepts peers on its port (all addresses unless a
// bind address is given), keeps a backlog of 5 and serves at most 10
// accepted connections at once; a further peer is closed as soon as it is
// accepted.
class PF5listener : public QTcpServer, public listener, public starterClient {
    Q_OBJECT
public:
    PF5listener(listenerClient* client, int32_t port, const QHostAddress& bindAddress = QHostAddress::Any);
    ~PF5listener() override;

    void stop() override;
    void startListening() override;
    QString getLocalIPaddress() override;
    void starterGo() override { startListening(); }

    void setPort(int32_t port) override { port_ = port; }
    int32_t port() const { return port_; }
    int liveConnections() const { return int(live_.size()); }

    listenerClient* client = nullptr;

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    void handleError(int32_t code);
    void connectionEnded(QObject* socket);
    void serve(qintptr descriptor);
    void takeConnection(qintptr descriptor);

    int32_t port_;
    QHostAddress bind_;
    QSet<QObject*> live_;  // sockets of the connections being served
};
