// What belongs to Kavimo itself in the messenger the application runs: read
// receipts (messages of type "rr"), four more settings kinds carried by
// control mail (groups, quick replies, templates, auto replies), the
// administrator's push of one settings kind, and renames followed in the
// groups and templates. It is the relay messenger's additions part: made
// for one relay messenger and handed to it (addTo), which keeps it and
// calls it through RLrelayAdditions; nothing derives from the relay.
#pragma once

#include <QString>

#include "platform/clock.h"
#include "relay/rlmessengerserver.h"
#include "relay/rlrelayadditions.h"

class KavimoMessenger final : public RLrelayAdditions {
public:
    KavimoMessenger(RLmessengerServer& relay, platform::Clock& clock);
    ~KavimoMessenger() override;
    KavimoMessenger(const KavimoMessenger&) = delete;
    KavimoMessenger& operator=(const KavimoMessenger&) = delete;

    // Makes the part for relay and hands it over; the relay keeps it for as
    // long as it lives.
    static KavimoMessenger& addTo(RLmessengerServer& relay, platform::Clock& clock = platform::theClock());
    // The part relay holds; none when it holds none or another.
    static KavimoMessenger* of(const RLmessengerServer& relay);

    static inline const QString kGroupsKey = QStringLiteral("KVgroups");
    static inline const QString kFlickbacksKey = QStringLiteral("KVflickbacks");
    static inline const QString kTemplatesKey = QStringLiteral("KVtemplates");
    static inline const QString kAutoRepliesKey = QStringLiteral("KVautoReplies");
    static inline const QString kReceiptSubject = QStringLiteral("< return-reciept >");

    // Tells the writer of a received message that it was read: a receipt
    // naming the id the writer stored it under.
    void sendReadReceipt(const QString& messageID);

    // The product's stores, set by whoever builds the messenger; any may be
    // missing (none: not carried). Each must outlive the relay messenger.
    void setGroups(RLsettingsKind* store) { groups_ = store; }
    void setFlickbacks(RLsettingsKind* store) { flickbacks_ = store; }
    void setTemplates(RLsettingsKind* store) { templates_ = store; }
    void setAutoReplies(RLsettingsKind* store) { autoReplies_ = store; }

    // RLrelayAdditions: what the relay messenger calls.
    std::optional<QString> envelopeSubject(RLmessage& message) override;
    bool takeMessage(const RLmessagePtr& message, const QString& type, QString& result) override;
    std::vector<settingsKind> settingsKinds() override;
    void sendSettings(const QString& label, bool addEnabled, bool addChosen, const list& recipients) override;
    void nameChanged(const QString& oldName, const QString& newName) override;

private:
    RLmessengerServer& relay_;
    platform::Clock& clock_;
    RLsettingsKind* groups_ = nullptr;
    RLsettingsKind* flickbacks_ = nullptr;
    RLsettingsKind* templates_ = nullptr;
    RLsettingsKind* autoReplies_ = nullptr;
};
