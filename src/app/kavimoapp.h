// The application object: one per process, made by the executable's main with
// everything it needs handed in (clock, desktop services, the window maker,
// the storage base and the command-line options). Its start-up runs from the
// event loop as a task once exec has begun; it makes the general settings,
// the log, the data stores with the window states, the identity with its
// launch lock, the networking settings, the node, the listening server, the
// messenger and the main window, in that order, and holds back arrivals and
// opened files until the main window exists.
//
// Windows are reached only through appWindows, which the executable
// implements (window folders include app, never the reverse).
#pragma once

#include <QApplication>
#include <QJsonObject>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/appservices.h"
#include "engine/messengerwatch.h"
#include "engine/rlmessengerclient.h"
#include "foundation/preferences.h"
#include "foundation/stringutilities.h"
#include "menus/menu.h"
#include "node/rlnode.h"
#include "platform/cipher.h"
#include "platform/task.h"
#include "records/nodefacts.h"
#include "relay/kavimomessenger.h"

class settingsMainWindow;
class qtAutoRepliesMenu;
class RLmessengerServer;
class RLmessengerView;
class RLmessage;
class namePrompt;
class testDriver;
class SleepHandler;
class wakeTarget;
class networkReturnWatch;
class scanTimer;
namespace addedMenuItemStuff {
struct Services;
}

namespace platform {
class Clock;
class Desktop;
class Timer;
}  // namespace platform
namespace builtin {
class builtinResources;
}
namespace platform {
class audio;
class moviePlayer;
}  // namespace platform
namespace lock {
class passwordPrompt;
class alertWindows;
}  // namespace lock
class messagingWindows;
class messagingMainWindow;
class quitSequence;
class quitNetwork;
class quitOptionsAsker;
class RLenvelope;

namespace appStuff {
// The discovery service type ("_bkw-kv5._tcp." unless the translations give another).
QString kBonjourServiceType();
// The short version text of the program.
QString shortVersion();
}  // namespace appStuff

// The five named file types the program writes.
namespace FileTypes {
struct fileType {
    QString name, extensions, macType, macCreator;
};
// "prefs", "special/any", "destlist", "mailastext", "sound", in that order.
const std::vector<fileType>& all();
// The type of that name, or none.
const fileType* named(const QString& name);
}  // namespace FileTypes

// The main window as the application sees it.
class appMainWindow {
public:
    virtual ~appMainWindow() = default;
    virtual QWidget* widget() = 0;
    // Adds each file, in order, as an attachment of the message being composed.
    virtual void attachmentsAdd(const QStringList& files) = 0;
    // Puts the header of the shown message at the bottom (or the top).
    virtual void setHeaderAtBottom(bool atBottom) = 0;
    // Rebuilds the folder, move-to, status and template menus.
    virtual void setupMenus() = 0;
    // The folder shown, and showing another.
    virtual QString folderShown() = 0;
    virtual void cmdLoadFolder(const QString& name) = 0;
    virtual void doEmptyTrash() = 0;
    // The recipients list's settings and the display settings.
    virtual void setShowOnOff(bool on) = 0;
    virtual void setSortByLastName(bool on) = 0;
    virtual void setRequireCmdKey(bool on) = 0;
    virtual void setAutoSpell(bool on) = 0;
    // A text style changed (the key names which one): the new style, and the
    // one it replaces (nothing at start-up).
    virtual void applyStyle(const QString& key, const Value& newStyle, const Value& oldStyle) = 0;
    // Renamed locally (the window title and the compose area follow).
    virtual void ownNameChanged(const QString& name) = 0;
    // The program ends: the window's own closing runs, once, while the
    // messenger and the stores are still there (its layout stored, the Trash
    // and Sent emptied when the settings say "when quitting").
    virtual void closeAtQuit() = 0;
    // Shows the message in the message list, its row selected (In comes up
    // when the folder shown doesn't hold it); false when neither does.
    virtual bool showMessage(const QString& id) { return false; }
    // The window as the messaging keeps it in step (list, flasher, compose
    // area); none when it has no such side.
    virtual messagingMainWindow* messaging() { return nullptr; }
    // The window as the templates and groups stores keep it in step (icon
    // strip, Templates menu, groups pop-up, compose area); none without one.
    virtual settingsMainWindow* settingsSide() { return nullptr; }
};

