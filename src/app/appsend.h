// The one door for outgoing mail: chooses the proposed id, gathers the
// optional keys, marks the answered message Replied, starts the send sound,
// picks the folder the message stays in once delivered and hands it to the
// messenger. Also the node's cipher factory.
#pragma once

#include <QImage>
#include <QString>
#include <QStringList>
#include <memory>

#include "foundation/value.h"
#include "records/sendrequest.h"
#include "transport/encryption.h"

class RLattacher;
class RLtransferProgressInterface;
class messengerPort;
class messagingMainWindow;
class preferences;
class sounds;

namespace platform {
class Clock;
}

class appSender {
public:
    // Everything must outlive the sender.
    appSender(messengerPort& messenger, std::shared_ptr<preferences> prefs, std::shared_ptr<preferences> networking,
              std::shared_ptr<sounds> soundList, platform::Clock& clock);

    // The main window, once it exists (none before and after).
    void setMainWindow(messagingMainWindow* window) { mainWindow_ = window; }

    // Returns at once; the message is built and stored later on the
    // messenger's sender task (the caller keeps the attacher until then).
    void send(const sendRequest& request);

    // A return receipt to the sender of a message that was read: kind "rr"
    // and "KVrrID" in the extras; removed once delivered.
    void sendReceipt(const QString& recipient, const Dictionary& extras);

    // A cipher for "std" (any letter case) keyed by "netPass"; none and
    // "unknown encryption type" for any other type. The same cipher is given
    // while the phrase stays, so its key is derived once: the node asks for
    // one per enciphered connection it has no cipher of its own for, and a
    // peer's failed tests must not cost a derivation each.
    RLencryptionPtr RLnodeClientMakeCrypter(const QString& type, QString& error);

private:
    messengerPort& messenger_;
    std::shared_ptr<preferences> prefs_;
    std::shared_ptr<preferences> networking_;
    std::shared_ptr<sounds> soundList_;
    platform::Clock& clock_;
    messagingMainWindow* mainWindow_ = nullptr;
    std::shared_ptr<RLencryptionStandard> crypter_;
};
