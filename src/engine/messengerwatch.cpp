/*
 * Passes each client callback on to the registered listeners through one helper, which walks a
 * copy of the list and checks before every call that the listener is still there. A listener may
 * be tied to a QObject owner, whose destruction then removes it. Apart from the listener list,
 * nothing is remembered between callbacks.
 */
#include "engine/messengerwatch.h"

#include <algorithm>

#include "foundation/betastuff.h"

RLmessengerWatch::RLmessengerWatch(QObject* parent) : QObject(parent) {}

void RLmessengerWatch::addListener(RLmessengerClient* listener, QObject* owner) {
    if (!listener || present(listener)) return;
    // The owned flag records that an owner was given at all: a null QPointer looks the same for a
    // listener that never had one and for one whose owner is gone.
    listeners_.push_back({listener, owner, owner != nullptr});
    if (owner)
        connect(owner, &QObject::destroyed, this,
                betaStuff::guarded("RLmessengerWatch.owner", [this, listener] { removeListener(listener); }));
}

void RLmessengerWatch::removeListener(RLmessengerClient* listener) {
    std::erase_if(listeners_, [&](const entry& e) { return e.listener == listener; });
}

int RLmessengerWatch::listenerCount() const { return int(listeners_.size()); }

bool RLmessengerWatch::present(RLmessengerClient* listener) const {
    // An entry whose owner is gone counts as absent even before it is erased, since its QPointer
    // already reads null.
    return std::any_of(listeners_.begin(), listeners_.end(),
                       [&](const entry& e) { return e.listener == listener && (!e.owned || e.owner); });
}

template <class F>
void RLmessengerWatch::each(F&& f) {
    // A callback may add or remove listeners, which would invalidate iterators into listeners_, so
    // a copy is walked. One added meanwhile is first called at the next callback.
    const std::vector<entry> snapshot = listeners_;
    for (const entry& e : snapshot) {
        if (!present(e.listener)) continue;  // removed (or its owner gone) meanwhile
        f(*e.listener);
    }
}

void RLmessengerWatch::RLmessengerClientNewMessage(std::shared_ptr<RLmessage> message,
                                                   std::shared_ptr<RLenvelope> envelope) {
    each([&](RLmessengerClient& l) { l.RLmessengerClientNewMessage(message, envelope); });
}
void RLmessengerWatch::RLmessengerClientFolderChanged(int32_t folderID) {
    each([&](RLmessengerClient& l) { l.RLmessengerClientFolderChanged(folderID); });
}
void RLmessengerWatch::RLmessengerClientMessageChanged(std::shared_ptr<RLenvelope> envelope) {
    each([&](RLmessengerClient& l) { l.RLmessengerClientMessageChanged(envelope); });
}
void RLmessengerWatch::RLmessengerClientMessageAddedToFolder(std::shared_ptr<RLenvelope> envelope) {
    each([&](RLmessengerClient& l) { l.RLmessengerClientMessageAddedToFolder(envelope); });
}
void RLmessengerWatch::RLmessengerClientMessageDeletedFromFolder(const QString& messageID, int32_t folderID) {
    each([&](RLmessengerClient& l) { l.RLmessengerClientMessageDeletedFromFolder(messageID, folderID); });
}
bool RLmessengerWatch::RLmessengerClientCancelAutoDelete(const QStringList& messageIDs) {
    bool cancel = false;
    // The listener is asked before cancel is read; with the operands swapped, || would skip
    // everyone after the first true. Answers of true, then false, still give true.
    each([&](RLmessengerClient& l) { cancel = l.RLmessengerClientCancelAutoDelete(messageIDs) || cancel; });
    return cancel;
}
void RLmessengerWatch::RLmessengerClientNetworkScanFinished() {
    each([](RLmessengerClient& l) { l.RLmessengerClientNetworkScanFinished(); });
}
void RLmessengerWatch::RLmessengerClientNetworkScanStarting() {
    each([](RLmessengerClient& l) { l.RLmessengerClientNetworkScanStarting(); });
}
void RLmessengerWatch::RLmessengerClientChangingMessageStatus(std::shared_ptr<RLenvelope> envelope,
                                                              deliveryStatus newStatus) {
    each([&](RLmessengerClient& l) { l.RLmessengerClientChangingMessageStatus(envelope, newStatus); });
}
