// The application object as the messenger's and the node's client: each
// callback goes to the arrival handler once it exists; before that, what
// arrives waits in the queue of held arrivals.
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

// ---- arrivals -----------------------------------------------------------------------

QString appController::autoReplyActive() const { return session_.autoReplyActive(); }

void appController::setAutoReplyActive(const QString& name) { session_.setAutoReplyActive(name); }

void appController::notifyMessageArrival(const std::shared_ptr<RLmessage>& message) {
    if (!message) return;
    if (run_.theMainWin) run_.theMainWin->messageArrived(message->get(messageKeys::id).toString());
}

// Each callback is handed to the arrival handler once it exists (the test
// driver, when it is on, hears them first: see driverCallbacks).
void appController::RLmessengerClientNewMessage(std::shared_ptr<RLmessage> message,
                                                std::shared_ptr<RLenvelope> envelope) {
    if (!message) return;
    // Decided here alone: while the start-up holds arrivals, the handler
    // (once it exists) takes the message in and its announcement waits in
    // the queue; before the handler exists the whole message waits there.
    if (session_.messagesToDeliver.holding()) {
        if (session_.arrivals) session_.arrivals->takeIn(message, envelope);
        session_.messagesToDeliver.addMessage(message, envelope, session_.arrivals != nullptr);
        return;
    }
    if (session_.arrivals) session_.arrivals->RLmessengerClientNewMessage(message, envelope);
    notifyMessageArrival(message);
}
void appController::RLmessengerClientFolderChanged(int32_t folderID) {
    if (session_.arrivals) session_.arrivals->RLmessengerClientFolderChanged(folderID);
}
void appController::RLmessengerClientMessageChanged(std::shared_ptr<RLenvelope> envelope) {
    if (session_.arrivals) session_.arrivals->RLmessengerClientMessageChanged(envelope);
}
void appController::RLmessengerClientMessageAddedToFolder(std::shared_ptr<RLenvelope> envelope) {
    if (session_.arrivals) session_.arrivals->RLmessengerClientMessageAddedToFolder(envelope);
}
void appController::RLmessengerClientMessageDeletedFromFolder(const QString& messageID, int32_t folderID) {
    if (session_.arrivals) session_.arrivals->RLmessengerClientMessageDeletedFromFolder(messageID, folderID);
}
bool appController::RLmessengerClientCancelAutoDelete(const QStringList& messageIDs) {
    return session_.arrivals && session_.arrivals->RLmessengerClientCancelAutoDelete(messageIDs);
}
void appController::RLmessengerClientNetworkScanFinished() {
    if (!session_.arrivals) return;
    // Bonjour once after the scan the start-up, a port change or a wake
    // asked for, when the settings want it: the arrival handler starts it.
    if (session_.startBonjourAfterScan) {
        session_.startBonjourAfterScan = false;
        session_.arrivals->startBonjourAfterScan =
            stores_.networking && stores_.networking->get("useRendezvous").toBool();
    }
    session_.arrivals->RLmessengerClientNetworkScanFinished();
}
void appController::RLmessengerClientNetworkScanStarting() {
    if (session_.arrivals) session_.arrivals->RLmessengerClientNetworkScanStarting();
}
void appController::RLmessengerClientChangingMessageStatus(std::shared_ptr<RLenvelope> envelope,
                                                           deliveryStatus newStatus) {
    if (session_.arrivals) session_.arrivals->RLmessengerClientChangingMessageStatus(envelope, newStatus);
}

RLencryptionPtr appController::RLnodeClientMakeCrypter(const QString& type, QString& error) {
    if (session_.sender) return session_.sender->RLnodeClientMakeCrypter(type, error);
    error = "no cipher before the messenger is made";
    return nullptr;
}

void appController::RLnodeClientOwnNameChanged(const QString& newName) {
    // Renamed by the network (or by our own rename): stored without telling
    // the listeners, which would rename again.
    if (!lock_.identity) return;
    lock_.identity->set_("name", Value(newName));
    (void)lock_.identity->save();  // a failure is logged by the store; the name is written with the next save
    if (run_.theMainWin) run_.theMainWin->ownNameChanged(newName);
}
