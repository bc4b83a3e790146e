#include "app/kavimoapp.h"

#include <QAbstractSocket>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QDir>
#include <QIcon>
#include <QPixmap>
#include <QJsonArray>
#include <QJsonObject>
#include <QLocale>
#include <QRegularExpression>
#include <QTimer>
#include <cstdio>

#include "desk/alertregistry.h"
#include "app/appsend.h"
#include "app/messagingports.h"
#include "app/appstorage.h"
#include "app/arrivalhandler.h"
#include "desk/attention.h"
#include "app/firewall.h"
#include "app/quitsequence.h"
#include "lock/activationwatcher.h"
#include "lock/hidingdesktop.h"
#include "lock/inactivepasswordtimer.h"
#include "lock/kvhidinghandler.h"
#include "settings/sounds.h"
#include "app/sleephandler.h"
#include "app/testdriver.h"
#include "builtin/builtinresources.h"
#include "records/extractionregistry.h"
#include "records/rlenvelope.h"
#include "records/rlmessage.h"
#include "foundation/betastuff.h"
#include "foundation/errors.h"
#include "foundation/logger.h"
#include "foundation/myfactory.h"
#include "menus/addedmenuitemstuff.h"
#include "menus/menu.h"
#include "menus/programenabling.h"
#include "node/rlbonjourhandler.h"
#include "node/rlnetworkscanner.h"
#include "node/rlstuff.h"
#include "platform/alerts.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/folderlock.h"
#include "platform/widgets/processdeclares.h"
#include "relay/rlmessengerserver.h"
#include "app/controlmailkinds.h"
#include "settings/kvflickbacks.h"
#include "settings/kvfolders.h"
#include "settings/kvgroups.h"
#include "settings/kvnetworking.h"
#include "settings/kvprefs.h"
#include "settings/kvtemplate.h"
#include "settings/kvtemplates.h"
#include "settings/rlautoreplies.h"
#include "settings/startupitems.h"
#include "settings/useridentity.h"
#include "settings/widgets/armenuitem.h"
#include "transport/encryption.h"
#include "transport/rlserver.h"
#include "records/messagekeys.h"

namespace {
constexpr const char* kCreator = "BKWK";
constexpr int32_t kOldPort = 3484, kNewPort = 3762;
constexpr double kLoginWindowSeconds = 180.0;  // 10800 ticks

// The keys the application listens to, in registration order.
const QStringList& networkingKeys() {
    static const QStringList k{"serverAutoDelete",
                               "routing",
                               "server",
                               "directToServer",
                               "maxHops",
                               "useRendezvous",
                               "useUDPscan",
                               "netPass",
                               "useEncryption",
                               "useCompression",
                               "IPscanningActive",
                               "IPscanningRangeList",
                               "IPscanningTimeout",
                               "IPscanningMaxConnections"};
    return k;
}
const QStringList& generalKeys() {
    static const QStringList k{
        "styleMessageText",   "styleMessageList", "styleDestList", "styleHeader",     "headerAtBottom",
        "styleSpellError",    "styleWebLink",     "trashOptions",  "sentMailOptions", "returnMailAfterUnit",
        "returnMailAfterVal", "showDestOnOff",    "requireCmdKey", "sortlast",        "startupState",
        "autoSpell"};
    return k;
}
// What the user reads when the listener can't have its port.
std::pair<QString, QString> listenerFailureText(int32_t code, int32_t port) {
    const QString retry = QStringLiteral(
        "Kavimo tries the port again every few seconds and receives messages as soon as it has it. "
        "You can also choose another port in Networking.");
    if (code == int32_t(QAbstractSocket::AddressInUseError))
        return {QStringLiteral("Another program is using port %1, so Kavimo can't receive messages.").arg(port), retry};
    return {QStringLiteral("Kavimo can't receive messages on port %1 (error %2).").arg(port).arg(code), retry};
}

// What a wake from sleep restarts: the application's server and scans.
class appWake : public wakeTarget {
public:
    appWake(networkSession& network, messagingSession& session) : network_(network), session_(session) {}
    void closeServer() override { network_.server().close(); }
    void startListening() override { network_.server().startListening(); }
    void setStartBonjourAfterScan() override { network_.askBonjourAfterScan(); }
    void scanNetwork() override { session_.messenger().scanNetwork(); }
    void restartUDPnotifier() override {
        RLserver& server = network_.server();
        if (!server.useUDP()) return;
        server.stopUDPnotifier();
        server.startUDPnotifier();
    }

private:
    networkSession& network_;
    messagingSession& session_;
};
}  // namespace

