#include "engine/rlmessagestore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <algorithm>
#include <chrono>
#include <future>
#include <utility>

#include "engine/rlfilingledger.h"
#include "foundation/logger.h"
#include "foundation/stringutilities.h"
#include "node/rlstuff.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "records/messagekeys.h"
#include "records/rlenvelope.h"

namespace {

const QString kStoreMessages = QStringLiteral("messages");
const QString kStoreEnvelopes = QStringLiteral("envelopes");
const QString kStoreRebuiltItems = QStringLiteral("Rebuilt Items");

qint64 storeUnixNow() { return platform::theClock().now().toSecsSinceEpoch(); }

// What a deletion needs of a message its readers read beside the loop: the
// filing ledger's note of it, made on the reader's thread.
void noteForTheLedger(Value& value, QByteArray& note) {
    const auto record = value.as<Serializable>();
    if (!record || record->type() != QLatin1String(KVfHash::messageTypeTag)) return;
    if (const auto message = std::dynamic_pointer_cast<RLmessage>(record)) note = RLfilingLedger::noteOf(*message);
}

}  // namespace

RLmessageStore::~RLmessageStore() {
    // The workers reading ahead stop here.
    messagesAhead_.reset();
    deletionAhead_.reset();
    // The files of the last deletion gone, its journal goes too.
    journalClear_.cancel();
    if (deleting_ && deletionsRunning_ == 0 && removalsPending()) {
        envelopeStore_->waitForRemovals();
        messages_->waitForRemovals();
        deleting_->clear();
    }
}

void RLmessageStore::open(const QString& folder, std::shared_ptr<serializableFactory> records, RLfilingLedger* ledger) {
    dataFolder_ = QDir(folder).absolutePath();
    ledger_ = ledger;
    platform::makePrivateFolder(dataFolder_);
    // What crashed writes left in the two large folders goes once the
    // opening has listed them, off the loop.
    messages_ = std::make_shared<KVfHash>(dataFolder_ + '/' + kStoreMessages, fHash::leftovers::ownerRemoves);
    // Stored messages find their bundles through the node's records.
    if (records) messages_->records = std::move(records);
    envelopeStore_ = std::make_shared<fHash>(dataFolder_ + '/' + kStoreEnvelopes, fHash::leftovers::ownerRemoves);
    envelopes_ = std::make_shared<storedHash>(envelopeStore_);
    deleting_.emplace(dataFolder_ + '/' + deletingFile);
    finishCutOffDeletions();
}

// ---- the start-up walk and the store rebuild, a step at a time ---------------

// What the start-up walk goes through: the complete bundle files, listed
// before the loop runs again (so none of them is a bundle of this run: new
// bundles take new names), then the envelope keys and, only when there are
// bundles, the message keys that may claim them. The keys are plain
// listings of folders, so a large store's can be made off the loop.
struct RLmessageStore::openingListing {
    QString attachmentsFolder;
    QStringList bundles;
    QStringList envelopes;
    QStringList messages;
    // The temporaries crashed writes left in the two folders.
    QStringList envelopeLeftovers, messageLeftovers;

    static openingListing bundlesIn(const QString& attachmentsFolder) {
        openingListing l;
        l.attachmentsFolder = attachmentsFolder;
        if (attachmentsFolder.isEmpty()) return l;
        // Only complete bundle files (digit names) count; the markers of
        // unfinished ones are the node's, and extracted folders are left alone.
        for (const QFileInfo& f :
             QDir(attachmentsFolder).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks)) {
            const QString name = f.fileName();
            if (!name.isEmpty() && std::all_of(name.begin(), name.end(), [](QChar c) { return c.isDigit(); }))
                l.bundles << name;
        }
        return l;
    }
    // Safe on any thread: reads the two folders only (no envelope folder:
    // the message keys alone).
    // The opening's listing also names what crashed writes left in both
    // folders (the message folder is read for that alone when no bundle
    // needs its keys); the sweep's own listing needs only the keys.
    static void listKeys(openingListing& l, const QString& envelopeFolder, const QString& messageFolder,
                         bool withLeftovers = true) {
        if (!envelopeFolder.isEmpty()) l.envelopes = fHash::keysIn(envelopeFolder, &l.envelopeLeftovers);
        if (!l.bundles.isEmpty()) l.messages = fHash::keysIn(messageFolder, &l.messageLeftovers);
        else if (withLeftovers && !messageFolder.isEmpty())
            l.messageLeftovers = platform::atomicWriteLeftovers(messageFolder);
    }
};