// The services as the window maker receives them; it hands each window only
// the ones that window needs.
// The messaging session is handed apart, to the windows that use it, once it exists.
struct appServiceSet {
    const settingsStores& stores;
    const lockService& lock;
    const appRun& run;
    appCommands& commands;
};

// The log window as the application sees it.
class appLogWindow {
public:
    virtual ~appLogWindow() = default;
    // The start line, after the text loaded from the log file.
    virtual void insertStartLine(const QString& line) = 0;
    // At quit: the end of the text back to the log file, the logger unlinked.
    virtual void closeAtQuit() = 0;
    // The window itself (the Window menu shows it).
    virtual QWidget* widget() = 0;
};

// The windows and dialogs the application opens; the executable implements it.
class appWindows {
public:
    virtual ~appWindows() = default;
    // The name prompt of the identity's first start.
    virtual namePrompt& namePrompter() = 0;
    // Shows the password prompt; true when the entered text matches the identity's password.
    virtual bool checkPassword(userIdentity& identity) = 0;
    // The password prompt the lock uses (made once the identity exists).
    virtual lock::passwordPrompt& passwordPrompter(const lockService& lock, const appRun& run) = 0;
    // The messaging session exists from here on (the windows over it may
    // open), and ends after sessionEnds: the windows and bindings made over
    // it and over the lock go then, before the session and the lock's parts.
    virtual void sessionStarts(messagingSession& /*session*/) {}
    virtual void sessionEnds() {}
    // The windows that announce a message (alert, auto-reply notice) and the
    // open alerts as the lock handles them (made once the messenger exists).
    virtual messagingWindows& messagingWindowsFor(const appServiceSet& services, messagingSession& session) = 0;
    virtual lock::alertWindows& alertWindowsFor(const appServiceSet& services, messagingSession& session) = 0;
    // The main window; it lives within the session (it ends first).
    virtual std::unique_ptr<appMainWindow> makeMainWindow(const appServiceSet& services, messagingSession& session) = 0;
    // The log window over the application's logger (none: the log has no window).
    virtual std::unique_ptr<appLogWindow> makeLogWindow(const appRun& run, const settingsStores& stores) = 0;
    // The commands' windows, by the menu entry's name ("EditPrefs",
    // "AppleAbout", "EditNamePassword", "EditNetworking", "EditGroups",
    // "EditUsers", "EditFlickbacks", "EditTemplates", "AutoRepliesEdit",
    // "FilePageSetup", "appHideLock"), over the session. Asked only once the
    // start-up has made the main window, the lock and the messaging, and
    // while the session lasts: the stores, the lock's parts and the session
    // are all there. False when no window serves the command.
    virtual bool openWindow(const QString& command, const appServiceSet& services, messagingSession& session) = 0;
    // Shows the internal error window with the error's name; true when the user chose Quit.
    virtual bool internalError(const QString& name) = 0;
    // Gives the record factory the makers of the windows' stored records (the
    // main window's layout), before any store is read.
    virtual void registerRecords(myFactory& /*factory*/) {}
};

