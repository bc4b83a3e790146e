// What the application's messaging asks of its neighbours: the messenger and
// its node, the main window, and the windows that announce a message. Each
// is a small interface, so the real messenger and windows plug in and tests
// hand in stand-ins.
#pragma once

#include <QString>
#include <QStringList>
#include <memory>

#include "foundation/value.h"

class QWidget;
class RLattacher;
class RLenvelope;
class RLmessage;
class RLmessengerServer;
class RLnode;
class RLserver;
class RLtransferProgressInterface;

// The messenger, its stores and the node's own name.
class messengerPort {
public:
    virtual ~messengerPort() = default;
    virtual QString ownName() = 0;
    // Returns at once; the messenger builds, stores and sends the message on
    // a cooperative task. The id is a proposal: the messenger makes it unique.
    virtual void sendAsync(const QString& messageID, const QString& text, const QStringList& recipients,
                           RLtransferProgressInterface* progress, RLattacher* attacher, const Dictionary& extras,
                           int32_t folderAfterSend) = 0;
    // The stored envelope of an id; none when there is none or it can't be read.
    virtual std::shared_ptr<RLenvelope> envelope(const QString& messageID) = 0;
    // A plain store write: no callback runs.
    virtual void storeEnvelope(const QString& messageID, const std::shared_ptr<RLenvelope>& envelope) = 0;
    virtual std::shared_ptr<RLmessage> message(const QString& messageID) = 0;
    // True when this node acts as a relay server.
    virtual bool amServer() = 0;
    virtual void deleteMailOlderThan(double hours, int32_t folderID) = 0;
    // Starts Bonjour on the listening server without consulting its setting.
    virtual void startBonjour() = 0;
};

// The relay messenger of today's program.
class relayMessengerPort : public messengerPort {
public:
    // All three must outlive the port; the server may be none.
    relayMessengerPort(RLmessengerServer& messenger, RLnode& node, RLserver* server);
    QString ownName() override;
    void sendAsync(const QString& messageID, const QString& text, const QStringList& recipients,
                   RLtransferProgressInterface* progress, RLattacher* attacher, const Dictionary& extras,
                   int32_t folderAfterSend) override;
    std::shared_ptr<RLenvelope> envelope(const QString& messageID) override;
    void storeEnvelope(const QString& messageID, const std::shared_ptr<RLenvelope>& envelope) override;
    std::shared_ptr<RLmessage> message(const QString& messageID) override;
    bool amServer() override;
    void deleteMailOlderThan(double hours, int32_t folderID) override;
    void startBonjour() override;

private:
    RLmessengerServer& messenger_;
    RLnode& node_;
    RLserver* server_;
};

// What the messaging does with the main window (its message list, folder
// button, scanning wheel, new-message flasher and compose area).
class messagingMainWindow {
public:
    virtual ~messagingMainWindow() = default;
    // The caption of the folder button: the name of the folder shown.
    virtual QString folderShown() = 0;
    virtual bool isFolderCurrent(int32_t folderID) = 0;
    virtual void loadMessages(int32_t folderID) = 0;
    virtual void updateMessage(const QString& messageID) = 0;
    virtual void insertRow(const std::shared_ptr<RLenvelope>& envelope) = 0;
    virtual void messageIDwasDeleted(const QString& messageID) = 0;
    virtual void setScanningVisible(bool visible) = 0;
    virtual void startNewMessageFlasher() = 0;
    // Makes each file or folder an attachment of the message being composed.
    virtual void attachmentsAdd(const QStringList& files) = 0;
};

// The window that shows the active automatic reply; its reply field holds
// the text that is sent. Closing it calls setAutoReplyActive(""), which drops
// this object from inside that closing: a widget behind it is to be released
// with deleteLater, never deleted there and then.
class autoReplyWindow {
public:
    virtual ~autoReplyWindow() = default;
    virtual void setup(const QString& name) = 0;
    virtual void show() = 0;
    virtual QString replyText() = 0;
};

// The windows the messaging opens.
class messagingWindows {
public:
    virtual ~messagingWindows() = default;
    // A new alert window for the message, not yet shown; it enters itself in
    // the alert registry under the message's id and reports its closing to
    // the hiding handler.
    virtual QWidget* makeAlertWindow(const std::shared_ptr<RLmessage>& message) = 0;
    virtual std::unique_ptr<autoReplyWindow> makeAutoReplyWindow(const QString& name) = 0;
    // Opens the preferences window at a tab (1: "Mail").
    virtual void openPrefsToGroup(int group) = 0;
};