// ---- module-level parts -------------------------------------------------------

QString appStuff::kBonjourServiceType() {
    const QString t = QCoreApplication::translate("appStuff", "appStuff.kBonjourServiceType");
    return t == QLatin1String("appStuff.kBonjourServiceType") ? QStringLiteral("_bkw-kv5._tcp.") : t;
}

QString appStuff::shortVersion() { return QStringLiteral("5.0"); }

const std::vector<FileTypes::fileType>& FileTypes::all() {
    static const std::vector<fileType> types{
        {"prefs", "", "TEXT", "KVpr"},      {"special/any", "", "????", "????"}, {"destlist", "", "TEXT", "KVpr"},
        {"mailastext", "", "TEXT", "ttxt"}, {"sound", ".wav", "", ""},
    };
    return types;
}

const FileTypes::fileType* FileTypes::named(const QString& name) {
    for (const auto& t : all())
        if (t.name == name) return &t;
    return nullptr;
}

std::shared_ptr<RLmessengerServer> makeAppMessenger(const QString& dataFolder, RLnode* node, RLmessengerClient* client,
                                                    bool rebuild, RLrebuildWindowClient* rebuildWindows,
                                                    randomGetter& random, const appSettingsKinds& kinds) {
    auto m = RLmessenger::makeOpening<RLmessengerServer>(dataFolder, node, client, rebuild, dataFolder, random);
    if (m) {
        // Before the loop turns: the rebuild begins there.
        m->setRebuildWindows(rebuildWindows);
        KavimoMessenger::addTo(*m);
        kinds.attach(*m);
        m->authorizeNodeDeletes();
    }
    return m;
}

// ---- the QApplication ----------------------------------------------------------

app::app(int& argc, char** argv) : QApplication(argc, argv) {}

app::~app() {
    // The controller's windows and timers go before the QApplication.
    controller_.reset();
}

appController& app::makeController(appParts& parts) {
    controller_ = std::make_unique<appController>(parts);
    return *controller_;
}

app* app::App() { return dynamic_cast<app*>(QCoreApplication::instance()); }

bool app::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        const std::exception_ptr e = std::current_exception();
        if (controller_ && controller_->UnhandledException(e)) return true;
        betaStuff::betaException(e, QStringLiteral("app.notify"));
        return true;
    }
}

// ---- the controller --------------------------------------------------------------

appController::appController(appParts& parts)
    : lock_([this](const QString& name, bool showAlerts) { return validateName(name, showAlerts); }),
      run_(parts.process),
      parts_(parts) {
    extractions_ = std::make_unique<RLextractionRegistry>();
    alerts_ = std::make_unique<alertRegistry>();
    // The menu bar and its commands exist before the start-up runs.
    ownedBar_ = Menu::create(parts_.desktop);
    bar_ = ownedBar_.get();
    registerMenuHandlers(*bar_);
    messengerWatch_.addListener(&beforeHandler_);
    renameMail_ = [this](const QString& oldName, const QString& newName, const list& recipients) {
        if (session_) session_->sendRenameMail(oldName, newName, recipients);
    };
    // The application coming back (activated, its tray icon, a second
    // launch) and going away (another program activated, or hidden).
    lock_.setActivation(std::make_unique<lock::activationWatcher>(
        parts_.clock, &parts_.process, [this] { Activate(); }, [this] { Deactivate(); }));
}

