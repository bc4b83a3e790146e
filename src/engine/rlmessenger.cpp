#include "engine/rlmessenger.h"

#include "platform/files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <algorithm>
#include <chrono>
#include <future>
#include <utility>

#include "foundation/betastuff.h"
#include "foundation/fhashreadahead.h"
#include "foundation/logger.h"
#include "foundation/stringutilities.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "records/nodefacts.h"
#include "records/rlenvelope.h"
#include "transport/rlserver.h"
#include "records/messagekeys.h"

namespace {

const QString kMessages = QStringLiteral("messages");
const QString kEnvelopes = QStringLiteral("envelopes");
const QString kRebuiltItems = QStringLiteral("Rebuilt Items");

// Makes the two envelope records for the serializer registry.
class envelopeRecordsFactory : public serializableFactory {
public:
    SerializablePtr serializableFactoryNew(const QString& tag) override {
        if (tag.compare(QLatin1String("RLen"), Qt::CaseInsensitive) == 0) return std::make_shared<RLenvelope>();
        if (tag.compare(QLatin1String("RLed"), Qt::CaseInsensitive) == 0) return std::make_shared<RLenvelopeDelivery>();
        return nullptr;
    }
};

std::shared_ptr<serializableFactory> theEnvelopeFactory() {
    static auto f = std::make_shared<envelopeRecordsFactory>();
    return f;
}

void replaceFirstOnce(QString& text, const QString& what, const QString& with) {
    const qsizetype at = text.indexOf(what);
    if (at >= 0) text.replace(at, what.size(), with);
}

RLrebuildWindowMaker& rebuildWindowMaker() {
    static RLrebuildWindowMaker maker;
    return maker;
}

qint64 unixNow() { return platform::theClock().now().toSecsSinceEpoch(); }

bool allDigits(const QString& s) {
    if (s.isEmpty()) return false;
    return std::all_of(s.begin(), s.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

}  // namespace

// ---- sender thread ------------------------------------------------------

RLsenderThread::RLsenderThread(std::shared_ptr<RLmessenger> messenger, QString messageID, QString text,
                               listPtr destinations, RLtransferProgressInterface* progress, RLattacher* attacher,
                               std::optional<Dictionary> extras, int32_t folderAfterSend)
    : task(run(std::move(messenger), std::move(messageID), std::move(text), std::move(destinations), progress, attacher,
               std::move(extras), folderAfterSend)) {}

platform::Task RLsenderThread::run(std::shared_ptr<RLmessenger> messenger, QString messageID, QString text,
                                   listPtr destinations, RLtransferProgressInterface* progress, RLattacher* attacher,
                                   std::optional<Dictionary> extras, int32_t folderAfterSend) {
    co_await platform::yield();
    messenger->send(messageID, text, *destinations, progress, attacher, extras, folderAfterSend);
}

// ---- set-up and store ---------------------------------------------------

RLmessenger::~RLmessenger() {
    // A sliced opening still running is dropped at its next resumption;
    // the workers reading ahead stop here.
    opening_.cancel();
    messagesAhead_.reset();
    if (node_ && node_->destinationList) node_->destinationList->unregisterDestinationStatusClient(this);
}

void RLmessenger::registerEnvelopeRecords() {
    loggingLevelMessages_ = 4;
    loggingLevelUserStatus_ = 5;
    envelopeFactory_ = theEnvelopeFactory();
    SerializableStuff::RegisterSerializableFactory(QStringLiteral("RLen"), envelopeFactory_);
    SerializableStuff::RegisterSerializableFactory(QStringLiteral("RLed"), envelopeFactory_);
}

void RLmessenger::openStores(const QString& folder, RLnode* node, RLmessengerClient* client) {
    node_ = node;
    client_ = client;
    dataFolder_ = QDir(folder).absolutePath();
    if (node_ && node_->destinationList) node_->destinationList->registerDestinationStatusClient(this);
    returnAfterDelta_ = 259200;
    if (node_) node_->registerReceiverClient(this, QStringLiteral("msg"));
    platform::makePrivateFolder(dataFolder_);
    // What crashed writes left in the two large folders goes once the
    // opening has listed them, off the loop.
    messages_ = std::make_shared<KVfHash>(dataFolder_ + '/' + kMessages, fHash::leftovers::ownerRemoves);
    // Stored messages find their bundles through this messenger's node.
    if (node_) messages_->records = node_->recordsFactory;
    envelopeStore_ = std::make_shared<fHash>(dataFolder_ + '/' + kEnvelopes, fHash::leftovers::ownerRemoves);
    envelopes_ = std::make_shared<storedHash>(envelopeStore_);
    ledger_ = std::make_unique<RLfilingLedger>(dataFolder_ + '/' + filingLedgerFile, unixNow());
    deleting_.emplace(dataFolder_ + '/' + deletingFile);
    finishCutOffDeletions();
    expirationQueue_ = std::make_unique<RLexpirationQueue>(this);
}

// ---- the start-up walk and the store rebuild, a step at a time ---------------

// What the start-up walk goes through: the complete bundle files, listed
// before the loop runs again (so none of them is a bundle of this run: new
// bundles take new names), then the envelope keys and, only when there are
// bundles, the message keys that may claim them. The keys are plain
// listings of folders, so a large store's can be made off the loop.
struct RLmessenger::openingListing {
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
    void listKeys(const QString& envelopeFolder, const QString& messageFolder, bool withLeftovers = true) {
        if (!envelopeFolder.isEmpty()) envelopes = fHash::keysIn(envelopeFolder, &envelopeLeftovers);
        if (!bundles.isEmpty()) messages = fHash::keysIn(messageFolder, &messageLeftovers);
        else if (withLeftovers && !messageFolder.isEmpty())
            messageLeftovers = platform::atomicWriteLeftovers(messageFolder);
    }
};

RLmessenger::openingListing RLmessenger::listForOpening() const {
    openingListing l = openingListing::bundlesIn(node_ ? node_->attachmentsFolder() : QString());
    l.listKeys(envelopeStore_->root, messages_->root);
    return l;
}

// The sweep of complete bundle files no stored message names. The
// candidates are listed before any transfer of this run can have made a
// bundle (new bundles take new names), so a bundle received while the sweep
// runs in slices is never one of them.
class RLmessenger::bundleSweep {
public:
    bundleSweep(RLmessenger& m, const openingListing& listed)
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
    RLmessenger& m_;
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
class RLmessenger::startupWalk {
public:
    startupWalk(RLmessenger& m, const openingListing& listed)
        : m_(m), cache_(m.envelopes_), envelopes_(startReading(m, listed.envelopes)), bundles_(m, listed) {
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
                m_.walkEnvelope(read.key, m_.takeIntoCache(read));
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
    static fHashReadAhead startReading(RLmessenger& m, const QStringList& keys) {
        m.envelopes_->trackChanges(true);
        return fHashReadAhead(m.envelopeStore_->root, withoutDesktopFiles(keys), m.envelopeStore_->records);
    }

    RLmessenger& m_;
    const std::shared_ptr<storedHash> cache_;
    fHashReadAhead envelopes_;
    bool envelopesDone_ = false;
    bundleSweep bundles_;
};

std::shared_ptr<RLenvelope> RLmessenger::takeIntoCache(const fHashReadAhead::item& read) {
    // Written, deleted or read through the store since the walk began: the
    // store's answer is the current one, the worker's may be stale.
    if (envelopes_->isCached(read.key) || envelopes_->changedWhileTracking(read.key))
        return envelopes_->get(read.key).as<RLenvelope>();
    envelopes_->cacheRead(read.key, read.value, read.present);
    return read.value.as<RLenvelope>();
}

void RLmessenger::walkEnvelope(const QString& key, const std::shared_ptr<RLenvelope>& envelope) {
    if (!envelope) {
        envelopes_->delete_(key);
        if (messages_->defined(key)) {
            // A message that can't be set aside (logged) stays where it
            // is; without its envelope no walk sees it.
            [[maybe_unused]] const bool setAside = setAsideMessageFile(key);
        }
    } else if (auto delivery = std::dynamic_pointer_cast<RLenvelopeDelivery>(envelope);
               delivery && delivery->isMessageNotDelvered()) {
        // A message queued since the opening began (its listing runs beside
        // the loop) is on the expiry queue already, and its transfers are live.
        if (expirationQueue_->find(key)) return;
        if (keepMessage(key)) {
            delivery->clearInProgress();
            expirationQueue_->insert(*delivery);
        } else {
            returnMessageToSender(key, QString());
        }
    }
}

void RLmessenger::init(const QString& folder, RLnode* node, RLmessengerClient* client, bool rebuild,
                       const QString& rebuildFolder_) {
    registerEnvelopeRecords();
    if (rebuild) rebuildFolder(rebuildFolder_);
    openStores(folder, node, client);
    auto budget = SliceBudget::unbounded(platform::theClock());
    startupWalk(*this, listForOpening()).step(budget, -1);
    envelopes_->markCacheComplete();
    open_ = true;
}

void RLmessenger::beginOpening(const QString& folder, RLnode* node, RLmessengerClient* client, bool rebuild,
                               const QString& rebuildFolder) {
    registerEnvelopeRecords();
    deferSends_ = true;
    // Without a rebuild the stores open now and the bundles are listed
    // before anything can be received; the keys are listed on a thread of
    // their own while the loop goes on.
    std::optional<openingListing> listed;
    if (!rebuild) {
        openStores(folder, node, client);
        listed = openingListing::bundlesIn(node_ ? node_->attachmentsFolder() : QString());
    }
    opening_ = openInSlices(std::move(listed), folder, node, client, rebuild, rebuildFolder);
    opening_.setTag("RLmessenger opening");
}

SliceBudget RLmessenger::openingBudget() const {
    return SliceBudget(platform::theClock(), sliceMicroseconds_, sliceItems_);
}

void RLmessenger::setOpeningSlice(int64_t microseconds, int maxItems) {
    sliceMicroseconds_ = microseconds;
    sliceItems_ = maxItems;
}

void RLmessenger::openingEnded() {
    envelopes_->markCacheComplete();
    open_ = true;
    deferSends_ = false;
    if (std::exchange(reQueueAfterOpening_, false)) reQueueMessages();
    RLdestinationList* known = node_ ? node_->destinationList.get() : nullptr;
    for (const QString& name : std::exchange(namesAfterOpening_, {}))
        if (known && known->isAvailable(name)) queuePendingMessages(name);
}

void RLmessenger::removeUnclaimedBundles() {
    auto budget = SliceBudget::unbounded(platform::theClock());
    openingListing listed = openingListing::bundlesIn(node_ ? node_->attachmentsFolder() : QString());
    listed.listKeys(QString(), messages_->root, false);
    bundleSweep(*this, listed).step(budget);
}

bool RLmessenger::storeDelivery(const std::shared_ptr<RLenvelopeDelivery>& delivery) {
    // A delivery record replaces the one before it; when the node batches
    // syncs it is synced with the next batch, off the loop. A power cut
    // before that leaves the previous record, whose pending recipients are
    // simply sent the message again.
    platform::syncGroup group;
    const bool stored = envelopes_->trySet(delivery->id, Value(delivery));
    group.commitWith(node_ ? node_->syncCommitter() : nullptr, [](bool) {});
    if (stored) return true;
    RLstuff::RLNlog(3, QStringLiteral("RLmessenger"), "cannot store the delivery record of " + delivery->id);
    return false;
}

bool RLmessenger::setAsideMessageFile(const QString& id) {
    if (!fHash::validKey(id)) return false;
    return moveIntoRebuiltItems(messages_->root + '/' + id, dataFolder_ + '/' + kRebuiltItems, id);
}

bool RLmessenger::moveIntoRebuiltItems(const QString& file, const QString& folder, const QString& name) {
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

std::unique_ptr<RLenvelopeIterator> RLmessenger::iterateEnvelopes() {
    // After the start-up walk every envelope is in the cache, in the order
    // of the walk's listing and then of their filing: no listing again.
    if (open_ && envelopes_ && envelopes_->cacheComplete())
        return std::make_unique<RLenvelopeIterator>(envelopes_, envelopes_->cachedKeys());
    return std::make_unique<RLenvelopeIterator>(envelopes_);
}

QStringList RLmessenger::envelopesInFolder(int32_t folderID) {
    QStringList ids;
    auto it = iterateEnvelopes();
    std::shared_ptr<RLenvelope> envelope;
    while (it->nextEnvelope(envelope)) {
        if (envelope && (folderID == 0 || envelope->folderID == folderID)) ids << it->lastKeyDelivered();
        platform::syncYield();
    }
    return ids;
}

bool RLmessenger::rebuildRequested(const QStringList& arguments) { return arguments.contains(rebuildSwitch); }

void RLmessenger::setRebuildWindowMaker(RLrebuildWindowMaker maker) { rebuildWindowMaker() = std::move(maker); }

// The store rebuild: envelopes, last to first (no message, or unreadable,
// goes), then messages, last to first (no envelope, or unreadable, is set
// aside). Each folder is listed when its pass begins.
class RLmessenger::storeRebuild {
public:
    explicit storeRebuild(const QString& folder)
        : rebuilt_(folder + '/' + kRebuiltItems),
          envelopeFolder_(folder + '/' + kEnvelopes),
          messageFolder_(folder + '/' + kMessages),
          envelopeStore_(storeOf(envelopeFolder_)),
          messageStore_(storeOf(messageFolder_)) {
        if (rebuildWindowMaker()) window_ = rebuildWindowMaker()();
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

void RLmessenger::rebuildFolder(const QString& folder) {
    auto budget = SliceBudget::unbounded(platform::theClock());
    storeRebuild(folder).step(budget);
}

platform::Task RLmessenger::openInSlices(std::optional<openingListing> listed, QString folder, RLnode* node,
                                         RLmessengerClient* client, bool rebuild, QString rebuildFolder) {
    co_await platform::yield();
    if (rebuild) {
        {
            storeRebuild pass(rebuildFolder);
            for (auto budget = openingBudget(); !pass.step(budget); budget = openingBudget())
                co_await platform::yield();
        }  // the window closes here
        openStores(folder, node, client);
        listed = openingListing::bundlesIn(node_ ? node_->attachmentsFolder() : QString());
    }
    // Listing 100,000 envelopes takes longer than the loop may wait. The
    // thread reads folders only; a task dropped meanwhile waits for it as
    // the future goes.
    auto listing = std::async(std::launch::async, [l = std::move(*listed), envelopeFolder = envelopeStore_->root,
                                                   messageFolder = messages_->root]() mutable {
        l.listKeys(envelopeFolder, messageFolder);
        return l;
    });
    while (listing.wait_for(std::chrono::milliseconds(2)) != std::future_status::ready) co_await platform::yield();
    startupWalk walk(*this, listing.get());
    // A slice that finds the next envelope not read yet waits for it at
    // most the rest of the slice, then lets the loop run.
    for (auto budget = openingBudget(); !walk.step(budget, std::max<int64_t>(0, sliceMicroseconds_ - budget.elapsed()));
         budget = openingBudget())
        co_await platform::yield();
    openingEnded();
}

RLmessagePtr RLmessenger::getMessage(const QString& id) {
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

void RLmessenger::readMessagesAhead(const QStringList& ids) {
    messagesAhead_.reset();
    lastAheadID_.clear();
    if (!messages_ || ids.isEmpty()) return;
    messagesAheadChanges_ = messages_->changeCount();
    // The readers make what the pane shows of each message too, beside the loop.
    messagesAhead_ =
        std::make_unique<fHashReadAhead>(messages_->root, ids, messages_->records, fHashReadAhead::defaultWorkers(),
                                         messagesAheadWindow, [](Value& value) {
                                             if (auto m = value.as<RLmessage>()) m->prepareReading();
                                         });
}

std::shared_ptr<RLenvelopeDelivery> RLmessenger::getDelivery(const QString& id) {
    if (!envelopes_ || !fHash::validKey(id)) return nullptr;
    return envelopes_->get(id).as<RLenvelopeDelivery>();
}

std::shared_ptr<RLenvelope> RLmessenger::getEnvelope(const QString& id) {
    if (!envelopes_ || !fHash::validKey(id)) return nullptr;
    if (const Value* cached = envelopes_->cachedValue(id)) return cached->as<RLenvelope>();
    if (!envelopes_->defined(id)) return nullptr;
    return envelopes_->get(id).as<RLenvelope>();
}

bool RLmessenger::storeEnvelope(const QString& id, const std::shared_ptr<RLenvelope>& envelope) {
    if (!envelope || !envelopes_ || !fHash::validKey(id)) return false;
    if (envelopes_->trySet(id, Value(envelope))) return true;
    appLog(3, QStringLiteral("RLm"), "cannot store the envelope of \"" + logSafe(id) + "\"");
    return false;
}

int32_t RLmessenger::recipientState(RLenvelopeDelivery& delivery, const QString& name) {
    return delivery.state->defined(name) ? delivery.state->get(name).toInt() : -1;
}

// ---- ids ------------------------------------------------------------------

QString RLmessenger::nextLocalID() {
    // The microsecond count, moved past every id drawn before in this run.
    lastLocalID_ = std::max(platform::theClock().microseconds(), lastLocalID_ + 1);
    return QString::number(lastLocalID_);
}

QString RLmessenger::uniqueOutgoingID(const QString& wanted) {
    QString id = allDigits(wanted) ? wanted : nextLocalID();
    while (issued_.contains(id) || messages_->defined(id) || envelopes_->defined(id)) id = nextLocalID();
    issued_.insert(id);
    return id;
}

bool RLmessenger::isAcceptableReceivedID(const QString& id) {
    if (id.isEmpty() || id.size() > maxReceivedIDLength || id == QLatin1String(".") || id == QLatin1String(".."))
        return false;
    return std::all_of(id.begin(), id.end(), [](QChar c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'.' ||
               c == u'_' || c == u'-';
    });
}

void RLmessenger::ensureUniqueMessageID(RLmessage& message) {
    const bool hadID = message.defined(messageKeys::id);
    const QString oldID = message.get(messageKeys::id).toString();
    QString id = isAcceptableReceivedID(oldID) ? oldID : nextLocalID();
    while (messages_->defined(id) || envelopes_->defined(id) || issued_.contains(id)) {
        id = nextLocalID();
        platform::syncYield();
    }
    // Not kept as issued: a message refused because it could not be
    // stored comes again under the same id and must keep it.
    if (id != oldID) {
        // The first renumbering keeps the writer's id for read receipts.
        if (hadID && !message.defined(messageKeys::idorig)) message.set(messageKeys::idorig, Value(oldID));
        message.set(messageKeys::id, Value(id));
    }
}

// ---- sending and queueing -------------------------------------------------

QString RLmessenger::send(const QString& messageID, const QString& text, const list& destinations,
                          RLtransferProgressInterface* progress, RLattacher* attacher,
                          const std::optional<Dictionary>& extras, int32_t folderAfterSend) {
    if (destinations.len() == 0) return {};
    const QString id = uniqueOutgoingID(messageID);
    RLmessagePtr message = node_->makeIDMessage(id, destinations, Value(text), attacher);
    if (!message) return {};
    if (extras) {
        for (const auto& entry : *extras) {
            message->set(entry.key, entry.value);
            platform::syncYield();
        }
    }
    message->set(messageKeys::orig, Value(node_->myname()));
    queueNewMessage(message, destinations, progress, folderAfterSend);
    return id;
}

void RLmessenger::sendAsync(const QString& messageID, const QString& text, const list& destinations,
                            RLtransferProgressInterface* progress, RLattacher* attacher,
                            const std::optional<Dictionary>& extras, int32_t folderAfterSend) {
    auto names = std::make_shared<list>();
    names->appendList(destinations);
    RLsenderThread thread(shared_from_this(), messageID, text, names, progress, attacher, extras, folderAfterSend);
    thread.task.setTag("RLsenderThread");
}

void RLmessenger::queueNewMessage(RLmessagePtr message, const list& destinations, RLtransferProgressInterface* progress,
                                  int32_t folderAfterSend) {
    if (policy_) {
        policy_->route(std::move(message), destinations, progress, folderAfterSend);
        return;
    }
    const QString subject = createEnvelopeSubject(*message);
    const double delay = getReturnAfterDelta(*message);
    auto delivery = std::make_shared<RLenvelopeDelivery>(*message, subject, destinations, destinations, delay);
    delivery->folderAfterSend = folderAfterSend;
    queueNewMessage(delivery, message, destinations, progress);
}

void RLmessenger::queueNewMessage(std::shared_ptr<RLenvelopeDelivery> delivery, RLmessagePtr message,
                                  const list& destinations, RLtransferProgressInterface* progress) {
    (void)storeAndSend(std::move(delivery), std::move(message), destinations, progress);
}

bool RLmessenger::storeAndSend(std::shared_ptr<RLenvelopeDelivery> delivery, RLmessagePtr message,
                               const list& destinations, RLtransferProgressInterface* progress) {
    // The message and its record reach the disk together, in one round of
    // syncs (shared with other messages stored meanwhile when the node
    // batches them), before the message is final: shown in its folder and
    // open to results.
    platform::syncGroup group;
    if (!queueNewMessageDoStore(delivery, message)) return false;
    platform::syncCommitter* committer = node_ ? node_->syncCommitter() : nullptr;
    // A message with a bundle goes out while the round runs: the bundle's
    // data are most of the round, and the transfer reads them from the
    // cache meanwhile. What its transfers report waits until the round has
    // ended (heldResults_), so that it is not counted delivered, moved or
    // deleted before it is on the disk.
    const bool early = committer && message->hasAttachments();
    bool wentOut = false;
    if (early) {
        heldResults_[delivery->id];
        wentOut = sendNewMessage(delivery, message, destinations, progress);
    }
    std::weak_ptr<RLmessenger> self = weak_from_this();
    group.commitWith(committer, [self, delivery, message, destinations, progress, early, wentOut](bool durable) {
        auto m = self.lock();
        if (!m) return;
        if (!durable)
            m->makeLogEntry("The message " + delivery->id +
                                " could not be synced to the disk; "
                                "it is sent all the same",
                            3);
        if (!early) return m->queueNewMessageDoSend(delivery, message, destinations, progress);
        if (wentOut) m->announceNewMessage(delivery, *message);
        m->releaseHeldResults(delivery->id);
    });
    return true;
}

bool RLmessenger::holdResult(const QString& messageID, std::function<void()> report) {
    auto held = heldResults_.find(messageID);
    if (held == heldResults_.end()) return false;
    held->second.push_back(std::move(report));
    return true;
}

void RLmessenger::releaseHeldResults(const QString& messageID) {
    auto held = heldResults_.find(messageID);
    if (held == heldResults_.end()) return;
    std::vector<std::function<void()>> reports = std::move(held->second);
    heldResults_.erase(held);
    for (auto& report : reports) report();
}

bool RLmessenger::queueNewMessageDoStore(std::shared_ptr<RLenvelopeDelivery> delivery, RLmessagePtr message) {
    const QString id = message->get(messageKeys::id).toString();
    // The bundle the message names was written without a sync: its data
    // reach the disk in the same round as the message, before its folder
    // entry, or a power cut could leave a stored message whose bundle was
    // never written, and a later re-send would send that.
    if (platform::syncGroup* group = platform::syncGroup::current()) {
        for (const QString& key : {QStringLiteral("encs"), QStringLiteral("encsMac")}) {
            const auto bundle = message->get(key).as<FileRef>();
            if (!bundle || bundle->path().isEmpty()) continue;
            group->addFile(QFileInfo(bundle->path()).absoluteFilePath());
            group->addFolder(QFileInfo(bundle->path()).absolutePath());
        }
    }
    if (!messages_->trySet(id, Value(message))) return false;
    return envelopes_->trySet(id, Value(delivery));
}

void RLmessenger::queueNewMessageDoSend(std::shared_ptr<RLenvelopeDelivery> delivery, RLmessagePtr message,
                                        const list& destinations, RLtransferProgressInterface* progress) {
    if (sendNewMessage(delivery, message, destinations, progress)) announceNewMessage(delivery, *message);
}

bool RLmessenger::sendNewMessage(const std::shared_ptr<RLenvelopeDelivery>& delivery, const RLmessagePtr& message,
                                 const list& destinations, RLtransferProgressInterface* progress) {
    if (policy_ && !policy_->mayGoOut(*delivery, *message, destinations)) return false;
    // A message queued again under its id (a returned one) starts afresh.
    forgetRetries(delivery->id);
    expirationQueue_->insert(*delivery);
    if (delivery->delay == 0) sendMessage(message, delivery, destinations, progress);
    return true;
}

void RLmessenger::announceNewMessage(const std::shared_ptr<RLenvelopeDelivery>& delivery, RLmessage& message) {
    if (client_) {
        client_->RLmessengerClientMessageDeletedFromFolder(delivery->id, delivery->folderID);
        client_->RLmessengerClientMessageAddedToFolder(delivery);
    }
    makeLogEntry(QStringLiteral("templateQueued"), message.get(messageKeys::to).toString(), loggingLevelMessages_);
}

void RLmessenger::sendMessage(RLmessagePtr message, std::shared_ptr<RLenvelopeDelivery> delivery,
                              const list& destinations, RLtransferProgressInterface* progress) {
    const QString id = delivery->id;
    RLdestinationList* known = node_->destinationList.get();
    list names;
    QStringList keys;
    for (const Value& v : destinations.a) {
        const QString name = v.toString();
        const QString key = retryKey(id, name);
        // Not to a recipient off line, one whose transfer runs or is being
        // set up, or one waiting after a refusal.
        if (known && known->isAvailable(name) && !handedOver_.contains(key) && !isRetryHeld(id, name) &&
            recipientState(*delivery, name) != RLenvelopeDelivery::stateInProgress) {
            names.append(Value(name));
            handedOver_.insert(key);
            keys << key;
        }
        platform::syncYield();
    }
    if (names.len() > 0) node_->sendMessage(message, names, progress, this);
    for (const QString& key : keys) handedOver_.remove(key);
}

// ---- delivery results -------------------------------------------------------

void RLmessenger::RLsenderClientStarting(RLsendConn&, const QString& messageID, const QString& name) {
    // Only now is the recipient's transfer under way.
    auto delivery = getDelivery(messageID);
    if (delivery && delivery->isMessagePending(name)) delivery->setState(name, RLenvelopeDelivery::stateInProgress);
}

void RLmessenger::RLsenderClientFinished(RLsendConn& connection, const QString& messageID, const QString& name,
                                         const QString& error) {
    resultKind kind = resultKind::failed;
    if (error.isEmpty()) kind = resultKind::delivered;
    else if (connection.outcome == RLsendOutcome::refused || connection.outcome == RLsendOutcome::fileFailed)
        kind = resultKind::retryLater;
    else if (connection.outcome == RLsendOutcome::aborted) kind = resultKind::recorded;
    else if (connection.outcome == RLsendOutcome::closedUnanswered) kind = resultKind::retrySoon;
    if (holdResult(messageID, [this, kindOfMail = connection.KVtype, messageID, name, error, kind] {
            recordResult(&kindOfMail, messageID, name, error, kind);
        }))
        return;
    recordResult(&connection.KVtype, messageID, name, error, kind);
}

void RLmessenger::RLsenderClientFinishedWithoutConnection(const QString& messageID, const QString& name,
                                                          const QString& error) {
    const resultKind kind = error.isEmpty() ? resultKind::delivered : resultKind::recorded;
    if (holdResult(messageID,
                   [this, messageID, name, error, kind] { recordResult(nullptr, messageID, name, error, kind); }))
        return;
    recordResult(nullptr, messageID, name, error, kind);
}

void RLmessenger::recordResult(const QString* connectionKind, const QString& messageID, const QString& name,
                               const QString& error, resultKind kind) {
    auto record = getDelivery(messageID);
    if (!record) return;                      // deleted or returned meanwhile
    if (!targetsName(*record, name)) return;  // a transfer of the message before its return
    RLmessagePtr message = getMessage(messageID);
    if (kind != resultKind::delivered) {
        record->deliveryFailed(name, error);
        // Not stored (logged): the record on disk keeps the recipient's
        // previous state, and the store the record on disk.
        (void)storeDelivery(record);
        QString text = QStringLiteral("Delivery to $1 failed ($2)");
        replaceFirstOnce(text, QStringLiteral("$1"), name);
        replaceFirstOnce(text, QStringLiteral("$2"), error);
        makeLogEntry(text, loggingLevelMessages_);
        if (kind == resultKind::retryLater || kind == resultKind::retrySoon)
            holdForRetry(messageID, name, kind == resultKind::retrySoon);
        if (message && kind != resultKind::recorded) {
            handleRequeuing(messageID, error, message, record);
            // A result reported while re-sending may have finished the message.
            if (getDelivery(messageID) != record) return;
        }
    } else {
        if (auto r = retries_.find(retryKey(messageID, name)); r != retries_.end()) dropRetry(r);
        markEnvelopeAsDelivered(*record, name, message.get());
        bool changed = false;
        if (!record->isMessageNotDelvered() && record->status == deliveryStatus::sending) {
            record->status = deliveryStatus::delivered;
            changed = true;
        }
        // A complete message kept in no folder (a relayed copy) is deleted
        // below: its record is not written first. Until the deletion reaches
        // the disk the record there still names the recipient as pending,
        // as it does before any result's write is synced, so a restart sends
        // it again and the recipient's ledger answers it as filed.
        const bool goesNow = !record->isMessageNotDelvered() && record->folderAfterSend == 0;
        // Not stored (logged): the store keeps the record it has on disk.
        if (!goesNow && !storeDelivery(record)) changed = false;
        if (client_ && changed) client_->RLmessengerClientMessageChanged(record);
        // The connection carries the message's kind; a delivery inside the
        // node has none, so the stored message tells it.
        const QString kind_ =
            connectionKind ? *connectionKind : (message ? message->get(messageKeys::KVtype).toString() : QString());
        makeLogEntry(QStringLiteral("templateDelivered"), name,
                     canReturnThisMailType(kind_) ? loggingLevelMessages_ : loggingLevelUserStatus_);
    }
    if (record->isMessageNotDelvered()) return;
    // Complete: every recipient has it or was aborted.
    if (record->folderAfterSend != 0) {
        expirationQueue_->delete_(record->id);
        // The message read above: reading a message with a large catalog
        // again costs the loop as much as the first time.
        if (message) message->deleteAttachments();
        if (record->folderAfterSend != record->folderID) {
            const int32_t oldFolder = record->folderID;
            record->folderID = record->folderAfterSend;
            if (!storeDelivery(record)) return;  // logged; it stays in its folder
            if (client_) {
                client_->RLmessengerClientMessageAddedToFolder(record);
                client_->RLmessengerClientMessageDeletedFromFolder(record->id, oldFolder);
            }
        }
    } else {
        deleteMessage_(messageID, -1);
        expirationQueue_->delete_(messageID);
        if (client_) client_->RLmessengerClientMessageDeletedFromFolder(messageID, record->folderID);
    }
}

void RLmessenger::markEnvelopeAsDelivered(RLenvelopeDelivery& delivery, const QString& name, RLmessage* message) {
    if (policy_ && policy_->keepHandedOn(delivery, name, message)) return;
    delivery.deliveredTo(name, QStringLiteral("Delivered to $1 on $2"));
}

void RLmessenger::handleRequeuing(const QString&, const QString&, RLmessagePtr message,
                                  std::shared_ptr<RLenvelopeDelivery> delivery) {
    reQueueMessage(message, delivery);
}

listPtr RLmessenger::getDestinationsForRequeuing(RLmessagePtr message, RLenvelopeDelivery& delivery) {
    if (policy_) return policy_->requeue(std::move(message), delivery);
    return delivery.getUndeliveredList();
}

void RLmessenger::reQueueMessage(RLmessagePtr message, std::shared_ptr<RLenvelopeDelivery> delivery) {
    std::shared_ptr<RLenvelopeDelivery> outer = std::exchange(requeuing_, delivery);
    listPtr names = getDestinationsForRequeuing(message, *delivery);
    requeuing_ = std::move(outer);
    if (delivery->delay == 0 && names) sendMessage(message, delivery, *names, nullptr);
    if (client_) {
        client_->RLmessengerClientMessageDeletedFromFolder(delivery->id, delivery->folderID);
        client_->RLmessengerClientMessageAddedToFolder(delivery);
    }
    makeLogEntry(QStringLiteral("templateRequeued"), message->get(messageKeys::to).toString(), loggingLevelUserStatus_);
}

void RLmessenger::reQueueMessages() {
    if (deferSends_) {
        reQueueAfterOpening_ = true;
        return;
    }
    auto it = iterateEnvelopes();
    std::shared_ptr<RLenvelope> envelope;
    while (it->nextEnvelope(envelope)) {
        auto delivery = std::dynamic_pointer_cast<RLenvelopeDelivery>(envelope);
        if (delivery && delivery->isMessageNotDelvered() && delivery->delay == 0) {
            if (auto message = getMessage(delivery->id)) reQueueMessage(message, delivery);
        }
        platform::syncYield();
    }
}

void RLmessenger::queuePendingMessages(const QString& name) {
    // Deliveries the walk has not reached may still be marked in progress.
    if (deferSends_) {
        if (!namesAfterOpening_.contains(name)) namesAfterOpening_ << name;
        return;
    }
    auto it = iterateEnvelopes();
    std::shared_ptr<RLenvelope> envelope;
    while (it->nextEnvelope(envelope)) {
        auto delivery = std::dynamic_pointer_cast<RLenvelopeDelivery>(envelope);
        if (delivery && delivery->isMessagePending(name) && delivery->delay == 0) {
            if (auto message = getMessage(delivery->id)) sendMessage(message, delivery, list{Value(name)}, nullptr);
        }
        platform::syncYield();
    }
}

void RLmessenger::queuePendingMessage(std::shared_ptr<RLenvelopeDelivery> delivery) {
    listPtr names = delivery->getUndeliveredList();
    if (!names || names->len() == 0) return;
    if (auto message = getMessage(delivery->id)) sendMessage(message, delivery, *names, nullptr);
}

void RLmessenger::destinationStatusChanged(const QString& name, const QString& status) {
    const bool online = status == QLatin1String("1");
    logUserStatusChange(name, online);
    if (online) {
        // What waits for this user goes now, refused deliveries included.
        releaseHolds(name);
        queuePendingMessages(name);
    }
}

void RLmessenger::destinationStatusRefresh(RLdestinationList& known, const QString& name) {
    // A user just added who is on line gets what waits for that name.
    if (name.isEmpty() || !known.isAvailable(name)) return;
    releaseHolds(name);
    queuePendingMessages(name);
}

void RLmessenger::abortMessageSend(const QString& messageID) {
    // Every live transfer of the message ends as aborted here: recorded,
    // not re-sent.
    node_->abortMessageSend(messageID);
    expirationQueue_->delete_(messageID);
    forgetRetries(messageID);
}

// ---- refused deliveries ------------------------------------------------------

bool RLmessenger::isRetryHeld(const QString& messageID, const QString& name) const {
    auto it = retries_.find(retryKey(messageID, name));
    return it != retries_.end() && it->second.held;
}

int64_t RLmessenger::retryDelaySeconds(const QString& messageID, const QString& name) const {
    auto it = retries_.find(retryKey(messageID, name));
    return it == retries_.end() ? 0 : it->second.delaySeconds;
}

void RLmessenger::holdForRetry(const QString& messageID, const QString& name, bool soon) {
    spentTimers_.clear();  // not a timer's event: none of them is running
    Retry& r = retries_[retryKey(messageID, name)];
    // A busy peer is asked again shortly, and its next refusal still starts
    // the growing waits from the beginning.
    if (!soon) r.delaySeconds = r.delaySeconds == 0 ? retryFirstWait_ : std::min(r.delaySeconds * 2, retryLimitSeconds);
    r.held = true;
    if (!r.timer) r.timer = platform::theClock().createTimer();
    std::weak_ptr<RLmessenger> self = weak_from_this();
    r.timer->setHandler([self, messageID, name] {
        if (auto m = self.lock()) m->retryNow(messageID, name);
    });
    r.timer->start(soon ? retrySoonMs : r.delaySeconds * 1000, platform::Timer::Mode::Single);
    if (soon) return;
    QString text = QStringLiteral("Message to $1 not accepted, next attempt in $2 s");
    replaceFirstOnce(text, QStringLiteral("$1"), name);
    replaceFirstOnce(text, QStringLiteral("$2"), QString::number(r.delaySeconds));
    makeLogEntry(text, loggingLevelMessages_);
}

void RLmessenger::retryNow(const QString& messageID, const QString& name) {
    auto it = retries_.find(retryKey(messageID, name));
    if (it == retries_.end()) return;
    it->second.held = false;
    auto delivery = getDelivery(messageID);
    if (!delivery || !delivery->isMessagePending(name) || delivery->delay != 0) return;
    if (auto message = getMessage(messageID)) sendMessage(message, delivery, list{Value(name)}, nullptr);
}

void RLmessenger::dropRetry(std::map<QString, Retry>::iterator it) {
    if (it->second.timer) {
        it->second.timer->stop();
        spentTimers_.push_back(std::move(it->second.timer));
    }
    retries_.erase(it);
}

void RLmessenger::forgetRetries(const QString& messageID) {
    const QString prefix = messageID + QChar(0);
    for (auto it = retries_.lower_bound(prefix); it != retries_.end() && it->first.startsWith(prefix);) dropRetry(it++);
}

void RLmessenger::releaseHolds(const QString& name) {
    for (auto& [key, r] : retries_) {
        if (r.held && key.section(QChar(0), 1) == name) {
            r.held = false;
            if (r.timer) r.timer->stop();
        }
    }
}

// ---- receiving and filing -------------------------------------------------------

QString RLmessenger::RLreceiverClientReceiveMessage(const RLmessagePtr& message, const QString&, bool isLocal) {
    if (!message) return QStringLiteral("- no message");
    ensureUniqueMessageID(*message);
    return deliverMessage(message, isLocal);
}

QString RLmessenger::deliverMessage(RLmessagePtr message, bool sentByMe) {
    if (policy_)
        if (std::optional<QString> reply = policy_->take(message, sentByMe)) return *reply;
    // A sender whose reply was lost tries again: the copy we hold answers it.
    if (alreadyFiled(*message)) {
        RLstuff::RLNlog(5, QStringLiteral("RLmessenger"),
                        "already filed: " + message->get(messageKeys::orig).toString() + " " +
                            (message->defined(messageKeys::idorig) ? message->get(messageKeys::idorig)
                                                                   : message->get(messageKeys::id))
                                .toString());
        message->deleteAttachments();
        return QString();
    }
    const QString subject = createEnvelopeSubject(*message);
    auto envelope = std::make_shared<RLenvelope>(*message, subject, RLenvelope::folderIn, sentByMe);
    const QString id = envelope->id;
    // Both stored before anyone is told, so an acceptance means it is kept
    // and no one hears of a message that is then taken back.
    if (!messages_->trySet(id, Value(message))) return QStringLiteral("- unable to store the message");
    if (!envelopes_->trySet(id, Value(envelope))) {
        messages_->delete_(id);
        return QStringLiteral("- unable to store the message");
    }
    if (const auto k = RLfilingLedger::keyOf(*message); k && ledger_ && k->writerID != id) ledger_->filedUnder(*k, id);
    if (client_) {
        // The client may mark the envelope as it hears of the message; what it
        // changed is stored again.
        const QByteArray before = envelope->serialize();
        client_->RLmessengerClientNewMessage(message, envelope);
        if (envelope->serialize() != before && !envelopes_->trySet(id, Value(envelope)))
            RLstuff::RLNlog(3, QStringLiteral("RLmessenger"), "cannot store the envelope of " + id + " again");
        client_->RLmessengerClientMessageAddedToFolder(envelope);
    }
    return QString();
}

bool RLmessenger::alreadyFiled(RLmessage& message) {
    const auto k = RLfilingLedger::keyOf(message);
    if (!k || !ledger_) return false;
    // A received message stored under an id, with the same writer, id and date.
    const auto holds = [&](const QString& id) {
        if (!fHash::validKey(id) || !messages_->defined(id)) return false;
        // A message file without its envelope (the program stopped between
        // the two writes) is listed in no folder: no filing of it. The own
        // outgoing copy of a message to oneself is none either.
        auto envelope = envelopes_->get(id).as<RLenvelope>();
        if (!envelope || std::dynamic_pointer_cast<RLenvelopeDelivery>(envelope)) return false;
        RLmessagePtr stored = getMessage(id);
        const auto storedKey = stored ? RLfilingLedger::keyOf(*stored) : std::nullopt;
        return storedKey && storedKey->text() == k->text();
    };
    if (holds(k->writerID)) return true;
    if (const auto id = ledger_->storedUnder(*k); id && holds(*id)) return true;
    return ledger_->deletedRecently(*k, unixNow());
}

SerializablePtr RLmessenger::serializableFactoryNew(const QString& typeCode) {
    return theEnvelopeFactory()->serializableFactoryNew(typeCode);
}

// ---- expiry hooks --------------------------------------------------------------

void RLmessenger::returnMessageToSender(const QString& messageID, const QString& reason) {
    // No transfer of the old message goes on beside the returned one;
    // results of those ended here are recorded on the old record.
    abortMessageSend(messageID);
    RLmessagePtr message = getMessage(messageID);
    auto record = getDelivery(messageID);
    envelopes_->delete_(messageID);
    if (client_) client_->RLmessengerClientMessageDeletedFromFolder(messageID, RLenvelope::folderSent);
    if (!message) return;
    QString logText;
    if (dontReturnMessage(*message, logText) || !record) {
        if (!logText.isEmpty()) RLstuff::RLNlog(3, QStringLiteral("RLmessenger"), logText);
        message->deleteAttachments();
        messages_->delete_(messageID);
        return;
    }
    const QString author = returnMessageResetKeys(*message, record.get(), reason);
    queueNewMessage(message, list{Value(author)}, nullptr, 0);
}

QString RLmessenger::returnMessageResetKeys(RLmessage& message, RLenvelopeDelivery* delivery, const QString& reason) {
    if (policy_) policy_->forgetRoute(message);
    QString header = QStringLiteral("Delivery Failed$RMessage to $1 returned: $2$ROriginal message:$R");
    replaceFirstOnce(header, QStringLiteral("$1"), delivery ? delivery->getUndeliveredListAsString() : QString());
    replaceFirstOnce(header, QStringLiteral("$2"), reason);
    header.replace(QStringLiteral("$R"), QStringLiteral("\r"));
    const QString author = message.get(messageKeys::orig).toString();
    message.set(messageKeys::text, Value(header + message.get(messageKeys::text).toString()));
    message.set(messageKeys::KVtype, Value(QStringLiteral("ret")));
    message.set(messageKeys::to, Value(author));
    message.set(messageKeys::orig, Value(node_->myname()));
    message.set(messageKeys::from, Value(node_->myname()));
    message.set(messageKeys::fromFlags, Value(node_->myFlags()));
    message.set(messageKeys::date, Value(platform::theClock().totalSeconds()));
    // The return goes at once: a delay the message had is over.
    message.delete_(messageKeys::Mdelay);
    return author;
}

bool RLmessenger::dontReturnMessage(RLmessage& message, QString& logText) {
    const QString type = message.get(messageKeys::KVtype).toString();
    if (canReturnThisMailType(type)) return false;
    if (type.compare(QLatin1String("ret"), Qt::CaseInsensitive) == 0) {
        logText = QStringLiteral("A message that was waiting to be returned to $1 has timed out and is being deleted");
        replaceFirstOnce(logText, QStringLiteral("$1"), message.get(messageKeys::to).toString());
    }
    return true;
}

bool RLmessenger::canReturnThisMailType(const QString& type) {
    return type.compare(QLatin1String("mail"), Qt::CaseInsensitive) == 0 ||
           type.compare(QLatin1String("alert"), Qt::CaseInsensitive) == 0;
}

bool RLmessenger::keepMessage(const QString&) { return true; }

double RLmessenger::getReturnAfterDelta(RLmessage& message) {
    return policy_ ? policy_->keepFor(message, returnAfterDelta_) : returnAfterDelta_;
}

void RLmessenger::eraseStored(const QString& messageID) {
    // Prepared by the batch it belongs to: noted in the ledger already, and
    // its message read when it might name bundle files.
    if (deletionBatch_) {
        if (auto it = deletionBatch_->prepared.find(messageID); it != deletionBatch_->prepared.end()) {
            const RLmessagePtr message = std::move(*it);
            deletionBatch_->prepared.erase(it);
            envelopes_->delete_(messageID);
            if (message) message->deleteAttachments();
            messages_->delete_(messageID);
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
        if (received && k && ledger_) ledger_->deleted(*k, unixNow());
        message->deleteAttachments();
    }
    messages_->delete_(messageID);
}

void RLmessenger::prepareDeletions(const QStringList& messageIDs) {
    // What each deletion of the batch would write on its own, written once:
    // the ids in the journal (a kill midway leaves the rest for the next
    // opening), then the ledger's notes of the received ones. A message is
    // read only for its ledger key or its bundles: a sent one whose
    // envelope names no attachments is not read at all.
    QList<QByteArray> noted;
    std::vector<RLfilingLedger::key> keys;
    const qint64 now = unixNow();
    for (const QString& id : messageIDs) {
        if (!fHash::validKey(id) || deletionBatch_->prepared.contains(id)) continue;
        const auto envelope = envelopes_->get(id).as<RLenvelope>();
        const bool received = envelope && !std::dynamic_pointer_cast<RLenvelopeDelivery>(envelope);
        RLmessagePtr message;
        if (received || !envelope || envelope->enclosures != -1) message = getMessage(id);
        if (message && received && ledger_)
            if (auto k = RLfilingLedger::keyOf(*message)) keys.push_back(std::move(*k));
        deletionBatch_->prepared.insert(id, std::move(message));
        noted.append(id.toUtf8());
    }
    if (deleting_ && !noted.isEmpty() && !deleting_->appendAll(noted))
        appLog(3, QStringLiteral("RLm"), "cannot note the deletion of " + QString::number(noted.size()) + " messages");
    if (ledger_ && !keys.empty()) ledger_->deletedAll(keys, now);
}

void RLmessenger::finishCutOffDeletions() {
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

void RLmessenger::deleteMessage_(const QString& messageID, int32_t folderID) {
    forgetRetries(messageID);
    if (fHash::validKey(messageID)) {
        // Noted first: a kill between the envelope and the message file
        // leaves the rest for the next opening. Without the note (a full
        // disk) the deletion goes on all the same.
        const bool noted = deletionBatch_ && deletionBatch_->prepared.contains(messageID);
        if (deleting_ && !noted && !deleting_->append(messageID.toUtf8()))
            appLog(3, QStringLiteral("RLm"), "cannot note the deletion of \"" + logSafe(messageID) + "\"");
        eraseStored(messageID);
        if (deleting_ && deletionsRunning_ == 0) deleting_->clear();
    }
    if (folderID >= 0 && client_) client_->RLmessengerClientMessageDeletedFromFolder(messageID, folderID);
}

bool RLmessenger::targetsName(RLenvelopeDelivery& delivery, const QString& name) {
    return delivery.state->defined(name);
}

// ---- deletion, status and folders ------------------------------------------------

void RLmessenger::deleteMessages(const QStringList& messageIDs, bool returnPending, const QString& reason) {
    // The journal of the batch is emptied once, at its end (and kept for the next).
    struct running {
        RLmessenger& m;
        explicit running(RLmessenger& m_) : m(m_) { ++m.deletionsRunning_; }
        ~running() {
            if (--m.deletionsRunning_ == 0 && m.deleting_) m.deleting_->clear();
        }
    } batch(*this);
    // Messages that may be returned instead take the way of one at a time.
    std::optional<deletionBatch> prepared;
    struct unset {
        RLmessenger& m;
        bool mine;
        ~unset() {
            if (mine) m.deletionBatch_ = nullptr;
        }
    } done{*this, !returnPending && !deletionBatch_};
    if (done.mine) {
        prepared.emplace();
        deletionBatch_ = &*prepared;
        prepareDeletions(messageIDs);
    }
    for (const QString& id : messageIDs) {
        deleteMessage(id, returnPending, reason);
        platform::syncYield();
    }
}

void RLmessenger::deleteMessage(const QString& messageID, bool returnPending, const QString& reason) {
    // Transfers end before their records and bundle files go.
    abortMessageSend(messageID);
    if (returnPending) {
        auto delivery = getDelivery(messageID);
        if (delivery && delivery->isMessageNotDelvered()) {
            RLmessagePtr message = getMessage(messageID);
            if (message && canReturnThisMailType(message->get(messageKeys::KVtype).toString())) {
                returnMessageToSender(messageID, reason);
                return;
            }
        }
    }
    deleteMessage_(messageID, RLenvelope::folderSent);
}

void RLmessenger::deleteMailOlderThan(double hours, int32_t folderID) {
    const double cutoff = platform::theClock().totalSeconds() - hours * 3600;
    QStringList selected;
    auto it = iterateEnvelopes();
    std::shared_ptr<RLenvelope> envelope;
    while (it->nextEnvelope(envelope)) {
        if (envelope && (folderID == 0 || envelope->folderID == folderID)) {
            auto delivery = std::dynamic_pointer_cast<RLenvelopeDelivery>(envelope);
            const bool waiting = delivery && delivery->isMessageNotDelvered();
            if (!waiting && envelope->date < cutoff) selected << it->lastKeyDelivered();
        }
        platform::syncYield();
    }
    if (selected.isEmpty()) return;
    if (client_ && client_->RLmessengerClientCancelAutoDelete(selected)) return;
    deleteMessages(selected, false, QString());
    if (client_) client_->RLmessengerClientFolderChanged(folderID);
}

void RLmessenger::setMessageStatus(const QString& messageID, deliveryStatus status) {
    if (status == deliveryStatus::other || !fHash::validKey(messageID)) return;
    auto envelope = envelopes_->get(messageID).as<RLenvelope>();
    if (!envelope || envelope->status == status || envelope->status == deliveryStatus::sending) return;
    if (client_) client_->RLmessengerClientChangingMessageStatus(envelope, status);
    const deliveryStatus old = envelope->status;
    envelope->status = status;
    if (!envelopes_->trySet(messageID, Value(envelope))) {
        envelope->status = old;
        appLog(3, QStringLiteral("RLm"), "cannot store the status of \"" + logSafe(messageID) + "\"");
        return;
    }
    if (client_) client_->RLmessengerClientMessageChanged(envelope);
}

void RLmessenger::deleteFolder(int32_t folderID) {
    QStringList ids;
    auto it = iterateEnvelopes();
    std::shared_ptr<RLenvelope> envelope;
    while (it->nextEnvelope(envelope)) {
        if (envelope && envelope->folderID == folderID) ids << it->lastKeyDelivered();
        platform::syncYield();
    }
    if (!ids.isEmpty()) deleteMessages(ids, false, QString());
}

// ---- scan requests ---------------------------------------------------------------

void RLmessenger::scanNetwork() {
    if (scanner_ || scanStarting_) return;
    // The scan before this one is done with, unless its end is what runs now.
    if (!scanFinishing_) spentScanners_.clear();
    if (client_) client_->RLmessengerClientNetworkScanStarting();
    if (!node_ || !server_) {
        appLog(3, QStringLiteral("RLm"), QStringLiteral("no listening server to scan with"));
        RLnetworkScannerFinished();
        return;
    }
    const IPscanSettings settings = scanSettings_ ? scanSettings_() : IPscanSettings();
    std::optional<Dictionary> ranges;
    if (settings.IPscanningActive) ranges = settings.getScanningRangesIPlist(RLnetworkScanner::kMaxScanAddresses + 1);
    scanStarting_ = true;
    scanEndedWhileStarting_ = false;
    auto made = RLnetworkScanner::create(*node_, *server_, this, std::move(ranges), settings.IPscanningTimeout,
                                         settings.IPscanningMaxConnections);
    scanStarting_ = false;
    // A scan with nothing to do ended inside create.
    if (scanEndedWhileStarting_) spentScanners_.push_back(std::move(made));
    else scanner_ = std::move(made);
}

void RLmessenger::RLnetworkScannerFinished() {
    if (scanStarting_) scanEndedWhileStarting_ = true;
    // The scanner is still running the call that brought us here.
    else if (scanner_) spentScanners_.push_back(std::move(scanner_));
    scanFinishing_ = true;
    if (client_) client_->RLmessengerClientNetworkScanFinished();
    scanFinishing_ = false;
}

void RLmessenger::RLnetworkScannerScanning() {}

// ---- log entries and subjects ------------------------------------------------------

QString RLmessenger::logTemplate(const QString& key) {
    static const QHash<QString, QString> templates = {
        {QStringLiteral("templateDelivered"), QStringLiteral("Message to $1 delivered")},
        {QStringLiteral("templateQueued"), QStringLiteral("Message to $1 queued")},
        {QStringLiteral("templateReceived"), QStringLiteral("Message from $1 arrived")},
        {QStringLiteral("templateRequeued"), QStringLiteral("Message to $1 re-queued")},
        {QStringLiteral("templateSent"), QStringLiteral("Message to $1 sent")},
    };
    return templates.value(key);
}

void RLmessenger::makeLogEntry(const QString& templateKey, const QString& name, int32_t level) {
    QString text = logTemplate(templateKey);
    replaceFirstOnce(text, QStringLiteral("$1"), name);
    makeLogEntry(text, level);
}

void RLmessenger::makeLogEntry(const QString& text, int32_t level) { RLstuff::RLNlog(level, QString(), text); }

void RLmessenger::logUserStatusChange(const QString& name, bool online) {
    QString text = online ? QStringLiteral("$1 came on-line") : QStringLiteral("$1 went off-line");
    replaceFirstOnce(text, QStringLiteral("$1"), name);
    makeLogEntry(text, loggingLevelUserStatus_);
}

QString RLmessenger::createEnvelopeSubject(RLmessage& message) { return RLenvelopeStuff::envelopeGetSubject(message); }
