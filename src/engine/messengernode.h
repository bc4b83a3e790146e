// What the messenger asks of its node and of the transport: the two client
// interfaces it implements (results of sends, arriving messages) and the
// handful of node operations it calls. The application's node provides them;
// tests hand in a fake.
#pragma once

#include <QString>

#include "foundation/list.h"
#include "records/rlmessage.h"

class RLattacher;
class RLdestinationList;
class RLsendConn;
class RLtransferProgress;

// Told by a send connection when its transfer starts and when it has ended.
// error is empty for a delivered message, else the connection's result text.
// The connection is none for a delivery inside the node.
class RLsenderClient {
public:
    virtual ~RLsenderClient() = default;
    virtual void RLsenderClientFinished(RLsendConn* connection, const QString& messageID, const QString& name,
                                        const QString& error) = 0;
    virtual void RLsenderClientStarting(RLsendConn* connection, const QString& messageID, const QString& name) = 0;
};

// A receiver of the messages of one type. The result is the reply: the text
// sent back after an accepting "+", or, when it begins with "- ", a refusal
// whose reason follows (the node answers it as the refusing reply, so the
// sender tries again).
class RLreceiverClient {
public:
    virtual ~RLreceiverClient() = default;
    virtual QString RLreceiverClientReceiveMessage(RLmessagePtr message, const QString& type, bool isLocal) = 0;
};

// The node operations the messenger calls, named as the node names them.
class RLmessengerNode {
public:
    virtual ~RLmessengerNode() = default;
    virtual QString myname() const = 0;
    virtual QString myFlags() const = 0;
    // The node's list of known users.
    virtual RLdestinationList* destinations() = 0;
    virtual void registerReceiverClient(RLreceiverClient* client, const QString& type) = 0;
    // A new outgoing "msg" with "id", "text", "to" and, with attachments,
    // the bundle keys.
    virtual RLmessagePtr makeIDMessage(const QString& id, const list& recipients, const QString& text,
                                       RLattacher* attacher) = 0;
    // One transfer per available name; returns once every transfer is set
    // up (each has told the client it starts) or the name was skipped.
    virtual void sendMessage(RLmessagePtr message, const list& names, RLtransferProgress* progress,
                             RLsenderClient* client) = 0;
    // Aborts the first live transfer that carries the id.
    virtual void abortMessageSend(const QString& id) = 0;
};
