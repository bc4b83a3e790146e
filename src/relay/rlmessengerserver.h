// The messenger every node runs: the engine with the relay layer on top.
//
// For each recipient of an outgoing message the relay decision picks direct
// delivery or a relay server (a node whose flag letters hold "s"). The route
// travels in the message: "forward" names, per server, the recipients that
// server must deliver to ("S1:a;b/S2:c"), and "hopCount" counts the writings
// of that table, which every node compares with its own hop limit. A node
// that finds its own name in an arriving message's table queues the message
// again as its own outgoing mail towards those recipients. "Mreceived" is
// the chain of nodes that handed the message on: the writer starts it empty
// with its first table, and a relay extends it with the previous hop only
// when that hop is bound to the address the transfer came from (the writer
// at its recorded address, or a server this copy trusts at its own) and the
// chain so far holds; otherwise the relay drops it, so whoever reads the
// chain can trust what is there. The server flag of a peer routes mail but
// gives it no say over this copy: see isControlServer.
//
// Names compare without regard to letter case, as the destination list
// finds them.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "engine/rlmessenger.h"
#include "foundation/hash.h"
#include "foundation/list.h"
#include "foundation/stringutilities.h"
#include "records/networksettings.h"
#include "relay/rlrelayadditions.h"
#include "relay/rlsettingskind.h"

class RLmessengerServer;

// Spaces the user-list pushes of a server: started by a push that came too
// soon after the last one, it pushes once 60 s later; starting it again
// while it runs does not move it.
class serverSettingsPushTimer {
public:
    static constexpr int64_t periodMs = 60000;
    serverSettingsPushTimer(RLmessengerServer& messenger, platform::Clock& clock);
    void start();
    void stop();
    bool isActive() const;

private:
    void action();
    RLmessengerServer& myMessenger;
    std::unique_ptr<platform::Timer> timer_;
};

// Where the row of a sent message is redrawn, and the send sound: the
// application's main window and sounds, when it has them.
class RLmessengerView {
public:
    virtual ~RLmessengerView() = default;
    virtual void updateMessage(const QString& messageID) = 0;
    virtual void playSendSound() = 0;
};

class RLmessengerServer : public RLmessenger, public RLnameAuthority {
public:
    // Message keys of relaying.
    static inline const QString kForward = QStringLiteral("forward");
    static inline const QString kHopCount = QStringLiteral("hopCount");
    static inline const QString kReceivedChain = QStringLiteral("Mreceived");

    // Made with RLmessenger::make<RLmessengerServer>(..., random): the relay
    // fields exist before the engine's init walks the store. The random
    // source spreads recipients over the known servers; it must outlive the
    // messenger.
    explicit RLmessengerServer(randomGetter& random);
    // The same on a clock of the caller's (the push timer and the push limit
    // run on it); it must outlive the messenger.
    RLmessengerServer(randomGetter& random, platform::Clock& clock);
    ~RLmessengerServer() override;

    // The engine's queueing, re-queueing, delivery records, return and
    // arrival take the relay's choices from the policy this messenger hands
    // its engine (see relayPolicy below); what remains overridden here are
    // the node's notices.
    // Keeps where the message came from for the chain of hops.
    QString RLreceiverClientReceiveMessageFrom(const RLmessagePtr& message, const QString& type, bool isLocal,
                                               const RLarrival& arrival) override;

    // ---- the forward table ----
    // The table of the message's "forward" (none without the key or without
    // a message). Entries with a server or recipient that is no well-formed
    // user name are skipped and logged.
    std::optional<Dictionary> getForwarding(RLmessage* message);
    // The recipients' text of server's entry in the table of the stored message.
    QString getForwarding(const QString& messageID, const QString& server);
    QString getForwarding(RLmessage* message, const QString& server);
    QString getForwarding(const Dictionary& table, const QString& server);
    // Where a relayed copy stays once handed on: 0 (deleted) or 2 (Sent).
    int32_t getFolderAfterSendingServerMail(RLmessage& message);
    // Writes "hopCount" and "forward" from a table with at least one entry.
    void setMessageForwarding(RLmessage& message, const Dictionary& forward);
    // This node runs as a relay server (its flag letters hold "s").
    bool amServer();
    // The relay decision: the next hops for the recipients, and in forward
    // the new forward table (none when nobody goes through a server).
    listPtr shouldForward(RLmessage* message, const list& recipients, std::optional<Dictionary>& forward);

