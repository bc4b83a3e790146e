// What the node adds to the transport's connection interfaces: the answer
// side of a received transfer as dispatch sees it (so that it can be faked),
// and the report of a recipient that got no transfer.
#pragma once

#include <QString>

#include "transport/rlsendconn.h"

class RLreceiveConn;

// The connection a message arrived on, as the node answers it. Exactly one
// of the three answers is given per message.
class RLreplyChannel {
public:
    virtual ~RLreplyChannel() = default;
    // Accepted, with a reply text (empty, or CR LF-terminated lines).
    virtual void returnResult(const QString& text) = 0;
    virtual void returnOK() { returnResult(QString()); }
    // Refused with a reason.
    virtual void returnError(const QString& text) = 0;
    // The peer's IP address.
    virtual QString peerAddress() = 0;
};

// A receive connection as a reply channel.
class receiveConnReply : public RLreplyChannel {
public:
    explicit receiveConnReply(RLreceiveConn& conn) : conn_(conn) {}
    void returnResult(const QString& text) override;
    void returnOK() override;
    void returnError(const QString& text) override;
    QString peerAddress() override;

private:
    RLreceiveConn& conn_;
};

// The sender client of user messages. Besides the reports of its transfers
// it hears of every recipient that got none: a delivery inside the node
// (error empty) or a recipient the node could not start a transfer to
// (unknown, or without an address), so that no recipient waits for a
// transfer that never started.
class RLnodeSenderClient : public RLsenderClient {
public:
    virtual void RLsenderClientFinishedWithoutConnection(const QString& messageID, const QString& name,
                                                         const QString& error) = 0;
};
