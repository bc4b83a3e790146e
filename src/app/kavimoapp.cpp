#include "app/kavimoapp.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QDir>
#include <QIcon>
#include <QPixmap>
#include <QJsonArray>
#include <QJsonObject>
#include <QLocale>
#include <QRegularExpression>
#include <cstdio>

#include "app/alertregistry.h"
#include "app/appsend.h"
#include "app/messagingports.h"
#include "app/appstorage.h"
#include "app/arrivalhandler.h"
#include "app/attention.h"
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
#include "platform/processdeclares.h"
#include "relay/rlmessengerserver.h"
#include "settings/controlmailkinds.h"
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

namespace {
constexpr const char* kCreator = "BKWK";
constexpr int32_t kOldPort = 3484, kNewPort = 3762;
constexpr double kLoginWindowSeconds = 180.0;  // 10800 ticks

// The keys the application listens to, in registration order.
const QStringList& networkingKeys() {
    static const QStringList k{"serverAutoDelete", "routing",          "server",          "directToServer",
                               "maxHops",          "useRendezvous",    "useUDPscan",      "netPass",
                               "useEncryption",    "useCompression",   "IPscanningActive", "IPscanningRangeList",
                               "IPscanningTimeout", "IPscanningMaxConnections"};
    return k;
}
const QStringList& generalKeys() {
    static const QStringList k{"styleMessageText", "styleMessageList", "styleDestList",       "styleHeader",
                               "headerAtBottom",   "styleSpellError",  "styleWebLink",        "trashOptions",
                               "sentMailOptions",  "returnMailAfterUnit", "returnMailAfterVal", "showDestOnOff",
                               "requireCmdKey",    "sortlast",         "startupState",        "autoSpell"};
    return k;
}
// What a wake from sleep restarts: the application's server and scans.
struct appWake : wakeTarget {
    explicit appWake(appController& a) : a(a) {}
    appController& a;
    void closeServer() override {
        if (a.server) a.server->close();
    }
    void startListening() override {
        if (a.server) a.server->startListening();
    }
    void setStartBonjourAfterScan() override { a.startBonjourAfterScan = true; }
    void scanNetwork() override {
        if (a.messenger) a.messenger->scanNetwork();
    }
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
        {"prefs", "", "TEXT", "KVpr"},
        {"special/any", "", "????", "????"},
        {"destlist", "", "TEXT", "KVpr"},
        {"mailastext", "", "TEXT", "ttxt"},
        {"sound", ".wav", "", ""},
    };
    return types;
}

const FileTypes::fileType* FileTypes::named(const QString& name) {
    for (const auto& t : all())
        if (t.name == name) return &t;
    return nullptr;
}

appSettingsKinds::appSettingsKinds() = default;
appSettingsKinds::~appSettingsKinds() = default;

void appSettingsKinds::attach(KavimoMessenger& m) const {
    m.generalSettings = prefs.get();
    m.networkingSettings = networking.get();
    m.groups = groups.get();
    m.flickbacks = flickbacks.get();
    m.templates = templates.get();
    m.autoReplies = autoReplies.get();
}

std::shared_ptr<KavimoMessenger> makeAppMessenger(const QString& dataFolder, RLnode* node, RLmessengerClient* client,
                                                  bool rebuild, randomGetter& random, const appSettingsKinds& kinds) {
    auto m = RLmessenger::makeOpening<KavimoMessenger>(dataFolder, node, client, rebuild, dataFolder, random);
    if (m) kinds.attach(*m);
    return m;
}

// ---- the QApplication ----------------------------------------------------------

app::app(int& argc, char** argv) : QApplication(argc, argv) {}

app::~app() {
    // The controller's windows and timers go before the QApplication.
    controller.reset();
}

app* app::App() { return dynamic_cast<app*>(QCoreApplication::instance()); }

bool app::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        const std::exception_ptr e = std::current_exception();
        if (controller && controller->UnhandledException(e)) return true;
        betaStuff::betaException(e, QStringLiteral("app.notify"));
        return true;
    }
}

// ---- the controller --------------------------------------------------------------

appController::appController(appParts& parts)
    : extractions(std::make_unique<RLextractionRegistry>()), parts_(parts) {
    // The menu bar and its commands exist before the start-up runs.
    ownedBar_ = Menu::create(parts_.desktop);
    bar_ = ownedBar_.get();
    registerMenuHandlers(*bar_);
    messengerWatch.addListener(this);
    sendRenameMail = [this](const QString& oldName, const QString& newName, const list& recipients) {
        if (messenger) messenger->sendControlMailChangeName(oldName, newName, recipients);
    };
    // The application coming back (activated, its tray icon, a second
    // launch) and going away (another program activated, or hidden).
    activation = std::make_unique<lock::activationWatcher>(
        parts_.clock, &parts_.process, [this] { Activate(); }, [this] { Deactivate(); });
}

