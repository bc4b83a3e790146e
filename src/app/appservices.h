// The services the application object is made of. It owns one of each and
// hands each window only the ones it needs, never itself.
//
//  - settingsStores: the settings and data stores, each none until made.
//  - appRun: the run as windows see it (the log, the desktop process, the
//    main and log windows, whether the program is quitting).
//  - lockService: the identity and the lock's parts.
//  - messagingSession: the node, the listening server, the messenger, the
//    arrival handler and the queue of arrivals held during the start-up.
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
class RLmessengerServer;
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
    // Points the messenger and its Kavimo part at the kinds made so far.
    void attach(RLmessengerServer& messenger) const;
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

class messagingSession {
public:
    messagingSession();
    ~messagingSession();
    RLnodePtr node;
    std::unique_ptr<nodeDiscovery> discovery;
    std::unique_ptr<RLserver> server;
    // The messenger's client: the test driver (when it is on) listens
    // first, then the application (it holds what comes before the arrival
    // handler exists), then the arrival handler; a window that shows the store adds itself for as
    // long as it is open. It outlives the messenger, which calls it.
    RLmessengerWatch messengerWatch;
    std::shared_ptr<RLmessengerServer> messenger;
    // The messenger as the messaging sees it, and the one door for outgoing
    // mail (also the node's cipher factory); both live while the messenger does.
    std::unique_ptr<relayMessengerPort> messengerPort;
    std::unique_ptr<appSender> sender;
    std::unique_ptr<alertRegistry> alerts;
    // The attachment bundles being extracted (the wells wait for them).
    std::unique_ptr<RLextractionRegistry> extractions;
    // The mark and the watch's listener proper (announcements, receipts,
    // the automatic deletion); made with the messenger.
    std::unique_ptr<attentionSignal> attention;
    std::unique_ptr<arrivalHandler> arrivals;
    // What arrives while the program starts: the messages whose
    // announcement waits, and the files opened meanwhile, in one queue.
    heldArrivals messagesToDeliver;
    bool startBonjourAfterScan = false;
    // Tells the other users of a rename of the local user: "chgName" control
    // mail through the messenger (nothing before the messenger exists).
    std::function<void(const QString& oldName, const QString& newName, const list& recipients)> sendRenameMail;

    // The local user's name ("" before the node exists).
    QString myName() const;
    // Sends a message through the sender (nothing before the messenger exists).
    void send(const sendRequest& request);
    // The active automatic reply ("" for none, and before the arrival handler exists).
    QString autoReplyActive() const;
    void setAutoReplyActive(const QString& name);
    // Applies the network settings to the node, the server and the
    // messenger, after one changed; a new port or server flag scans again.
    void apply(KVnetworking& store, networkSettings::field changed);

private:
    // Keeps the scan asked for after a change of the scan settings to the session's life.
    std::unique_ptr<QObject> context_;
    // The network settings last applied.
    networkSettings applied_;
};

// The menu bar and its commands as the windows reach them.
class appCommands {
public:
    virtual ~appCommands() = default;
    // The menu bar until the main window takes it over, and the bar itself.
    virtual std::unique_ptr<Menu> takeMenuBar() = 0;
    virtual Menu* bar() const = 0;
    virtual bool runMenuCommand(const QString& name) = 0;
};