RLmessageStore::openingListing RLmessageStore::listForOpening(const QString& attachmentsFolder) const {
    openingListing l = openingListing::bundlesIn(attachmentsFolder);
    openingListing::listKeys(l, envelopeStore_->root, messages_->root);
    return l;
}

// The sweep of complete bundle files no stored message names. The
// candidates are listed before any transfer of this run can have made a
// bundle (new bundles take new names), so a bundle received while the sweep

// The sweep of complete bundle files no stored message names. The
// candidates are listed before any transfer of this run can have made a
// bundle (new bundles take new names), so a bundle received while the sweep
// runs in slices is never one of them.
class RLmessageStore::bundleSweep {
public:
    bundleSweep(RLmessageStore& m, const openingListing& listed)
        : m_(m), folder_(listed.attachmentsFolder), candidates_(listed.bundles), ids_(listed.messages) {}

    // Works until the budget is spent; true once the sweep has ended.
    bool step(SliceBudget& budget) {
        if (candidates_.isEmpty()) return true;
        while (at_ < ids_.size()) {
            if (auto m = m_.getMessage(ids_.at(at_)))
                if (auto bundle = m->get(messageKeys::encs).as<FileRef>())
                    claimed_.insert(QFileInfo(bundle->path()).fileName());
            ++at_;
            platform::syncYield();
            if (budget.spend() && at_ < ids_.size()) return false;
        }
        for (const QString& name : std::exchange(candidates_, {})) {
            // One being received again under its name is not left over.
            if (claimed_.contains(name) || QFileInfo::exists(QDir(folder_).filePath(name + ".part"))) continue;
            if (QFile::remove(QDir(folder_).filePath(name)))
                RLstuff::RLNlog(3, QStringLiteral("RLmessenger"), "removed unclaimed bundle " + name);
        }
        return true;
    }

private:
    RLmessageStore& m_;
    QString folder_;
    QStringList candidates_;
    QStringList ids_;
    qsizetype at_ = 0;
    QSet<QString> claimed_;
};

// The start-up walk: unreadable envelopes go (their messages are set
// aside), unfinished deliveries go back on the expiry queue, then the sweep
// of unclaimed bundles, over the keys and candidates of one listing. The
// envelope files are read and decoded by workers beside the loop; the loop
// takes them in the listing's order into the store's cache and walks them.
class RLmessageStore::startupWalk {
public:
    startupWalk(RLmessageStore& m, const openingListing& listed, const unfinishedDelivery& unfinished)
        : m_(m),
          unfinished_(unfinished),
          cache_(m.envelopes_),
          envelopes_(startReading(m, listed.envelopes)),
          bundles_(m, listed) {
        m.envelopeStore_->removeLeftovers(listed.envelopeLeftovers);
        m.messages_->removeLeftovers(listed.messageLeftovers);
    }
    // A walk dropped with its task may outlive the messenger: it touches
    // only the cache it holds.
    ~startupWalk() {
        envelopes_.stop();
        cache_->trackChanges(false);
    }
    startupWalk(const startupWalk&) = delete;
    startupWalk& operator=(const startupWalk&) = delete;

    // Works until the budget is spent, or until the next envelope has not
    // been read within waitMicroseconds (negative: waits for it); true once
    // the walk has ended.
    bool step(SliceBudget& budget, int64_t waitMicroseconds) {
        if (!envelopesDone_) {
            fHashReadAhead::item read;
            for (;;) {
                const fHashReadAhead::taken t = envelopes_.take(read, waitMicroseconds);
                if (t == fHashReadAhead::taken::ended) break;
                if (t == fHashReadAhead::taken::waiting) return false;
                m_.walkEnvelope(read.key, m_.takeIntoCache(read), unfinished_);
                platform::syncYield();
                if (budget.spend()) return false;
            }
            envelopesDone_ = true;
        }
        return bundles_.step(budget);
    }

private:
    static QStringList withoutDesktopFiles(const QStringList& keys) {
        QStringList out;
        out.reserve(keys.size());
        for (const QString& key : keys)
            if (key.compare(QLatin1String(".DS_Store"), Qt::CaseInsensitive) != 0) out.append(key);
        return out;
    }
    // Changes made through the store from here on make a worker's read of
    // that key stale; the workers start after the tracking does.
    static fHashReadAhead startReading(RLmessageStore& m, const QStringList& keys) {
        m.envelopes_->trackChanges(true);
        return fHashReadAhead(m.envelopeStore_->root, withoutDesktopFiles(keys), m.envelopeStore_->records);
    }