appController::~appController() {
    startup_.cancel();
    // Editors may still hold the auto replies; the menu goes with the bar.
    if (autoReplies) autoReplies->setMenu(nullptr);
    sleeper.reset();
    activation.reset();
    quitFinalCleanup();
    theMainWin.reset();
    driver_.reset();
}

std::unique_ptr<Menu> appController::takeMenuBar() { return std::move(ownedBar_); }

void appController::start() {
    if (testDriver::enabled()) {
        // Listening from the start: a launch lock's prompt is answered through it.
        driver_ = std::make_unique<testDriver>();
        registerDriverCommands();
        driver_->listen([this] {
            closeWindowsAtQuit();
            parts_.desktop.quit(0);
        });
    }
    startup_ = runStartup();
    startup_.setTag("app.open");
}

bool appController::stopEarly(int status) {
    endedEarly = true;
    exitStatus = status;
    inAppOpen = false;
    parts_.desktop.quit(status);
    return true;
}

platform::Task appController::runStartup() {
    // Begins once the loop runs.
    co_await platform::yield();
    const bool rebuild = parts_.rebuild;
    made << "random";

    // One copy per user: a later launch hands its files to the first copy.
    process = &parts_.process;
    process->instanceName = parts_.instanceName;
    process->launchFiles = parts_.files;
    if (process->macProcessSameCreatorRunning(kCreator)) {
        stopEarly(0);
        co_return;
    }
    connect(process, &platform::ProcessDeclares::filesOpened, this,
            [this](const QStringList& files) { OpenDocument(files); });
    attachmentsToAdd += parts_.files;
    made << "single instance";

    inAppOpen = true;
    serialFactory = myFactory::create();
    // Stored settings values, templates and window layouts read back as their
    // records; without a maker they would read as nothing and fall back to
    // the defaults at every start.
    KVprefs::registerValueMakers(*serialFactory);
    serialFactory->setMaker(KVtemplate::typeTag, &KVtemplate::makeEmpty);
    parts_.windows.registerRecords(*serialFactory);
    made << "serialFactory";

    storage = std::make_unique<appStorage>(appStorage::parts{
        parts_.dataBase, parts_.desktop, installationKey::keyFile(parts_.configFolder), parts_.resourcesFolder,
        QCoreApplication::applicationDirPath(), [this](int status) { stopEarly(status); }});
    storageFolder_ = storage->getFolderStorage();
    if (storageFolder_.isEmpty()) {
        if (!endedEarly) stopEarly(1);
        co_return;
    }
    // One copy per store: a copy started with another runtime folder finds
    // no instance socket, but the storage folder's lock.
    storeLock = std::make_unique<platform::folderLock>(storageFolder_, QStringLiteral(".kavimo.lock"));
    if (storeLock->takenElsewhere()) {
        std::fprintf(stderr, "kavimo: another copy is running with the storage folder %s\n",
                     qUtf8Printable(storageFolder_));
        parts_.desktop.systemAlert(0, QStringLiteral("Kavimo is already running with this storage folder."),
                                   QStringLiteral("Only one copy may use the folder %1 at a time; this one quits.")
                                       .arg(QDir::toNativeSeparators(storageFolder_)));
        stopEarly(1);
        co_return;
    }
    if (!storeLock->held()) std::fprintf(stderr, "kavimo: the storage folder %s can't be locked\n", qUtf8Printable(storageFolder_));
    made << "storage";

    prefs = KVprefs::make(storageFolder_);
    made << "prefs";
    dataFolder_ = storage->getFolderData();
    theLog = std::make_unique<logger>();
    theLog->logLevel = prefs->get("logLevel").toInt();
    theLog->file = QDir(dataFolder_).filePath("log");
    made << "theLog";
    const QDateTime now = parts_.clock.now();
    startLine = QLocale().toString(now.date(), QLocale::ShortFormat) + ' ' +
                QLocale().toString(now.time(), QLocale::LongFormat) + " Kavimo starting up" + QChar(13);

    identity = userIdentity::make(dataFolder_, installationKey::keyFile(parts_.configFolder),
                                  parts_.windows.namePrompter(), parts_.desktop);
    if (!identity || identity->userCancel) {
        stopEarly(0);
        co_return;
    }
    made << "identity";
    usePassword = identity->get("usePassword").toBool();

    // The launch lock.
    if (identity->get("onLaunchOnce").toBool()) {
        if (!parts_.windows.checkPassword(*identity)) {
            stopEarly(0);
            co_return;
        }
        identity->setSave("onLaunchOnce", Value(false));
    } else if (identity->get("onLaunch").toBool()) {
        if (!parts_.windows.checkPassword(*identity)) {
            stopEarly(0);
            co_return;
        }
    }
    made << "launch lock";
    if (parts_.audio) {
        // The one player of sound files other than WAV.
        moviePlayer_ = parts_.audio->createPlayer();
        soundList = sounds::create(*parts_.audio, moviePlayer_.get(), QDir(dataFolder_).filePath("Sounds"), prefs,
                                   soundsStuff::builtinSoundFiller(parts_.resources, *parts_.audio),
                                   parts_.soundFolders);
    }
    identity->registerPrefClient(this, "name");
    identity->registerPrefClient(this, "password");
    alerts = std::make_unique<alertRegistry>();

    networking = KVnetworking::make(dataFolder_);
    if (networking->get("listenPort").toInt() == kOldPort) networking->setSave("listenPort", Value(kNewPort));
    made << "networking";
    RLstuff::RLNinitializeNetworking();
    netLog.emplace(theLog.get());

    RLnodeParameters params(identity->get("name").toString(), appStuff::shortVersion());
    params.useCompression = networking->get("useCompression").toBool();
    params.batchSyncs = true;
    params.port = networking->get("listenPort").toInt();
    params.realSendToSelf = true;
    params.attachmentsFolder = QDir(dataFolder_).filePath("attachments");
    params.destListFile = QDir(parts_.sharedFolder).filePath("Kavimo 5 users");
    params.deletedNameFile = QDir(dataFolder_).filePath("deleted names");
    params.seenTransfersFile = QDir(dataFolder_).filePath("transfers seen");
    platform::makePrivateFolder(params.attachmentsFolder);
    // The desktop's firewall may keep peers off the listen port (no settings
    // file on this system: nothing is shown).
    checkFirewall(params.port, firewallCheck::localPreferencesFolder(), parts_.desktop);

    node = RLnode::make(params, this);
    if (networking->get("useEncryption").toBool())
        node->setCrypter(std::make_shared<RLencryptionStandard>(networking->get("netPass").toString()));
    if (networking->get("server").toBool()) node->myFlagsSet(RLnode::kServerFlag);
    made << "node";

    discovery = std::make_unique<nodeDiscovery>(*node, parts_.broadcastAddress, appStuff::kBonjourServiceType());
    server = std::make_unique<RLserver>(params.port, *node, networking->get("useUDPscan").toBool(),
                                        networking->get("useRendezvous").toBool(), discovery.get());
    if (!parts_.bindAddress.isEmpty()) server->bindAddress = QHostAddress(parts_.bindAddress);
    made << "server";
    settingsKinds.prefs = std::make_unique<controlMailKinds::rulesKind>(prefs, KVprefs::rules());
    settingsKinds.networking = std::make_unique<controlMailKinds::rulesKind>(networking, KVnetworking::rules());
    if (rebuild) {
        messenger = makeAppMessenger(dataFolder_, node.get(), &messengerWatch, true, parts_.random, settingsKinds);
        co_await platform::ended(messenger->opening());
        if (!messengerOpened()) co_return;
        made << "messenger";
        server->startListening();
        made << "listening";
        networking->registerPrefClient(this, "listenPort");
    } else {
        server->startListening();
        made << "listening";
        networking->registerPrefClient(this, "listenPort");
        messenger = makeAppMessenger(dataFolder_, node.get(), &messengerWatch, false, parts_.random, settingsKinds);
        // The store's walk runs in slices while the loop goes on; nothing
        // lists, sends or re-queues before it has ended.
        co_await platform::ended(messenger->opening());
        if (!messengerOpened()) co_return;
        made << "messenger";
    }
    if (messenger) {
        // Network scans go through our listening server and read the
        // networking settings in force at each scan.
        messenger->setServer(server.get());
        messenger->setScanSettings(KVnetworking::scanSettingsSource(networking));
        // A rename registers the new name with Bonjour.
        messenger->reRegisterBonjour = [this] {
            if (server) server->registerBonjour();
        };
        messengerPort = std::make_unique<relayMessengerPort>(*messenger, *node, server.get());
        // No sound list yet: the send sound stays silent.
        sender = std::make_unique<appSender>(*messengerPort, prefs, networking, soundList, parts_.clock);
    }

    for (const QString& k : networkingKeys()) networking->registerPrefClient(this, k);
    for (const char* k : {"routing", "directToServer", "maxHops", "serverAutoDelete"})
        prefChanged(k, networking->get(k), Value());
    for (const QString& k : generalKeys()) prefs->registerPrefClient(this, k);
    prefChanged("returnMailAfterVal", prefs->get("returnMailAfterVal"), Value());
    if (identity->firstLaunch) prefChanged("startupState", prefs->get("startupState"), Value());
    made << "listeners";

    // The main window once it exists: template and group changes reach its
    // icon strip, Templates menu, groups pop-up and compose area.
    auto mainLocator = [this]() -> settingsMainWindow* { return theMainWin ? theMainWin->settingsSide() : nullptr; };
    groups = KVgroups::create(dataFolder_, mainLocator);
    flickbacks = KVflickbacks::create(dataFolder_);
    templates = KVtemplates::create(dataFolder_, parts_.resources, mainLocator);
    set41DefaultTemplateIcons("Phone", parts_.resources.iconPhone());
    set41DefaultTemplateIcons("Broadcast", parts_.resources.iconBugle());
    folders = KVfolders::create(dataFolder_, parts_.clock);
    autoRepliesMenuItems = std::make_unique<qtAutoRepliesMenu>(
        bar_ ? bar_->menuNamed(QStringLiteral("AutoRepliesMenu")) : nullptr,
        [this](const QString& name) { setAutoReplyActive(name); });
    autoReplies = RLautoReplies::create(dataFolder_, autoRepliesMenuItems.get(), [this] { return autoReplyActive(); });
    autoReplies->updateMenu();
    settingsKinds.groups = std::make_unique<controlMailKinds::groupsKind>(groups);
    settingsKinds.flickbacks = std::make_unique<controlMailKinds::orderedTextsKind>(flickbacks);
    settingsKinds.templates = std::make_unique<controlMailKinds::templatesKind>(templates);
    settingsKinds.autoReplies = std::make_unique<controlMailKinds::orderedTextsKind>(autoReplies);
    if (messenger) settingsKinds.attach(*messenger);
    made << "data stores";
    winStates = preferences::make(storageFolder_, nullptr, "window states", preferences::prefsFileType,
                                  "Preferences");
    made << "winStates";

    theLogWin = parts_.windows.makeLogWindow(*this);
    if (theLogWin) theLogWin->insertStartLine(startLine);
    made << "theLogWin";
    theMainWin = parts_.windows.makeMainWindow(*this);
    made << "theMainWin";
    if (theMainWin) theMainWin->widget()->show();
    // The way back to a hidden program (where the desktop has a tray).
    if (const QImage* logo = parts_.resources.logoBig())
        process->showTrayIcon(QIcon(QPixmap::fromImage(*logo)), QStringLiteral("Kavimo"));
    makeLock();
    addRunTimeMenus();
    if (messenger) makeMessaging();
    for (const char* k : {"styleMessageText", "styleMessageList", "styleDestList", "showDestOnOff", "requireCmdKey",
                             "sortlast", "autoSpell"})
        prefChanged(k, prefs->get(k), Value());

    if (messenger) {
        // Scans on the schedule of the networking settings, checked once a minute.
        scanTimer_ = std::make_unique<scanTimer>(messenger.get(), networking.get(), parts_.clock);
        for (const char* k : {"scheduleScan", "scheduleScanTimelength", "scheduleScanTimeUnit"})
            scanTimer_->prefChanged(k, networking->get(k), Value());
    }
    startBonjourAfterScan = true;
    if (messenger) {
        // The first network scan, a second after the start.
        scanStarter_ = parts_.clock.createTimer();
        scanStarter_->setHandler([this] {
            if (messenger) messenger->scanNetwork();
        });
        scanStarter_->start(1000, platform::Timer::Mode::Single);
    }
    wake_ = std::make_unique<appWake>(*this);
    sleeper = std::make_unique<SleepHandlerTimer>(parts_.clock, *wake_);
    if (arrivals) arrivals->startAutoMailDeleter(parts_.clock);
    makeQuit();
    made << "timers";
    inAppOpen = false;

    // Hidden when started at login.
    auto state = prefs->get("startupState").as<startupItemsState>();
    const double sinceBoot = parts_.secondsSinceBoot ? parts_.secondsSinceBoot() : -1;
    if (state && hideAtLogin(state->launch, state->inBackground, parts_.autostart, sinceBoot)) {
        process->ProcessShowHideApp(false);
        if (activation) activation->hidItself();
        inBackground = true;
        made << "hidden";
    }

    // What waited for the main window.
    const auto held = std::move(messagesToDeliver);
    messagesToDeliver.clear();
    for (const auto& m : held) {
        notifyMessageArrival(m);
        co_await platform::yield();
    }
    if (arrivals) arrivals->endAppOpen();
    handleAttachments();

    if (identity->get("appVersion").toString() != appStuff::shortVersion())
        identity->setSave("appVersion", Value(appStuff::shortVersion()));
    made << "appVersion";
    started = true;
    afterStartup();
}

