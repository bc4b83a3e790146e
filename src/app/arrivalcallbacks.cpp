// The messenger's other callbacks: the main window's list in step with the
// store, the scanning wheel and Bonjour after a scan, return receipts, the
// first deletion question and the automatic deletion itself.
#include "app/appsend.h"
#include "app/arrivalhandler.h"
#include "app/messagingports.h"
#include "platform/alerts.h"
#include "foundation/preferences.h"
#include "records/rlenvelopedelivery.h"
#include "records/rlmessage.h"
#include "records/messagekeys.h"

void arrivalHandler::RLmessengerClientFolderChanged(int32_t folderID) {
    if (!mainWindow_) return;
    if (folderID == 0 || mainWindow_->isFolderCurrent(folderID))
        mainWindow_->loadMessages(s_.folderID ? s_.folderID(mainWindow_->folderShown()) : 0);
}

void arrivalHandler::RLmessengerClientMessageChanged(std::shared_ptr<RLenvelope> envelope) {
    if (mainWindow_ && envelope && mainWindow_->isFolderCurrent(envelope->folderID))
        mainWindow_->updateMessage(envelope->id);
}

void arrivalHandler::RLmessengerClientMessageAddedToFolder(std::shared_ptr<RLenvelope> envelope) {
    if (!mainWindow_ || !envelope || !mainWindow_->isFolderCurrent(envelope->folderID)) return;
    if (envelope->isInternalMessage() && !s_.messenger.amServer()) return;
    mainWindow_->insertRow(envelope);
}

void arrivalHandler::RLmessengerClientMessageDeletedFromFolder(const QString& messageID, int32_t folderID) {
    if (mainWindow_ && mainWindow_->isFolderCurrent(folderID)) mainWindow_->messageIDwasDeleted(messageID);
}

void arrivalHandler::RLmessengerClientNetworkScanStarting() {
    if (mainWindow_) mainWindow_->setScanningVisible(true);
}

void arrivalHandler::RLmessengerClientNetworkScanFinished() {
    if (askBonjour_ && askBonjour_()) startBonjourAfterScan_ = true;
    if (startBonjourAfterScan_) {
        startBonjourAfterScan_ = false;
        s_.messenger.startBonjour();
    }
    if (mainWindow_) mainWindow_->setScanningVisible(false);
}

void arrivalHandler::RLmessengerClientChangingMessageStatus(std::shared_ptr<RLenvelope> envelope,
                                                            deliveryStatus newStatus) {
    if (!envelope || std::dynamic_pointer_cast<RLenvelopeDelivery>(envelope)) return;
    if (newStatus != deliveryStatus::read || envelope->hasFlag(QStringLiteral("t"))) return;
    // Stored by the messenger right after this call, so a receipt goes at most once.
    envelope->setFlag(QStringLiteral("t"));
    auto message = s_.messenger.message(envelope->id);
    if (!message) return;
    const QString receiptID =
        message->defined(messageKeys::idorig) ? message->get(messageKeys::idorig).toString() : envelope->id;
    Dictionary extras;
    extras.set(messageKeys::KVtype, Value(QStringLiteral("rr")));
    extras.set(messageKeys::KVrrID, Value(receiptID));
    s_.sender.sendReceipt(message->get(messageKeys::orig).toString(), extras);
}

bool arrivalHandler::RLmessengerClientCancelAutoDelete(const QStringList&) {
    if (spareThisRun_) return true;
    if (!s_.prefs->get(QStringLiteral("firstAutoDelete")).toBool()) return false;
    s_.prefs->set(QStringLiteral("firstAutoDelete"), Value(false));
    (void)s_.prefs->save();  // a failed write is logged by the store; memory keeps the values for the next save
    // The two-button note with "Yes" (the default) and "No".
    const bool yes = s_.desktop.question(
        1, QStringLiteral("Ok to delete old sent mail and trash?"),
        QStringLiteral("By default Kavimo automatically deletes sent mail and trash if it is older than one month."),
        false);
    if (yes) return false;
    s_.windows.openPrefsToGroup(1);
    spareThisRun_ = true;
    return true;
}

void arrivalHandler::autoDeleteOldMail() {
    if (!s_.prefs) return;
    spareThisRun_ = false;
    const int32_t sentHours = s_.prefs->get(QStringLiteral("sentMailOptions")).toInt();
    if (sentHours > 0) s_.messenger.deleteMailOlderThan(sentHours, 2);
    const int32_t trashHours = s_.prefs->get(QStringLiteral("trashOptions")).toInt();
    // A No to the question of this run spares the old trash too.
    if (trashHours > 0 && !spareThisRun_) s_.messenger.deleteMailOlderThan(trashHours, 3);
    spareThisRun_ = false;
}
