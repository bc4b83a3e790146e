// The message engine of one node: the mailbox on disk (messages and their
// envelopes, filed in folders), sending and queueing one delivery per
// recipient, recording each result, re-sending, and filing arrivals in In.
//
// Store layout in the data folder: "messages" (one file per message id, the
// message's object line), "envelopes" (one file per id, the envelope or
// delivery record's object line) and "Rebuilt Items" (message files set
// aside because their envelope could not be read).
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

#include "engine/rlenvelopeiterator.h"
#include "engine/rlexpirationqueue.h"
#include "engine/rlfilingledger.h"
#include "engine/messengerpolicy.h"
#include "engine/rlmessengerclient.h"
#include "foundation/fhash.h"
#include "foundation/fhashreadahead.h"
#include "foundation/serializable.h"
#include "node/iputilities.h"
#include "node/nodeconnections.h"
#include "node/rlnetworkscanner.h"
#include "node/rldestinationlist.h"
#include "node/rlnode.h"
#include "platform/clock.h"
#include "platform/disposer.h"
#include "platform/linejournal.h"
#include "platform/slicebudget.h"
#include "platform/task.h"
#include "records/rlenvelopedelivery.h"
#include "records/rlmessage.h"
#include "records/transferprogressinterface.h"

class RLattacher;
class RLmessenger;
class RLserver;

// The small window shown while the store is rebuilt. The engine has no
// widgets: the widget library installs the maker of the real window
// (engine_widgets, windowRebuild); without one the rebuild shows nothing.
class RLrebuildWindow {
public:
    virtual ~RLrebuildWindow() = default;
    virtual void show() = 0;
    // Turns the progress wheel once (the loop draws it between slices).
    virtual void redraw() = 0;
    virtual void close() = 0;
};
using RLrebuildWindowMaker = std::function<std::unique_ptr<RLrebuildWindow>()>;

// One send on a cooperative task of its own: it lets pending events run,
// then calls the messenger's send with the values it holds.
class RLsenderThread {
public:
    RLsenderThread(std::shared_ptr<RLmessenger> messenger, QString messageID, QString text, listPtr destinations,
                   RLtransferProgressInterface* progress, RLattacher* attacher, std::optional<Dictionary> extras,
                   int32_t folderAfterSend);
    platform::Task task;

private:
    static platform::Task run(std::shared_ptr<RLmessenger> messenger, QString messageID, QString text,
                              listPtr destinations, RLtransferProgressInterface* progress, RLattacher* attacher,
                              std::optional<Dictionary> extras, int32_t folderAfterSend);
};

