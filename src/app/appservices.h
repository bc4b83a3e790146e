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
class appSettingsKinds {
public:
    appSettingsKinds();
    ~appSettingsKinds();
    // The kinds of the general and networking settings, and of the data stores.
    void makeGeneral(const std::shared_ptr<KVprefs>& prefs, const std::shared_ptr<KVnetworking>& networking);
    void makeData(const std::shared_ptr<KVgroups>& groups, const std::shared_ptr<KVflickbacks>& flickbacks,
                  const std::shared_ptr<KVtemplates>& templates, const std::shared_ptr<RLautoReplies>& autoReplies);
    // Points the messenger at the kinds made so far (none: at nothing).
    void attach(KavimoMessenger& messenger) const;

private:
    std::unique_ptr<RLsettingsKind> prefs_, networking_, groups_, flickbacks_, templates_, autoReplies_;
};

// The data stores the start-up makes together once the messenger exists.
struct dataStoreSet {
    std::shared_ptr<KVgroups> groups;
    std::shared_ptr<KVflickbacks> flickbacks;
    std::shared_ptr<KVtemplates> templates;
    std::shared_ptr<KVfolders> folders;
    std::shared_ptr<RLautoReplies> autoReplies;
};

// The settings and data stores. The record factory exists from the start;
// each store is none until the start-up has made it (the storage folder and
// its lock, the general settings, the sound list, the networking settings,
// the data stores together, the window states, in that order).
class settingsStores {
public:
    settingsStores();
    ~settingsStores();
    myFactory& serialFactory() const { return *serialFactory_; }
    const std::shared_ptr<KVprefs>& prefs() const { return prefs_; }
    const preferencesPtr& winStates() const { return winStates_; }
    const std::shared_ptr<KVnetworking>& networking() const { return networking_; }
    const std::shared_ptr<KVgroups>& groups() const { return data_.groups; }
    const std::shared_ptr<KVfolders>& folders() const { return data_.folders; }
    const std::shared_ptr<KVflickbacks>& flickbacks() const { return data_.flickbacks; }
    const std::shared_ptr<KVtemplates>& templates() const { return data_.templates; }
    const std::shared_ptr<RLautoReplies>& autoReplies() const { return data_.autoReplies; }
    appStorage* storage() const { return storage_.get(); }
    // The sound list (built-in sounds first).
    const std::shared_ptr<sounds>& soundList() const { return soundList_; }
    // What control mail reads and writes of the settings stores.
    const appSettingsKinds& settingsKinds() const { return kinds_; }

    // The start-up's steps, each once.
    void setStorage(std::unique_ptr<appStorage> storage);
    // The storage folder is this copy's alone while it runs.
    platform::folderLock& lockStorage(const QString& folder);
    void setPrefs(std::shared_ptr<KVprefs> prefs);
    void setSoundList(std::shared_ptr<sounds> soundList);
    // The networking settings; with the general ones, their control-mail kinds.
    void setNetworking(std::shared_ptr<KVnetworking> networking);
    // The data stores, whole, and their control-mail kinds.
    void setDataStores(dataStoreSet stores);
    void setWinStates(preferencesPtr winStates);
    // At quit: the sound list goes before the stores it reads.
    void endSounds();

private:
    std::shared_ptr<myFactory> serialFactory_;
    std::shared_ptr<KVprefs> prefs_;
    preferencesPtr winStates_;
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
    std::shared_ptr<KavimoMessenger> messenger;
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
