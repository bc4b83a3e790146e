// The messenger the application runs: the relay messenger with what belongs
// to Kavimo itself: read receipts (messages of type "rr"), four more
// settings kinds carried by control mail (groups, quick replies, templates,
// auto replies), the administrator's push of one settings kind, and
// renames followed in the groups and templates.
#pragma once

#include "relay/rlmessengerserver.h"

class KavimoMessenger : public RLmessengerServer {
public:
    using RLmessengerServer::RLmessengerServer;

    static inline const QString kGroupsKey = QStringLiteral("KVgroups");
    static inline const QString kFlickbacksKey = QStringLiteral("KVflickbacks");
    static inline const QString kTemplatesKey = QStringLiteral("KVtemplates");
    static inline const QString kAutoRepliesKey = QStringLiteral("KVautoReplies");
    static inline const QString kReceiptSubject = QStringLiteral("< return-reciept >");

    QString createEnvelopeSubject(RLmessage& message) override;
    // Read receipts are consumed here; the rest goes to the relay messenger.
    bool handleMessageTypes(RLmessagePtr message, const QString& type, QString& result) override;
    void handleControlMailSettingsRequest(const QString& kinds, Dictionary& reply) override;
    void handleControlMailCreateSettingsHandlers(RLmessage& message, Dictionary& handlers) override;
    void handleControlMailRunSettingsHandlers(RLmessage& message, Dictionary& handlers) override;
    // label: "AutoReplies", "Groups", "Networking", "Preferences",
    // "Flickbacks", "Templates" or "User List", in any letter case.
    void sendSettings(const QString& label, bool addEnabled, bool addChosen, const list& recipients) override;
    void changeNameBasedSettings(const QString& oldName, const QString& newName) override;

    // Tells the writer of a received message that it was read: a receipt
    // naming the id the writer stored it under.
    void sendReadReceipt(const QString& messageID);

    // The product's stores, set by whoever builds the messenger; any may be missing.
    RLsettingsKind* groups = nullptr;
    RLsettingsKind* flickbacks = nullptr;
    RLsettingsKind* templates = nullptr;
    RLsettingsKind* autoReplies = nullptr;

private:
    struct productKind {
        QString key;
        RLsettingsKind* store;
    };
    std::vector<productKind> productKinds();
};
