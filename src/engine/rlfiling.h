// Filing of the messages a messenger stores: the ids of new outgoing
// messages and of arrivals, and exactly-once filing of arrivals (through
// the store and the filing ledger).
#pragma once

#include <QSet>
#include <QString>
#include <cstdint>
#include <memory>

#include "engine/rlfilingledger.h"
#include "records/rlmessage.h"

class RLmessageStore;

class RLfiling {
public:
    // The journal name of the filing ledger in the Data folder.
    static inline const QString filingLedgerFile = QStringLiteral("filing ledger");
    // The longest id a peer may give a message we file under it.
    static constexpr int maxReceivedIDLength = 64;

    // The store must outlive the filing.
    explicit RLfiling(RLmessageStore& store) : store_(store) {}
    RLfiling(const RLfiling&) = delete;
    RLfiling& operator=(const RLfiling&) = delete;

    // Opens the ledger in the data folder (before the store opens: a
    // deletion finished at opening is noted in it).
    void open(const QString& dataFolder);
    RLfilingLedger* ledger() const { return ledger_.get(); }

    // A decimal id for a new outgoing message: the given one when it is all
    // digits, not stored and not issued before in this run; else a fresh one.
    QString uniqueOutgoingID(const QString& wanted);
    // Gives an arriving message an id no stored or issued message has: its
    // own when acceptable, else a fresh one; the first renumbering keeps the
    // writer's id in "idorig".
    void ensureUniqueMessageID(RLmessage& message);
    // Whether a peer's id may name our files as it is.
    static bool isAcceptableReceivedID(const QString& id);
    // Exactly-once filing: whether a received message (by its writer, the
    // writer's id and its date) is already stored, in any folder, or was
    // deleted within the ledger's days.
    bool alreadyFiled(RLmessage& message);
    // A received message was stored under the id.
    void filedUnder(RLmessage& message, const QString& id);

private:
    QString nextLocalID();

    RLmessageStore& store_;
    std::unique_ptr<RLfilingLedger> ledger_;
    // Ids issued to outgoing and received messages in this run.
    QSet<QString> issued_;
    int64_t lastLocalID_ = 0;
};
