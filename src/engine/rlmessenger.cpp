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
#include "foundation/logger.h"
#include "platform/slicebudget.h"
#include "foundation/stringutilities.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "records/nodefacts.h"
#include "records/rlenvelope.h"
#include "transport/rlserver.h"
#include "records/messagekeys.h"

namespace {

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

}  // namespace

// ---- sender thread ------------------------------------------------------

RLsenderThread::RLsenderThread(std::shared_ptr<RLmessenger> messenger, QString messageID, QString text,
                               listPtr destinations, RLtransferProgressInterface* progress, RLattacher* attacher,
                               std::optional<Dictionary> extras, int32_t folderAfterSend)
    : task_(run(std::move(messenger), std::move(messageID), std::move(text), std::move(destinations), progress,
                attacher, std::move(extras), folderAfterSend)) {}

platform::Task RLsenderThread::run(std::shared_ptr<RLmessenger> messenger, QString messageID, QString text,
                                   listPtr destinations, RLtransferProgressInterface* progress, RLattacher* attacher,
                                   std::optional<Dictionary> extras, int32_t folderAfterSend) {
    co_await platform::yield();
    messenger->send(messageID, text, *destinations, progress, attacher, extras, folderAfterSend);
}

// ---- set-up and store ---------------------------------------------------

RLmessenger::RLmessenger()
    : retries_([this](const QString& id, const QString& name) { retryDue(id, name); },
               [this](const QString& text) { makeLogEntry(text, loggingLevelMessages_); }),
      scanning_(this, [this] {
          if (client_) client_->RLmessengerClientNetworkScanStarting();
      }) {}

RLmessenger::~RLmessenger() {
    // A sliced opening still running is dropped at its next resumption.
    opening_.cancel();
    for (auto& walk : pendingWalks_) walk.second.cancel();
    if (node() && node()->destinationList) node()->destinationList->unregisterDestinationStatusClient(this);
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
    nodeWatch_ = node ? node->weak_from_this() : std::weak_ptr<RLnode>();
    nodeShared_ = !nodeWatch_.expired();
    client_ = client;
    scanning_.setNode(node_);
    const QString dataFolder = QDir(folder).absolutePath();
    if (node_ && node_->destinationList) node_->destinationList->registerDestinationStatusClient(this);
    returnAfterDelta_ = 259200;
    if (node_) node_->registerReceiverClient(this, QStringLiteral("msg"));
    platform::makePrivateFolder(dataFolder);
    filing_.open(dataFolder);
    store_.open(dataFolder, node_ ? node_->recordsFactory : nullptr, filing_.ledger());
    expirationQueue_ = std::make_unique<RLexpirationQueue>(this);
}

QString RLmessenger::attachmentsFolder() const { return node() ? node()->attachmentsFolder() : QString(); }

