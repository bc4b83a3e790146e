// The message engine of one node: sending and queueing one delivery per
// recipient, recording each result, re-sending, and filing arrivals in In.
// Its jobs are parts of their own: the mailbox on disk (RLmessageStore),
// the waits of refused deliveries (RLretrySchedule), the ids and
// exactly-once filing of arrivals (RLfiling), the due dates of outgoing
// messages (RLexpirationQueue) and the network scans (RLnetworkScanning,
// the node's).
#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "engine/messengerpolicy.h"
#include "engine/rlenvelopeiterator.h"
#include "engine/rlexpirationqueue.h"
#include "engine/rlfiling.h"
#include "engine/rlmessagestore.h"
#include "engine/rlmessengerclient.h"
#include "engine/rlretryschedule.h"
#include "foundation/fhash.h"
#include "foundation/serializable.h"
#include "node/iputilities.h"
#include "node/nodeconnections.h"
#include "node/rldestinationlist.h"
#include "node/rlnetworkscanner.h"
#include "node/rlnode.h"
#include "platform/clock.h"
#include "platform/task.h"
#include "records/rlenvelopedelivery.h"
#include "records/rlmessage.h"
#include "records/transferprogressinterface.h"

class RLattacher;
class RLmessenger;
class RLserver;

// One send on a cooperative task of its own: it lets pending events run,
// then calls the messenger's send with the values it holds.
class RLsenderThread {
public:
    RLsenderThread(std::shared_ptr<RLmessenger> messenger, QString messageID, QString text, listPtr destinations,
                   RLtransferProgressInterface* progress, RLattacher* attacher, std::optional<Dictionary> extras,
                   int32_t folderAfterSend);
    platform::Task& task() { return task_; }

private:
    platform::Task task_;
    static platform::Task run(std::shared_ptr<RLmessenger> messenger, QString messageID, QString text,
                              listPtr destinations, RLtransferProgressInterface* progress, RLattacher* attacher,
                              std::optional<Dictionary> extras, int32_t folderAfterSend);
};