class RLmessenger : public RLnodeSenderClient,
                    public RLreceiverClient,
                    public RLdestinationStatusClient,
                    public serializableFactory,
                    public RLnetworkScannerClient,
                    public networkScanRequester,
                    public std::enable_shared_from_this<RLmessenger> {
public:
    // Refused deliveries are tried again after a delay that starts here and
    // doubles up to the limit (seconds).
    static constexpr int64_t retryFirstSeconds = 30;
    static constexpr int64_t retryLimitSeconds = 1800;
    // The wait after a transfer the peer closed before answering (it was busy).
    static constexpr int64_t retrySoonMs = 1000;
    // The longest id a peer may give a message we file under it.
    static constexpr int maxReceivedIDLength = 64;
    // The command-line switch that asks for a store rebuild at start-up.
    static inline const QString rebuildSwitch = QStringLiteral("--rebuild-store");
    // Whether the program's arguments ask for a store rebuild.
    static bool rebuildRequested(const QStringList& arguments);
    // Installs the maker of the rebuild window (none: no window).
    static void setRebuildWindowMaker(RLrebuildWindowMaker maker);

    // Builds a messenger (or a subclass) and opens its store: construction
    // first, then init, which calls the overridable operations. The store
    // is open (the start-up walk has ended) when make returns.
    template <class T = RLmessenger, class... A>
    static std::shared_ptr<T> make(const QString& dataFolder, RLnode* node, RLmessengerClient* client, bool rebuild,
                                   const QString& rebuildFolder, A&&... args) {
        auto m = std::make_shared<T>(std::forward<A>(args)...);
        m->init(dataFolder, node, client, rebuild, rebuildFolder);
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
        m->beginOpening(dataFolder, node, client, rebuild, rebuildFolder);
        return m;
    }
    // The work of one slice of a sliced opening before the loop runs again.
    static constexpr int64_t openingSliceMicroseconds = 10000;
    RLmessenger() = default;
    // The node must outlive the messenger.
    ~RLmessenger() override;

    // Set-up and store (the start-up walk included).
    void init(const QString& dataFolder, RLnode* node, RLmessengerClient* client, bool rebuild,
              const QString& rebuildFolder);
    // Whether the start-up walk has ended.
    bool isOpen() const { return open_; }
    // The task of a sliced opening; done once the walk has ended (at once
    // after make). co_await platform::ended(opening()) waits for it.
    const platform::Task& opening() const { return opening_; }
    // The slice of a sliced opening: microseconds of work and, when not
    // negative, a cap on the items; taken from the next slice on (tests cap
    // the items, since a fake clock stands still).
    void setOpeningSlice(int64_t microseconds, int maxItems = -1);
    std::unique_ptr<RLenvelopeIterator> iterateEnvelopes();
    // The ids of the readable envelopes filed in a folder (0: every folder), in store order.
    QStringList envelopesInFolder(int32_t folderID);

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
    void queueNewMessage(std::shared_ptr<RLenvelopeDelivery> delivery, RLmessagePtr message, const list& destinations,
                         RLtransferProgressInterface* progress);
    // False when a record could not be written.
    bool queueNewMessageDoStore(std::shared_ptr<RLenvelopeDelivery> delivery, RLmessagePtr message);
    void queueNewMessageDoSend(std::shared_ptr<RLenvelopeDelivery> delivery, RLmessagePtr message,
                               const list& destinations, RLtransferProgressInterface* progress);
    // Stores the message and its record and sends it once they are synced
    // (a message with a bundle while they are synced; its results wait).
    // False when a record could not be written.
    bool storeAndSend(std::shared_ptr<RLenvelopeDelivery> delivery, RLmessagePtr message, const list& destinations,
                      RLtransferProgressInterface* progress);
    // The two halves of queueNewMessageDoSend: the message goes out (false
    // when the policy keeps it back), and is shown in its folder.
    bool sendNewMessage(const std::shared_ptr<RLenvelopeDelivery>& delivery, const RLmessagePtr& message,
                        const list& destinations, RLtransferProgressInterface* progress);
    void announceNewMessage(const std::shared_ptr<RLenvelopeDelivery>& delivery, RLmessage& message);
    void sendMessage(RLmessagePtr message, std::shared_ptr<RLenvelopeDelivery> delivery, const list& destinations,
                     RLtransferProgressInterface* progress);
    // A decimal id for a new outgoing message: the given one when it is all
    // digits, not stored and not issued before in this run; else a fresh one.
    QString uniqueOutgoingID(const QString& wanted);

    // Delivery results and re-queueing.
    void RLsenderClientFinished(RLsendConn& connection, const QString& messageID, const QString& name,
                                const QString& error) override;
    void RLsenderClientStarting(RLsendConn& connection, const QString& messageID, const QString& name) override;
    // A recipient the node delivered to inside itself (error empty) or could
    // not start a transfer to.
    void RLsenderClientFinishedWithoutConnection(const QString& messageID, const QString& name,
                                                 const QString& error) override;
    void destinationStatusChanged(const QString& name, const QString& status) override;
    void destinationStatusRefresh(RLdestinationList& list, const QString& name) override;
    void queuePendingMessages(const QString& name);
    void queuePendingMessage(std::shared_ptr<RLenvelopeDelivery> delivery);
    void abortMessageSend(const QString& messageID);
    void reQueueMessage(RLmessagePtr message, std::shared_ptr<RLenvelopeDelivery> delivery);
    void reQueueMessages();
    // Records the delivery to name; message is the stored message the
    // delivery is of (null when it is gone), read once by the caller.
    void markEnvelopeAsDelivered(RLenvelopeDelivery& delivery, const QString& name, RLmessage* message);
    listPtr getDestinationsForRequeuing(RLmessagePtr message, RLenvelopeDelivery& delivery);
    void handleRequeuing(const QString& messageID, const QString& error, RLmessagePtr message,
                         std::shared_ptr<RLenvelopeDelivery> delivery);
    // Whether a refused delivery to the name waits for its next attempt.
    bool isRetryHeld(const QString& messageID, const QString& name) const;
    // The wait before the next attempt after a refusal (seconds); 0 when none is recorded.
    int64_t retryDelaySeconds(const QString& messageID, const QString& name) const;

    // Receiving and filing.
    // The reply: empty for a filed message, "- " and the reason when it could not be stored.
    QString RLreceiverClientReceiveMessage(const RLmessagePtr& message, const QString& type, bool isLocal) override;
    void ensureUniqueMessageID(RLmessage& message);
    QString deliverMessage(RLmessagePtr message, bool sentByMe);
    SerializablePtr serializableFactoryNew(const QString& typeCode) override;
    // Whether a peer's id may name our files as it is.
    static bool isAcceptableReceivedID(const QString& id);
    // Exactly-once filing: whether a received message (by its writer, the
    // writer's id and its date) is already stored, in any folder, or was
    // deleted within the ledger's days. deliverMessage answers such a
    // message as accepted without filing it again.
    bool alreadyFiled(RLmessage& message);
    // The journal name of the filing ledger in the Data folder.
    static inline const QString filingLedgerFile = QStringLiteral("filing ledger");
    // The ids of messages being deleted, in the Data folder while a deletion
    // runs (the file is kept empty between deletions): a deletion cut off by
    // a kill (an Empty Trash of many messages) is finished when the stores
    // open again, so no message file is left without its envelope.
    static inline const QString deletingFile = QStringLiteral("deleting");

    // Expiry hooks (the expiry queue's work is done through these).
    void returnMessageToSender(const QString& messageID, const QString& reason);
    QString returnMessageResetKeys(RLmessage& message, RLenvelopeDelivery* delivery, const QString& reason);
    bool dontReturnMessage(RLmessage& message, QString& logText);
    bool canReturnThisMailType(const QString& type);
    bool keepMessage(const QString& messageID);
    // At start-up, after the walk: deletes the complete bundle files of the
    // node's attachments folder that no stored message names (a process
    // killed between a bundle's end and its message's storing leaves one).
    void removeUnclaimedBundles();
    double getReturnAfterDelta(RLmessage& message);
    // Removes a message's records and bundle files; tells the client unless folderID < 0.
    virtual void deleteMessage_(const QString& messageID, int32_t folderID);

    // Deletion, status and folders.
    void deleteMessages(const QStringList& messageIDs, bool returnPending, const QString& reason);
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

    // The store rebuild: pairs envelope and message files by name before the
    // stores are opened; envelopes without a readable pair are deleted,
    // message files without a usable envelope go to "Rebuilt Items". In
    // one call here; a sliced opening runs the same steps in slices.
    void rebuildFolder(const QString& folder);

    // Scan requests: one scan at a time; a request while one runs is dropped.
    void scanNetwork() override;
    void RLnetworkScannerFinished() override;
    void RLnetworkScannerScanning() override;

    // Log entries and subjects.
    void makeLogEntry(const QString& templateKey, const QString& name, int32_t level);
    void makeLogEntry(const QString& text, int32_t level);
    void logUserStatusChange(const QString& name, bool online);
    virtual QString createEnvelopeSubject(RLmessage& message);
    static QString logTemplate(const QString& key);

    // Record access.
    RLmessagePtr getMessage(const QString& id);
    // Reads the messages of the ids on workers beside the loop, in that
    // order, for getMessage to take as it asks for them one after another
    // (a search going down a folder). A getMessage out of that order, or any
    // write to the message store, drops what was read ahead. An empty list
    // stops the reading.
    void readMessagesAhead(const QStringList& ids);
    // The messages read ahead at most, waiting to be asked for.
    static constexpr int messagesAheadWindow = 128;
    std::shared_ptr<RLenvelopeDelivery> getDelivery(const QString& id);
    // Writes a delivery record. A failed write is logged at level 3 and the
    // store goes on holding what is on disk (the next read takes the old
    // record again), so a caller must not act on a state that was not stored.
    [[nodiscard]] bool storeDelivery(const std::shared_ptr<RLenvelopeDelivery>& delivery);

    // The envelope stored under an id; none when there is none or it can't be read.
    std::shared_ptr<RLenvelope> getEnvelope(const QString& id);
    // Writes an envelope under an id; false (logged at level 3) when it
    // could not be written, the store then holding what is on disk.
    [[nodiscard]] bool storeEnvelope(const QString& id, const std::shared_ptr<RLenvelope>& envelope);

    // What the messenger works with. The stores exist once init has run.
    RLnode* node() const { return node_; }
    RLmessengerClient* client() const { return client_; }
    const std::shared_ptr<storedHash>& envelopes() const { return envelopes_; }
    const std::shared_ptr<KVfHash>& messages() const { return messages_; }
    // How many writes and deletions went through the envelope store this run.
    uint64_t envelopeChanges() const { return envelopeStore_ ? envelopeStore_->changeCount() : 0; }
    RLexpirationQueue* expirationQueue() const { return expirationQueue_.get(); }
    const QString& dataFolder() const { return dataFolder_; }
    int32_t loggingLevelMessages() const { return loggingLevelMessages_; }
    int32_t loggingLevelUserStatus() const { return loggingLevelUserStatus_; }
    // How long a message may wait for its recipients before it is returned (seconds).
    double returnAfterDelta() const { return returnAfterDelta_; }
    void setReturnAfterDelta(double seconds) { returnAfterDelta_ = seconds; }
    // The first wait after a refusal (retryFirstSeconds unless a test host shortens it).
    int64_t retryFirstWait() const { return retryFirstWait_; }
    void setRetryFirstWait(int64_t seconds) { retryFirstWait_ = seconds; }
    // The choices of route, re-queue and records (none: the plain ones).
    // The policy must outlive the messenger or be unset first.
    MessengerPolicy* policy() const { return policy_; }
    void setPolicy(MessengerPolicy* policy) { policy_ = policy; }
    // The record being re-queued by reQueueMessage now (none otherwise).
    const std::shared_ptr<RLenvelopeDelivery>& requeuing() const { return requeuing_; }
    // The relay routing table; only held here.
    const ObjectPtr& routingTable() const { return routingTable_; }
    void setRoutingTable(ObjectPtr table) { routingTable_ = std::move(table); }
    // The running scan; none when idle.
    RLnetworkScanner* scanner() const { return scanner_.get(); }
    // The listening server scans go through (the application's; it must
    // outlive the messenger); without one a scan request starts nothing and
    // is reported as ended.
    RLserver* server() const { return server_; }
    void setServer(RLserver* server) { server_ = server; }
    // The networking settings a scan reads; the defaults when unset.
    void setScanSettings(std::function<IPscanSettings()> settings) { scanSettings_ = std::move(settings); }

protected:
    // Sets a message file aside in "Rebuilt Items" under its name (another
    // free name when that one is taken); false when it could not be moved.
    [[nodiscard]] bool setAsideMessageFile(const QString& id);
    // Moves a file into a "Rebuilt Items" folder under its name (another free
    // name when that one is taken), creating the folder when missing.
    static bool moveIntoRebuiltItems(const QString& file, const QString& rebuiltFolder, const QString& name);
    // Whether a delivery result for the name belongs to the record: a
    // returned message's record targets only its author, so late results of
    // the transfers it had before are not its own.
    bool targetsName(RLenvelopeDelivery& delivery, const QString& name);

private:
    struct openingListing;
    class bundleSweep;
    class startupWalk;
    class storeRebuild;
    void registerEnvelopeRecords();
    // Init's steps between the rebuild and the walk: the stores, the expiry
    // queue, and the registrations with the node.
    void openStores(const QString& folder, RLnode* node, RLmessengerClient* client);
    // One envelope of the start-up walk (none: unreadable or gone).
    void walkEnvelope(const QString& key, const std::shared_ptr<RLenvelope>& envelope);
    // An envelope the walk's workers read, taken into the store's cache;
    // the store's own when it changed meanwhile.
    std::shared_ptr<RLenvelope> takeIntoCache(const fHashReadAhead::item& read);
    void beginOpening(const QString& folder, RLnode* node, RLmessengerClient* client, bool rebuild,
                      const QString& rebuildFolder);
    platform::Task openInSlices(std::optional<openingListing> listed, QString folder, RLnode* node,
                                RLmessengerClient* client, bool rebuild, QString rebuildFolder);
    // The listing of the stores for the walk, made here and now.
    openingListing listForOpening() const;
    SliceBudget openingBudget() const;
    // The end of a sliced opening: what waited for it goes now.
    void openingEnded();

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
    // The results of transfers that went out before their message's syncs
    // ended, per message id, in the order they came.
    std::map<QString, std::vector<std::function<void()>>> heldResults_;
    struct Retry {
        int64_t delaySeconds = 0;  // the wait of the step in force
        bool held = false;         // waiting for the timer or the next announcement
        std::unique_ptr<platform::Timer> timer;
    };
    static QString retryKey(const QString& id, const QString& name) { return id + QChar(0) + name; }
    void holdForRetry(const QString& messageID, const QString& name, bool soon = false);
    void retryNow(const QString& messageID, const QString& name);
    void releaseHolds(const QString& name);
    // Forgets the refusal steps of a message (all names); their timers are
    // released later, since the running event may be one of them.
    void forgetRetries(const QString& messageID);
    void dropRetry(std::map<QString, Retry>::iterator it);
    QString nextLocalID();
    int32_t recipientState(RLenvelopeDelivery& delivery, const QString& name);

    RLnode* node_ = nullptr;
    RLmessengerClient* client_ = nullptr;
    MessengerPolicy* policy_ = nullptr;
    std::shared_ptr<RLenvelopeDelivery> requeuing_;
    std::shared_ptr<storedHash> envelopes_;
    std::shared_ptr<KVfHash> messages_;
    std::unique_ptr<RLexpirationQueue> expirationQueue_;
    fHashPtr envelopeStore_;
    ObjectPtr routingTable_;
    QString dataFolder_;
    double returnAfterDelta_ = 259200;
    int64_t retryFirstWait_ = retryFirstSeconds;
    int32_t loggingLevelMessages_ = 4;
    int32_t loggingLevelUserStatus_ = 5;
    std::unique_ptr<RLnetworkScanner> scanner_;
    RLserver* server_ = nullptr;
    std::function<IPscanSettings()> scanSettings_;

    bool open_ = false;
    platform::Task opening_;
    int64_t sliceMicroseconds_ = openingSliceMicroseconds;
    int sliceItems_ = -1;
    // During a sliced opening: the users whose waiting messages go at its
    // end, and whether a re-queue of every message waits for it.
    bool deferSends_ = false;
    QStringList namesAfterOpening_;
    bool reQueueAfterOpening_ = false;

    // Messages read ahead for getMessage, and the store's change count then.
    std::unique_ptr<fHashReadAhead> messagesAhead_;
    uint64_t messagesAheadChanges_ = 0;
    QString lastAheadID_;
    // Where the messages read ahead are freed (they were made on the readers' threads).
    platform::Disposer aheadDisposer_;

    std::map<QString, Retry> retries_;
    // Timers of forgotten steps, kept until no event of theirs can be running.
    std::vector<std::unique_ptr<platform::Timer>> spentTimers_;
    // Deliveries handed to the node whose transfer has not started yet.
    QSet<QString> handedOver_;
    // Ids issued to outgoing and received messages in this run.
    QSet<QString> issued_;
    int64_t lastLocalID_ = 0;
    std::shared_ptr<serializableFactory> envelopeFactory_;
    std::unique_ptr<RLfilingLedger> ledger_;
    std::optional<platform::lineJournal> deleting_;
    int deletionsRunning_ = 0;  // deleteMessages batches under way
    // A message's envelope, message file and bundles, with the ledger's note.
    void eraseStored(const QString& messageID);
    // The deletions of one deleteMessages call, noted in the journal and the
    // ledger together before the first file goes; each id's message is kept
    // (null when it was not read or is missing) for its bundle files.
    struct deletionBatch {
        QHash<QString, RLmessagePtr> prepared;
    };
    deletionBatch* deletionBatch_ = nullptr;
    void prepareDeletions(const QStringList& messageIDs);
    // The deletions a kill cut off, finished; the journal removed.
    void finishCutOffDeletions();
    // Scans that ended, kept until no call of theirs can be running.
    std::vector<std::unique_ptr<RLnetworkScanner>> spentScanners_;
    bool scanStarting_ = false;
    bool scanEndedWhileStarting_ = false;
    bool scanFinishing_ = false;
};