bool appController::messengerOpened() const {
    // A quit while the store opened ends the start-up there.
    return messenger && messenger->isOpen() && !quitting && !networkClosed_ && !endedEarly;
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
    } catch (const IllegalCastException&) {
        name = "IllegalCastException";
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
    inBackground = true;
    driverEvent(QStringLiteral("deactivated"), {});
    if (arrivals) arrivals->doDeactivate();
    if (hiding && !inAppOpen) hiding->handleDeactivation();
}

void appController::Activate() {
    inBackground = false;
    driverEvent(QStringLiteral("activated"), {});
    if (arrivals)
        arrivals->doActivate();
    else if (hiding && !inAppOpen)
        hiding->handleActivation();
    notifyMark = false;
    // Hidden without the lock (Just Hide, hidden at login): the windows come back.
    if (process && started && (!hiding || hiding->hideState < 3) && !process->isCarbonAppVisible())
        process->ProcessShowHideApp(true);
}

void appController::OpenDocument(const QStringList& files) {
    if (theMainWin && !inAppOpen && started) {
        documentsOpened += files;
        theMainWin->attachmentsAdd(files);
    } else
        attachmentsToAdd += files;
}

void appController::handleAttachments() {
    if (attachmentsToAdd.isEmpty() || !theMainWin) return;
    const QStringList files = std::move(attachmentsToAdd);
    attachmentsToAdd.clear();
    documentsOpened += files;
    theMainWin->attachmentsAdd(files);
}