    RLmessageStore& m_;
    // The messenger's part of the walk: what is done with waiting deliveries.
    const unfinishedDelivery unfinished_;
    const std::shared_ptr<storedHash> cache_;
    fHashReadAhead envelopes_;
    bool envelopesDone_ = false;
    bundleSweep bundles_;
};
std::shared_ptr<RLenvelope> RLmessageStore::takeIntoCache(const fHashReadAhead::item& read) {
    // Written, deleted or read through the store since the walk began: the
    // store's answer is the current one, the worker's may be stale.
    if (envelopes_->isCached(read.key) || envelopes_->changedWhileTracking(read.key))
        return envelopes_->get(read.key).as<RLenvelope>();
    envelopes_->cacheRead(read.key, read.value, read.present);
    return read.value.as<RLenvelope>();
}

void RLmessageStore::walkEnvelope(const QString& key, const std::shared_ptr<RLenvelope>& envelope,
                                  const unfinishedDelivery& unfinished) {
    if (!envelope) {
        envelopes_->delete_(key);
        if (messages_->defined(key)) {
            // A message that can't be set aside (logged) stays where it
            // is; without its envelope no walk sees it.
            [[maybe_unused]] const bool setAside = setAsideMessageFile(key);
        }
    } else if (auto delivery = std::dynamic_pointer_cast<RLenvelopeDelivery>(envelope);
               delivery && delivery->isMessageNotDelvered()) {
        if (unfinished) unfinished(key, delivery);
    }
}
void RLmessageStore::removeUnclaimedBundles(const QString& attachmentsFolder) {
    auto budget = SliceBudget::unbounded(platform::theClock());
    openingListing listed = openingListing::bundlesIn(attachmentsFolder);
    openingListing::listKeys(listed, QString(), messages_->root, false);
    bundleSweep(*this, listed).step(budget);
}
bool RLmessageStore::storeDelivery(const std::shared_ptr<RLenvelopeDelivery>& delivery,
                                   platform::syncCommitter* committer) {
    // A delivery record replaces the one before it; when the node batches
    // syncs it is synced with the next batch, off the loop. A power cut
    // before that leaves the previous record, whose pending recipients are
    // simply sent the message again.
    platform::syncGroup group;
    const bool stored = envelopes_->trySet(delivery->id, Value(delivery));
    group.commitWith(committer, [](bool) {});
    if (stored) return true;
    RLstuff::RLNlog(3, QStringLiteral("RLmessenger"), "cannot store the delivery record of " + delivery->id);
    return false;
}

bool RLmessageStore::setAsideMessageFile(const QString& id) {
    if (!fHash::validKey(id)) return false;
    return moveIntoRebuiltItems(messages_->root + '/' + id, dataFolder_ + '/' + kStoreRebuiltItems, id);
}

bool RLmessageStore::moveIntoRebuiltItems(const QString& file, const QString& folder, const QString& name) {
    if (!platform::makePrivateFolder(folder)) {
        appLog(3, QStringLiteral("RLm"), "cannot create " + folder);
        return false;
    }
    QString target = folder + '/' + name;
    for (int n = 2; QFileInfo::exists(target) || QFileInfo(target).isSymLink(); ++n)
        target = folder + '/' + name + ' ' + QString::number(n);
    if (!QFile::rename(file, target)) {
        appLog(3, QStringLiteral("RLm"), "cannot set aside message file \"" + logSafe(name) + "\"");
        return false;
    }
    return true;
}

