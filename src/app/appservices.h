// The services the application object is made of. It owns one of each and
// hands each window only the ones it needs, never itself.
//
//  - settingsStores: the settings and data stores, each none until made.
//  - appRun: the run as windows see it (the log, the desktop process, the
//    main and log windows, whether the program is quitting).
//  - lockService: the identity and the lock's parts.
//  - networkSession: the node, its discovery and the listening server.
//  - messagingSession: the messenger over them, the sender, the watch of the
//    messenger's callbacks, the open alerts and the extractions.
//  - appCommands: the menu bar and its commands.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include "app/heldarrivals.h"
#include "engine/messengerwatch.h"
#include "foundation/preferences.h"
#include "node/rlnode.h"
#include "records/networksettings.h"
#include "records/nodefacts.h"
#include "records/sendrequest.h"

class KVprefs;
class KVnetworking;
class KVgroups;
class KVflickbacks;
class KVtemplates;
class KVfolders;
class KavimoMessenger;
class RLautoReplies;
class RLserver;
class RLsettingsKind;
class RLattacher;
class RLtransferProgressInterface;
class RLextractionRegistry;
class Menu;
class QImage;
class QObject;
class QWidget;
class alertRegistry;
class appMainWindow;
class appLogWindow;
class appSender;
class appStorage;
class arrivalHandler;
class attentionSignal;
class inactivePasswordTimer;
class list;
class logger;
class myFactory;
class nodeDiscovery;
class relayMessengerPort;
class sounds;
class userIdentity;
namespace platform {
class Clock;
class ProcessDeclares;
class folderLock;
}  // namespace platform
namespace lock {
class KVhidingHandlerCarbon;
class processHidingDesktop;
class activationWatcher;
class mainWindowInfo;
}  // namespace lock

// The settings stores as the messenger's control mail carries them; each is
// none until its store is made. They must outlive the messenger's use of them.
struct appSettingsKinds {
    appSettingsKinds();
    ~appSettingsKinds();
    std::unique_ptr<RLsettingsKind> prefs, networking, groups, flickbacks, templates, autoReplies;
    // Points the messenger at the kinds made so far.
    void attach(KavimoMessenger& messenger) const;
};

struct settingsStores {
    settingsStores();
    ~settingsStores();
    std::shared_ptr<KVprefs> prefs;
    std::shared_ptr<myFactory> serialFactory;
    preferencesPtr winStates;
    std::shared_ptr<KVnetworking> networking;
    std::shared_ptr<KVgroups> groups;
    std::shared_ptr<KVfolders> folders;
    std::shared_ptr<KVflickbacks> flickbacks;
    std::shared_ptr<KVtemplates> templates;
    std::shared_ptr<RLautoReplies> autoReplies;
    std::unique_ptr<appStorage> storage;
    // The storage folder is this copy's alone while it runs.
    std::unique_ptr<platform::folderLock> storeLock;
    // The sound list (built-in sounds first).
    std::shared_ptr<sounds> soundList;
    // What control mail reads and writes of the settings stores.
    appSettingsKinds settingsKinds;
};

struct appRun {
    appRun();
    ~appRun();
    // The main window and the log window once made.
    std::unique_ptr<appMainWindow> theMainWin;
    std::unique_ptr<appLogWindow> theLogWin;
    std::unique_ptr<logger> theLog;
    // The network log goes to theLog while it exists (it ends first).
    std::optional<RLstuff::ScopedNetworkLog> netLog;
    platform::ProcessDeclares* process = nullptr;
    QString dataFolder;
    bool quitting = false;
    bool inBackground = false;
    // The main window's widget, or none.
    QWidget* mainWidget() const;
    // A line to the log while it exists.
    void log(int level, const QString& source, const QString& line) const;
};

struct lockService {
    lockService();
    ~lockService();
    std::shared_ptr<userIdentity> identity;
    bool usePassword = false;
    // The hiding handler over the process, the inactivity lock and the watch
    // of the program coming back and going away.
    std::unique_ptr<lock::processHidingDesktop> hidingDesktop;
    std::unique_ptr<lock::mainWindowInfo> mainInfo;
    std::unique_ptr<lock::KVhidingHandlerCarbon> hiding;
    std::unique_ptr<inactivePasswordTimer> inactiveTimer;
    std::unique_ptr<lock::activationWatcher> activation;
    // The user name check (see appController::validateName).
    std::function<bool(const QString& name, bool showAlerts)> validateName;
};