appController::~appController() {
    startup_.cancel();
    // Editors may still hold the auto replies; the menu goes with the bar.
    stores_.endAutoRepliesMenu();
    sleeper_.reset();
    lock_.endActivation();
    quitFinalCleanup();
    if (driverCallbacks_) messengerWatch_.removeListener(driverCallbacks_.get());
    driverCallbacks_.reset();
    messengerWatch_.removeListener(&beforeHandler_);
    driver_.reset();
}

std::unique_ptr<Menu> appController::takeMenuBar() { return std::move(ownedBar_); }

void appController::start() {
    if (testDriver::enabled()) {
        // Listening from the start: a launch lock's prompt is answered through it.
        driver_ = std::make_unique<testDriver>();
        registerDriverCommands();
        listenWithDriver();
        driver_->listen([this] {
            closeWindowsAtQuit();
            parts_.desktop.quit(0);
        });
    }
    startup_ = runStartup();
    startup_.setTag("app.open");
}

bool appController::stopEarly(int status) {
    endedEarly_ = true;
    exitStatus_ = status;
    messagesToDeliver_.moveTo(heldArrivals::phase::handingOn);
    parts_.desktop.quit(status);
    return true;
}

platform::Task appController::runStartup() {
    // Begins once the loop runs.
    co_await platform::yield();
    const bool rebuild = parts_.rebuild;
    made_ << "random";

    // One copy per user: a later launch hands its files to the first copy.
    run_.process().instanceName = parts_.instanceName;
    run_.process().launchFiles = parts_.files;
    if (run_.process().macProcessSameCreatorRunning(kCreator)) {
        stopEarly(0);
        co_return;
    }
    connect(&run_.process(), &platform::ProcessDeclares::filesOpened, this,
            betaStuff::guarded("appController.process", [this](const QStringList& files) { OpenDocument(files); }));
    // The tray icon's Quit: the program's own quit, as File › Quit.
    connect(&run_.process(), &platform::ProcessDeclares::quitChosen, this,
            betaStuff::guarded("appController.trayQuit", [this] { quitRequest(); }));
    messagesToDeliver_.addFiles(parts_.files);
    made_ << "single instance";

    // Stored settings values, templates and window layouts read back as their
    // records; without a maker they would read as nothing and fall back to
    // the defaults at every start.
    KVprefs::registerValueMakers(stores_.serialFactory());
    stores_.serialFactory().setMaker(KVtemplate::typeTag, &KVtemplate::makeEmpty);
    parts_.windows.registerRecords(stores_.serialFactory());
    made_ << "serialFactory";

    stores_.setStorage(std::make_unique<appStorage>(appStorage::parts{
        parts_.dataBase, parts_.desktop, installationKey::keyFile(parts_.configFolder), parts_.resourcesFolder,
        QCoreApplication::applicationDirPath(), [this](int status) { stopEarly(status); }}));
    storageFolder_ = stores_.storage()->getFolderStorage();
    if (storageFolder_.isEmpty()) {
        if (!endedEarly_) stopEarly(1);
        co_return;
    }
    // One copy per store: a copy started with another runtime folder finds
    // no instance socket, but the storage folder's lock.
    const platform::folderLock& storeLock = stores_.lockStorage(storageFolder_);
    if (storeLock.takenElsewhere()) {
        std::fprintf(stderr, "kavimo: another copy is running with the storage folder %s\n",
                     qUtf8Printable(storageFolder_));
        parts_.desktop.systemAlert(0, QStringLiteral("Kavimo is already running with this storage folder."),
                                   QStringLiteral("Only one copy may use the folder %1 at a time; this one quits.")
                                       .arg(QDir::toNativeSeparators(storageFolder_)));
        stopEarly(1);
        co_return;
    }
    if (!storeLock.held())
        std::fprintf(stderr, "kavimo: the storage folder %s can't be locked\n", qUtf8Printable(storageFolder_));
    made_ << "storage";

    stores_.setPrefs(KVprefs::make(storageFolder_));
    made_ << "prefs";
    dataFolder_ = stores_.storage()->getFolderData();
    run_.openLog(dataFolder_, stores_.prefs()->get("logLevel").toInt());
    made_ << "theLog";
    const QDateTime now = parts_.clock.now();
    startLine_ = QLocale().toString(now.date(), QLocale::ShortFormat) + ' ' +
                 QLocale().toString(now.time(), QLocale::LongFormat) + " Kavimo starting up" + QChar(13);

    // The data stores and the window states need no identity: they are read
    // while its key is still being derived, and stand ready before any
    // window or command over them.
    makeDataStores();
    made_ << "data stores";

    // The key of an identity of the earlier form has been derived beside the
    // loop since the program began.
    if (parts_.identityKey) co_await parts_.identityKey->derived();
    lock_.setIdentity(userIdentity::make(dataFolder_, installationKey::keyFile(parts_.configFolder),
                                         parts_.windows.namePrompter(), parts_.desktop, parts_.identityKey));
    if (!lock_.identity() || lock_.identity()->userCancel) {
        stopEarly(0);
        co_return;
    }
    made_ << "identity";

    // The launch lock.
    if (lock_.identity()->get("onLaunchOnce").toBool()) {
        if (!parts_.windows.checkPassword(*lock_.identity())) {
            stopEarly(0);
            co_return;
        }
        // Each failed write of the start-up is told once by the store-write
        // listener; what it means stays in the log.
        if (!lock_.identity()->setSave("onLaunchOnce", Value(false)))
            appLog(3, QStringLiteral("app"),
                   QStringLiteral("the identity could not be saved: the launch password "
                                  "is asked again at the next start"));
    } else if (lock_.identity()->get("onLaunch").toBool()) {
        if (!parts_.windows.checkPassword(*lock_.identity())) {
            stopEarly(0);
            co_return;
        }
    }
    made_ << "launch lock";
    if (parts_.audio) {
        // The one player of sound files other than WAV.
        mySoundMoviePlayer = parts_.audio->createPlayer();
        stores_.setSoundList(sounds::create(
            *parts_.audio, mySoundMoviePlayer.get(), QDir(dataFolder_).filePath("Sounds"), stores_.prefs(),
            [this](sounds& soundList) {
                soundsStuff::fillDefaultSoundList(soundList, parts_.resources, *parts_.audio);
            },
            parts_.soundFolders));
    }
    lock_.identity()->registerPrefClient(this, "name");
    lock_.identity()->registerPrefClient(this, "password");

    stores_.setNetworking(KVnetworking::make(dataFolder_));
    if (stores_.networking()->passPhraseUnconfirmed()) {
        // A damaged networking file and no answer: no network on the built-in phrase.
        std::fprintf(stderr, "kavimo: the networking settings were damaged and no pass phrase was chosen\n");
        stopEarly(1);
        co_return;
    }
    if (stores_.networking()->get("listenPort").toInt() == kOldPort)
        if (!stores_.networking()->setSave("listenPort", Value(kNewPort)))
            appLog(3, QStringLiteral("app"),
                   QStringLiteral("the new listen port could not be saved: it is used now "
                                  "and stored with the next save"));
    made_ << "networking";
    RLstuff::RLNinitializeNetworking();
    run_.startNetworkLog();

    RLnodeParameters params(lock_.identity()->get("name").toString(), appStuff::shortVersion());
    params.useCompression = stores_.networking()->get("useCompression").toBool();
    params.batchSyncs = true;
    params.port = stores_.networking()->get("listenPort").toInt();
    params.realSendToSelf = true;
    params.attachmentsFolder = QDir(dataFolder_).filePath("attachments");
    params.destListFile = QDir(parts_.sharedFolder).filePath("Kavimo 5 users");
    params.deletedNameFile = QDir(dataFolder_).filePath("deleted names");
    // The private notes live with the user's other private stores, never in
    // the folder the program happened to start in.
    params.privateNotesFile = QDir(dataFolder_).filePath("notes");
    params.seenTransfersFile = QDir(dataFolder_).filePath("transfers seen");
    platform::makePrivateFolder(params.attachmentsFolder);
    // The desktop's firewall may keep peers off the listen port (no settings
    // file on this system: nothing is shown).
    checkFirewall(params.port, firewallCheck::localPreferencesFolder(), parts_.desktop);

    RLnodePtr node = RLnode::make(params, this);
    // The cipher of the network phrase and the server flag.
    node->apply(readNetworkSettings(*stores_.networking()));
    made_ << "node";

    auto discovery = std::make_unique<nodeDiscovery>(*node, parts_.broadcastAddress, appStuff::kBonjourServiceType());
    serverOptions serverParts;
    if (!parts_.bindAddress.isEmpty()) serverParts.bindAddress = QHostAddress(parts_.bindAddress);
    // Without a local address (the last scan found none) restarts wait longer.
    serverParts.badLocalIP = [] { return RLstuff::RLNbadLocalIP; };
    // A port another program holds keeps mail out: the user hears of it once
    // a failure, while the listener tries again on its timer.
    serverParts.listenerFailed = [this](int32_t code, int32_t port) {
        QTimer::singleShot(0, this, [this, code, port] {
            const auto [message, explanation] = listenerFailureText(code, port);
            parts_.desktop.systemAlert(2, message, explanation);
        });
    };
    auto server = std::make_unique<RLserver>(params.port, *node, stores_.networking()->get("useUDPscan").toBool(),
                                             stores_.networking()->get("useRendezvous").toBool(), discovery.get(),
                                             std::move(serverParts));
    net_ = std::make_unique<networkSession>(std::move(node), std::move(discovery), std::move(server));
    made_ << "server";
    if (rebuild) {
        opening_ = makeAppMessenger(dataFolder_, &net_->node(), &messengerWatch_, true, parts_.rebuildWindows,
                                    parts_.myRandomGetter, stores_.settingsKinds());
        co_await platform::ended(opening_->opening());
        if (!messengerOpened()) co_return;
        made_ << "messenger";
        net_->server().startListening();
        made_ << "listening";
        stores_.networking()->registerPrefClient(this, "listenPort");
    } else {
        net_->server().startListening();
        made_ << "listening";
        stores_.networking()->registerPrefClient(this, "listenPort");
        opening_ = makeAppMessenger(dataFolder_, &net_->node(), &messengerWatch_, false, parts_.rebuildWindows,
                                    parts_.myRandomGetter, stores_.settingsKinds());
        // The store's walk runs in slices while the loop goes on; nothing
        // lists, sends or re-queues before it has ended.
        co_await platform::ended(opening_->opening());
        if (!messengerOpened()) co_return;
        made_ << "messenger";
    }
    makeSession(std::move(opening_));

    for (const QString& k : networkingKeys()) stores_.networking()->registerPrefClient(this, k);
    for (const char* k : {"routing", "directToServer", "maxHops", "serverAutoDelete"})
        prefChanged(k, stores_.networking()->get(k), Value());
    for (const QString& k : generalKeys()) stores_.prefs()->registerPrefClient(this, k);
    prefChanged("returnMailAfterVal", stores_.prefs()->get("returnMailAfterVal"), Value());
    if (lock_.identity()->firstLaunch) prefChanged("startupState", stores_.prefs()->get("startupState"), Value());
    made_ << "listeners";

    run_.setLogWindow(parts_.windows.makeLogWindow(run_, stores_));
    if (run_.theLogWin()) run_.theLogWin()->insertStartLine(startLine_);
    made_ << "theLogWin";
    run_.setMainWindow(parts_.windows.makeMainWindow(services_, *session_));
    made_ << "theMainWin";
    if (run_.theMainWin()) run_.theMainWin()->widget()->show();
    // The way back to a hidden program (where the desktop has a tray).
    if (const QImage* logo = parts_.resources.logoBig())
        run_.process().showTrayIcon(QIcon(QPixmap::fromImage(*logo)), QStringLiteral("Kavimo"));
    makeLock();
    addRunTimeMenus();
    makeMessaging();
    // Everything the windows' commands open over exists from here on (the
    // main window's own buttons reach them; the menu's entries follow once
    // the start-up has ended).
    commandsReady_ = true;
    for (const char* k : {"styleMessageText", "styleMessageList", "styleDestList", "showDestOnOff", "requireCmdKey",
                          "sortlast", "autoSpell"})
        prefChanged(k, stores_.prefs()->get(k), Value());

    // Scans on the schedule of the networking settings, each when it is due.
    scanTimer_ = std::make_unique<scanTimer>(&session_->messenger(), stores_.networking().get(), parts_.clock);
    for (const char* k : {"scheduleScan", "scheduleScanTimelength", "scheduleScanTimeUnit"})
        scanTimer_->prefChanged(k, stores_.networking()->get(k), Value());
    net_->askBonjourAfterScan();
    // The first network scan, a second after the start.
    scanStarter_ = parts_.clock.createTimer();
    scanStarter_->setHandler([this] { session_->messenger().scanNetwork(); });
    scanStarter_->start(1000, platform::Timer::Mode::Single);
    wake_ = std::make_unique<appWake>(*net_, *session_);
    sleeper_ = std::make_unique<SleepHandlerTimer>(parts_.clock, *wake_);
    networkReturn_ = std::make_unique<networkReturnWatch>(parts_.clock, *wake_);
    arrivals_->startAutoMailDeleter(parts_.clock);
    makeQuit();
    made_ << "timers";
    messagesToDeliver_.moveTo(heldArrivals::phase::handingOn);

    // Hidden when started at login.
    auto state = stores_.prefs()->get("startupState").as<startupItemsState>();
    const double sinceBoot = parts_.secondsSinceBoot ? parts_.secondsSinceBoot() : -1;
    if (state && hideAtLogin(state->launch, state->inBackground, parts_.autostart, sinceBoot)) {
        run_.process().ProcessShowHideApp(false);
        lock_.hidItself();
        run_.setInBackground(true);
        made_ << "hidden";
    }

    // What waited for the main window, in the order it came: each message
    // announced on a turn of its own; what comes meanwhile joins the end.
    while (auto e = messagesToDeliver_.next()) {
        if (!e->message) {
            handleAttachments(e->attachmentsToAdd);
            continue;
        }
        arrivals_->notifyMessageArrival(e->message);
        co_await platform::yield();
    }
    messagesToDeliver_.moveTo(heldArrivals::phase::open);

    if (lock_.identity()->get("appVersion").toString() != appStuff::shortVersion())
        if (!lock_.identity()->setSave("appVersion", Value(appStuff::shortVersion())))
            appLog(3, QStringLiteral("app"),
                   QStringLiteral("the identity could not be saved: this version's "
                                  "first-start steps run again at the next start"));
    made_ << "appVersion";
    started_ = true;
    afterStartup();
}