// What the executable hands to the application object.
struct appParts {
    appParts(platform::Clock& c, platform::Desktop& d, appWindows& w, builtin::builtinResources& r, randomGetter& g,
             platform::ProcessDeclares& p)
        : clock(c), desktop(d), windows(w), resources(r), myRandomGetter(g), process(p) {}
    platform::Clock& clock;
    platform::Desktop& desktop;
    appWindows& windows;
    builtin::builtinResources& resources;
    // The application's random-number source.
    randomGetter& myRandomGetter;
    // The program's process on the desktop (windows, tray, one copy per user).
    platform::ProcessDeclares& process;
    // The user's data folder (the storage folder "Kavimo 5" is made in it).
    QString dataBase;
    // The settings folder (identity key file, autostart entry).
    QString configFolder;
    // The folder of the shared user list "Kavimo 5 users".
    QString sharedFolder;
    // Options: the listening address, the broadcast address, a store rebuild,
    // started by the autostart entry, the single-instance socket's name.
    QString bindAddress;
    QString broadcastAddress;
    bool rebuild = false;
    // Who makes the rebuild's window (none: no window).
    RLrebuildWindowClient* rebuildWindows = nullptr;
    bool autostart = false;
    QString instanceName;
    // Files given on the command line (opened documents).
    QStringList files;
    // Seconds since the system started (the hide-at-login test); -1: unknown.
    std::function<double()> secondsSinceBoot;
    // The web host of the Help pages ("" when none is set).
    QString helpHost;
    // The folder of the local manual (index.html in it).
    QString manualFolder;
    // The folder of the program's resources (the spell checker's "dictionary").
    QString resourcesFolder;
    // The sound system of the sound list (none: no sounds), and the system
    // folders whose sound files join the list.
    platform::audio* audio = nullptr;
    QStringList soundFolders;
    // The quit's confirmation dialog (none: never asked).
    quitOptionsAsker* quitAsker = nullptr;
    // The identity file's key, derived on a thread of its own since the
    // program began (userIdentity::deriveKeyAhead); none: derived when opened.
    std::shared_ptr<platform::cipher::KeyAhead> identityKey;
};

// The messenger the application makes, the relay messenger with Kavimo's
// part (the one place that makes them).
std::shared_ptr<RLmessengerServer> makeAppMessenger(const QString& dataFolder, RLnode* node, RLmessengerClient* client,
                                                    bool rebuild, RLrebuildWindowClient* rebuildWindows,
                                                    randomGetter& random, const appSettingsKinds& kinds);

// Everything the application object owns and does; the QApplication
// subclass below holds one.
class appController : public QObject, public prefsClient, public RLnodeClient, public appCommands {
public:
    explicit appController(appParts& parts);
    ~appController() override;

    // Starts the start-up as a task of the loop (it begins once the loop
    // runs). Called once.
    void start();
    // The menu bar until the main window takes it over, and the bar itself.
    std::unique_ptr<Menu> takeMenuBar() override;
    Menu* bar() const override { return bar_; }

    // The services, each made in turn by the start-up. The network side
    // once the node exists, the session once the messenger's store has
    // opened (the has-calls tell; it is there from the main window on).
    const settingsStores& stores() const { return stores_; }
    bool hasNetwork() const { return net_ != nullptr; }
    networkSession& network() const { return *net_; }
    bool hasSession() const { return session_ != nullptr; }
    messagingSession& session() const { return *session_; }
    // The messenger's client, which outlives the session; the open alerts,
    // and the attachment bundles being extracted.
    RLmessengerWatch& messengerWatch() { return messengerWatch_; }
    alertRegistry& alerts() const { return *alerts_; }
    RLextractionRegistry& extractions() const { return *extractions_; }
    // What arrives while the program starts, held until the main window exists.
    const heldArrivals& messagesToDeliver() const { return messagesToDeliver_; }
    // The messenger's client proper, once made (after the main window).
    arrivalHandler* arrivals() const { return arrivals_.get(); }
    // Who tells the other users of a rename (the session's control mail unless replaced).
    void setRenameMail(std::function<void(const QString&, const QString&, const list&)> send) {
        renameMail_ = std::move(send);
    }
    const lockService& lockParts() const { return lock_; }
    appRun& run() { return run_; }
    appMainWindow* mainWindow() const { return run_.theMainWin(); }
    // All of them, as the window maker receives them.
    const appServiceSet& services() const { return services_; }

    // What the start-up made, in order (one name a step); tests read it.
    const QStringList& made() const { return made_; }
    // The start line of the log.
    const QString& startLine() const { return startLine_; }
    // Every file handed to the main window so far, in order (the test driver reports it).
    const QStringList& documentsOpened() const { return documentsOpened_; }
    // The start-up ended the run early (another copy, no storage, the name
    // cancelled, the password refused), and the status the run ends with.
    bool endedEarly() const { return endedEarly_; }
    int exitStatus() const { return exitStatus_; }
    // The start-up has finished.
    bool started() const { return started_; }
    // The service timers (the wake after sleep), made at the end of the start-up.
    bool hasSleeper() const { return sleeper_ != nullptr; }
    quitSequence* quitter() const { return quitter_.get(); }