    // The "hopCount" of a message as a count: none when it is not a whole
    // number or is negative (such a message is over any limit); counts past
    // the 32-bit range read as 2147483647.
    static std::optional<int32_t> hopCountOf(RLmessage& message);

    // ---- server status and user-list synchronisation ----
    void destinationStatusChanged(const QString& name, const QString& status) override;
    void destinationStatusRefresh(RLdestinationList& list, const QString& name) override;
    void RLnetworkScannerScanning() override;
    void RLnetworkScannerFinished() override;
    // Pushes the whole list to every available user but except, at most
    // once a minute (a push refused for that starts the push timer).
    void sendEntireNameList(bool clientsOnly, const QString& except);
    // One user's entry, merged, to every available user; nothing for a
    // name the list does not hold.
    void sendNameListByName(const QString& name);

    // ---- control mail: sending ----
    QString createEnvelopeSubject(RLmessage& message) override;
    // settings: settings key to its store (a hash object), merge flag key
    // ("...+") to anything.
    void sendControlMailSettings(const Dictionary& settings, const list& recipients, const QString& requestID,
                                 bool admin);
    void sendControlMailReqSettings(const QString& kinds, const list& recipients, const QString& requestID);
    void sendControlMailChangeName(const QString& name, const QString& nameNew, const list& recipients);
    void sendControlMailToAllDeleteName(const list& names);
    // The administrator's push of one settings kind: the additions' (see
    // setAdditions); nothing without them.
    void sendSettings(const QString& label, bool addEnabled, bool addChosen, const list& recipients);

    // ---- control mail: receiving ----
    void makeSettingsHandlerHashes(Dictionary& handlers, RLmessage& message, const QStringList& keys);
    // date in total seconds; 0 is now.
    void handleNameChange(const QString& oldName, const QString& newName, double date);

    // Who the control mail or receipt being handled is from, as far as the
    // transfer binds its "orig": the name, or empty (nobody).
    QString boundSender(RLmessage& message);
    // The node's "delname": the senders a "delName" in control mail needs
    // (a trusted sender, or a control server by its recorded flags).
    bool mayDeleteNames(const QString& sender) override;
    // Makes this messenger the node's name authority (until it ends).
    void authorizeNodeDeletes();

    // Settings kinds of the control mail.
    static inline const QString kPrefsKey = QStringLiteral("KVprefs");
    static inline const QString kNetKey = QStringLiteral("KVnet");
    static inline const QString kNameListKey = QStringLiteral("KVnameList");
    static inline const QString kControlSubject = QStringLiteral("< control message >");

    // The general and networking settings ("controlSenders" is read from
    // the latter), the row and sound view, and the Bonjour re-registration;
    // set by whoever builds the messenger; any may be missing.
    RLsettingsKind* generalSettings() const { return generalSettings_; }
    void setGeneralSettings(RLsettingsKind* kind) { generalSettings_ = kind; }
    RLsettingsKind* networkingSettings() const { return networkingSettings_; }
    void setNetworkingSettings(RLsettingsKind* kind) { networkingSettings_ = kind; }
    // The office's control senders for every account of the machine; they
    // count while this copy's own "controlSenders" names nobody.
    const QString& officeControlSenders() const { return officeControlSenders_; }
    void setOfficeControlSenders(const QString& names) { officeControlSenders_ = names; }
    RLmessengerView* view() const { return view_; }
    void setView(RLmessengerView* view) { view_ = view; }
    const std::function<void()>& reRegisterBonjour() const { return reRegisterBonjour_; }
    void setReRegisterBonjour(std::function<void()> reRegister) { reRegisterBonjour_ = std::move(reRegister); }
    // What the product adds (none: the relay alone); the messenger keeps it
    // and lets it go first when it goes itself.
    RLrelayAdditions* additions() const { return additions_.get(); }
    void setAdditions(std::unique_ptr<RLrelayAdditions> additions) { additions_ = std::move(additions); }
    // Where the message being received came from; none outside an arrival.
    const std::optional<RLarrival>& arrival() const { return arrival_; }