bool appController::messengerOpened() const {
    // A quit while the store opened ends the start-up there.
    return opening_ && opening_->isOpen() && !run_.quitting() && !networkClosed_ && !endedEarly_;
}

void appController::makeDataStores() {
    // The main window once it exists: template and group changes reach its
    // icon strip, Templates menu, groups pop-up and compose area.
    auto mainLocator = [this]() -> settingsMainWindow* {
        return run_.theMainWin() ? run_.theMainWin()->settingsSide() : nullptr;
    };
    dataStoreSet data;
    data.groups = KVgroups::create(dataFolder_, mainLocator);
    data.flickbacks = KVflickbacks::create(dataFolder_);
    data.templates = KVtemplates::create(dataFolder_, parts_.resources, mainLocator);
    data.folders = KVfolders::create(dataFolder_, parts_.clock);
    autoRepliesMenuItems_ =
        std::make_unique<qtAutoRepliesMenu>(bar_ ? bar_->menuNamed(QStringLiteral("AutoRepliesMenu")) : nullptr,
                                            [this](const QString& name) { setAutoReplyActive(name); });
    data.autoReplies =
        RLautoReplies::create(dataFolder_, autoRepliesMenuItems_.get(), [this] { return autoReplyActive(); });
    data.winStates =
        preferences::make(storageFolder_, nullptr, "window states", preferences::prefsFileType, "Preferences");
    stores_.setDataStores(std::move(data));
    set41DefaultTemplateIcons("Phone", parts_.resources.iconPhone());
    set41DefaultTemplateIcons("Broadcast", parts_.resources.iconBugle());
    stores_.autoReplies().updateMenu();
    // The AutoReplies menu's items follow the bar's enabling from here on.
    RLautoReplies& replies = stores_.autoReplies();
    autoRepliesEnable_ = [&replies](Menu&) { replies.enableMenuItems(); };
    autoRepliesUnenable_ = [&replies](Menu&) { replies.unenableMenuItems(); };
}

