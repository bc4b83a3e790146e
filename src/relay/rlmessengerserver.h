// The messenger every node runs: the engine with the relay layer on top.
//
// For each recipient of an outgoing message the relay decision picks direct
// delivery or a relay server (a node whose flag letters hold "s"). The route
// travels in the message: "forward" names, per server, the recipients that
// server must deliver to ("S1:a;b/S2:c"), and "hopCount" counts the writings
// of that table, which every node compares with its own hop limit. A node
// that finds its own name in an arriving message's table queues the message
// again as its own outgoing mail towards those recipients. "Mreceived" is
// the chain of nodes that handed the message on: the writer starts it empty
// with its first table, and a relay extends it with the previous hop only
// when that hop is bound to the address the transfer came from; otherwise
// the relay drops it, so whoever reads the chain can trust what is there.
//
// Names compare without regard to letter case, as the destination list
// finds them.
#pragma once

#include <QString>
#include <cstdint>
#include <memory>
#include <optional>

#include "engine/rlmessenger.h"
#include "foundation/list.h"
#include "foundation/stringutilities.h"

class RLmessengerServer : public RLmessenger {
public:
    // Message keys of relaying.
    static inline const QString kForward = QStringLiteral("forward");
    static inline const QString kHopCount = QStringLiteral("hopCount");
    static inline const QString kReceivedChain = QStringLiteral("Mreceived");

    // Made with RLmessenger::make<RLmessengerServer>(..., random): the relay
    // fields exist before the engine's init walks the store. The random
    // source spreads recipients over the known servers; it must outlive the
    // messenger.
    explicit RLmessengerServer(randomGetter& random);

    // ---- overrides of the engine ----
    using RLmessenger::queueNewMessage;
    void queueNewMessage(RLmessagePtr message, const list& recipients, RLtransferProgressInterface* progress,
                         int32_t folderAfterSend) override;
    void reQueueMessage(RLmessagePtr message, std::shared_ptr<RLenvelopeDelivery> delivery) override;
    QString deliverMessage(RLmessagePtr message, bool sentByMe) override;
    void markEnvelopeAsDelivered(RLenvelopeDelivery& delivery, const QString& name) override;
    listPtr getDestinationsForRequeuing(RLmessagePtr message, RLenvelopeDelivery& delivery) override;
    void queueNewMessageDoSend(std::shared_ptr<RLenvelopeDelivery> delivery, RLmessagePtr message,
                               const list& nextHops, RLtransferProgressInterface* progress) override;
    QString returnMessageResetKeys(RLmessage& message, RLenvelopeDelivery* delivery, const QString& reason) override;
    // Keeps where the message came from for the chain of hops.
    QString RLreceiverClientReceiveMessageFrom(const RLmessagePtr& message, const QString& type, bool isLocal,
                                               const RLarrival& arrival) override;

    // ---- the forward table ----
    // The table of the message's "forward" (none without the key or without
    // a message). Entries with a server or recipient that is no well-formed
    // user name are skipped and logged.
    virtual std::optional<Dictionary> getForwarding(RLmessage* message);
    // The recipients' text of server's entry in the table of the stored message.
    virtual QString getForwarding(const QString& messageID, const QString& server);
    virtual QString getForwarding(RLmessage* message, const QString& server);
    virtual QString getForwarding(const Dictionary& table, const QString& server);
    // Where a relayed copy stays once handed on: 0 (deleted) or 2 (Sent).
    virtual int32_t getFolderAfterSendingServerMail(RLmessage& message);
    // Writes "hopCount" and "forward" from a table with at least one entry.
    virtual void setMessageForwarding(RLmessage& message, const Dictionary& forward);
    // This node runs as a relay server (its flag letters hold "s").
    virtual bool amServer();
    // Message types handled before filing; true when the message was
    // consumed, with the reply in result. None are handled here.
    virtual bool handleMessageTypes(RLmessagePtr message, const QString& type, QString& result);
    // The relay decision: the next hops for the recipients, and in forward
    // the new forward table (none when nobody goes through a server).
    virtual listPtr shouldForward(RLmessage* message, const list& recipients, std::optional<Dictionary>& forward);
    // Appends the recipient to the server's list in a table being built
    // (values are lists of names until the decision joins them).
    virtual void pushForForwarding(const QString& recipient, const QString& server, list& nextHops,
                                   Dictionary& forward);

    // The "hopCount" of a message as a count: none when it is not a whole
    // number or is negative (such a message is over any limit); counts past
    // the 32-bit range read as 2147483647.
    static std::optional<int32_t> hopCountOf(RLmessage& message);
    // Whether a name may stand in a forward table.
    static bool isForwardableName(const QString& name);

    // Networking settings, written by the application.
    bool deleteServerMailAfterDelivery = false;
    bool directToServer = false;
    int32_t maxHopCount = 5;
    // Kept for the user-list synchronisation.
    bool amScanning = false;
    double lastSettingsSent = 0;

protected:
    // Queues a new outgoing message through the relay decision; false when
    // it could not be stored.
    bool queueRouted(RLmessagePtr message, const list& recipients, RLtransferProgressInterface* progress,
                     int32_t folderAfterSend);
    // A known server for a recipient: one of the available ones when any is.
    QString chooseServer(const list& servers);
    // Whether the previous hop of an arriving message is bound to where the
    // transfer came from.
    bool previousHopIsBound(RLmessage& message, bool sentByMe);

    randomGetter& random_;
    // Where the message being received came from.
    std::optional<RLarrival> arrival_;
    // The record of the re-queue running now (the engine hands it on by reference).
    std::shared_ptr<RLenvelopeDelivery> requeuing_;
};