    // The networking settings the relay owns: the routing table (made
    // again only when its text changes), sending through a server even to
    // available users, the hop limit and deleting relayed copies once
    // delivered.
    void apply(const networkSettings& settings);
    bool deleteServerMailAfterDelivery() const { return deleteServerMailAfterDelivery_; }
    void setDeleteServerMailAfterDelivery(bool on) { deleteServerMailAfterDelivery_ = on; }
    bool directToServer() const { return directToServer_; }
    void setDirectToServer(bool on) { directToServer_ = on; }
    int32_t maxHopCount() const { return maxHopCount_; }
    void setMaxHopCount(int32_t count) { maxHopCount_ = count; }
    // Spaces the user-list pushes.
    const serverSettingsPushTimer& settingsPushTimer() const { return *myServerSettingsPushTimer_; }

private:
    // The relay's choices as the engine asks for them.
    class relayPolicy;
    friend class relayPolicy;

    // ---- the relay's own steps ----
    // Appends the recipient to the server's list in a table being built
    // (values are lists of names until the decision joins them).
    void pushForForwarding(const QString& recipient, const QString& server, list& nextHops, Dictionary& forward);
    // Whether a name may stand in a forward table.
    static bool isForwardableName(const QString& name);
    void setServerDestStatusOff(const QString& server);
    void handleControlMailNameListSettings(RLmessage& message, hash& received);
    void handleControlMailNameListSettingsNewDest(const QString& name, RLdestination& local, RLdestination& received,
                                                  const QString& sender, bool senderIsServer);
    void handleControlMailNameListSettingsUpdateDest(const QString& name, RLdestination& local, RLdestination& received,
                                                     const QString& sender, bool senderIsServer, bool& changed);
    void handleControlMailNameListSettingsCleanup(bool changed, const QString& sender, bool senderIsServer,
                                                  bool replaced);
    void sendNullNameListToReplace(const list& recipients, const QString& requestID);
    void sendControlMailDeleteName(const QString& name, const list& recipients);
    QString handleControlMail(RLmessage& message, const QString& kind);
    void handleControlMailUpdateStatus(RLmessage& message);
    // Names compare as destination names do.
    bool isTrustedSender(const QString& name);
    // A server whose control mail counts: a user running as a server (its
    // recorded flags) that this copy's own settings name: "controlSenders",
    // or a server of "routing" (its single server or one of its pairs). A
    // peer's own server flag, or being the first server that answered,
    // never makes one. A trusted sender that is no server may send a user
    // list, which only adds users (see the merge).
    bool isControlServer(const QString& name, const QString& flags);
    bool isRoutingServer(const QString& name);
    // Whether name is such a server: the writer of a direct transfer at the
    // address it came from, anyone else at its recorded address.
    bool isKnownServer(RLmessage& message, const QString& name);
    // Whether the message's "Mreceived" starts with its writer and every
    // later hop is such a server at its recorded address.
    bool chainIsTrusted(RLmessage& message);
    // Networking keys that stay this machine's own.
    static const QStringList& machineLocalNetworkingKeys();
    // Whether a stored message is within the hop limit; one over it is
    // returned to its writer here.
    bool withinHopLimit(RLenvelopeDelivery& delivery, RLmessage& message, const list& nextHops);
    // An arriving message carried on (this node is named in its forward
    // table) or consumed by its type: the reply; none to file it.
    std::optional<QString> takeArrival(RLmessagePtr message, bool sentByMe);
    // The next hops of a pending message sent again, through the relay
    // decision; a changed route is stored with the message and record.
    listPtr requeueRoute(RLmessagePtr message, RLenvelopeDelivery& delivery);
    // Records a hand-over to a server named in the message's table (true).
    bool recordHandOver(RLenvelopeDelivery& delivery, const QString& name, RLmessage* message);
    // The wait of control mail; usual for other messages.
    double controlMailDelay(RLmessage& message, double usual);
    // Removes the relay keys of a message that goes back to its writer.
    static void dropRelayKeys(RLmessage& message);
    // Queues a new outgoing message through the relay decision; false when
    // it could not be stored.
    bool queueRouted(RLmessagePtr message, const list& recipients, RLtransferProgressInterface* progress,
                     int32_t folderAfterSend);
    // A known server for a recipient: one of the available ones when any is.
    QString chooseServer(const list& servers);
    // Whether the previous hop of an arriving message is bound to where the
    // transfer came from.
    bool previousHopIsBound(RLmessage& message, bool sentByMe);
    // Returns the message to its writer for the names of its forward entry
    // that no user can have.
    void returnForUnknownNames(RLmessage& message, const list& names);

