/*
 * Turns a sendRequest into one asynchronous messenger call, with everything beyond text and
 * recipients packed into a Dictionary of extras. A reply also changes the answered envelope in the
 * store before the new message is handed over. The cipher factory shares the class but not the
 * send path: it keeps the last cipher and checks it against the current phrase at each request.
 */
#include "app/appsend.h"

#include "desk/attention.h"
#include "app/messagingports.h"
#include "foundation/fileiconutilities.h"
#include "foundation/preferences.h"
#include "platform/clock.h"
#include "records/rlenvelopedelivery.h"
#include "settings/sounds.h"
#include "records/messagekeys.h"

appSender::appSender(messengerPort& messenger, std::shared_ptr<preferences> prefs,
                     std::shared_ptr<preferences> networking, std::shared_ptr<sounds> soundList, platform::Clock& clock)
    : messenger_(messenger),
      prefs_(std::move(prefs)),
      networking_(std::move(networking)),
      soundList_(std::move(soundList)),
      clock_(clock) {}

void appSender::send(const sendRequest& r) {
    if (!r.isAutoReply && prefs_->get(QStringLiteral("sendSoundActive")).toBool())
        sendSoundThread sound(prefs_, soundList_);
    // The tick count is only a proposal: the messenger keeps ids unique, so
    // many sends within one tick still get distinct ids.
    const QString id = QString::number(clock_.ticks());
    // Apart from the kind, a key goes in only when the request has something for it, so an
    // ordinary message carries no empty entries.
    Dictionary extras;
    extras.set(messageKeys::KVtype, Value(r.kind));
    if (!r.inReplyTo.isEmpty()) {
        // A plain store write: no status callback, no receipt.
        if (auto answered = messenger_.envelope(r.inReplyTo)) {
            // Changed and stored at once, before the send is even queued, so the answered message
            // stays marked however the reply itself fares.
            answered->status = deliveryStatus::replied;
            messenger_.storeEnvelope(r.inReplyTo, answered);
            if (mainWindow_) mainWindow_->updateMessage(r.inReplyTo);
        }
        extras.set(messageKeys::KVinReplyTo, Value(r.inReplyTo));
    }
    if (r.sendAt > 0) extras.set(messageKeys::Mdelay, Value(r.sendAt));
    if (r.icon && !r.icon->isNull()) extras.set(messageKeys::Micon, Value(fileIconUtilities::encodeIcon(*r.icon)));
    if (r.isAutoReply) extras.set(messageKeys::KVisAutoReply, Value(true));
    if (!r.ccNames.isEmpty()) extras.set(messageKeys::ccDestNames, Value(r.ccNames));
    if (!r.bccNames.isEmpty()) extras.set(messageKeys::bccDestNames, Value(r.bccNames));
    if (!r.priority.isEmpty()) extras.set(messageKeys::priority, Value(r.priority));
    // deleteAfterSending wins over the preference: with sentMailOptions at 1 the folder is 2, but
    // with the flag set it is 0.
    const int32_t folderAfterSend =
        (r.deleteAfterSending || prefs_->get(QStringLiteral("sentMailOptions")).toInt() == 0) ? 0 : 2;
    messenger_.sendAsync(id, r.text, r.recipients, r.progress, r.attacher.get(), extras, folderAfterSend);
}

void appSender::sendReceipt(const QString& recipient, const Dictionary& extras) {
    // Folder 0 is the value send also uses for a message that isn't kept.
    messenger_.sendAsync(QString::number(clock_.ticks()), QString(), {recipient}, nullptr, nullptr, extras, 0);
}

// On success error is left as it was, so test the returned pointer and not the text.
RLencryptionPtr appSender::RLnodeClientMakeCrypter(const QString& type, QString& error) {
    if (type.compare(QLatin1String("std"), Qt::CaseInsensitive) != 0) {
        error = QStringLiteral("unknown encryption type");
        return nullptr;
    }
    const QString phrase = networking_->get(QStringLiteral("netPass")).toString();
    // Comparing phrases at each call lets a changed netPass take effect at the next request.
    // Connections that hold the former cipher keep it alive through their own share.
    if (!crypter_ || crypter_->password != phrase) crypter_ = std::make_shared<RLencryptionStandard>(phrase);
    return crypter_;
}
