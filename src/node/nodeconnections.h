// What the node needs of the transfer connections, as small interfaces: the
// answer side of a receive connection, the send connections in the send
// queue, their maker, and the sender client they report to.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "records/rlmessage.h"
#include "records/transferprogressinterface.h"
#include "transport/address.h"
#include "transport/encryption.h"

class RLnode;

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

// What a receive connection hands to the node.
class RLmessageHandler {
public:
    virtual ~RLmessageHandler() = default;
    virtual void handleMessage(RLreplyChannel& conn, const RLmessagePtr& message) = 0;
    virtual int32_t getCrypter(const QByteArray& data, RLencryptionPtr& crypter, QString& error) = 0;
};

class RLsendConn;
using RLsendConnPtr = std::shared_ptr<RLsendConn>;

// Told when a send starts and how it ended (empty error: delivered). A
// connection may be none: a delivery inside the node, or a recipient the
// node could not start a transfer to.
class RLsenderClient {
public:
    virtual ~RLsenderClient() = default;
    virtual void RLsenderClientFinished(RLsendConn* conn, const QString& messageID, const QString& name,
                                        const QString& error) = 0;
    virtual void RLsenderClientStarting(RLsendConn* conn, const QString& messageID, const QString& name) = 0;
};

// One live outgoing transfer as the send queue sees it.
class RLsendConn {
public:
    virtual ~RLsendConn() = default;
    // Stops the transfer at once; it leaves the queue and reports
    // "sending was aborted" when it carries a message id.
    virtual void abort() = 0;
    // Handles the socket's pending events at once.
    virtual void poll() {}

    int32_t batchID = 0;
    QString msgID;
    QString label;
    QString destName;
};

// The live outgoing transfers, in the order they started. A connection
// enters when it is made and leaves when it ends.
class RLsendQueue {
public:
    void add(const RLsendConnPtr& c) { items_.push_back(c); }
    void remove(const RLsendConn* c) {
        items_.erase(std::remove_if(items_.begin(), items_.end(), [c](const RLsendConnPtr& p) { return p.get() == c; }),
                     items_.end());
    }
    bool contains(const RLsendConn* c) const {
        return std::any_of(items_.begin(), items_.end(), [c](const RLsendConnPtr& p) { return p.get() == c; });
    }
    int size() const { return int(items_.size()); }
    RLsendConnPtr at(int i) const { return i >= 0 && i < size() ? items_[size_t(i)] : nullptr; }

private:
    std::vector<RLsendConnPtr> items_;
};

// Makes the send connection of one message to one address; the connection
// puts itself into the node's send queue and starts. forRecipients names the
// final recipients of this copy (Bcc stays blind); empty for the node's own
// messages.
class RLsendConnMaker {
public:
    virtual ~RLsendConnMaker() = default;
    virtual RLsendConnPtr makeSendConn(const RLmessagePtr& message, const std::shared_ptr<RLaddress>& address,
                                       const QString& platform, RLnode& node, RLtransferProgressInterface* progress,
                                       RLsenderClient* client, const QStringList& forRecipients) = 0;
};