    // Logs a refused control mail (level 4) with its claimed sender and peer.
    void logRefusal(RLmessage& message, const QString& what);
    // Decodes one settings value; empty for a value that is no encoded store.
    static aHashPtr decodeSettingsValue(const Value& value);
    // The sender of the message being handled as given by the transfer:
    // its address (for renames), empty when unknown.
    QString senderAddress(RLmessage& message);
    bool mayRename(RLmessage& message, const QString& sender);
    // Whether the deletion being handled is the one this copy sent itself:
    // its own user wrote it, it came from this machine, and the message of
    // that id in this copy's store is that same deletion.
    bool isOwnDeletion(RLmessage& message);
    // Applies the pairs the store accepts; each refused one is logged.
    void applyCheckedSettings(RLmessage& message, RLsettingsKind* store, hash& received, bool merge);
    // Message types handled before filing; true when the message was
    // consumed, with the reply in result: the additions' types, then
    // control mail ("ctrl").
    bool handleMessageTypes(RLmessagePtr message, const QString& type, QString& result);
    // The steps of settings control mail, the relay's kinds first, then the
    // additions'.
    void handleControlMailSettingsRequest(const QString& kinds, Dictionary& reply);
    void handleControlMailCreateSettingsHandlers(RLmessage& message, Dictionary& handlers);
    void handleControlMailRunSettingsHandlers(RLmessage& message, Dictionary& handlers);
    // The checked sender of the settings request or settings mail being handled.
    QString requester_;

    randomGetter& random_;
    platform::Clock& clock_;
    // Where the message being received came from.
    std::optional<RLarrival> arrival_;
    std::unique_ptr<MessengerPolicy> relayChoices_;
    std::unique_ptr<RLrelayAdditions> additions_;
    RLsettingsKind* generalSettings_ = nullptr;
    RLsettingsKind* networkingSettings_ = nullptr;
    QString officeControlSenders_;
    RLmessengerView* view_ = nullptr;
    std::function<void()> reRegisterBonjour_;
    // True while this node's own user is being renamed.
    bool changingName_ = false;
    bool deleteServerMailAfterDelivery_ = false;
    bool directToServer_ = false;
    int32_t maxHopCount_ = 5;
    // The routing text last applied (none before the first apply).
    std::optional<QString> appliedRouting_;
    // Kept for the user-list synchronisation.
    bool amScanning_ = false;
    // Tick count of the last push; none before the first, which goes out at once.
    std::optional<int64_t> lastSettingsSent_;
    std::unique_ptr<serverSettingsPushTimer> myServerSettingsPushTimer_;
};
