#include "app/appservices.h"

#include <QTimer>

#include "desk/alertregistry.h"
#include "app/appsend.h"
#include "app/appstorage.h"
#include "app/arrivalhandler.h"
#include "desk/attention.h"
#include "app/kavimoapp.h"
#include "app/messagingports.h"
#include "foundation/betastuff.h"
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

void appSettingsKinds::attach(KavimoMessenger& m) const {
    m.generalSettings = prefs.get();
    m.networkingSettings = networking.get();
    m.officeControlSenders = KVnetworking::officeControlSenders();
    m.groups = groups.get();
    m.flickbacks = flickbacks.get();
    m.templates = templates.get();
    m.autoReplies = autoReplies.get();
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

networkSettings networkSettings::read(KVnetworking& store) {
    networkSettings s;
    s.listenPort = store.get("listenPort").toInt();
    s.routing = store.get("routing").toString();
    s.directToServer = store.get("directToServer").toBool();
    s.server = store.get("server").toBool();
    s.maxHops = store.get("maxHops").toInt();
    s.useRendezvous = store.get("useRendezvous").toBool();
    s.useUDPscan = store.get("useUDPscan").toBool();
    s.serverAutoDelete = store.get("serverAutoDelete").toBool();
    s.useEncryption = store.get("useEncryption").toBool();
    s.netPass = store.get("netPass").toString();
    s.useCompression = store.get("useCompression").toBool();
    return s;
}

std::optional<networkSettings::field> networkSettings::fieldOf(const QString& key) {
    static const struct {
        const char* key;
        field f;
    } keys[] = {
        {"listenPort", field::listenPort},
        {"routing", field::routing},
        {"directToServer", field::directToServer},
        {"server", field::server},
        {"maxHops", field::maxHops},
        {"useRendezvous", field::useRendezvous},
        {"useUDPscan", field::useUDPscan},
        {"serverAutoDelete", field::serverAutoDelete},
        {"netPass", field::encryption},
        {"useEncryption", field::encryption},
        {"useCompression", field::useCompression},
    };
    for (const auto& k : keys)
        if (key == QLatin1String(k.key)) return k.f;
    if (key.startsWith(QLatin1String("IPscanning"))) return field::scanning;
    return std::nullopt;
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

void messagingSession::apply(const networkSettings& s, networkSettings::field changed) {
    using field = networkSettings::field;
    switch (changed) {
        case field::listenPort:
            if (!server || !node) return;
            server->stopListening();
            node->port = s.listenPort;
            server->port = s.listenPort;
            startBonjourAfterScan = true;
            server->startListening();
            if (messenger) messenger->scanNetwork();
            return;
        case field::routing:
            if (messenger)
                messenger->setRoutingTable(s.routing.isEmpty() ? nullptr : std::make_shared<RLroutingTable>(s.routing));
            return;
        case field::directToServer:
            if (messenger) messenger->directToServer = s.directToServer;
            return;
        case field::server:
            if (!node) return;
            if (s.server) {
                node->myFlagsSet(RLnode::kServerFlag);
            } else {
                node->destinationList->clearList();
                node->myFlagsClear(RLnode::kServerFlag);
            }
            if (messenger) messenger->scanNetwork();
            return;
        case field::maxHops:
            if (messenger) messenger->maxHopCount = s.maxHops;
            return;
        case field::useRendezvous:
            if (server) server->setUseBonjour(s.useRendezvous);
            return;
        case field::useUDPscan:
            if (server) server->setUseUDP(s.useUDPscan);
            return;
        case field::serverAutoDelete:
            if (messenger) messenger->deleteServerMailAfterDelivery = s.serverAutoDelete;
            return;
        case field::encryption:
            // Traffic is enciphered with the phrase in force from now on.
            if (node) node->setCrypter(s.useEncryption ? std::make_shared<RLencryptionStandard>(s.netPass) : nullptr);
            return;
        case field::useCompression:
            if (node) node->setUseCompression(s.useCompression);
            return;
        case field::scanning:
            // One scan after the whole batch of changes, with the new ranges.
            if (messenger)
                QTimer::singleShot(0, context_.get(), betaStuff::guarded("messagingSession.scanNetwork", [this] {
                                       if (messenger) messenger->scanNetwork();
                                   }));
            return;
    }
}