// The network settings as the networking store holds them; where it holds a
// value of the wrong kind, the base's value stands.
networkSettings readNetworkSettings(KVnetworking& store, networkSettings base = {});

// The network side: the node, its discovery and the listening server, made
// together once the identity and the networking settings exist, and ended
// together after everything that uses them.
class networkSession {
public:
    networkSession(RLnodePtr node, std::unique_ptr<nodeDiscovery> discovery, std::unique_ptr<RLserver> server);
    ~networkSession();
    networkSession(const networkSession&) = delete;
    networkSession& operator=(const networkSession&) = delete;

    RLnode& node() const { return *node_; }
    RLserver& server() const { return *server_; }
    // Reads the network settings the store holds (where it holds a value of
    // the wrong kind, the one in force stays), applies them to the node and
    // the server, and returns them; a new port asks for Bonjour after the next scan.
    const networkSettings& apply(KVnetworking& store, networkSettings::field changed);
    // Bonjour once after the scan that the start-up, a port change or a wake asked for.
    void askBonjourAfterScan() { bonjourAfterScan_ = true; }
    bool takeBonjourAfterScan();
    // Closes the network side once, in the order the server needs: the
    // running receive connections (each deletes its partial bundle), the
    // listener with its "bye", the send queue, the node.
    void close();

private:
    RLnodePtr node_;
    std::unique_ptr<nodeDiscovery> discovery_;
    std::unique_ptr<RLserver> server_;
    networkSettings applied_;
    bool bonjourAfterScan_ = false;
};

// The messaging session: the messenger over the network side, the one door
// for outgoing mail and what the windows reach of the messaging. Made whole
// once the messenger's store has opened; the windows that use it end before it.
class messagingSession {
public:
    struct parts {
        networkSession& network;
        std::shared_ptr<KavimoMessenger> messenger;
        // The messenger's client (it outlives the session).
        RLmessengerWatch& watch;
        alertRegistry& alerts;
        RLextractionRegistry& extractions;
        std::shared_ptr<KVprefs> prefs;
        std::shared_ptr<KVnetworking> networking;
        std::shared_ptr<sounds> soundList;
        platform::Clock& clock;
    };
    explicit messagingSession(parts p);
    ~messagingSession();
    messagingSession(const messagingSession&) = delete;
    messagingSession& operator=(const messagingSession&) = delete;

    RLnode& node() const { return network_.node(); }
    RLserver& server() const { return network_.server(); }
    KavimoMessenger& messenger() const { return *messenger_; }
    // The messenger as the messaging sees it, and the one door for outgoing
    // mail (also the node's cipher factory).
    relayMessengerPort& port() const { return *port_; }
    appSender& sender() const { return *sender_; }
    // The messenger's callbacks; a window that shows the store listens for
    // as long as it is open.
    RLmessengerWatch& watch() const { return watch_; }
    // The open alerts, and the attachment bundles being extracted (the wells wait for them).
    alertRegistry& alerts() const { return alerts_; }
    RLextractionRegistry& extractions() const { return extractions_; }

    // The local user's name.
    QString myName() const;
    void send(const sendRequest& request);
    // Tells the other users of a rename of the local user ("chgName" control mail).
    void sendRenameMail(const QString& oldName, const QString& newName, const list& recipients);
    // The network settings in force reach the messenger; a new port or
    // server flag scans again, new scan settings scan once after the batch.
    void apply(const networkSettings& settings, networkSettings::field changed);

private:
    networkSession& network_;
    std::shared_ptr<KavimoMessenger> messenger_;
    RLmessengerWatch& watch_;
    alertRegistry& alerts_;
    RLextractionRegistry& extractions_;
    std::unique_ptr<relayMessengerPort> port_;
    std::unique_ptr<appSender> sender_;
    // Keeps the scan asked for after a change of the scan settings to the session's life.
    std::unique_ptr<QObject> context_;
};

// The menu bar and its commands as the windows reach them.
class appCommands {
public:
    virtual ~appCommands() = default;
    // The menu bar until the main window takes it over, and the bar itself.
    virtual std::unique_ptr<Menu> takeMenuBar() = 0;
    virtual Menu* bar() const = 0;
    virtual bool runMenuCommand(const QString& name) = 0;
    // The active automatic reply ("" for none), and choosing one (as the AutoReplies menu does).
    virtual QString autoReplyActive() const = 0;
    virtual void setAutoReplyActive(const QString& name) = 0;
};