void appController::afterStartup() { driverEvent(QStringLiteral("ready"), {}); }

bool appController::hideAtLogin(bool launch, bool inBackground, bool autostart, double secondsSinceBoot) {
    if (!launch || !inBackground) return false;
    return autostart || (secondsSinceBoot >= 0 && secondsSinceBoot < kLoginWindowSeconds);
}

// ---- events -----------------------------------------------------------------------

bool appController::UnhandledException(std::exception_ptr error) {
    QString name;
    try {
        std::rethrow_exception(error);
    } catch (const TypeMismatchException&) {
        name = "TypeMismatchException";
    } catch (const NilObjectException&) {
        name = "NilObjectException";
    } catch (const OutOfBoundsException&) {
        name = "OutOfBoundsException";
    } catch (const KeyNotFoundException&) {
        name = "KeyNotFoundException";
    } catch (const RegExException&) {
        name = "RegExException";
    } catch (...) {
        return false;
    }
    if (parts_.windows.internalError(name)) {
        closeWindowsAtQuit();
        parts_.desktop.quit(0);
    }
    return true;
}

void appController::Deactivate() {
    run_.setInBackground(true);
    driverEvent(QStringLiteral("deactivated"), {});
    if (arrivals_) arrivals_->doDeactivate();
    if (lock_.hiding() && !messagesToDeliver_.inAppOpen()) lock_.hiding()->handleDeactivation();
}

void appController::Activate() {
    run_.setInBackground(false);
    driverEvent(QStringLiteral("activated"), {});
    if (arrivals_) arrivals_->doActivate();
    else if (lock_.hiding() && !messagesToDeliver_.inAppOpen()) lock_.hiding()->handleActivation();
    notifyMark_ = false;
    // Hidden without the lock (Just Hide, hidden at login): the windows come back.
    if (started_ && (!lock_.hiding() || lock_.hiding()->hideState < 3) && !run_.process().isCarbonAppVisible())
        run_.process().ProcessShowHideApp(true);
}

void appController::handleAttachments(const QStringList& attachmentsToAdd) {
    if (attachmentsToAdd.isEmpty()) return;
    documentsOpened_ += attachmentsToAdd;
    if (run_.theMainWin()) run_.theMainWin()->attachmentsAdd(attachmentsToAdd);
}

void appController::OpenDocument(const QStringList& files) {
    if (run_.theMainWin() && !messagesToDeliver_.holding()) {
        documentsOpened_ += files;
        run_.theMainWin()->attachmentsAdd(files);
    } else messagesToDeliver_.addFiles(files);
}
