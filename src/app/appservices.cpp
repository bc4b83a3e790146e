/*
 * Holds the parts the running program is made of and wires them to each other. Setters take over
 * or share a part; those for the networking and data stores also build the wrappers through which
 * control mail reaches the stores. A changed network setting is reread by networkSession::apply,
 * which updates node and server; the settings it returns are in the form messagingSession::apply
 * takes to update the messenger and start a scan. Much of the wiring is bare pointers and
 * references, so order matters at the end: a messagingSession must go before the networkSession it
 * refers to.
 */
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

// Defaulted here and not in the header because the unique_ptr members need the complete
// RLsettingsKind to delete it, and the header only declares that class. The other empty
// constructors and destructors below follow the same pattern.
appSettingsKinds::appSettingsKinds() = default;
appSettingsKinds::~appSettingsKinds() = default;

// Replaces both kinds and frees earlier ones. attach hands out bare pointers, so after another
// call here the messenger must be attached again before it uses them.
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

// A kind not made yet is passed as null, so attaching an empty appSettingsKinds unhooks the
// messenger from the stores. The messagingSession destructor relies on this.
void appSettingsKinds::attach(RLmessengerServer& m) const {
    m.setGeneralSettings(prefs_.get());
    m.setNetworkingSettings(networking_.get());
    m.setOfficeControlSenders(KVnetworking::officeControlSenders());
    // The other four kinds exist only on a KavimoMessenger; for a messenger that isn't one they
    // are skipped.
    if (KavimoMessenger* kavimo = KavimoMessenger::of(m)) {
        kavimo->setGroups(groups_.get());
        kavimo->setFlickbacks(flickbacks_.get());
        kavimo->setTemplates(templates_.get());
        kavimo->setAutoReplies(autoReplies_.get());
    }
}

// ---- the settings stores ---------------------------------------------------------------

settingsStores::settingsStores() : serialFactory_(myFactory::create()) {}
settingsStores::~settingsStores() = default;

void settingsStores::setStorage(std::unique_ptr<appStorage> storage) { storage_ = std::move(storage); }

// The lock object is kept in a member so that it lasts as long as the stores; the caller gets only
// a reference and must not keep it longer.
platform::folderLock& settingsStores::lockStorage(const QString& folder) {
    storeLock_ = std::make_unique<platform::folderLock>(folder, QStringLiteral(".kavimo.lock"));
    return *storeLock_;
}

void settingsStores::setPrefs(std::shared_ptr<KVprefs> prefs) { prefs_ = std::move(prefs); }

void settingsStores::setSoundList(std::shared_ptr<sounds> soundList) { soundList_ = std::move(soundList); }

// Builds the kinds of both general stores, so setPrefs must have run first; otherwise the general
// kind would be made over an empty pointer.
void settingsStores::setNetworking(std::shared_ptr<KVnetworking> networking) {
    networking_ = std::move(networking);
    kinds_.makeGeneral(prefs_, networking_);
}

// The kinds are made from data_ after the move, not from the parameter, whose pointers are empty
// by then.
void settingsStores::setDataStores(dataStoreSet stores) {
    data_ = std::move(stores);
    kinds_.makeData(data_.groups, data_.flickbacks, data_.templates, data_.autoReplies);
}

// Drops only this share. Another holder, such as an appSender that was given the list, keeps it
// alive until it ends too.
void settingsStores::endSounds() { soundList_.reset(); }

// The check covers a quit before setDataStores has run, when there is no store to detach.
void settingsStores::endAutoRepliesMenu() {
    if (data_.autoReplies) data_.autoReplies->setMenu(nullptr);
}

// ---- the run -------------------------------------------------------------------------

appRun::appRun(platform::ProcessDeclares& process) : process_(process) {}
appRun::~appRun() = default;

QWidget* appRun::mainWidget() const { return theMainWin_ ? theMainWin_->widget() : nullptr; }

void appRun::log(int level, const QString& source, const QString& line) const {
    if (theLog_) theLog_->log(level, source, line);
}

// For a data folder "/x" the log goes to "/x/log". Opening again would destroy the logger a
// running network log points to, so this belongs before startNetworkLog.
logger& appRun::openLog(const QString& dataFolder, int level) {
    dataFolder_ = dataFolder;
    theLog_ = std::make_unique<logger>();
    theLog_->logLevel = level;
    theLog_->file = QDir(dataFolder).filePath("log");
    return *theLog_;
}

// Takes the logger's bare pointer, so openLog comes first. netLog_ is declared after theLog_ and
// is therefore destroyed before it.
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

// Without a hiding handler the program counts as unlocked, both before setLock and after endLock.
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

