// The peer-address types the destination records use. Stand-in until the
// transport's own address classes are merged: only what the node layer reads.
#pragma once

#include <QString>
#include <memory>

class RLdestInfo {
public:
    virtual ~RLdestInfo() = default;
    virtual QString getPrintableAddress() const { return QString(); }
    bool available = false;
};

class TCPIPdestInfo : public RLdestInfo {
public:
    QString getPrintableAddress() const override { return ipAddr; }
    QString ipAddr;
};

class RLaddress {
public:
    virtual ~RLaddress() = default;
    QString name;
};
using RLaddressPtr = std::shared_ptr<RLaddress>;

class TCPIPaddress : public RLaddress {
public:
    TCPIPaddress(QString address_, int port_) : address(std::move(address_)), port(port_) {}
    QString address;
    int port = 0;
};
