#include "app/appservices.h"

#include <QDir>
#include <QTimer>

#include "desk/alertregistry.h"
#include "app/appsend.h"
#include "app/appstorage.h"
#include "app/arrivalhandler.h"
#include "desk/attention.h"
#include "app/kavimoapp.h"
#include "app/messagingports.h"
#include "foundation/logger.h"
#include "foundation/myfactory.h"
#include "lock/activationwatcher.h"
#include "lock/hidingdesktop.h"
#include "lock/inactivepasswordtimer.h"
#include "lock/kvhidinghandler.h"
#include "node/rlbonjourhandler.h"
#include "platform/folderlock.h"
#include "records/extractionregistry.h"
#include "relay/kavimomessenger.h"
#include "relay/rlroutingtable.h"
#include "app/controlmailkinds.h"
#include "settings/kvflickbacks.h"
#include "settings/kvfolders.h"
#include "settings/kvgroups.h"
#include "settings/kvnetworking.h"
#include "settings/kvprefs.h"
#include "settings/kvtemplates.h"
#include "settings/rlautoreplies.h"
#include "settings/sounds.h"
#include "settings/useridentity.h"
#include "transport/encryption.h"
#include "transport/rlserver.h"

appSettingsKinds::appSettingsKinds() = default;
appSettingsKinds::~appSettingsKinds() = default;

void appSettingsKinds::makeGeneral(const std::shared_ptr<KVprefs>& prefs,
                                   const std::shared_ptr<KVnetworking>& networking) {
    prefs_ = std::make_unique<controlMailKinds::rulesKind>(prefs, KVprefs::rules());
    networking_ = std::make_unique<controlMailKinds::rulesKind>(networking, KVnetworking::rules());
}

void appSettingsKinds::makeData(const std::shared_ptr<KVgroups>& groups,
                                const std::shared_ptr<KVflickbacks>& flickbacks,
                                const std::shared_ptr<KVtemplates>& templates,
                                const std::shared_ptr<RLautoReplies>& autoReplies) {
    groups_ = std::make_unique<controlMailKinds::groupsKind>(groups);
    flickbacks_ = std::make_unique<controlMailKinds::orderedTextsKind>(flickbacks);
    templates_ = std::make_unique<controlMailKinds::templatesKind>(templates);
    autoReplies_ = std::make_unique<controlMailKinds::orderedTextsKind>(autoReplies);
}

void appSettingsKinds::attach(KavimoMessenger& m) const {
    m.setGeneralSettings(prefs_.get());
    m.setNetworkingSettings(networking_.get());
    m.setOfficeControlSenders(KVnetworking::officeControlSenders());
    m.groups = groups_.get();
    m.flickbacks = flickbacks_.get();
    m.templates = templates_.get();
    m.autoReplies = autoReplies_.get();
}

// ---- the settings stores ---------------------------------------------------------------

settingsStores::settingsStores() : serialFactory_(myFactory::create()) {}
settingsStores::~settingsStores() = default;

void settingsStores::setStorage(std::unique_ptr<appStorage> storage) { storage_ = std::move(storage); }

platform::folderLock& settingsStores::lockStorage(const QString& folder) {
    storeLock_ = std::make_unique<platform::folderLock>(folder, QStringLiteral(".kavimo.lock"));
    return *storeLock_;
}

void settingsStores::setPrefs(std::shared_ptr<KVprefs> prefs) { prefs_ = std::move(prefs); }

void settingsStores::setSoundList(std::shared_ptr<sounds> soundList) { soundList_ = std::move(soundList); }

void settingsStores::setNetworking(std::shared_ptr<KVnetworking> networking) {
    networking_ = std::move(networking);
    kinds_.makeGeneral(prefs_, networking_);
}

void settingsStores::setDataStores(dataStoreSet stores) {
    data_ = std::move(stores);
    kinds_.makeData(data_.groups, data_.flickbacks, data_.templates, data_.autoReplies);
}

void settingsStores::endSounds() { soundList_.reset(); }

void settingsStores::setWinStates(preferencesPtr winStates) { winStates_ = std::move(winStates); }

// ---- the run -------------------------------------------------------------------------

appRun::appRun(platform::ProcessDeclares& process) : process_(process) {}
appRun::~appRun() = default;

QWidget* appRun::mainWidget() const { return theMainWin_ ? theMainWin_->widget() : nullptr; }

void appRun::log(int level, const QString& source, const QString& line) const {
    if (theLog_) theLog_->log(level, source, line);
}

logger& appRun::openLog(const QString& dataFolder, int level) {
    dataFolder_ = dataFolder;
    theLog_ = std::make_unique<logger>();
    theLog_->logLevel = level;
    theLog_->file = QDir(dataFolder).filePath("log");
    return *theLog_;
}

void appRun::startNetworkLog() { netLog_.emplace(theLog_.get()); }