std::unique_ptr<RLenvelopeIterator> RLmessageStore::iterateEnvelopes() {
    // After the start-up walk every envelope is in the cache, in the order
    // of the walk's listing and then of their filing: no listing again.
    if (walked_ && envelopes_ && envelopes_->cacheComplete())
        return std::make_unique<RLenvelopeIterator>(envelopes_, envelopes_->cachedKeys());
    return std::make_unique<RLenvelopeIterator>(envelopes_);
}

QStringList RLmessageStore::envelopesInFolder(int32_t folderID) {
    QStringList ids;
    auto it = iterateEnvelopes();
    std::shared_ptr<RLenvelope> envelope;
    while (it->nextEnvelope(envelope)) {
        if (envelope && (folderID == 0 || envelope->folderID == folderID)) ids << it->lastKeyDelivered();
        platform::syncYield();
    }
    return ids;
}
// The store rebuild: envelopes, last to first (no message, or unreadable,
// goes), then messages, last to first (no envelope, or unreadable, is set
// aside). Each folder is listed when its pass begins.
class RLmessageStore::storeRebuild {
public:
    storeRebuild(const QString& folder, RLrebuildWindowClient* windows)
        : rebuilt_(folder + '/' + kStoreRebuiltItems),
          envelopeFolder_(folder + '/' + kStoreEnvelopes),
          messageFolder_(folder + '/' + kStoreMessages),
          envelopeStore_(storeOf(envelopeFolder_)),
          messageStore_(storeOf(messageFolder_)) {
        if (windows) window_ = windows->RLrebuildWindowClientMake();
        if (window_) window_->show();
        platform::makePrivateFolder(rebuilt_);
        names_ = items(envelopeFolder_);
        at_ = names_.size();
    }
    ~storeRebuild() {
        if (window_) window_->close();
    }
    storeRebuild(const storeRebuild&) = delete;
    storeRebuild& operator=(const storeRebuild&) = delete;

    // Works until the budget is spent; true once the rebuild has ended.
    bool step(SliceBudget& budget) {
        for (;;) {
            if (at_ == 0) {
                if (messagesPass_) return true;
                messagesPass_ = true;
                names_ = items(messageFolder_);
                at_ = names_.size();
                continue;
            }
            const QString& name = names_.at(--at_);
            if (messagesPass_) checkMessage(name);
            else checkEnvelope(name);
            if (window_) window_->redraw();
            platform::syncYield();
            if (budget.spend()) return false;
        }
    }

private:
    // A missing folder counts as empty; neither is created here.
    static QStringList items(const QString& f) {
        return QDir(f).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    }
    // Read through a store only when its folder exists (it is not made here).
    static std::unique_ptr<fHash> storeOf(const QString& f) {
        return QFileInfo(f).isDir() ? std::make_unique<fHash>(f) : nullptr;
    }
    static bool present(const QString& file) { return QFileInfo::exists(file) || QFileInfo(file).isSymLink(); }
    void checkEnvelope(const QString& name) {
        const QString envelopeFile = envelopeFolder_ + '/' + name;
        const QString messageFile = messageFolder_ + '/' + name;
        if (!present(messageFile)) {
            QFile::remove(envelopeFile);
        } else if (!envelopeStore_ || !envelopeStore_->get(name).as<RLenvelope>()) {
            QFile::remove(envelopeFile);
            moveIntoRebuiltItems(messageFile, rebuilt_, name);
        }
    }
    void checkMessage(const QString& name) {
        const QString envelopeFile = envelopeFolder_ + '/' + name;
        const QString messageFile = messageFolder_ + '/' + name;
        if (!present(envelopeFile)) {
            moveIntoRebuiltItems(messageFile, rebuilt_, name);
        } else if (!messageStore_ || !messageStore_->get(name).as<RLmessage>()) {
            QFile::remove(envelopeFile);
            moveIntoRebuiltItems(messageFile, rebuilt_, name);
        }
    }

    const QString rebuilt_;
    const QString envelopeFolder_;
    const QString messageFolder_;
    const std::unique_ptr<fHash> envelopeStore_;
    const std::unique_ptr<fHash> messageStore_;
    std::unique_ptr<RLrebuildWindow> window_;
    QStringList names_;
    qsizetype at_ = 0;
    bool messagesPass_ = false;
};

