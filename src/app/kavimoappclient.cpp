// The application object as the node's client, and what it hears of the
// messenger itself: a message that comes before the arrival handler exists
// waits in the queue of held arrivals.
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

QString appController::autoReplyActive() const { return arrivals_ ? arrivals_->autoReplyActive() : QString(); }

void appController::setAutoReplyActive(const QString& name) {
    if (arrivals_) arrivals_->setAutoReplyActive(name);
}

// Once the arrival handler exists it takes each new message in and holds
// its announcement itself while the start-up holds arrivals.
void appController::arrivalsBeforeHandler::RLmessengerClientNewMessage(std::shared_ptr<RLmessage> message,
                                                                       std::shared_ptr<RLenvelope> envelope) {
    if (!message || c_.arrivals_ || !c_.messagesToDeliver_.holding()) return;
    c_.messagesToDeliver_.addMessage(std::move(message), std::move(envelope), false);
}

RLencryptionPtr appController::RLnodeClientMakeCrypter(const QString& type, QString& error) {
    if (session_) return session_->sender().RLnodeClientMakeCrypter(type, error);
    error = "no cipher before the messenger is made";
    return nullptr;
}

void appController::RLnodeClientOwnNameChanged(const QString& newName) {
    // Renamed by the network (or by our own rename): stored without telling
    // the listeners, which would rename again.
    if (!lock_.identity()) return;
    lock_.identity()->set_("name", Value(newName));
    (void)lock_.identity()->save();  // a failure is logged by the store; the name is written with the next save
    if (run_.theMainWin()) run_.theMainWin()->ownNameChanged(newName);
}
