// The mailbox on disk of one messenger: "messages" (one file per message
// id, the message's object line), "envelopes" (one file per id, the
// envelope or delivery record's object line) and "Rebuilt Items" (message
// files set aside because their envelope could not be read). It opens the
// two stores, walks them at start-up (unreadable envelopes go, their
// messages are set aside, unclaimed bundle files go), rebuilds them when
// asked, reads messages ahead for a search, and deletes a message's files.
#pragma once

#include <QHash>

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "engine/rlenvelopeiterator.h"
#include "foundation/fhash.h"
#include "foundation/fhashreadahead.h"
#include "platform/disposer.h"
#include "platform/linejournal.h"
#include "platform/slicebudget.h"
#include "platform/task.h"
#include "records/rlenvelopedelivery.h"
#include "records/rlmessage.h"

class RLfilingLedger;
class serializableFactory;
namespace platform {
class syncCommitter;
}

// The small window shown while the store is rebuilt.
class RLrebuildWindow {
public:
    virtual ~RLrebuildWindow() = default;
    virtual void show() = 0;
    // Turns the progress wheel once (the loop draws it between slices).
    virtual void redraw() = 0;
    virtual void close() = 0;
};

// Who makes the rebuild window: the engine has no widgets, so whoever builds
// the messenger hands one in (the widget library's engineWidgets); without
// one the rebuild shows nothing.
class RLrebuildWindowClient {
public:
    virtual ~RLrebuildWindowClient() = default;
    virtual std::unique_ptr<RLrebuildWindow> RLrebuildWindowClientMake() = 0;
};

class RLmessageStore {
public:
    // The ids of messages being deleted, in the Data folder while a deletion
    // runs: a deletion cut off by a kill (an Empty Trash of many messages)
    // is finished when the stores open again, so no message file is left
    // without its envelope.
    static inline const QString deletingFile = QStringLiteral("deleting");
    // The messages read ahead at most, waiting to be asked for.
    static constexpr int messagesAheadWindow = 128;
    // A deletion batch that reads at least this many messages (for their
    // ledger keys and bundles) reads them on workers.
    static constexpr int parallelReadFrom = 16;
    // The work of one slice of a sliced opening before the loop runs again.
    static constexpr int64_t openingSliceMicroseconds = 10000;

    // What the start-up walk hands on: each readable delivery record still
    // waiting for a recipient.
    using unfinishedDelivery = std::function<void(const QString& id, const std::shared_ptr<RLenvelopeDelivery>&)>;

    RLmessageStore() = default;
    ~RLmessageStore();
    RLmessageStore(const RLmessageStore&) = delete;
    RLmessageStore& operator=(const RLmessageStore&) = delete;

    // Opens the stores in the folder (made private when missing): stored
    // messages find their bundles through records; ledger (it must outlive
    // the store) notes the deletion of received messages. A deletion a kill
    // cut off is finished here.
    void open(const QString& folder, std::shared_ptr<serializableFactory> records, RLfilingLedger* ledger);
    // The start-up walk in one call, over the bundles of attachmentsFolder.
    void walkAtOnce(const QString& attachmentsFolder, const unfinishedDelivery& unfinished);
    // The sliced opening, a cooperative task beginning at the loop's next
    // turn: the rebuild of rebuildFolder (when asked; openStores then opens
    // this store, which is open already otherwise), the listing of the
    // stores beside the loop, the walk in slices, then ended. windows is
    // asked for the rebuild's window maker when the rebuild begins.
    platform::Task openInSlices(bool rebuild, QString rebuildFolder, std::function<RLrebuildWindowClient*()> windows,
                                std::function<void()> openStores, std::function<QString()> attachmentsFolder,
                                unfinishedDelivery unfinished, std::function<void()> ended);
    // The slice of a sliced opening: microseconds of work and, when not
    // negative, a cap on the items; taken from the next slice on (tests cap
    // the items, since a fake clock stands still).
    void setOpeningSlice(int64_t microseconds, int maxItems = -1);
    // Whether the start-up walk has ended.
    bool walked() const { return walked_; }

    // The store rebuild: pairs envelope and message files by name before the
    // stores are opened; envelopes without a readable pair are deleted,
    // message files without a usable envelope go to "Rebuilt Items". In
    // one call here; a sliced opening runs the same steps in slices.
    static void rebuildFolder(const QString& folder, RLrebuildWindowClient* windows = nullptr);
    // At start-up, after the walk: deletes the complete bundle files of the
    // attachments folder that no stored message names (a process killed
    // between a bundle's end and its message's storing leaves one).
    void removeUnclaimedBundles(const QString& attachmentsFolder);

    std::unique_ptr<RLenvelopeIterator> iterateEnvelopes();
    // The ids of the readable envelopes filed in a folder (0: every folder), in store order.
    QStringList envelopesInFolder(int32_t folderID);
    RLmessagePtr getMessage(const QString& id);
    // Reads the messages of the ids on workers beside the loop, in that
    // order, for getMessage to take as it asks for them one after another
    // (a search going down a folder). A getMessage out of that order, or any
    // write to the message store, drops what was read ahead. An empty list
    // stops the reading.
    void readMessagesAhead(const QStringList& ids);
    // Whether getMessage(id) gives the message without waiting for the
    // readers ahead, once they have been waited for up to waitMicroseconds:
    // false while the message is the next one read ahead and not read yet.
    bool messageAtHand(const QString& id, int64_t waitMicroseconds);
    std::shared_ptr<RLenvelopeDelivery> getDelivery(const QString& id);
    // Writes a delivery record, synced with the committer's next batch when
    // there is one. A failed write is logged at level 3 and the store goes on
    // holding what is on disk, so a caller must not act on a state that was
    // not stored.
    [[nodiscard]] bool storeDelivery(const std::shared_ptr<RLenvelopeDelivery>& delivery,
                                     platform::syncCommitter* committer);
    // The envelope stored under an id; none when there is none or it can't be read.
    std::shared_ptr<RLenvelope> getEnvelope(const QString& id);
    // Writes an envelope under an id; false (logged at level 3) when it
    // could not be written, the store then holding what is on disk.
    [[nodiscard]] bool storeEnvelope(const QString& id, const std::shared_ptr<RLenvelope>& envelope);
    // Whether a message file or an envelope is stored under the id.
    bool holds(const QString& id) const;