void RLmessageStore::rebuildFolder(const QString& folder, RLrebuildWindowClient* windows) {
    auto budget = SliceBudget::unbounded(platform::theClock());
    storeRebuild(folder, windows).step(budget);
}
SliceBudget RLmessageStore::openingBudget() const {
    return SliceBudget(platform::theClock(), sliceMicroseconds_, sliceItems_);
}

void RLmessageStore::setOpeningSlice(int64_t microseconds, int maxItems) {
    sliceMicroseconds_ = microseconds;
    sliceItems_ = maxItems;
}

void RLmessageStore::openingEnded() {
    envelopes_->markCacheComplete();
    walked_ = true;
}

void RLmessageStore::walkAtOnce(const QString& attachmentsFolder, const unfinishedDelivery& unfinished) {
    auto budget = SliceBudget::unbounded(platform::theClock());
    startupWalk(*this, listForOpening(attachmentsFolder), unfinished).step(budget, -1);
    openingEnded();
}

platform::Task RLmessageStore::openInSlices(bool rebuild, QString rebuildFolder,
                                            std::function<RLrebuildWindowClient*()> windows,
                                            std::function<void()> openStores,
                                            std::function<QString()> attachmentsFolder, unfinishedDelivery unfinished,
                                            std::function<void()> ended) {
    // Without a rebuild the stores are open and the bundles are listed
    // before anything can be received; the keys are listed on a thread of
    // their own while the loop goes on.
    std::optional<openingListing> listed;
    if (!rebuild) listed = openingListing::bundlesIn(attachmentsFolder());
    co_await platform::yield();
    if (rebuild) {
        {
            storeRebuild pass(rebuildFolder, windows ? windows() : nullptr);
            for (auto budget = openingBudget(); !pass.step(budget); budget = openingBudget())
                co_await platform::yield();
        }  // the window closes here
        openStores();
        listed = openingListing::bundlesIn(attachmentsFolder());
    }
    // Listing 100,000 envelopes takes longer than the loop may wait. The
    // thread reads folders only; a task dropped meanwhile waits for it as
    // the future goes.
    auto listing = std::async(std::launch::async, [l = std::move(*listed), envelopeFolder = envelopeStore_->root,
                                                   messageFolder = messages_->root]() mutable {
        openingListing::listKeys(l, envelopeFolder, messageFolder);
        return l;
    });
    while (listing.wait_for(std::chrono::milliseconds(2)) != std::future_status::ready) co_await platform::yield();
    startupWalk walk(*this, listing.get(), unfinished);
    // A slice that finds the next envelope not read yet waits for it at
    // most the rest of the slice, then lets the loop run.
    for (auto budget = openingBudget(); !walk.step(budget, std::max<int64_t>(0, sliceMicroseconds_ - budget.elapsed()));
         budget = openingBudget())
        co_await platform::yield();
    openingEnded();
    if (ended) ended();
}

RLmessagePtr RLmessageStore::getMessage(const QString& id) {
    if (!messages_ || !fHash::validKey(id)) return nullptr;
    // The last one handed out asked for again (the window shows the
    // message a search stopped at) is read as it stands; the rest waits.
    if (messagesAhead_ && id != lastAheadID_) {
        fHashReadAhead::item read;
        if (messages_->changeCount() == messagesAheadChanges_ &&
            messagesAhead_->take(read, -1) == fHashReadAhead::taken::ready && read.key == id) {
            lastAheadID_ = id;
            auto message = std::dynamic_pointer_cast<RLmessage>(KVfHash::messageOf(id, read.value));
            read.value = Value();
            return aheadDisposer_.handOver(std::move(message));
        }
        messagesAhead_.reset();
    }
    return std::dynamic_pointer_cast<RLmessage>(messages_->getM(id));
}

void RLmessageStore::readMessagesAhead(const QStringList& ids) {
    messagesAhead_.reset();
    lastAheadID_.clear();
    if (!messages_ || ids.isEmpty()) return;
    messagesAheadChanges_ = messages_->changeCount();
    // The readers make what the pane shows of each message too, beside the loop.
    messagesAhead_ =
        std::make_unique<fHashReadAhead>(messages_->root, ids, messages_->records, fHashReadAhead::defaultWorkers(),
                                         messagesAheadWindow, [](Value& value, QByteArray&) {
                                             if (auto m = value.as<RLmessage>()) m->prepareReading();
                                         });
}

