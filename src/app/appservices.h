// The services the application object is made of. It owns one of each and
// hands each window only the ones it needs, never itself.
//
//  - settingsStores: the settings and data stores, each made before anything
//    that reads it.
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
class appSettingsKinds {
public:
    appSettingsKinds();
    ~appSettingsKinds();
    // The kinds of the general and networking settings, and of the data stores.
    void makeGeneral(const std::shared_ptr<KVprefs>& prefs, const std::shared_ptr<KVnetworking>& networking);
    void makeData(const std::shared_ptr<KVgroups>& groups, const std::shared_ptr<KVflickbacks>& flickbacks,
                  const std::shared_ptr<KVtemplates>& templates, const std::shared_ptr<RLautoReplies>& autoReplies);
    // Points the messenger and its Kavimo part at the kinds made so far (none: at nothing).
    void attach(RLmessengerServer& messenger) const;

private:
    std::unique_ptr<RLsettingsKind> prefs_, networking_, groups_, flickbacks_, templates_, autoReplies_;
};

// The data stores and the window states, made together in one step.
struct dataStoreSet {
    std::shared_ptr<KVgroups> groups;
    std::shared_ptr<KVflickbacks> flickbacks;
    std::shared_ptr<KVtemplates> templates;
    std::shared_ptr<KVfolders> folders;
    std::shared_ptr<RLautoReplies> autoReplies;
    // The windows' places, sizes and visibility.
    preferencesPtr winStates;
};

// The settings and data stores. The record factory exists from the start;
// the start-up makes the others in turn (the storage folder and its lock,
// the general settings, the data stores with the window states, the sound
// list, the networking settings), each before anything that reads it: the
// windows are made, and the menu commands that open windows over the stores
// run, only once the start-up has ended. A store whose file can't be read
// starts with its defaults.
class settingsStores {
public:
    settingsStores();
    ~settingsStores();
    myFactory& serialFactory() const { return *serialFactory_; }
    const std::shared_ptr<KVprefs>& prefs() const { return prefs_; }
    appStorage* storage() const { return storage_.get(); }
    // The data stores and the window states, from their step (once the data
    // folder is known, before the identity) on.
    KVgroups& groups() const { return *data_.groups; }
    KVfolders& folders() const { return *data_.folders; }
    KVflickbacks& flickbacks() const { return *data_.flickbacks; }
    KVtemplates& templates() const { return *data_.templates; }
    RLautoReplies& autoReplies() const { return *data_.autoReplies; }
    preferences& winStates() const { return *data_.winStates; }
    // The same stores as shares, for the windows that keep one.
    const dataStoreSet& dataShares() const { return data_; }
    // The networking settings, from their step (after the launch lock: a
    // damaged file asks the user for the office's pass phrase) on; never
    // none from there, and a share for the windows that keep it.
    const std::shared_ptr<KVnetworking>& networking() const { return networking_; }
    // The sound list (built-in sounds first).
    const std::shared_ptr<sounds>& soundList() const { return soundList_; }
    // What control mail reads and writes of the settings stores.
    const appSettingsKinds& settingsKinds() const { return kinds_; }

    // The start-up's steps, each once.
    void setStorage(std::unique_ptr<appStorage> storage);
    // The storage folder is this copy's alone while it runs.
    platform::folderLock& lockStorage(const QString& folder);
    void setPrefs(std::shared_ptr<KVprefs> prefs);
    // The data stores and the window states, whole (each made), and the
    // data stores' control-mail kinds.
    void setDataStores(dataStoreSet stores);
    void setSoundList(std::shared_ptr<sounds> soundList);
    // The networking settings; with the general ones, their control-mail kinds.
    void setNetworking(std::shared_ptr<KVnetworking> networking);
    // At quit: the sound list goes before the stores it reads.
    void endSounds();
    // At the end: the auto replies let go of the menu they fill (editors
    // may still hold the store), where the start-up got as far as making it.
    void endAutoRepliesMenu();

private:
    std::shared_ptr<myFactory> serialFactory_;
    std::shared_ptr<KVprefs> prefs_;
    std::shared_ptr<KVnetworking> networking_;
    dataStoreSet data_;
    std::unique_ptr<appStorage> storage_;
    std::unique_ptr<platform::folderLock> storeLock_;
    std::shared_ptr<sounds> soundList_;
    appSettingsKinds kinds_;
};