void RLmessenger::walkDelivery(const QString& key, const std::shared_ptr<RLenvelopeDelivery>& delivery) {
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

void RLmessenger::init(const QString& folder, RLnode* node, RLmessengerClient* client, bool rebuild,
                       const QString& rebuildFolder) {
    registerEnvelopeRecords();
    if (rebuild) RLmessageStore::rebuildFolder(rebuildFolder, rebuildWindows_);
    openStores(folder, node, client);
    store_.walkAtOnce(attachmentsFolder(),
                      [this](const QString& id, const std::shared_ptr<RLenvelopeDelivery>& d) { walkDelivery(id, d); });
    open_ = true;
}

void RLmessenger::beginOpening(const QString& folder, RLnode* node, RLmessengerClient* client, bool rebuild,
                               const QString& rebuildFolder) {
    registerEnvelopeRecords();
    deferSends_ = true;
    // Without a rebuild the stores open now, before anything can be received.
    if (!rebuild) openStores(folder, node, client);
    opening_ = store_.openInSlices(
        rebuild, rebuildFolder, [this] { return rebuildWindows_; },
        [this, folder, node, client] { openStores(folder, node, client); }, [this] { return attachmentsFolder(); },
        [this](const QString& id, const std::shared_ptr<RLenvelopeDelivery>& d) { walkDelivery(id, d); },
        [this] { openingEnded(); });
    opening_.setTag("RLmessenger opening");
}

void RLmessenger::openingEnded() {
    open_ = true;
    deferSends_ = false;
    if (std::exchange(reQueueAfterOpening_, false)) reQueueMessages();
    RLdestinationList* known = node() ? node()->destinationList.get() : nullptr;
    for (const QString& name : std::exchange(namesAfterOpening_, {}))
        if (known && known->isAvailable(name)) queuePendingMessages(name);
}

bool RLmessenger::storeDelivery(const std::shared_ptr<RLenvelopeDelivery>& delivery) {
    return store_.storeDelivery(delivery, node() ? node()->syncCommitter() : nullptr);
}

bool RLmessenger::rebuildRequested(const QStringList& arguments) { return arguments.contains(rebuildSwitch); }

int32_t RLmessenger::recipientState(RLenvelopeDelivery& delivery, const QString& name) {
    return delivery.state->defined(name) ? delivery.state->get(name).toInt() : -1;
}

// ---- sending and queueing -------------------------------------------------

QString RLmessenger::send(const QString& messageID, const QString& text, const list& destinations,
                          RLtransferProgressInterface* progress, RLattacher* attacher,
                          const std::optional<Dictionary>& extras, int32_t folderAfterSend) {
    if (destinations.len() == 0 || !node()) return {};
    const QString id = filing_.uniqueOutgoingID(messageID);
    RLmessagePtr message = node()->makeIDMessage(id, destinations, Value(text), attacher);
    if (!message) return {};
    if (extras) {
        for (const auto& entry : *extras) {
            message->set(entry.key, entry.value);
            platform::syncYield();
        }
    }
    message->set(messageKeys::orig, Value(node()->myname()));
    queueNewMessage(message, destinations, progress, folderAfterSend);
    return id;
}

void RLmessenger::sendAsync(const QString& messageID, const QString& text, const list& destinations,
                            RLtransferProgressInterface* progress, RLattacher* attacher,
                            const std::optional<Dictionary>& extras, int32_t folderAfterSend) {
    auto names = std::make_shared<list>();
    names->appendList(destinations);
    RLsenderThread thread(shared_from_this(), messageID, text, names, progress, attacher, extras, folderAfterSend);
    thread.task().setTag("RLsenderThread");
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
    platform::syncCommitter* committer = node() ? node()->syncCommitter() : nullptr;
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
    if (!store_.messages()->trySet(id, Value(message))) return false;
    return store_.envelopes()->trySet(id, Value(delivery));
}

void RLmessenger::queueNewMessageDoSend(std::shared_ptr<RLenvelopeDelivery> delivery, RLmessagePtr message,
                                        const list& destinations, RLtransferProgressInterface* progress) {
    if (sendNewMessage(delivery, message, destinations, progress)) announceNewMessage(delivery, *message);
}

bool RLmessenger::sendNewMessage(const std::shared_ptr<RLenvelopeDelivery>& delivery, const RLmessagePtr& message,
                                 const list& destinations, RLtransferProgressInterface* progress) {
    if (policy_ && !policy_->mayGoOut(*delivery, *message, destinations)) return false;
    // A message queued again under its id (a returned one) starts afresh.
    retries_.forgetRetries(delivery->id);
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
    RLdestinationList* known = node()->destinationList.get();
    list names;
    QStringList keys;
    for (const Value& v : destinations.a) {
        const QString name = v.toString();
        const QString key = id + QChar(0) + name;
        // Not to a recipient off line, one whose transfer runs or is being
        // set up, or one waiting after a refusal.
        if (known && known->isAvailable(name) && !handedOver_.contains(key) && !retries_.isRetryHeld(id, name) &&
            recipientState(*delivery, name) != RLenvelopeDelivery::stateInProgress) {
            names.append(Value(name));
            handedOver_.insert(key);
            keys << key;
        }
        platform::syncYield();
    }
    if (names.len() > 0) node()->sendMessage(message, names, progress, this);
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
            retries_.holdForRetry(messageID, name, kind == resultKind::retrySoon);
        if (message && kind != resultKind::recorded) {
            handleRequeuing(messageID, error, message, record);
            // A result reported while re-sending may have finished the message.
            if (getDelivery(messageID) != record) return;
        }
    } else {
        retries_.delivered(messageID, name);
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
    std::erase_if(pendingWalks_, [&](std::pair<QString, platform::Task>& walk) {
        if (walk.second.done()) return true;
        if (walk.first.compare(name, Qt::CaseInsensitive) != 0) return false;
        walk.second.cancel();  // this walk covers what that one had left
        return true;
    });
    platform::Task walk = sendPendingInSlices(name);
    walk.setTag("RLmessenger waiting messages");
    if (!walk.done()) pendingWalks_.emplace_back(name, std::move(walk));
}

platform::Task RLmessenger::sendPendingInSlices(QString name) {
    auto it = iterateEnvelopes();
    SliceBudget budget(platform::theClock(), pendingSliceMicroseconds);
    std::shared_ptr<RLenvelope> envelope;
    while (it->nextEnvelope(envelope)) {
        auto delivery = std::dynamic_pointer_cast<RLenvelopeDelivery>(envelope);
        if (delivery && delivery->isMessagePending(name) && delivery->delay == 0) {
            if (auto message = getMessage(delivery->id)) sendMessage(message, delivery, list{Value(name)}, nullptr);
        }
        platform::syncYield();
        if (budget.spend()) {
            co_await platform::yield();
            budget.begin();
        }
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
        retries_.releaseHolds(name);
        queuePendingMessages(name);
    }
}

void RLmessenger::destinationStatusRefresh(RLdestinationList& known, const QString& name) {
    // A user just added who is on line gets what waits for that name.
    if (name.isEmpty() || !known.isAvailable(name)) return;
    retries_.releaseHolds(name);
    queuePendingMessages(name);
}

void RLmessenger::abortMessageSend(const QString& messageID) {
    // Every live transfer of the message ends as aborted here: recorded,
    // not re-sent.
    node()->abortMessageSend(messageID);
    expirationQueue_->delete_(messageID);
    retries_.forgetRetries(messageID);
}

void RLmessenger::retryDue(const QString& messageID, const QString& name) {
    auto delivery = getDelivery(messageID);
    if (!delivery || !delivery->isMessagePending(name) || delivery->delay != 0) return;
    if (auto message = getMessage(messageID)) sendMessage(message, delivery, list{Value(name)}, nullptr);
}

// ---- receiving and filing -------------------------------------------------------

QString RLmessenger::RLreceiverClientReceiveMessage(const RLmessagePtr& message, const QString&, bool isLocal) {
    if (!message) return QStringLiteral("- no message");
    filing_.ensureUniqueMessageID(*message);
    return deliverMessage(message, isLocal);
}

QString RLmessenger::deliverMessage(RLmessagePtr message, bool sentByMe) {
    if (policy_)
        if (std::optional<QString> reply = policy_->take(message, sentByMe)) return *reply;
    // A sender whose reply was lost tries again: the copy we hold answers it.
    if (filing_.alreadyFiled(*message)) {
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
    if (!store_.messages()->trySet(id, Value(message))) return QStringLiteral("- unable to store the message");
    if (!store_.envelopes()->trySet(id, Value(envelope))) {
        store_.messages()->delete_(id);
        return QStringLiteral("- unable to store the message");
    }
    filing_.filedUnder(*message, id);
    if (client_) {
        // The client may mark the envelope as it hears of the message; what it
        // changed is stored again.
        const QByteArray before = envelope->serialize();
        client_->RLmessengerClientNewMessage(message, envelope);
        if (envelope->serialize() != before && !store_.envelopes()->trySet(id, Value(envelope)))
            RLstuff::RLNlog(3, QStringLiteral("RLmessenger"), "cannot store the envelope of " + id + " again");
        client_->RLmessengerClientMessageAddedToFolder(envelope);
    }
    return QString();
}

// ---- expiry hooks --------------------------------------------------------------

void RLmessenger::returnMessageToSender(const QString& messageID, const QString& reason) {
    // No transfer of the old message goes on beside the returned one;
    // results of those ended here are recorded on the old record.
    abortMessageSend(messageID);
    RLmessagePtr message = getMessage(messageID);
    auto record = getDelivery(messageID);
    store_.envelopes()->delete_(messageID);
    if (client_) client_->RLmessengerClientMessageDeletedFromFolder(messageID, RLenvelope::folderSent);
    if (!message) return;
    QString logText;
    if (dontReturnMessage(*message, logText) || !record) {
        if (!logText.isEmpty()) RLstuff::RLNlog(3, QStringLiteral("RLmessenger"), logText);
        message->deleteAttachments();
        store_.messages()->delete_(messageID);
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
    message.set(messageKeys::orig, Value(node()->myname()));
    message.set(messageKeys::from, Value(node()->myname()));
    message.set(messageKeys::fromFlags, Value(node()->myFlags()));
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
void RLmessenger::deleteMessage_(const QString& messageID, int32_t folderID) {
    retries_.forgetRetries(messageID);
    store_.deleteStored(messageID);
    if (folderID >= 0 && client_) client_->RLmessengerClientMessageDeletedFromFolder(messageID, folderID);
}

bool RLmessenger::targetsName(RLenvelopeDelivery& delivery, const QString& name) {
    return delivery.state->defined(name);
}

// ---- deletion, status and folders ------------------------------------------------

void RLmessenger::deleteMessages(const QStringList& messageIDs, bool returnPending, const QString& reason) {
    // The journal of the batch is emptied once, at its end (and kept for the
    // next). Messages that may be returned instead take the way of one at a
    // time; the others are noted together before the first file goes.
    RLmessageStore::deletionBatch batch(store_, returnPending ? nullptr : &messageIDs);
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
    auto envelope = store_.envelopes()->get(messageID).as<RLenvelope>();
    if (!envelope || envelope->status == status || envelope->status == deliveryStatus::sending) return;
    if (client_) client_->RLmessengerClientChangingMessageStatus(envelope, status);
    const deliveryStatus old = envelope->status;
    envelope->status = status;
    // Replaced in one step now; when the node batches syncs the record is
    // synced with the next batch, off the loop: opening a message marks it
    // read, and a power cut before the batch leaves it unread (its read
    // receipt may then go once more).
    platform::syncGroup group;
    const bool stored = store_.envelopes()->trySet(messageID, Value(envelope));
    group.commitWith(node() ? node()->syncCommitter() : nullptr, [](bool) {});
    if (!stored) {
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

void RLmessenger::scanNetwork() { scanning_.scanNetwork(); }

void RLmessenger::RLnetworkScannerFinished() {
    if (client_) client_->RLmessengerClientNetworkScanFinished();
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
