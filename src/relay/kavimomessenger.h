// The messenger the application runs: the relay messenger composed with
// what belongs to Kavimo itself, its additions part: read receipts
// (messages of type "rr"), four more settings kinds carried by control mail
// (groups, quick replies, templates, auto replies), the administrator's
// push of one settings kind, and renames followed in the groups and
// templates. It overrides nothing: the relay messenger calls the part
// through RLrelayAdditions.
#pragma once

#include <memory>

#include "relay/rlmessengerserver.h"

class KavimoMessenger final : public RLmessengerServer {
public:
    // As the relay messenger's (made with RLmessenger::make<KavimoMessenger>).
    explicit KavimoMessenger(randomGetter& random);
    KavimoMessenger(randomGetter& random, platform::Clock& clock);
    ~KavimoMessenger() override;

    static inline const QString kGroupsKey = QStringLiteral("KVgroups");
    static inline const QString kFlickbacksKey = QStringLiteral("KVflickbacks");
    static inline const QString kTemplatesKey = QStringLiteral("KVtemplates");
    static inline const QString kAutoRepliesKey = QStringLiteral("KVautoReplies");
    static inline const QString kReceiptSubject = QStringLiteral("< return-reciept >");

    // Tells the writer of a received message that it was read: a receipt
    // naming the id the writer stored it under.
    void sendReadReceipt(const QString& messageID);

    // The product's stores, set by whoever builds the messenger; any may be
    // missing (none: not carried). Each must outlive the messenger.
    RLsettingsKind* groups() const;
    void setGroups(RLsettingsKind* store);
    RLsettingsKind* flickbacks() const;
    void setFlickbacks(RLsettingsKind* store);
    RLsettingsKind* templates() const;
    void setTemplates(RLsettingsKind* store);
    RLsettingsKind* autoReplies() const;
    void setAutoReplies(RLsettingsKind* store);

private:
    class productPart;
    std::unique_ptr<productPart> product_;
};