// ---- arrivals -----------------------------------------------------------------------

QString appController::autoReplyActive() const { return arrivals ? arrivals->autoReplyActive() : QString(); }

void appController::setAutoReplyActive(const QString& name) {
    if (arrivals) arrivals->setAutoReplyActive(name);
}

void appController::notifyMessageArrival(const std::shared_ptr<RLmessage>& message) {
    if (!message) return;
    if (theMainWin) theMainWin->messageArrived(message->get("id").toString());
}

// Each callback is told to the test driver, then handed to the arrival
// handler once it exists.
void appController::RLmessengerClientNewMessage(std::shared_ptr<RLmessage> message,
                                                std::shared_ptr<RLenvelope> envelope) {
    if (!message) return;
    driverEvent(QStringLiteral("callback"), {{"name", "newMessage"},
                                             {"id", message->get("id").toString()},
                                             {"kind", message->get("KVtype").toString()},
                                             {"from", message->get("orig").toString()}});
    if (arrivals)
        arrivals->RLmessengerClientNewMessage(message, envelope);
    else
        earlyArrivals_.emplace_back(message, envelope);
    if (inAppOpen || !started)
        messagesToDeliver.push_back(std::move(message));
    else
        notifyMessageArrival(message);
}
void appController::RLmessengerClientFolderChanged(int32_t folderID) {
    driverEvent(QStringLiteral("callback"), {{"name", "folderChanged"}, {"folder", folderID}});
    if (arrivals) arrivals->RLmessengerClientFolderChanged(folderID);
}
void appController::RLmessengerClientMessageChanged(std::shared_ptr<RLenvelope> envelope) {
    driverEvent(QStringLiteral("callback"),
                {{"name", "messageChanged"}, {"id", envelope ? envelope->id : QString()},
                 {"status", envelope ? envelope->status : QString()}});
    if (arrivals) arrivals->RLmessengerClientMessageChanged(envelope);
}
void appController::RLmessengerClientMessageAddedToFolder(std::shared_ptr<RLenvelope> envelope) {
    driverEvent(QStringLiteral("callback"), {{"name", "addedToFolder"},
                                             {"id", envelope ? envelope->id : QString()},
                                             {"folder", envelope ? envelope->folderID : -1}});
    if (arrivals) arrivals->RLmessengerClientMessageAddedToFolder(envelope);
}
void appController::RLmessengerClientMessageDeletedFromFolder(const QString& messageID, int32_t folderID) {
    driverEvent(QStringLiteral("callback"), {{"name", "deletedFromFolder"}, {"id", messageID}, {"folder", folderID}});
    if (arrivals) arrivals->RLmessengerClientMessageDeletedFromFolder(messageID, folderID);
}
bool appController::RLmessengerClientCancelAutoDelete(const QStringList& messageIDs) {
    driverEvent(QStringLiteral("callback"), {{"name", "cancelAutoDelete"}, {"count", int(messageIDs.size())}});
    return arrivals && arrivals->RLmessengerClientCancelAutoDelete(messageIDs);
}
void appController::RLmessengerClientNetworkScanFinished() {
    driverEvent(QStringLiteral("callback"), {{"name", "scanFinished"}});
    if (!arrivals) return;
    // Bonjour once after the scan the start-up, a port change or a wake
    // asked for, when the settings want it: the arrival handler starts it.
    if (startBonjourAfterScan) {
        startBonjourAfterScan = false;
        arrivals->startBonjourAfterScan = networking && networking->get("useRendezvous").toBool();
    }
    arrivals->RLmessengerClientNetworkScanFinished();
}
void appController::RLmessengerClientNetworkScanStarting() {
    driverEvent(QStringLiteral("callback"), {{"name", "scanStarting"}});
    if (arrivals) arrivals->RLmessengerClientNetworkScanStarting();
}
void appController::RLmessengerClientChangingMessageStatus(std::shared_ptr<RLenvelope> envelope,
                                                           const QString& newStatus) {
    driverEvent(QStringLiteral("callback"), {{"name", "changingStatus"},
                                             {"id", envelope ? envelope->id : QString()},
                                             {"status", newStatus}});
    if (arrivals) arrivals->RLmessengerClientChangingMessageStatus(envelope, newStatus);
}

