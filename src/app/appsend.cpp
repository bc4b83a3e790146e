#include "app/appsend.h"

#include "app/attention.h"
#include "app/messagingports.h"
#include "foundation/fileiconutilities.h"
#include "foundation/preferences.h"
#include "platform/clock.h"
#include "records/rlenvelopedelivery.h"
#include "settings/sounds.h"

appSender::appSender(messengerPort& messenger, std::shared_ptr<preferences> prefs,
                     std::shared_ptr<preferences> networking, std::shared_ptr<sounds> soundList, platform::Clock& clock)
    : messenger_(messenger),
      prefs_(std::move(prefs)),
      networking_(std::move(networking)),
      soundList_(std::move(soundList)),
      clock_(clock) {}

void appSender::send(const QString& kind, const QString& text, const QStringList& recipients, RLattacher* attacher,
                     const QString& inReplyTo, RLtransferProgressInterface* progress, bool deleteAfterSending,
                     const QImage* icon, double sendAt, bool isAutoReply, const QString& ccNames,
                     const QString& bccNames, const QString& priority) {
    if (!isAutoReply && prefs_->get(QStringLiteral("sendSoundActive")).toBool()) sendSoundThread sound(prefs_, soundList_);
    // The tick count is only a proposal: the messenger keeps ids unique, so
    // many sends within one tick still get distinct ids.
    const QString id = QString::number(clock_.ticks());
    Dictionary extras;
    extras.set(QStringLiteral("KVtype"), Value(kind));
    if (!inReplyTo.isEmpty()) {
        // A plain store write: no status callback, no receipt.
        if (auto answered = messenger_.envelope(inReplyTo)) {
            answered->status = QStringLiteral("5");
            messenger_.storeEnvelope(inReplyTo, answered);
            if (mainWindow_) mainWindow_->updateMessage(inReplyTo);
        }
        extras.set(QStringLiteral("KVinReplyTo"), Value(inReplyTo));
    }
    if (sendAt > 0) extras.set(QStringLiteral("Mdelay"), Value(sendAt));
    if (icon && !icon->isNull()) extras.set(QStringLiteral("Micon"), Value(fileIconUtilities::encodeIcon(*icon)));
    if (isAutoReply) extras.set(QStringLiteral("KVisAutoReply"), Value(true));
    if (!ccNames.isEmpty()) extras.set(QStringLiteral("ccDestNames"), Value(ccNames));
    if (!bccNames.isEmpty()) extras.set(QStringLiteral("bccDestNames"), Value(bccNames));
    if (!priority.isEmpty()) extras.set(QStringLiteral("priority"), Value(priority));
    const int32_t folderAfterSend =
        (deleteAfterSending || prefs_->get(QStringLiteral("sentMailOptions")).toInt() == 0) ? 0 : 2;
    messenger_.sendAsync(id, text, recipients, progress, attacher, extras, folderAfterSend);
}

void appSender::sendReceipt(const QString& recipient, const Dictionary& extras) {
    messenger_.sendAsync(QString::number(clock_.ticks()), QString(), {recipient}, nullptr, nullptr, extras, 0);
}

RLencryptionPtr appSender::RLnodeClientMakeCrypter(const QString& type, QString& error) {
    if (type.compare(QLatin1String("std"), Qt::CaseInsensitive) != 0) {
        error = QStringLiteral("unknown encryption type");
        return nullptr;
    }
    return std::make_shared<RLencryptionStandard>(networking_->get(QStringLiteral("netPass")).toString());
}