void appRun::setLogWindow(std::unique_ptr<appLogWindow> window) { theLogWin_ = std::move(window); }

void appRun::setMainWindow(std::unique_ptr<appMainWindow> window) { theMainWin_ = std::move(window); }

void appRun::closeLogWindow() { theLogWin_.reset(); }

void appRun::closeMainWindow() { theMainWin_.reset(); }

// ---- the lock ------------------------------------------------------------------------

lockService::lockService(nameCheck validateName) : validateName_(std::move(validateName)) {}
lockService::~lockService() = default;

void lockService::setIdentity(std::shared_ptr<userIdentity> identity) { identity_ = std::move(identity); }

bool lockService::usePassword() const { return identity_ && identity_->get("usePassword").toBool(); }

void lockService::setActivation(std::unique_ptr<lock::activationWatcher> activation) {
    activation_ = std::move(activation);
}

bool lockService::locked() const { return hiding_ && hiding_->locked(); }

void lockService::hidItself() const {
    if (activation_) activation_->hidItself();
}

void lockService::cameBack() const {
    if (activation_) activation_->cameBack();
}

void lockService::resetInactivity() const {
    if (inactiveTimer_) inactiveTimer_->doReset();
}

void lockService::endActivation() { activation_.reset(); }

void lockService::setLock(std::unique_ptr<lock::processHidingDesktop> hidingDesktop,
                          std::unique_ptr<lock::mainWindowInfo> mainInfo,
                          std::unique_ptr<lock::KVhidingHandlerCarbon> hiding,
                          std::unique_ptr<inactivePasswordTimer> inactiveTimer) {
    hidingDesktop_ = std::move(hidingDesktop);
    mainInfo_ = std::move(mainInfo);
    hiding_ = std::move(hiding);
    inactiveTimer_ = std::move(inactiveTimer);
}

void lockService::endLock() {
    inactiveTimer_.reset();
    hiding_.reset();
    mainInfo_.reset();
    hidingDesktop_.reset();
}

// ---- the network settings ------------------------------------------------------------

networkSettings readNetworkSettings(KVnetworking& store, networkSettings s) {
    // A stored value of the wrong kind is set aside: the base's stays.
    const auto take = [&store](const char* key, auto set) {
        const Value v = store.get(QString::fromLatin1(key));
        if (KVnetworking::rules().kindMatches(QString::fromLatin1(key), v)) set(v);
    };
    take("listenPort", [&](const Value& v) { s.listenPort = v.toInt(); });
    take("routing", [&](const Value& v) { s.routing = v.toString(); });
    take("directToServer", [&](const Value& v) { s.directToServer = v.toBool(); });
    take("server", [&](const Value& v) { s.server = v.toBool(); });
    take("maxHops", [&](const Value& v) { s.maxHops = v.toInt(); });
    take("useRendezvous", [&](const Value& v) { s.useRendezvous = v.toBool(); });
    take("useUDPscan", [&](const Value& v) { s.useUDPscan = v.toBool(); });
    take("serverAutoDelete", [&](const Value& v) { s.serverAutoDelete = v.toBool(); });
    take("useEncryption", [&](const Value& v) { s.useEncryption = v.toBool(); });
    take("netPass", [&](const Value& v) { s.netPass = v.toString(); });
    take("useCompression", [&](const Value& v) { s.useCompression = v.toBool(); });
    return s;
}

// ---- the messaging session -------------------------------------------------------------

messagingSession::messagingSession() : context_(std::make_unique<QObject>()) {}
messagingSession::~messagingSession() = default;

QString messagingSession::myName() const { return node ? node->myname() : QString(); }

void messagingSession::send(const sendRequest& r) {
    if (sender) sender->send(r);
}

QString messagingSession::autoReplyActive() const { return arrivals ? arrivals->autoReplyActive() : QString(); }

void messagingSession::setAutoReplyActive(const QString& name) {
    if (arrivals) arrivals->setAutoReplyActive(name);
}

void messagingSession::apply(KVnetworking& store, networkSettings::field changed) {
    using field = networkSettings::field;
    // What is in force stays where the store holds a value of the wrong kind.
    applied_ = readNetworkSettings(store, applied_);
    const networkSettings& s = applied_;
    // Bonjour starts again once the scan after a new port has ended.
    if (changed == field::listenPort && server && node) startBonjourAfterScan = true;
    // Each applies what it owns; what is already in force stays.
    if (node) node->apply(s);
    if (server) server->apply(s);
    if (messenger) messenger->apply(s);
    switch (changed) {
        case field::listenPort:
            if (server && node && messenger) messenger->scanNetwork();
            return;
        case field::server:
            if (node && messenger) messenger->scanNetwork();
            return;
        case field::scanning:
            // One scan after the whole batch of changes, with the new ranges.
            if (messenger)
                QTimer::singleShot(0, context_.get(), [this] {
                    if (messenger) messenger->scanNetwork();
                });
            return;
        default: return;
    }
}
