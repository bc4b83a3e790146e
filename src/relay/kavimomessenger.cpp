#include "relay/kavimomessenger.h"

#include "node/rlstuff.h"
#include "platform/task.h"
#include "records/messagekeys.h"

namespace {

bool sameName(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

bool isRecipient(RLmessage& message, const QString& name) {
    QString to, cc, bcc;
    message.fillDestNameStrings(to, cc, bcc);
    for (const QString& n : (to + ";" + cc + ";" + bcc).split(QLatin1Char(';'), Qt::SkipEmptyParts))
        if (sameName(n, name)) return true;
    return false;
}

}  // namespace

std::vector<KavimoMessenger::productKind> KavimoMessenger::productKinds() {
    return {
        {kGroupsKey, groups}, {kFlickbacksKey, flickbacks}, {kTemplatesKey, templates}, {kAutoRepliesKey, autoReplies}};
}

QString KavimoMessenger::createEnvelopeSubject(RLmessage& message) {
    if (message.get(messageKeys::KVtype).toString() == QLatin1String("rr")) return kReceiptSubject;
    return RLmessengerServer::createEnvelopeSubject(message);
}

bool KavimoMessenger::handleMessageTypes(RLmessagePtr message, const QString& type, QString& result) {
    if (type != QLatin1String("rr")) return RLmessengerServer::handleMessageTypes(message, type, result);
    const QString id = message->get(messageKeys::KVrrID).toString();
    const QString reader = boundSender(*message);
    auto delivery = getDelivery(id);
    RLmessagePtr sent = delivery ? getMessage(id) : nullptr;
    // Only a recipient of a message we sent, as the transfer binds it, has read it.
    if (!delivery || !sent) return true;
    if (reader.isEmpty() || !isRecipient(*sent, reader)) {
        RLstuff::RLNlog(4, QStringLiteral("KavimoMessenger"),
                        "refused a read receipt for message " + id + " from \"" +
                            message->get(messageKeys::orig).toString() + "\" at " +
                            (arrival_ ? (arrival_->local ? QStringLiteral("this node") : arrival_->peerAddress)
                                      : QStringLiteral("an unknown address")));
        return true;
    }
    delivery->status = deliveryStatus::receiptRead;
    delivery->addDeliveryMessage(QStringLiteral("$1 read this message $2"), reader);
    if (!envelopes()->trySet(id, Value(delivery)))
        RLstuff::RLNlog(3, QStringLiteral("KavimoMessenger"), "could not store the read note of message " + id);
    if (view()) view()->updateMessage(id);
    return true;
}

void KavimoMessenger::sendReadReceipt(const QString& messageID) {
    RLmessagePtr read = getMessage(messageID);
    if (!read) return;
    const QString writer = read->get(messageKeys::orig).toString();
    if (writer.isEmpty()) return;
    // The writer's id survives every renumbering on the way in "idorig".
    const QString writersID = read->defined(messageKeys::idorig) ? read->get(messageKeys::idorig).toString()
                                                                 : read->get(messageKeys::id).toString();
    Dictionary keys;
    keys.set(messageKeys::KVtype, Value(QStringLiteral("rr")));
    keys.set(messageKeys::KVrrID, Value(writersID));
    sendAsync(QString::number(clock_.ticks()), QString(), *listUtilities::fromStrings({writer}), nullptr, nullptr, keys,
              0);
}

void KavimoMessenger::handleControlMailSettingsRequest(const QString& kinds, Dictionary& reply) {
    RLmessengerServer::handleControlMailSettingsRequest(kinds, reply);
    if (!isTrustedSender(requester_)) return;
    for (const productKind& k : productKinds()) {
        if (!k.store || !kinds.contains(k.key)) continue;
        reply.set(k.key, Value(k.store->contents()));
        if (kinds.contains(k.key + "+")) reply.set(k.key + "+", Value(true));
    }
}

void KavimoMessenger::handleControlMailCreateSettingsHandlers(RLmessage& message, Dictionary& handlers) {
    RLmessengerServer::handleControlMailCreateSettingsHandlers(message, handlers);
    makeSettingsHandlerHashes(handlers, message, {kGroupsKey, kFlickbacksKey, kTemplatesKey, kAutoRepliesKey});
}

void KavimoMessenger::handleControlMailRunSettingsHandlers(RLmessage& message, Dictionary& handlers) {
    RLmessengerServer::handleControlMailRunSettingsHandlers(message, handlers);
    for (const productKind& k : productKinds()) {
        if (auto received = handlers.value(k.key).as<hash>())
            applyCheckedSettings(message, k.store, *received, message.defined(k.key + "+"));
        platform::syncYield();
    }
}

void KavimoMessenger::sendSettings(const QString& label, bool addEnabled, bool addChosen, const list& recipients) {
    struct Entry {
        const char* label;
        QString key;
        RLsettingsKind* store;
        bool mergeFlag;
    };
    const Entry table[] = {
        {"AutoReplies", kAutoRepliesKey, autoReplies, true},  {"Groups", kGroupsKey, groups, true},
        {"Networking", kNetKey, networkingSettings(), false}, {"Preferences", kPrefsKey, generalSettings(), false},
        {"Flickbacks", kFlickbacksKey, flickbacks, true},     {"Templates", kTemplatesKey, templates, true},
        {"User List", kNameListKey, nullptr, false},
    };
    Dictionary settings;
    for (const Entry& e : table) {
        if (!sameName(label, QString::fromLatin1(e.label))) continue;
        if (e.key == kNameListKey) {
            if (node()->destinationList) settings.set(e.key, Value(node()->destinationList->getPublicList()));
        } else if (e.store) {
            settings.set(e.key, Value(e.store->contents()));
            if (e.mergeFlag && addEnabled && addChosen) settings.set(e.key + "+", Value(true));
        }
    }
    if (settings.isEmpty()) return;
    sendControlMailSettings(settings, recipients, QString(), true);
    bool sound = false;
    if (generalSettings())
        if (hashPtr prefs = generalSettings()->contents())
            sound = prefs->get(QStringLiteral("sendSoundActive")).toBool();
    if (sound && view()) view()->playSendSound();
}

void KavimoMessenger::changeNameBasedSettings(const QString& oldName, const QString& newName) {
    if (groups) groups->nameChange(oldName, newName);
    if (templates) templates->nameChange(oldName, newName);
}