bool RLmessageStore::messageAtHand(const QString& id, int64_t waitMicroseconds) {
    // What getMessage reads on the loop itself (no readers, another key, a
    // store changed meanwhile) is at hand: one file.
    if (!messages_ || !messagesAhead_ || id == lastAheadID_ || messages_->changeCount() != messagesAheadChanges_)
        return true;
    QString next;
    return messagesAhead_->next(next, waitMicroseconds) != fHashReadAhead::taken::waiting || next != id;
}

bool RLmessageStore::holds(const QString& id) const {
    return (messages_ && messages_->defined(id)) || (envelopes_ && envelopes_->defined(id));
}

std::shared_ptr<RLenvelopeDelivery> RLmessageStore::getDelivery(const QString& id) {
    if (!envelopes_ || !fHash::validKey(id)) return nullptr;
    return envelopes_->get(id).as<RLenvelopeDelivery>();
}

std::shared_ptr<RLenvelope> RLmessageStore::getEnvelope(const QString& id) {
    if (!envelopes_ || !fHash::validKey(id)) return nullptr;
    if (const Value* cached = envelopes_->cachedValue(id)) return cached->as<RLenvelope>();
    if (!envelopes_->defined(id)) return nullptr;
    return envelopes_->get(id).as<RLenvelope>();
}

bool RLmessageStore::storeEnvelope(const QString& id, const std::shared_ptr<RLenvelope>& envelope) {
    if (!envelope || !envelopes_ || !fHash::validKey(id)) return false;
    if (envelopes_->trySet(id, Value(envelope))) return true;
    appLog(3, QStringLiteral("RLm"), "cannot store the envelope of \"" + logSafe(id) + "\"");
    return false;
}
void RLmessageStore::eraseStored(const QString& messageID) {
    // Prepared by the batch it belongs to: noted in the ledger already, and
    // its message read when it might name bundle files.
    if (preparedBatch_) {
        auto& prepared = preparedBatch_->prepared_;
        if (auto it = prepared.find(messageID); it != prepared.end()) {
            const RLmessagePtr message = std::move(*it);
            prepared.erase(it);
            // Noted in the journal, which stays until every file of the
            // batch is gone: the unlinks go beside the loop.
            envelopes_->deleteBeside(messageID);
            if (message) message->deleteAttachments();
            messages_->deleteBeside(messageID);
            return;
        }
    }
    // A received message stays known for a while, so that a late retry
    // of it is not filed again.
    const auto envelope = envelopes_->get(messageID).as<RLenvelope>();
    const bool received = envelope && !std::dynamic_pointer_cast<RLenvelopeDelivery>(envelope);
    envelopes_->delete_(messageID);
    if (auto message = getMessage(messageID)) {
        const auto k = RLfilingLedger::keyOf(*message);
        if (received && k && ledger_) ledger_->deleted(*k, storeUnixNow());
        message->deleteAttachments();
    }
    messages_->delete_(messageID);
}

void RLmessageStore::finishCutOffDeletions() {
    const QList<QByteArray> ids = deleting_->load();
    if (ids.isEmpty() && !QFileInfo::exists(deleting_->path())) return;
    int finished = 0;
    for (const QByteArray& line : ids) {
        const QString id = QString::fromUtf8(line);
        if (!fHash::validKey(id) || !(envelopes_->defined(id) || messages_->defined(id))) continue;
        eraseStored(id);
        ++finished;
    }
    if (finished > 0)
        RLstuff::RLNlog(3, QStringLiteral("RLmessenger"),
                        "finished " + QString::number(finished) + " deletion(s) cut off at the last run");
    QFile::remove(deleting_->path());
}

void RLmessageStore::deleteStored(const QString& messageID) {
    if (!fHash::validKey(messageID)) return;
    // Noted first: a kill between the envelope and the message file
    // leaves the rest for the next opening. Without the note (a full
    // disk) the deletion goes on all the same.
    const bool noted = preparedBatch_ && preparedBatch_->prepared_.contains(messageID);
    if (deleting_ && !noted && !deleting_->append(messageID.toUtf8()))
        appLog(3, QStringLiteral("RLm"), "cannot note the deletion of \"" + logSafe(messageID) + "\"");
    eraseStored(messageID);
    if (deleting_ && deletionsRunning_ == 0) {
        // Files of an earlier batch still going keep the journal.
        if (!removalsPending()) deleting_->clear();
        else if (journalClear_.done()) journalClear_ = clearJournalWhenRemoved();
    }
}

