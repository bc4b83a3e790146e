// The transport's view of sockets: a connection sees one open connection as
// an `endpoint` and hears of it through `endpointClient`; the listening server
// sees the listening socket as a `listener`; a peer address makes endpoints
// through `endpointFactory`.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>

class endpointClient;

class endpoint {
public:
    virtual ~endpoint() = default;
    virtual QByteArray Read(int32_t count) = 0;
    virtual QByteArray ReadAll() = 0;
    virtual void dowrite(const QByteArray& data) = 0;
    virtual void open() = 0;
    virtual QString getPrintableAddress() = 0;
    virtual int32_t getSpaceInOutputBuffer() = 0;
    // Bytes handed to dowrite that have not gone to the system yet; -1 when
    // the endpoint can't tell, and a writer then gives it one piece per
    // send-complete.
    virtual qint64 bytesWaitingToSend() { return -1; }
    // Hands what waits to the system at once, as much as it takes now (its
    // progress and send-complete may be told from inside).
    virtual void sendNow() {}
    virtual int32_t getAvailableDataLength() = 0;
    virtual void closeConnection() = 0;
    // Replaces the receiver of the events; nullptr detaches. Safe to call from
    // inside one of the client's own event calls.
    virtual void setClient(endpointClient* client) = 0;
    virtual QString getAddress() = 0;
    virtual int32_t getMaxSendSize() = 0;
    virtual void abortConnection() = 0;
    // Keeps the connection able to carry one reply written after the peer
    // has closed its sending side, until the next write or the endpoint's end.
    virtual void holdForLateReply() {}
    // A second descriptor of an accepted connection, for its reply (a few
    // bytes) to be written on from another thread the moment it is due;
    // the caller closes it. -1 when the endpoint has none, or when bytes
    // written before are still queued (the reply must not pass them).
    virtual int replyDescriptor() { return -1; }
    // The random label (0..1000) that prefixes this connection's log lines;
    // empty when the endpoint has none.
    virtual QString getLabel() { return QString(); }
};
using endpointPtr = std::shared_ptr<endpoint>;

// Socket error codes the transport gives a meaning to; others pass through.
namespace endpointErrors {
constexpr int32_t kClosed = 102;           // the connection was closed
constexpr int32_t kHostUnreachable = 103;  // refused, no route, unknown host, timed out
}  // namespace endpointErrors

class endpointClient {
public:
    virtual ~endpointClient() = default;
    virtual void endpointDisconnected(endpoint* e) = 0;
    virtual void endpointError(endpoint* e, int32_t code) = 0;
    virtual void endpointSendComplete(endpoint* e) = 0;
    virtual void endpointDataAvailable(endpoint* e) = 0;
    virtual void endpointConnected(endpoint* e) = 0;
    virtual void endpointSendProgress(int32_t bytesSent, int32_t bytesLeft) = 0;
};

class endpointFactory {
public:
    virtual ~endpointFactory() = default;
    virtual endpointPtr makeEndpoint(endpointClient* client, int32_t hint1, int32_t hint2) = 0;
};

class listener;

class listenerClient {
public:
    virtual ~listenerClient() = default;
    virtual void listenerClose() {}
    virtual void listenerBound() {}
    // A peer has connected; the endpoint has no client yet. The receiver keeps
    // the endpoint alive as long as it wants the connection.
    virtual void listenerNewConnection(endpointPtr e) = 0;
    // Every connection the listener serves is taken and a peer at address
    // connects: true when one was closed to make room for it.
    virtual bool listenerMakeRoom(const QString& address) {
        (void)address;
        return false;
    }
    virtual void listenerError(int32_t code, listener* l) = 0;
};

class listener {
public:
    virtual ~listener() = default;
    virtual void stop() = 0;
    virtual void startListening() = 0;
    virtual QString getLocalIPaddress() = 0;
    // The port the next startListening listens on.
    virtual void setPort(int32_t port) = 0;
};

// The receiver of a one-shot starter's firing.
class starterClient {
public:
    virtual ~starterClient() = default;
    virtual void starterGo() = 0;
};
