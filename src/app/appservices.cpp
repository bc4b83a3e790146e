#include "app/appservices.h"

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

void appSettingsKinds::attach(RLmessengerServer& m) const {
    m.setGeneralSettings(prefs.get());
    m.setNetworkingSettings(networking.get());
    m.setOfficeControlSenders(KVnetworking::officeControlSenders());
    if (KavimoMessenger* kavimo = KavimoMessenger::of(m)) {
        kavimo->setGroups(groups.get());
        kavimo->setFlickbacks(flickbacks.get());
        kavimo->setTemplates(templates.get());
        kavimo->setAutoReplies(autoReplies.get());
    }
}

settingsStores::settingsStores() = default;
settingsStores::~settingsStores() = default;

appRun::appRun() = default;
appRun::~appRun() = default;

QWidget* appRun::mainWidget() const { return theMainWin ? theMainWin->widget() : nullptr; }

void appRun::log(int level, const QString& source, const QString& line) const {
    if (theLog) theLog->log(level, source, line);
}

lockService::lockService() = default;
lockService::~lockService() = default;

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