    // Application events.
    // An error nothing else caught: the internal error window for the known
    // kinds (true), anything else left to the reporter (false).
    bool UnhandledException(std::exception_ptr error);
    void Deactivate();
    void Activate();
    void OpenDocument(const QStringList& files);
    // Files opened while the program started, handed to the main window as
    // attachments of the message being composed, once it is there.
    void handleAttachments(const QStringList& attachmentsToAdd);

    // Settings changes.
    void prefChanged(const QString& key, const Value& newValue, const Value& oldValue) override;
    // The user name check: in use by a known user (unless it only changes
    // the letter case of one's own name), or characters other than letters,
    // digits, comma, full stop, space, apostrophe and hyphen.
    bool validateName(const QString& name, bool showAlerts);

    // Menu commands by entry name; the enabling step.
    void registerMenuHandlers(Menu& bar);
    bool runMenuCommand(const QString& name) override;
    void EnableMenuItems(Menu& bar);

    // Node callbacks. The messenger's go to its watch, which the arrival
    // handler listens to once it exists.
    RLencryptionPtr RLnodeClientMakeCrypter(const QString& type, QString& error) override;
    void RLnodeClientOwnNameChanged(const QString& newName) override;

    // The active automatic reply. The arrival handler keeps the one record
    // (none is active before it exists); choosing an item of the AutoReplies
    // menu sets it, which opens or sets up the notice window.
    QString autoReplyActive() const override;
    void setAutoReplyActive(const QString& name) override;

    // Ends the run: the good-bye, a short wait for what is queued, then the
    // network side closed in the order the server needs. True when the
    // program goes on (cancelled, hidden, or ending later).
    bool quitRequest(bool noDialog = false);
    // The user opened the desktop's notice of a message (the program has
    // come forward): a mail shows in the main window, a flick's alert comes
    // to the front.
    void showAnnounced(const QString& id, bool flick);
    void quitFinalCleanup();
    // The network side closed, once: receive connections aborted, the
    // server's "bye" and its listener, the queue, the node.
    void closeNetwork();
    // The program ends: the windows close as on any quit (the main window's
    // own closing, once), before the loop is asked to stop.
    void closeWindowsAtQuit();
    // Gives a template of that name without a picture the picture, in memory only.
    void set41DefaultTemplateIcons(const QString& name, const QImage* picture);
    // The test driver's event (nothing when the driver is off).
    void driverEvent(const QString& name, const QJsonObject& fields);
    testDriver* driver() const { return driver_.get(); }

    // Whether the start-up should hide the program (started at login).
    static bool hideAtLogin(bool launch, bool inBackground, bool autostart, double secondsSinceBoot);

    // Where the messages shown in the menus' web pages live.
    QString helpPage(const QString& command) const;

    platform::Task runStartup();

private:
    bool stopEarly(int status);
    // The data stores and the window states, in one step.
    void makeDataStores();
    void applyGeneral(const QString& key, const Value& value, const Value& oldValue);
    void afterStartup();
    void makeMessaging();
    // The session over the opened messenger, and the windows told of it.
    void makeSession(std::shared_ptr<RLmessengerServer> messenger);
    // Whether the messenger's store opened and the start-up goes on.
    bool messengerOpened() const;
    void makeLock();
    // The File menu's head ("Close") and the Window menu's entries, over the
    // main window, the log window and the hiding handler.
    void addRunTimeMenus();
    void makeQuit();
    void registerDriverCommands();
    // With the driver on: the messenger's callbacks (it listens to the
    // watch first), the mark and the new alerts are told to it on their way
    // (without it they pass as they are).
    void listenWithDriver();
    std::unique_ptr<attentionSignal> reportedToDriver(std::unique_ptr<attentionSignal> attention);
    std::unique_ptr<messagingWindows> reportedToDriver(messagingWindows& windows);
    void sendRename(const QString& oldName, const QString& newName);

