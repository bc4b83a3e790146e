// UDP hello and bye: a datagram socket on the node port that broadcasts the
// node's hello text under the word "hello" (a scan's UDP step) or "bye" (the
// server's close), and hears the others' datagrams. A hello is answered
// with a TCP ping and records nobody itself: the ping's answer does. A bye
// from the address a user is known at has that address pinged: she goes
// away when it no longer answers as her. A hello or
// bye naming a user known at another address pings both addresses: the user
// moves only when the old one no longer answers as that user.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QString>
#include <limits>
#include <memory>

#include "transport/rlserver.h"

class QUdpSocket;
class RLnode;

class nodeUDPnotifier : public UDPnotifier {
public:
    // Hellos answered per source address: at most one in this span.
    static constexpr int64_t kHelloIntervalMs = 10000;
    // Source addresses remembered for that; beyond it the oldest are forgotten.
    static constexpr int kRememberedSources = 1024;
    // Pings that datagrams start in one such span, to all addresses.
    static constexpr int kHelloPingsPerInterval = 32;

    // Binds to the node port (shared, so that several nodes of one machine
    // hear the same broadcasts). broadcastAddress empty: the default
    // interface's broadcast address at each send. Socket failures (a bind,
    // a write without a route) reach the client from the event loop, never
    // from inside the call that failed.
    nodeUDPnotifier(UDPnotifierClient* client, RLnode& node, const QString& broadcastAddress = QString());
    ~nodeUDPnotifier() override;

    void sendHello() override;
    void sendGoodbye() override;
    void close() override;
    void sendPacket(const QString& word, const QString& extra);
    QByteArray buildDataPacket(const QString& word) const;
    // One received datagram from address.
    void handleData(const QByteArray& data, const QString& address);

    // Where the next datagram goes.
    QString broadcastAddress() const;
    bool isBound() const;
    UDPnotifierClient* client;
    RLnode& sender;

private:
    void readPending();
    void reportLater(int code);
    void socketError(int code);
    // Whether a datagram from this address may come from a peer on our
    // broadcast segment: one of our subnets, or this machine itself.
    bool isLocalSource(const QString& address) const;
    // False when this address was pinged for a datagram within
    // kHelloIntervalMs, or kHelloPingsPerInterval pings went out in the span.
    bool takeHelloTurn(const QString& address);

    std::unique_ptr<QUdpSocket> socket_;
    QString broadcast_;
    QHash<QString, int64_t> lastHello_;  // address -> microseconds
    int64_t windowStart_ = std::numeric_limits<int64_t>::min() / 2;
    int pingsInWindow_ = 0;
    bool floodLogged_ = false;  // the pings held back are logged once a flood
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
