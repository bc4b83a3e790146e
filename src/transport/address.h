// Peer addresses: how a send connection reaches a peer (RLaddress, an
// endpoint factory) and how a known user is reachable (RLdestInfo).
#pragma once

#include <QString>

#include "transport/endpoint.h"

class RLaddress : public endpointFactory {
public:
    endpointPtr makeEndpoint(endpointClient* client, int32_t hint1, int32_t hint2) override;
    QString name;  // the user at this address; empty for a ping
};

class TCPIPaddress : public RLaddress {
public:
    TCPIPaddress(const QString& address, int32_t port) : address(address), port(port) {}
    // A new outgoing PF5endpoint, not yet open; the size hints are ignored.
    endpointPtr makeEndpoint(endpointClient* client, int32_t hint1, int32_t hint2) override;

    QString address;
    endpointPtr e;  // the endpoint made last
    int32_t port;
};

class RLdestInfo {
public:
    virtual ~RLdestInfo() = default;
    virtual QString getPrintableAddress();
    bool available = false;
};

class TCPIPdestInfo : public RLdestInfo {
public:
    QString getPrintableAddress() override { return ipAddr; }
    QString ipAddr;
};