class RLmessenger : public RLnodeSenderClient,
                    public RLreceiverClient,
                    public RLdestinationStatusClient,
                    public RLnetworkScannerClient,
                    public networkScanRequester,
                    public std::enable_shared_from_this<RLmessenger> {
public:
    // Refused deliveries are tried again after a delay that starts here and
    // doubles up to the limit (seconds).
    static constexpr int64_t retryFirstSeconds = RLretrySchedule::retryFirstSeconds;
    static constexpr int64_t retryLimitSeconds = RLretrySchedule::retryLimitSeconds;
    static constexpr int64_t retrySoonMs = RLretrySchedule::retrySoonMs;
    static constexpr int maxReceivedIDLength = RLfiling::maxReceivedIDLength;
    static inline const QString filingLedgerFile = RLfiling::filingLedgerFile;
    static inline const QString deletingFile = RLmessageStore::deletingFile;
    static constexpr int messagesAheadWindow = RLmessageStore::messagesAheadWindow;
    // The time a walk for a user's waiting messages takes before it lets the loop run.
    static constexpr int64_t pendingSliceMicroseconds = 4000;
    static constexpr int64_t openingSliceMicroseconds = RLmessageStore::openingSliceMicroseconds;
    // The command-line switch that asks for a store rebuild at start-up.
    static inline const QString rebuildSwitch = QStringLiteral("--rebuild-store");
    // Whether the program's arguments ask for a store rebuild.
    static bool rebuildRequested(const QStringList& arguments);

    // Builds a messenger (or a subclass) and opens its store: construction
    // first, then the opening, which calls the overridable operations. The
    // store is open (the start-up walk has ended) when make returns.
    // windows makes the rebuild's window (none: no window); it must outlive
    // the opening.
    template <class T = RLmessenger, class... A>
    static std::shared_ptr<T> make(const QString& dataFolder, RLnode* node, RLmessengerClient* client, bool rebuild,
                                   const QString& rebuildFolder, A&&... args) {
        auto m = std::make_shared<T>(std::forward<A>(args)...);
        static_cast<RLmessenger&>(*m).init(dataFolder, node, client, rebuild, rebuildFolder);
        return m;
    }
    // The same for a program whose loop runs: the rebuild (when asked) and
    // the start-up walk run as a cooperative task in slices of about
    // openingSliceMicroseconds, beginning at the loop's next turn; make
    // returns at once. Until opening() has ended the caller lists, sends and
    // re-queues nothing; with a rebuild the stores do not exist before then.
    // Meanwhile the messenger files arrivals, and what a user's announcement
    // or a re-queue would send waits for the end of the walk.
    template <class T = RLmessenger, class... A>
    static std::shared_ptr<T> makeOpening(const QString& dataFolder, RLnode* node, RLmessengerClient* client,
                                          bool rebuild, const QString& rebuildFolder, A&&... args) {
        auto m = std::make_shared<T>(std::forward<A>(args)...);
        static_cast<RLmessenger&>(*m).beginOpening(dataFolder, node, client, rebuild, rebuildFolder);
        return m;
    }
    RLmessenger();
    // The node must outlive the messenger.
    ~RLmessenger() override;

    // Whether the start-up walk has ended.
    bool isOpen() const { return open_; }
    // The task of a sliced opening; done once the walk has ended (at once
    // after make). co_await platform::ended(opening()) waits for it.
    const platform::Task& opening() const { return opening_; }
    // Who makes the store rebuild's window (none: no window); handed in by
    // whoever builds the messenger, before the loop turns after makeOpening.
    void setRebuildWindows(RLrebuildWindowClient* windows) { rebuildWindows_ = windows; }
    std::unique_ptr<RLenvelopeIterator> iterateEnvelopes() { return store_.iterateEnvelopes(); }
    // The ids of the readable envelopes filed in a folder (0: every folder), in store order.
    QStringList envelopesInFolder(int32_t folderID) { return store_.envelopesInFolder(folderID); }

    // Sending and queueing. send returns the id the message was stored
    // under (empty when nothing was sent).
    QString send(const QString& messageID, const QString& text, const list& destinations,
                 RLtransferProgressInterface* progress, RLattacher* attacher, const std::optional<Dictionary>& extras,
                 int32_t folderAfterSend);
    void sendAsync(const QString& messageID, const QString& text, const list& destinations,
                   RLtransferProgressInterface* progress, RLattacher* attacher, const std::optional<Dictionary>& extras,
                   int32_t folderAfterSend);
    void queueNewMessage(RLmessagePtr message, const list& destinations, RLtransferProgressInterface* progress,
                         int32_t folderAfterSend);
    // The same with its record, made by the caller (a policy's route).
    void queueNewMessage(std::shared_ptr<RLenvelopeDelivery> delivery, RLmessagePtr message, const list& destinations,
                         RLtransferProgressInterface* progress);
    void abortMessageSend(const QString& messageID);
    void reQueueMessages();

    // Filing an arrival (its id made unique before): the reply, empty for a
    // filed message, "- " and the reason when it could not be stored. A
    // message filed before (see RLfiling::alreadyFiled) is answered as
    // accepted without filing it again.
    QString deliverMessage(RLmessagePtr message, bool sentByMe);

    // Returns a waiting message to its writer (returnable kinds), or deletes it.
    void returnMessageToSender(const QString& messageID, const QString& reason);
    // Makes a message the return of itself to its writer (the policy's route
    // keys dropped); the writer's name.
    QString returnMessageResetKeys(RLmessage& message, RLenvelopeDelivery* delivery, const QString& reason);
    // How long the message waits for its recipients (seconds).
    double getReturnAfterDelta(RLmessage& message);
    // Removes a message's records and bundle files; tells the client unless folderID < 0.
    virtual void deleteMessage_(const QString& messageID, int32_t folderID);

    // Deletion, status and folders.
    void deleteMessages(const QStringList& messageIDs, bool returnPending, const QString& reason);
    // Keeps the deletion journal from one deleteMessages to the next while held (see RLmessageStore).
    std::shared_ptr<void> holdDeletions(const QStringList& ids = {}) { return store_.holdDeletionJournal(ids); }
    // Aborts the message's transfers first, then returns it (returnPending,
    // a returnable kind still waiting for a recipient) or deletes it.
    void deleteMessage(const QString& messageID, bool returnPending, const QString& reason);
    // Deletes the messages of a folder (0: every folder) older than the
    // hours, outgoing ones still waiting excepted, unless the client vetoes.
    void deleteMailOlderThan(double hours, int32_t folderID);
    // Sending is the delivery logic's and is never changed here; other names
    // no status and is never set.
    void setMessageStatus(const QString& messageID, deliveryStatus status);
    // Deletes every message filed in exactly that folder.
    void deleteFolder(int32_t folderID);

    // Scan requests: one scan at a time; a request while one runs is dropped.
    void scanNetwork() override;

    // Record access (the store's).
    RLmessagePtr getMessage(const QString& id) { return store_.getMessage(id); }
    void readMessagesAhead(const QStringList& ids) { store_.readMessagesAhead(ids); }
    bool messageAtHand(const QString& id, int64_t waitMicroseconds) {
        return store_.messageAtHand(id, waitMicroseconds);
    }
    std::shared_ptr<RLenvelopeDelivery> getDelivery(const QString& id) { return store_.getDelivery(id); }
    std::shared_ptr<RLenvelope> getEnvelope(const QString& id) { return store_.getEnvelope(id); }
    [[nodiscard]] bool storeEnvelope(const QString& id, const std::shared_ptr<RLenvelope>& envelope) {
        return store_.storeEnvelope(id, envelope);
    }

    // What the messenger works with. The stores exist once the opening has opened them.
    // None once the node is gone: a task still queued at the end (a sender
    // waiting for its turn) can keep the messenger past its node.
    RLnode* node() const { return nodeShared_ ? nodeWatch_.lock().get() : node_; }
    RLmessengerClient* client() const { return client_; }
    const std::shared_ptr<storedHash>& envelopes() const { return store_.envelopes(); }
    const std::shared_ptr<KVfHash>& messages() const { return store_.messages(); }
    // How many writes and deletions went through the envelope store this run.
    uint64_t envelopeChanges() const { return store_.envelopeChanges(); }
    const QString& dataFolder() const { return store_.dataFolder(); }
    RLexpirationQueue* expirationQueue() const { return expirationQueue_.get(); }
    // How long a message may wait for its recipients before it is returned (seconds).
    double returnAfterDelta() const { return returnAfterDelta_; }
    void setReturnAfterDelta(double seconds) { returnAfterDelta_ = seconds; }
    // The first wait after a refusal (retryFirstSeconds unless a test host shortens it).
    void setRetryFirstWait(int64_t seconds) { retries_.setRetryFirstWait(seconds); }
    // The relay routing table; only held here.
    const ObjectPtr& routingTable() const { return routingTable_; }
    void setRoutingTable(ObjectPtr table) { routingTable_ = std::move(table); }
    // The choices of route, re-queue and records (none: the plain ones).
    // The policy must outlive the messenger or be unset first.
    void setPolicy(MessengerPolicy* policy) { policy_ = policy; }

    // The parts: the scans (the listening server they go through, the
    // application's, and the settings they read are set there), the store,
    // the waits of refused deliveries and the filing of arrivals.
    RLnetworkScanning& scanning() { return scanning_; }
    RLmessageStore& store() { return store_; }
    RLretrySchedule& retries() { return retries_; }
    RLfiling& filing() { return filing_; }

protected:
    // Stores the message and its record and sends it once they are synced
    // (a message with a bundle while they are synced; its results wait).
    // False when a record could not be written.
    bool storeAndSend(std::shared_ptr<RLenvelopeDelivery> delivery, RLmessagePtr message, const list& destinations,
                      RLtransferProgressInterface* progress);
    static bool canReturnThisMailType(const QString& type);

    // The node's notices (the relay adds to them).
    void RLsenderClientFinished(RLsendConn& connection, const QString& messageID, const QString& name,
                                const QString& error) override;
    void RLsenderClientStarting(RLsendConn& connection, const QString& messageID, const QString& name) override;
    // A recipient the node delivered to inside itself (error empty) or could
    // not start a transfer to.
    void RLsenderClientFinishedWithoutConnection(const QString& messageID, const QString& name,
                                                 const QString& error) override;
    void destinationStatusChanged(const QString& name, const QString& status) override;
    void destinationStatusRefresh(RLdestinationList& list, const QString& name) override;
    // The reply: empty for a filed message, "- " and the reason when it could not be stored.
    QString RLreceiverClientReceiveMessage(const RLmessagePtr& message, const QString& type, bool isLocal) override;
    void RLnetworkScannerFinished() override;
    void RLnetworkScannerScanning() override;

    // Log entries and subjects.
    void makeLogEntry(const QString& templateKey, const QString& name, int32_t level);
    void makeLogEntry(const QString& text, int32_t level);
    void logUserStatusChange(const QString& name, bool online);
    virtual QString createEnvelopeSubject(RLmessage& message);
    int32_t loggingLevelUserStatus() const { return loggingLevelUserStatus_; }

    // The record being re-queued by reQueueMessage now (none otherwise).
    const std::shared_ptr<RLenvelopeDelivery>& requeuing() const { return requeuing_; }

private:
    // The expiry queue releases and returns through the messenger.
    friend class RLexpirationQueue;

    // Set-up and store (the start-up walk included).
    void init(const QString& dataFolder, RLnode* node, RLmessengerClient* client, bool rebuild,
              const QString& rebuildFolder);
    void beginOpening(const QString& folder, RLnode* node, RLmessengerClient* client, bool rebuild,
                      const QString& rebuildFolder);
    void registerEnvelopeRecords();
    // The opening's steps between the rebuild and the walk: the stores, the
    // expiry queue, and the registrations with the node.
    void openStores(const QString& folder, RLnode* node, RLmessengerClient* client);
    // A delivery the start-up walk found waiting: back on the expiry queue.
    void walkDelivery(const QString& id, const std::shared_ptr<RLenvelopeDelivery>& delivery);
    // The end of a sliced opening: what waited for it goes now.
    void openingEnded();
    QString attachmentsFolder() const;

    // False when a record could not be written.
    bool queueNewMessageDoStore(std::shared_ptr<RLenvelopeDelivery> delivery, RLmessagePtr message);
    void queueNewMessageDoSend(std::shared_ptr<RLenvelopeDelivery> delivery, RLmessagePtr message,
                               const list& destinations, RLtransferProgressInterface* progress);
    // The two halves of queueNewMessageDoSend: the message goes out (false
    // when the policy keeps it back), and is shown in its folder.
    bool sendNewMessage(const std::shared_ptr<RLenvelopeDelivery>& delivery, const RLmessagePtr& message,
                        const list& destinations, RLtransferProgressInterface* progress);
    void announceNewMessage(const std::shared_ptr<RLenvelopeDelivery>& delivery, RLmessage& message);
    void sendMessage(RLmessagePtr message, std::shared_ptr<RLenvelopeDelivery> delivery, const list& destinations,
                     RLtransferProgressInterface* progress);
    // Sends what waits for the user. The envelopes are walked in slices of
    // a few milliseconds between the loop's turns (100,000 of them take
    // longer than the loop may wait); a walk for a user asked for again
    // starts over, and the messenger's end drops the walks under way.
    void queuePendingMessages(const QString& name);
    platform::Task sendPendingInSlices(QString name);
    void queuePendingMessage(std::shared_ptr<RLenvelopeDelivery> delivery);
    void reQueueMessage(RLmessagePtr message, std::shared_ptr<RLenvelopeDelivery> delivery);
    // Records the delivery to name; message is the stored message the
    // delivery is of (null when it is gone), read once by the caller.
    void markEnvelopeAsDelivered(RLenvelopeDelivery& delivery, const QString& name, RLmessage* message);
    listPtr getDestinationsForRequeuing(RLmessagePtr message, RLenvelopeDelivery& delivery);
    void handleRequeuing(const QString& messageID, const QString& error, RLmessagePtr message,
                         std::shared_ptr<RLenvelopeDelivery> delivery);
    // A recipient's wait after a refusal ended: it is sent the message again.
    void retryDue(const QString& messageID, const QString& name);
    // Writes a delivery record (synced with the node's batches); false (logged) when it could not be written.
    [[nodiscard]] bool storeDelivery(const std::shared_ptr<RLenvelopeDelivery>& delivery);

    // Expiry hooks (the expiry queue's work is done through these).
    bool dontReturnMessage(RLmessage& message, QString& logText);
    bool keepMessage(const QString& messageID);
    static QString logTemplate(const QString& key);

    // What a result asks of the messenger.
    enum class resultKind {
        delivered,
        failed,      // re-queued at once (the user may have been marked off line)
        retryLater,  // refused by the peer, or the bundle could not be sent: a growing delay
        retrySoon,   // the peer closed the connection unanswered (busy): a short fixed wait
        recorded,    // aborted here, or no transfer started: kept for the user's next announcement
    };
    // connectionKind: the mail kind the transfer carried; none for a result
    // without a transfer.
    void recordResult(const QString* connectionKind, const QString& messageID, const QString& name,
                      const QString& error, resultKind kind);
    // A result for a message whose syncs still run waits for them: true when
    // it was kept to be reported then.
    bool holdResult(const QString& messageID, std::function<void()> report);
    void releaseHeldResults(const QString& messageID);
    // Whether a delivery result for the name belongs to the record: a
    // returned message's record targets only its author, so late results of
    // the transfers it had before are not its own.
    bool targetsName(RLenvelopeDelivery& delivery, const QString& name);
    int32_t recipientState(RLenvelopeDelivery& delivery, const QString& name);

    RLnode* node_ = nullptr;
    // The node's owner, when a shared pointer owns it: node() asks it.
    std::weak_ptr<RLnode> nodeWatch_;
    bool nodeShared_ = false;
    RLmessengerClient* client_ = nullptr;
    MessengerPolicy* policy_ = nullptr;
    RLrebuildWindowClient* rebuildWindows_ = nullptr;
    std::shared_ptr<RLenvelopeDelivery> requeuing_;
    RLmessageStore store_;
    RLfiling filing_{store_};
    RLretrySchedule retries_;
    RLnetworkScanning scanning_;
    std::unique_ptr<RLexpirationQueue> expirationQueue_;
    ObjectPtr routingTable_;
    double returnAfterDelta_ = 259200;
    int32_t loggingLevelMessages_ = 4;
    int32_t loggingLevelUserStatus_ = 5;

    bool open_ = false;
    platform::Task opening_;
    // The walks for users' waiting messages, by the user's name.
    std::vector<std::pair<QString, platform::Task>> pendingWalks_;
    // During a sliced opening: the users whose waiting messages go at its
    // end, and whether a re-queue of every message waits for it.
    bool deferSends_ = false;
    QStringList namesAfterOpening_;
    bool reQueueAfterOpening_ = false;

    // The results of transfers that went out before their message's syncs
    // ended, per message id, in the order they came.
    std::map<QString, std::vector<std::function<void()>>> heldResults_;
    // Deliveries handed to the node whose transfer has not started yet.
    QSet<QString> handedOver_;
    std::shared_ptr<serializableFactory> envelopeFactory_;
};