    // Removes a message's envelope, message file and bundle files, noted in
    // the deletion journal first; a received message is noted in the ledger.
    void deleteStored(const QString& messageID);
    // A batch of deletions: the journal is emptied once, at its end. Given
    // the batch's ids (and no batch already preparing), their deletions are
    // noted in the journal and the ledger together before the first file
    // goes; each id's message is kept (null when it was not read or is
    // missing) for its bundle files.
    class deletionBatch {
    public:
        explicit deletionBatch(RLmessageStore& store, const QStringList* prepare = nullptr);
        ~deletionBatch();
        deletionBatch(const deletionBatch&) = delete;
        deletionBatch& operator=(const deletionBatch&) = delete;

    private:
        friend class RLmessageStore;
        RLmessageStore& store_;
        bool preparing_ = false;
        QHash<QString, RLmessagePtr> prepared_;
    };

    // While the value is held, the journal keeps the ids of one batch after
    // another and is emptied once, when the last holder and batch are done:
    // a deletion stored in parts empties it (and waits for its syncs) once,
    // not after every part. The messages of ids that the batches will read
    // (for their ledger keys and bundles) are read on workers meanwhile, in
    // that order. It may outlive the store.
    std::shared_ptr<void> holdDeletionJournal(const QStringList& ids = {});

    // The stores exist once open has run.
    const std::shared_ptr<storedHash>& envelopes() const { return envelopes_; }
    const std::shared_ptr<KVfHash>& messages() const { return messages_; }
    // How many writes and deletions went through the envelope store this run.
    uint64_t envelopeChanges() const { return envelopeStore_ ? envelopeStore_->changeCount() : 0; }
    const QString& dataFolder() const { return dataFolder_; }

private:
    struct openingListing;
    class bundleSweep;
    class startupWalk;
    class storeRebuild;
    openingListing listForOpening(const QString& attachmentsFolder) const;
    SliceBudget openingBudget() const;
    // One envelope of the start-up walk (none: unreadable or gone).
    void walkEnvelope(const QString& key, const std::shared_ptr<RLenvelope>& envelope,
                      const unfinishedDelivery& unfinished);
    // An envelope the walk's workers read, taken into the store's cache;
    // the store's own when it changed meanwhile.
    std::shared_ptr<RLenvelope> takeIntoCache(const fHashReadAhead::item& read);
    // Sets a message file aside in "Rebuilt Items" under its name (another
    // free name when that one is taken); false when it could not be moved.
    [[nodiscard]] bool setAsideMessageFile(const QString& id);
    // Moves a file into a "Rebuilt Items" folder under its name (another free
    // name when that one is taken), creating the folder when missing.
    static bool moveIntoRebuiltItems(const QString& file, const QString& rebuiltFolder, const QString& name);
    // A message's envelope, message file and bundles, with the ledger's note.
    void eraseStored(const QString& messageID);
    // Notes the batch's deletions at once (see deletionBatch).
    void prepareDeletions(deletionBatch& batch, const QStringList& messageIDs);
    // The deletions a kill cut off, finished; the journal removed.
    void finishCutOffDeletions();
    void openingEnded();

    QString dataFolder_;
    std::shared_ptr<storedHash> envelopes_;
    std::shared_ptr<KVfHash> messages_;
    fHashPtr envelopeStore_;
    RLfilingLedger* ledger_ = nullptr;
    bool walked_ = false;
    int64_t sliceMicroseconds_ = openingSliceMicroseconds;
    int sliceItems_ = -1;

    // Messages read ahead for getMessage, and the store's change count then.
    std::unique_ptr<fHashReadAhead> messagesAhead_;
    uint64_t messagesAheadChanges_ = 0;
    QString lastAheadID_;
    // Where the messages read ahead are freed (they were made on the readers' threads).
    platform::Disposer aheadDisposer_;

    std::optional<platform::lineJournal> deleting_;
    int deletionsRunning_ = 0;  // deletion batches and holds under way
    // The last batch or hold ended: the journal is emptied once the files
    // of its deletions are gone, at once (waiting for them) or, after a
    // hold, by journalClear_ beside the loop.
    void deletionEnded(bool waitHere);
    bool removalsPending() const;
    platform::Task clearJournalWhenRemoved();
    platform::Task journalClear_;
    // The message of id as the deletion's read-ahead read it, with its
    // ledger note; false when it has none for it (the caller reads it).
    bool takeReadForDeletion(const QString& id, RLmessagePtr& message, QByteArray& note);
    std::unique_ptr<fHashReadAhead> deletionAhead_;
    QStringList deletionAheadKeys_;              // the ids read, in order
    QHash<QString, qsizetype> deletionAheadAt_;  // each id's place in the reading, made at the first miss
    bool deletionAheadIndexed_ = false;
    qsizetype deletionAheadNext_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    deletionBatch* preparedBatch_ = nullptr;
};