// The reverse of the order in setLock, so a later part is gone before the earlier ones it may
// refer to. Resetting an empty pointer does nothing, so a second call, or one before setLock, is
// harmless.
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
        // set runs only when the rules accept the value's kind for this key. If they reject what
        // is stored under "listenPort", say, s.listenPort keeps the number it came in with while
        // the other keys are still read.
        const Value v = store.get(QString::fromLatin1(key));
        if (KVnetworking::rules().kindMatches(QString::fromLatin1(key), v)) set(v);
    };
    // The setters write into s, the by-value parameter, so the caller's base is untouched until it
    // takes the returned copy.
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

// ---- the network side -----------------------------------------------------------------

networkSession::networkSession(RLnodePtr node, std::unique_ptr<nodeDiscovery> discovery,
                               std::unique_ptr<RLserver> server)
    : node_(std::move(node)), discovery_(std::move(discovery)), server_(std::move(server)) {}

// The server goes before the discovery it was handed, and both before the node.
networkSession::~networkSession() {
    // Done by hand to keep the order plain; node_ is released as a member after this body, and the
    // node lives on if someone else shares it.
    server_.reset();
    discovery_.reset();
}

// All settings are reread whatever changed names; that argument only decides whether Bonjour is
// asked for. The returned reference is to applied_, so the next call changes what it shows.
const networkSettings& networkSession::apply(KVnetworking& store, networkSettings::field changed) {
    // What is in force stays where the store holds a value of the wrong kind.
    applied_ = readNetworkSettings(store, applied_);
    // Bonjour starts again once the scan after a new port has ended.
    if (changed == networkSettings::field::listenPort) bonjourAfterScan_ = true;
    // Each applies what it owns; what is already in force stays.
    node_->apply(applied_);
    server_->apply(applied_);
    return applied_;
}

// Reading clears the request, so several requests before a scan ends lead to one Bonjour start,
// and a later scan nobody asked it for gets false.
bool networkSession::takeBonjourAfterScan() {
    const bool asked = bonjourAfterScan_;
    bonjourAfterScan_ = false;
    return asked;
}

void networkSession::close() {
    // Running receive connections first (each deletes its partial bundle),
    // then the listener with its "bye".
    for (auto& c : server_->receiveQ()->connections()) c->abort();
    server_->close();
    node_->clearSendQueue(0);
    node_->close();
}

// ---- the messaging session -------------------------------------------------------------

messagingSession::messagingSession(parts p)
    : network_(p.network),
      messenger_(std::move(p.messenger)),
      watch_(p.watch),
      alerts_(p.alerts),
      extractions_(p.extractions),
      context_(std::make_unique<QObject>()) {
    // Network scans go through our listening server and read the
    // networking settings in force at each scan.
    messenger_->scanning().setServer(&network_.server());
    // Given as a source made from the store and not as fixed values, so a later change needs no
    // new call here.
    messenger_->scanning().setScanSettings(IPscanSettings::sourceOf(p.networking));
    // A rename registers the new name with Bonjour.
    messenger_->setReRegisterBonjour([&server = network_.server()] { server.registerBonjour(); });
    // The port is made before the sender because appSender keeps a reference to it.
    port_ = std::make_unique<relayMessengerPort>(*messenger_, network_.node(), &network_.server());
    // No sound list yet: the send sound stays silent.
    sender_ = std::make_unique<appSender>(*port_, p.prefs, p.networking, p.soundList, p.clock);
}

// The messenger is shared and may outlive the session, so it must not keep pointers into things
// that end sooner. The sender goes before the port it refers to, and then the settings kinds are
// detached by attaching an empty set.
messagingSession::~messagingSession() {
    sender_.reset();
    port_.reset();
    // The settings stores and the windows may go before the messenger's last owner.
    appSettingsKinds().attach(*messenger_);
    messenger_->setView(nullptr);
    // The callback holds a reference to the network side's server; left in place, a later rename
    // could call into a destroyed object.
    messenger_->setReRegisterBonjour({});
}

QString messagingSession::myName() const { return network_.node().myname(); }

void messagingSession::send(const sendRequest& r) { sender_->send(r); }

void messagingSession::sendRenameMail(const QString& oldName, const QString& newName, const list& recipients) {
    messenger_->sendControlMailChangeName(oldName, newName, recipients);
}

void messagingSession::apply(const networkSettings& s, networkSettings::field changed) {
    using field = networkSettings::field;
    // Comes before the switch so that a scan started below already runs with the new settings.
    messenger_->apply(s);
    // A new port or server flag scans at once, within this call. Fields not listed need nothing
    // beyond the apply above.
    switch (changed) {
        case field::listenPort:
        case field::server: messenger_->scanNetwork(); return;
        // The timer fires when control is back in the event loop. context_ is its receiver, so Qt
        // drops the pending call if the session is destroyed first and the captured this is never
        // used after its end.
        case field::scanning:
            // One scan after the whole batch of changes, with the new ranges.
            QTimer::singleShot(0, context_.get(), [this] { messenger_->scanNetwork(); });
            return;
        default: return;
    }
}