void RLmessageStore::prepareDeletions(deletionBatch& batch, const QStringList& messageIDs) {
    // What each deletion of the batch would write on its own, written once:
    // the ids in the journal (a kill midway leaves the rest for the next
    // opening), then the ledger's notes of the received ones. A message is
    // read only for its ledger key or its bundles: a sent one whose
    // envelope names no attachments is not read at all.
    // The messages to read are read on workers, side by side, while the
    // loop waits for them in order; the workers make their ledger notes too.
    QList<QByteArray> noted;
    QStringList toRead;
    QSet<QString> received;
    noted.reserve(messageIDs.size());
    toRead.reserve(messageIDs.size());
    received.reserve(messageIDs.size());
    batch.prepared_.reserve(batch.prepared_.size() + messageIDs.size());
    for (const QString& id : messageIDs) {
        if (!fHash::validKey(id) || batch.prepared_.contains(id)) continue;
        const auto envelope = getEnvelope(id);
        const bool fromPeer = envelope && !std::dynamic_pointer_cast<RLenvelopeDelivery>(envelope);
        batch.prepared_.insert(id, nullptr);
        noted.append(id.toUtf8());
        if (!fromPeer && envelope && envelope->enclosures == -1) continue;
        toRead.append(id);
        if (fromPeer) received.insert(id);
    }
    QList<QByteArray> notes;
    const qint64 now = storeUnixNow();
    // A message read here has no note yet (note null).
    const auto take = [&](const QString& id, RLmessagePtr message, const QByteArray* note) {
        if (message && ledger_ && received.contains(id)) notes.append(note ? *note : RLfilingLedger::noteOf(*message));
        batch.prepared_.insert(id, std::move(message));
    };
    qsizetype at = 0;
    // Read ahead for the deletion these ids are a part of, in this order.
    if (deletionAhead_)
        for (; at < toRead.size(); ++at) {
            RLmessagePtr message;
            QByteArray note;
            if (!takeReadForDeletion(toRead[at], message, note)) break;
            take(toRead[at], std::move(message), &note);
        }
    if (toRead.size() - at >= parallelReadFrom) {
        messagesAhead_.reset();
        const QStringList rest = toRead.mid(at);
        fHashReadAhead reader(messages_->root, rest, messages_->records, fHashReadAhead::defaultWorkers(),
                              fHashReadAhead::defaultWindow, noteForTheLedger);
        fHashReadAhead::item read;
        for (; at < toRead.size() && reader.take(read, -1) == fHashReadAhead::taken::ready && read.key == toRead[at];
             ++at) {
            auto message = std::dynamic_pointer_cast<RLmessage>(KVfHash::messageOf(read.key, read.value));
            read.value = Value();
            take(toRead[at], aheadDisposer_.handOver(std::move(message)), &read.note);
        }
    }
    // A few, or what the workers could not hand over, on the loop.
    for (; at < toRead.size(); ++at) take(toRead[at], getMessage(toRead[at]), nullptr);
    if (deleting_ && !noted.isEmpty() && !deleting_->appendAll(noted))
        appLog(3, QStringLiteral("RLm"), "cannot note the deletion of " + QString::number(noted.size()) + " messages");
    if (ledger_ && !notes.isEmpty()) ledger_->deletedAll(notes, now);
}

RLmessageStore::deletionBatch::deletionBatch(RLmessageStore& store, const QStringList* prepare) : store_(store) {
    ++store_.deletionsRunning_;
    if (prepare && !store_.preparedBatch_) {
        preparing_ = true;
        store_.preparedBatch_ = this;
        store_.prepareDeletions(*this, *prepare);
    }
}