    // Declared in the order they may rely on one another: each outlives
    // those after it.
    settingsStores stores_;
    lockService lock_;
    appRun run_;
    // The messenger's client: the test driver (when it is on) listens
    // first, then the application (it holds what comes before the arrival
    // handler exists), then the arrival handler; a window that shows the
    // store adds itself for as long as it is open. It outlives the
    // messenger, which calls it.
    RLmessengerWatch messengerWatch_;
    // What arrives while the program starts: the messages whose
    // announcement waits, and the files opened meanwhile, in one queue.
    heldArrivals messagesToDeliver_;
    std::unique_ptr<alertRegistry> alerts_;
    std::unique_ptr<RLextractionRegistry> extractions_;
    std::unique_ptr<networkSession> net_;
    // The messenger while its store opens (the session takes it over).
    std::shared_ptr<RLmessengerServer> opening_;
    std::unique_ptr<messagingSession> session_;
    // The mark and the watch's listener proper (announcements, receipts,
    // the automatic deletion); made with the main window.
    std::unique_ptr<attentionSignal> attention_;
    std::unique_ptr<arrivalHandler> arrivals_;
    std::function<void(const QString&, const QString&, const list&)> renameMail_;
    const appServiceSet services_{stores_, lock_, run_, *this};
    // The controller's own ear on the watch: until the arrival handler
    // exists, a new message waits whole in the start-up's queue.
    class arrivalsBeforeHandler : public RLmessengerClient {
    public:
        explicit arrivalsBeforeHandler(appController& c) : c_(c) {}
        void RLmessengerClientNewMessage(std::shared_ptr<RLmessage> message,
                                         std::shared_ptr<RLenvelope> envelope) override;

    private:
        appController& c_;
    };
    arrivalsBeforeHandler beforeHandler_{*this};
    bool notifyMark_ = false;
    // The bar's AutoReplies menu as the auto replies fill it: one item per
    // auto reply above its separator and edit item.
    std::unique_ptr<qtAutoRepliesMenu> autoRepliesMenuItems_;
    // The auto replies' own steps of the bar's enabling, from the store's making on.
    std::function<void(Menu&)> autoRepliesEnable_, autoRepliesUnenable_;
    QStringList documentsOpened_;
    QString startLine_;
    std::unique_ptr<SleepHandler> sleeper_;
    std::unique_ptr<networkReturnWatch> networkReturn_;
    // Quitting: the good-bye, the wait for the queue, the clean-up.
    std::unique_ptr<quitNetwork> quitNet_;
    std::unique_ptr<quitSequence> quitter_;
    QStringList made_;
    bool endedEarly_ = false;
    int exitStatus_ = 0;
    bool started_ = false;
    // The windows' commands may run (the stores, the lock's parts and the session exist).
    bool commandsReady_ = false;

    appParts& parts_;
    std::unique_ptr<Menu> ownedBar_;
    QPointer<Menu> bar_;
    platform::Task startup_;
    std::unique_ptr<platform::Timer> scanStarter_;
    std::unique_ptr<scanTimer> scanTimer_;
    std::shared_ptr<const addedMenuItemStuff::Services> addedMenus_;
    std::unique_ptr<wakeTarget> wake_;
    std::unique_ptr<testDriver> driver_;
    // Tells the driver each of the messenger's callbacks, as the first
    // listener of the watch; only while the driver is on.
    std::unique_ptr<RLmessengerClient> driverCallbacks_;
    std::unique_ptr<messagingWindows> reportedWindows_;
    // The messenger's own view of the windows: a receipt's row, the administrator's send sound.
    std::unique_ptr<RLmessengerView> messengerView_;
    // The one player of sound files other than WAV, through which the sound list plays them.
    std::unique_ptr<platform::moviePlayer> mySoundMoviePlayer;
    bool networkClosed_ = false;

public:
    const QString& dataFolder() const { return dataFolder_; }

private:
    QString dataFolder_;
    QString storageFolder_;
    bool endingNow_ = false;
};

// The program's QApplication: holds the controller and guards the loop's
// deliveries (an error that escapes an event handler ends here).
class app : public QApplication {
public:
    app(int& argc, char** argv);
    ~app() override;
    // The application object, or none before it is made (or when the
    // QApplication is of another class).
    static app* App();
    bool notify(QObject* receiver, QEvent* event) override;
    // The controller, or none before it is made and once it has ended.
    appController* controller() const { return controller_.get(); }
    appController& makeController(appParts& parts);
    void endController() { controller_.reset(); }

private:
    std::unique_ptr<appController> controller_;
};
