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

// Kavimo's additions to the relay, on the messenger's public operations.
class KavimoMessenger::productPart final : public RLrelayAdditions {
public:
    productPart(RLmessengerServer& messenger, platform::Clock& clock) : m_(messenger), clock_(clock) {}

    RLsettingsKind* groupsStore() const { return groups; }
    void setGroups(RLsettingsKind* store) { groups = store; }
    RLsettingsKind* flickbacksStore() const { return flickbacks; }
    void setFlickbacks(RLsettingsKind* store) { flickbacks = store; }
    RLsettingsKind* templatesStore() const { return templates; }
    void setTemplates(RLsettingsKind* store) { templates = store; }
    RLsettingsKind* autoRepliesStore() const { return autoReplies; }
    void setAutoReplies(RLsettingsKind* store) { autoReplies = store; }

    std::optional<QString> envelopeSubject(RLmessage& message) override {
        if (message.get(messageKeys::KVtype).toString() == QLatin1String("rr")) return kReceiptSubject;
        return std::nullopt;
    }

    bool takeMessage(const RLmessagePtr& message, const QString& type, QString&) override {
        if (type != QLatin1String("rr")) return false;
        const QString id = message->get(messageKeys::KVrrID).toString();
        const QString reader = m_.boundSender(*message);
        auto delivery = m_.getDelivery(id);
        RLmessagePtr sent = delivery ? m_.getMessage(id) : nullptr;
        // Only a recipient of a message we sent, as the transfer binds it, has read it.
        if (!delivery || !sent) return true;
        if (reader.isEmpty() || !isRecipient(*sent, reader)) {
            const std::optional<RLarrival>& arrival = m_.arrival();
            RLstuff::RLNlog(4, QStringLiteral("KavimoMessenger"),
                            "refused a read receipt for message " + id + " from \"" +
                                message->get(messageKeys::orig).toString() + "\" at " +
                                (arrival ? (arrival->local ? QStringLiteral("this node") : arrival->peerAddress)
                                         : QStringLiteral("an unknown address")));
            return true;
        }
        delivery->status = deliveryStatus::receiptRead;
        delivery->addDeliveryMessage(QStringLiteral("$1 read this message $2"), reader);
        if (!m_.envelopes()->trySet(id, Value(delivery)))
            RLstuff::RLNlog(3, QStringLiteral("KavimoMessenger"), "could not store the read note of message " + id);
        if (m_.view()) m_.view()->updateMessage(id);
        return true;
    }

    std::vector<settingsKind> settingsKinds() override {
        return {{kGroupsKey, groups},
                {kFlickbacksKey, flickbacks},
                {kTemplatesKey, templates},
                {kAutoRepliesKey, autoReplies}};
    }

    void sendSettings(const QString& label, bool addEnabled, bool addChosen, const list& recipients) override {
        struct Entry {
            const char* label;
            QString key;
            RLsettingsKind* store;
            bool mergeFlag;
        };
        const Entry table[] = {
            {"AutoReplies", kAutoRepliesKey, autoReplies, true},
            {"Groups", kGroupsKey, groups, true},
            {"Networking", RLmessengerServer::kNetKey, m_.networkingSettings(), false},
            {"Preferences", RLmessengerServer::kPrefsKey, m_.generalSettings(), false},
            {"Flickbacks", kFlickbacksKey, flickbacks, true},
            {"Templates", kTemplatesKey, templates, true},
            {"User List", RLmessengerServer::kNameListKey, nullptr, false},
        };
        Dictionary settings;
        for (const Entry& e : table) {
            if (!sameName(label, QString::fromLatin1(e.label))) continue;
            if (e.key == RLmessengerServer::kNameListKey) {
                if (m_.node()->destinationList) settings.set(e.key, Value(m_.node()->destinationList->getPublicList()));
            } else if (e.store) {
                settings.set(e.key, Value(e.store->contents()));
                if (e.mergeFlag && addEnabled && addChosen) settings.set(e.key + "+", Value(true));
            }
        }
        if (settings.isEmpty()) return;
        m_.sendControlMailSettings(settings, recipients, QString(), true);
        bool sound = false;
        if (m_.generalSettings())
            if (hashPtr prefs = m_.generalSettings()->contents())
                sound = prefs->get(QStringLiteral("sendSoundActive")).toBool();
        if (sound && m_.view()) m_.view()->playSendSound();
    }

    void nameChanged(const QString& oldName, const QString& newName) override {
        if (groups) groups->nameChange(oldName, newName);
        if (templates) templates->nameChange(oldName, newName);
    }

    void sendReadReceipt(const QString& messageID) {
        RLmessagePtr read = m_.getMessage(messageID);
        if (!read) return;
        const QString writer = read->get(messageKeys::orig).toString();
        if (writer.isEmpty()) return;
        // The writer's id survives every renumbering on the way in "idorig".
        const QString writersID = read->defined(messageKeys::idorig) ? read->get(messageKeys::idorig).toString()
                                                                     : read->get(messageKeys::id).toString();
        Dictionary keys;
        keys.set(messageKeys::KVtype, Value(QStringLiteral("rr")));
        keys.set(messageKeys::KVrrID, Value(writersID));
        m_.sendAsync(QString::number(clock_.ticks()), QString(), *listUtilities::fromStrings({writer}), nullptr,
                     nullptr, keys, 0);
    }

private:
    RLmessengerServer& m_;
    platform::Clock& clock_;
    RLsettingsKind* groups = nullptr;
    RLsettingsKind* flickbacks = nullptr;
    RLsettingsKind* templates = nullptr;
    RLsettingsKind* autoReplies = nullptr;
};

KavimoMessenger::KavimoMessenger(randomGetter& random) : KavimoMessenger(random, platform::theClock()) {}

KavimoMessenger::KavimoMessenger(randomGetter& random, platform::Clock& clock)
    : RLmessengerServer(random, clock), product_(std::make_unique<productPart>(*this, clock)) {
    setAdditions(product_.get());
}

KavimoMessenger::~KavimoMessenger() { setAdditions(nullptr); }

void KavimoMessenger::sendReadReceipt(const QString& messageID) { product_->sendReadReceipt(messageID); }

void KavimoMessenger::setGroups(RLsettingsKind* store) { product_->setGroups(store); }
void KavimoMessenger::setFlickbacks(RLsettingsKind* store) { product_->setFlickbacks(store); }
void KavimoMessenger::setTemplates(RLsettingsKind* store) { product_->setTemplates(store); }
void KavimoMessenger::setAutoReplies(RLsettingsKind* store) { product_->setAutoReplies(store); }
RLsettingsKind* KavimoMessenger::groups() const { return product_->groupsStore(); }
RLsettingsKind* KavimoMessenger::flickbacks() const { return product_->flickbacksStore(); }
RLsettingsKind* KavimoMessenger::templates() const { return product_->templatesStore(); }
RLsettingsKind* KavimoMessenger::autoReplies() const { return product_->autoRepliesStore(); }