RLmessageStore::deletionBatch::~deletionBatch() {
    if (preparing_) store_.preparedBatch_ = nullptr;
    // The batch's last files go now, not with the next batch's.
    if (store_.envelopeStore_) store_.envelopeStore_->flushRemovals();
    if (store_.messages_) store_.messages_->flushRemovals();
    store_.deletionEnded(true);
}

bool RLmessageStore::removalsPending() const {
    return (envelopeStore_ && envelopeStore_->removing()) || (messages_ && messages_->removing());
}

void RLmessageStore::deletionEnded(bool waitHere) {
    if (--deletionsRunning_ != 0 || !deleting_) return;
    // The journal names the messages until their files are gone.
    if (!waitHere && removalsPending()) {
        if (journalClear_.done()) journalClear_ = clearJournalWhenRemoved();
        return;
    }
    if (envelopeStore_) envelopeStore_->waitForRemovals();
    if (messages_) messages_->waitForRemovals();
    deleting_->clear();
}

platform::Task RLmessageStore::clearJournalWhenRemoved() {
    const std::weak_ptr<bool> alive = alive_;
    for (;;) {
        co_await platform::yield();
        if (!alive.lock()) co_return;
        // A new deletion's end empties the journal in its turn.
        if (deletionsRunning_ != 0 || !deleting_) co_return;
        // At most a millisecond's wait a turn: the loop answers meanwhile.
        if (envelopeStore_->waitForRemovals(500) && messages_->waitForRemovals(500)) break;
    }
    deleting_->clear();
}

std::shared_ptr<void> RLmessageStore::holdDeletionJournal(const QStringList& ids) {
    ++deletionsRunning_;
    // The messages a batch would read (see prepareDeletions), read on
    // workers from now on, while the first parts are stored.
    // Every id is read, without a look at its envelope here: the hold is
    // taken in the turn a command starts, and the parts pass over what they
    // don't need (an id that can't name a file reads as none).
    if (!deletionAhead_ && messages_ && envelopes_ && !ids.isEmpty()) {
        deletionAheadKeys_ = ids;
        deletionAheadAt_.clear();
        deletionAheadIndexed_ = false;
        deletionAheadNext_ = 0;
        deletionAhead_ =
            std::make_unique<fHashReadAhead>(messages_->root, ids, messages_->records, fHashReadAhead::defaultWorkers(),
                                             fHashReadAhead::defaultWindow, noteForTheLedger);
    }
    return std::shared_ptr<void>(nullptr, [this, alive = std::weak_ptr<bool>(alive_)](void*) {
        if (!alive.lock()) return;
        deletionAhead_.reset();
        deletionAheadKeys_.clear();
        deletionAheadAt_.clear();
        deletionEnded(false);
    });
}

bool RLmessageStore::takeReadForDeletion(const QString& id, RLmessagePtr& message, QByteArray& note) {
    if (!deletionAhead_) return false;
    // Its place in the reading: most often the next one, as the parts ask
    // in the order read; else found in an index made at the first miss. Not
    // there, or passed already, is read by the caller.
    qsizetype place = deletionAheadNext_;
    if (place >= deletionAheadKeys_.size() || deletionAheadKeys_.at(place) != id) {
        if (!deletionAheadIndexed_) {
            deletionAheadAt_.reserve(deletionAheadKeys_.size());
            for (qsizetype i = 0; i < deletionAheadKeys_.size(); ++i) deletionAheadAt_.insert(deletionAheadKeys_[i], i);
            deletionAheadIndexed_ = true;
        }
        const auto it = deletionAheadAt_.constFind(id);
        if (it == deletionAheadAt_.cend() || *it < deletionAheadNext_) return false;
        place = *it;
    }
    fHashReadAhead::item read;
    while (deletionAheadNext_ <= place) {
        if (deletionAhead_->take(read, -1) != fHashReadAhead::taken::ready) {
            deletionAhead_.reset();
            return false;
        }
        ++deletionAheadNext_;
    }
    if (read.key != id) return false;
    // A stored message's ledger key and bundle names stay as filed, so a
    // read from before the deletion began still holds them.
    if (read.present && !read.value.isNil()) {
        message = aheadDisposer_.handOver(std::dynamic_pointer_cast<RLmessage>(KVfHash::messageOf(id, read.value)));
        read.value = Value();
        note = std::move(read.note);
        return true;
    }
    return false;
}