RLencryptionPtr appController::RLnodeClientMakeCrypter(const QString& type, QString& error) {
    if (sender) return sender->RLnodeClientMakeCrypter(type, error);
    error = "no cipher before the messenger is made";
    return nullptr;
}

void appController::send(const QString& kind, const QString& text, const QStringList& recipients,
                         RLattacher* attacher, const QString& inReplyTo, RLtransferProgressInterface* progress,
                         bool deleteAfterSending, const QImage* icon, double sendAt, bool isAutoReply,
                         const QString& ccNames, const QString& bccNames, const QString& priority) {
    if (!sender) return;
    sender->send(kind, text, recipients, attacher, inReplyTo, progress, deleteAfterSending, icon, sendAt, isAutoReply,
                 ccNames, bccNames, priority);
}

void appController::RLnodeClientOwnNameChanged(const QString& newName) {
    // Renamed by the network (or by our own rename): stored without telling
    // the listeners, which would rename again.
    if (!identity) return;
    identity->set_("name", Value(newName));
    (void)identity->save();  // a failure is logged by the store; the name is written with the next save
    if (theMainWin) theMainWin->ownNameChanged(newName);
}

// ---- quit ------------------------------------------------------------------------------

void appController::closeNetwork() {
    if (networkClosed_) return;
    networkClosed_ = true;
    if (theLogWin) theLogWin->closeAtQuit();
    theLogWin.reset();
    if (server) {
        // Running receive connections first (each deletes its partial bundle),
        // then the listener with its "bye".
        for (auto& c : server->receiveQ->connections()) c->abort();
        server->close();
    }
    if (node) {
        node->clearSendQueue(0);
        node->close();
    }
}

void appController::quitFinalCleanup() {
    scanTimer_.reset();
    closeNetwork();
    // What holds the messenger or the windows goes before them.
    quitter.reset();
    quitNet.reset();
    arrivals.reset();
    reportedWindows_.reset();
    attention.reset();
    inactiveTimer.reset();
    hiding.reset();
    mainInfo.reset();
    hidingDesktop.reset();
    sender.reset();
    messengerPort.reset();
    if (messenger) {
        appSettingsKinds().attach(*messenger);
        messenger->view = nullptr;
    }
    messengerView_.reset();
    messenger.reset();
    server.reset();
    discovery.reset();
    node.reset();
    soundList.reset();
    moviePlayer_.reset();
}
