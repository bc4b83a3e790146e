/*
 * Reading a message sends a small "rr" message back to its writer, and an "rr" message arriving
 * marks the matching delivery as read. sendReadReceipt puts the writer's own id in the receipt;
 * takeMessage on the writer's node looks that id up and checks the reader against the recipients
 * of the stored message. The same class sends one chosen settings kind to other nodes and passes
 * renames on to the groups and templates. The relay owns this object, which keeps a reference back
 * to it and reaches deliveries, messages, view and node through it.
 */
#include "relay/kavimomessenger.h"

#include <memory>

#include "node/rlstuff.h"
#include "platform/task.h"
#include "records/messagekeys.h"

namespace {

bool sameName(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// Joins the three address strings before splitting, so an empty one only leaves an empty part that
// is skipped: to "Ann;Bob", cc "" and bcc "Cy" give "Ann;Bob;;Cy" and three names.
bool isRecipient(RLmessage& message, const QString& name) {
    QString to, cc, bcc;
    message.fillDestNameStrings(to, cc, bcc);
    for (const QString& n : (to + ";" + cc + ";" + bcc).split(QLatin1Char(';'), Qt::SkipEmptyParts))
        if (sameName(n, name)) return true;
    return false;
}

}  // namespace

KavimoMessenger::KavimoMessenger(RLmessengerServer& relay, platform::Clock& clock) : relay_(relay), clock_(clock) {}

KavimoMessenger::~KavimoMessenger() = default;

KavimoMessenger& KavimoMessenger::addTo(RLmessengerServer& relay, platform::Clock& clock) {
    auto part = std::make_unique<KavimoMessenger>(relay, clock);
    // Taken before the move, which empties part; the object itself stays where it is, so the
    // reference holds as long as the relay keeps it.
    KavimoMessenger& kavimo = *part;
    relay.setAdditions(std::move(part));
    return kavimo;
}

KavimoMessenger* KavimoMessenger::of(const RLmessengerServer& relay) {
    return dynamic_cast<KavimoMessenger*>(relay.additions());
}

std::optional<QString> KavimoMessenger::envelopeSubject(RLmessage& message) {
    if (message.get(messageKeys::KVtype).toString() == QLatin1String("rr")) return kReceiptSubject;
    return std::nullopt;
}

// True means the message was dealt with here, and that includes receipts that are ignored or
// refused; only other types give false.
bool KavimoMessenger::takeMessage(const RLmessagePtr& message, const QString& type, QString&) {
    if (type != QLatin1String("rr")) return false;
    const QString id = message->get(messageKeys::KVrrID).toString();
    // The reader's name comes from the relay's binding of the sender; the "orig" the message
    // states is used only in the log line below.
    const QString reader = relay_.boundSender(*message);
    auto delivery = relay_.getDelivery(id);
    RLmessagePtr sent = delivery ? relay_.getMessage(id) : nullptr;
    // Only a recipient of a message we sent, as the transfer binds it, has read it.
    if (!delivery || !sent) return true;
    if (reader.isEmpty() || !isRecipient(*sent, reader)) {
        const std::optional<RLarrival>& arrival = relay_.arrival();
        RLstuff::RLNlog(4, QStringLiteral("KavimoMessenger"),
                        "refused a read receipt for message " + id + " from \"" +
                            message->get(messageKeys::orig).toString() + "\" at " +
                            (arrival ? (arrival->local ? QStringLiteral("this node") : arrival->peerAddress)
                                     : QStringLiteral("an unknown address")));
        return true;
    }
    delivery->status = deliveryStatus::receiptRead;
    delivery->addDeliveryMessage(QStringLiteral("$1 read this message $2"), reader);
    // A failed store is only logged: the view is still updated and the receipt still counts as
    // taken.
    if (!relay_.envelopes()->trySet(id, Value(delivery)))
        RLstuff::RLNlog(3, QStringLiteral("KavimoMessenger"), "could not store the read note of message " + id);
    if (relay_.view()) relay_.view()->updateMessage(id);
    return true;
}

std::vector<RLrelayAdditions::settingsKind> KavimoMessenger::settingsKinds() {
    return {{kGroupsKey, groups_},
            {kFlickbacksKey, flickbacks_},
            {kTemplatesKey, templates_},
            {kAutoRepliesKey, autoReplies_}};
}

void KavimoMessenger::sendSettings(const QString& label, bool addEnabled, bool addChosen, const list& recipients) {
    struct Entry {
        const char* label;
        QString key;
        RLsettingsKind* store;
        bool mergeFlag;
    };
    // Built on each call, so it holds the store pointers as they are now.
    const Entry table[] = {
        {"AutoReplies", kAutoRepliesKey, autoReplies_, true},
        {"Groups", kGroupsKey, groups_, true},
        {"Networking", RLmessengerServer::kNetKey, relay_.networkingSettings(), false},
        {"Preferences", RLmessengerServer::kPrefsKey, relay_.generalSettings(), false},
        {"Flickbacks", kFlickbacksKey, flickbacks_, true},
        {"Templates", kTemplatesKey, templates_, true},
        {"User List", RLmessengerServer::kNameListKey, nullptr, false},
    };
    Dictionary settings;
    for (const Entry& e : table) {
        if (!sameName(label, QString::fromLatin1(e.label))) continue;
        // The user list has no store of its own and is read from the node.
        if (e.key == RLmessengerServer::kNameListKey) {
            if (relay_.node()->destinationList)
                settings.set(e.key, Value(relay_.node()->destinationList->getPublicList()));
        } else if (e.store) {
            settings.set(e.key, Value(e.store->contents()));
            // With both flags set, "Groups" sends "KVgroups" and also "KVgroups+" as true;
            // "Preferences" never gets the second key.
            if (e.mergeFlag && addEnabled && addChosen) settings.set(e.key + "+", Value(true));
        }
    }
    // An unknown label or a missing store leaves nothing to send, and then no sound plays either.
    if (settings.isEmpty()) return;
    relay_.sendControlMailSettings(settings, recipients, QString(), true);
    bool sound = false;
    if (relay_.generalSettings())
        if (hashPtr prefs = relay_.generalSettings()->contents())
            sound = prefs->get(QStringLiteral("sendSoundActive")).toBool();
    if (sound && relay_.view()) relay_.view()->playSendSound();
}

void KavimoMessenger::nameChanged(const QString& oldName, const QString& newName) {
    if (groups_) groups_->nameChange(oldName, newName);
    if (templates_) templates_->nameChange(oldName, newName);
}

void KavimoMessenger::sendReadReceipt(const QString& messageID) {
    RLmessagePtr read = relay_.getMessage(messageID);
    if (!read) return;
    const QString writer = read->get(messageKeys::orig).toString();
    if (writer.isEmpty()) return;
    // The writer's id survives every renumbering on the way in "idorig".
    const QString writersID = read->defined(messageKeys::idorig) ? read->get(messageKeys::idorig).toString()
                                                                 : read->get(messageKeys::id).toString();
    // These two keys are what takeMessage reads. A message kept here as 12 with "idorig" 7 sends
    // 7, the id the writer's node can look up.
    Dictionary keys;
    keys.set(messageKeys::KVtype, Value(QStringLiteral("rr")));
    keys.set(messageKeys::KVrrID, Value(writersID));
    relay_.sendAsync(QString::number(clock_.ticks()), QString(), *listUtilities::fromStrings({writer}), nullptr,
                     nullptr, keys, 0);
}