// The run as windows see it: the desktop process (from the start), the log
// and the main and log windows once made, and whether the program is
// quitting or in the background.
class appRun {
public:
    explicit appRun(platform::ProcessDeclares& process);
    ~appRun();
    appMainWindow* theMainWin() const { return theMainWin_.get(); }
    appLogWindow* theLogWin() const { return theLogWin_.get(); }
    logger* theLog() const { return theLog_.get(); }
    platform::ProcessDeclares& process() const { return process_; }
    const QString& dataFolder() const { return dataFolder_; }
    bool quitting() const { return quitting_; }
    bool inBackground() const { return inBackground_; }
    // The main window's widget, or none.
    QWidget* mainWidget() const;
    // A line to the log while it exists.
    void log(int level, const QString& source, const QString& line) const;

    // The start-up's and the quit's steps.
    // The log over the data folder's "log" file; the network log goes to it
    // once startNetworkLog has run, while it exists (it ends first).
    logger& openLog(const QString& dataFolder, int level);
    void startNetworkLog();
    void setLogWindow(std::unique_ptr<appLogWindow> window);
    void setMainWindow(std::unique_ptr<appMainWindow> window);
    void closeLogWindow();
    void closeMainWindow();
    void setQuitting(bool on) { quitting_ = on; }
    void setInBackground(bool on) { inBackground_ = on; }

private:
    std::unique_ptr<appMainWindow> theMainWin_;
    std::unique_ptr<appLogWindow> theLogWin_;
    std::unique_ptr<logger> theLog_;
    std::optional<RLstuff::ScopedNetworkLog> netLog_;
    platform::ProcessDeclares& process_;
    QString dataFolder_;
    bool quitting_ = false;
    bool inBackground_ = false;
};

// The identity and the lock's parts: the hiding handler over the process, the
// inactivity lock and the watch of the program coming back and going away.
// Each is none until made; the lock's three come whole.
class lockService {
public:
    using nameCheck = std::function<bool(const QString& name, bool showAlerts)>;
    explicit lockService(nameCheck validateName);
    ~lockService();
    const std::shared_ptr<userIdentity>& identity() const { return identity_; }
    // Whether the identity asks for a password (false before it exists).
    bool usePassword() const;
    lock::processHidingDesktop* hidingDesktop() const { return hidingDesktop_.get(); }
    lock::KVhidingHandlerCarbon* hiding() const { return hiding_.get(); }
    inactivePasswordTimer* inactiveTimer() const { return inactiveTimer_.get(); }
    // The user name check (see appController::validateName).
    bool validateName(const QString& name, bool showAlerts) const { return validateName_(name, showAlerts); }
    const nameCheck& nameChecker() const { return validateName_; }
    // The lock holds the program (its password not given yet).
    bool locked() const;
    // The program hid itself, or came back, as the activation watch hears
    // it; the user did something, so the inactivity lock waits anew.
    // Nothing where the part doesn't exist (yet, or any more).
    void hidItself() const;
    void cameBack() const;
    void resetInactivity() const;

    // The start-up's and the quit's steps.
    void setIdentity(std::shared_ptr<userIdentity> identity);
    void setActivation(std::unique_ptr<lock::activationWatcher> activation);
    void endActivation();
    // The lock, whole: the hiding desktop, the main window as the lock sees
    // it, the hiding handler and the inactivity lock.
    void setLock(std::unique_ptr<lock::processHidingDesktop> hidingDesktop,
                 std::unique_ptr<lock::mainWindowInfo> mainInfo, std::unique_ptr<lock::KVhidingHandlerCarbon> hiding,
                 std::unique_ptr<inactivePasswordTimer> inactiveTimer);
    // The lock's parts end, the inactivity lock first.
    void endLock();

private:
    std::shared_ptr<userIdentity> identity_;
    std::unique_ptr<lock::processHidingDesktop> hidingDesktop_;
    std::unique_ptr<lock::mainWindowInfo> mainInfo_;
    std::unique_ptr<lock::KVhidingHandlerCarbon> hiding_;
    std::unique_ptr<inactivePasswordTimer> inactiveTimer_;
    std::unique_ptr<lock::activationWatcher> activation_;
    nameCheck validateName_;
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
        std::shared_ptr<RLmessengerServer> messenger;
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
    RLmessengerServer& messenger() const { return *messenger_; }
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
    std::shared_ptr<RLmessengerServer> messenger_;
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
