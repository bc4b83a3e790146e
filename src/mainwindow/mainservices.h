// What the main window needs of the application: the messenger's stores and
// commands, the folder names and the general preferences. The application
// implements it; tests hand in an in-memory fake.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>

class KVfolders;
class KVgroups;
class KVtemplates;
class QImage;
class RLattacher;
class RLdestinationList;
class RLenvelope;
class RLmessage;
class RLtransferProgressInterface;

namespace mainwindow {

// One walk over the stored envelopes, on the key list as it was when the walk
// began. A step may give no envelope (a key whose value is not an envelope).
class envelopeWalk {
public:
    virtual ~envelopeWalk() = default;
    // False at the end; otherwise true, with the next key's envelope or none.
    virtual bool nextEnvelope(std::shared_ptr<RLenvelope>& envelope) = 0;
};

class mainServices {
public:
    virtual ~mainServices() = default;

    // The messenger.
    virtual std::unique_ptr<envelopeWalk> iterateEnvelopes() = 0;
    virtual bool amServer() = 0;
    virtual std::shared_ptr<RLenvelope> getEnvelope(const QString& id) = 0;
    // Stores the envelope under its id (written through to disk).
    virtual void putEnvelope(const std::shared_ptr<RLenvelope>& envelope) = 0;
    virtual std::shared_ptr<RLmessage> getMessage(const QString& id) = 0;
    virtual void setMessageStatus(const QString& id, const QString& status) = 0;
    virtual void abortMessageSend(const QString& id) = 0;
    virtual void deleteMessages(const QStringList& ids, bool returnPending, const QString& reason) = 0;
    virtual void deleteFolder(int32_t folderID) = 0;

    // The folder registry: "All", "In", "Sent", "Trash", user folders; empty when unknown.
    virtual QString getFolderName(int32_t folderID) = 0;

    // The general preferences (text of a key, set with listeners told, save).
    virtual QString prefText(const QString& key) = 0;
    virtual void setPref(const QString& key, int32_t value) = 0;
    virtual void savePrefs() = 0;

    // The application's log.
    virtual void logLine(const QString& line) = 0;

    // Composing and folders. A window made without them composes nothing
    // and knows only the built-in folders.
    // Hands a message to the messenger and returns at once. The attacher
    // must be kept until the message has been built from it.
    virtual void send(const QString& kind, const QString& text, const QStringList& recipients,
                      std::shared_ptr<RLattacher> attacher, const QString& inReplyTo,
                      RLtransferProgressInterface* progress, bool deleteAfterSending, const QImage* icon,
                      double sendAt, bool isAutoReply, const QString& ccNames, const QString& bccNames,
                      const QString& priority) {}
    virtual std::shared_ptr<RLdestinationList> destinations() { return nullptr; }
    virtual std::shared_ptr<KVgroups> groups() { return nullptr; }
    virtual std::shared_ptr<KVtemplates> templates() { return nullptr; }
    virtual std::shared_ptr<KVfolders> folders() { return nullptr; }
    // This node's own user name.
    virtual QString myName() { return {}; }
    // The inactivity lock's restart of its count.
    virtual void resetInactivity() {}
    virtual void doEditGroups() {}
    virtual void doEditTemplates() {}
};

}  // namespace mainwindow
