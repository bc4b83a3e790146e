// What the alert windows and the auto-reply notice ask of the application:
// sending, the main window, the hiding handler, the message store, and the
// shared services (stores, desktop, clock, menus, pictures). The application
// implements the two interfaces; tests hand in fakes.
#pragma once

#include <QImage>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <memory>

#include "controls/reminderbevel.h"
#include "foundation/list.h"
#include "foundation/preferences.h"
#include "records/deliverystatus.h"

class RLenvelope;
class RLmessenger;
class alertRegistry;
class preferencesOrdered;
class RLautoReplies;
class Menu;
namespace platform {
class Clock;
class Desktop;
}  // namespace platform
namespace menus {
class MenuBackend;
}

// A message sent from an alert, in the order of the application's send; the
// alert never passes an attacher, progress, icon, cc, bcc or priority.
struct alertSendRequest {
    QString kind;
    QString text;
    std::shared_ptr<list> recipients;
    QString inReplyTo;
    bool noSentCopy = false;
    double delay = 0;  // an absolute moment in total seconds; 0: at once
    bool autoReply = false;
};

// The application, its main window and its hiding handler as the alert
// windows see them.
class alertApplication {
public:
    virtual ~alertApplication() = default;
    // The application's send: hands the message to the messenger's background
    // send and marks the replied message "5".
    virtual void send(const alertSendRequest& request) = 0;
    // This user's own name (the node's name).
    virtual QString myName() = 0;
    // The hiding handler: an alert is closing, or (closeAll) every alert closes
    // and the application comes forward.
    virtual void WindowAlertClosing(QWidget* alert, bool closeAll, bool bringForward) = 0;
    // Brings the application to the front, its frontmost window only.
    virtual void bringAppToFront() = 0;
    // The main window: the caption of its folder button, loading a folder,
    // its message list, and preparing a reply.
    virtual QString folderShown() = 0;
    virtual void cmdLoadFolder(const QString& name) = 0;
    virtual int getMessageIDrow(const QString& id) = 0;
    virtual void selectOnlyThisRow(int row) = 0;
    virtual void doReply(int row, bool optionDown) = 0;
    virtual void messageIDwasDeleted(const QString& id) = 0;
    // The messenger's client: a message left a folder (the list drops its row
    // when it shows that folder).
    virtual void messageDeletedFromFolder(const QString& id, int32_t folder) = 0;
    // Turns the automatic reply on (a name) or off (empty).
    virtual void setAutoReplyActive(const QString& name) = 0;
};

// The message store as the alert uses it.
class alertMessages {
public:
    virtual ~alertMessages() = default;
    // The envelope stored under the id, or none.
    virtual std::shared_ptr<RLenvelope> envelope(const QString& id) = 0;
    virtual void storeEnvelope(const QString& id, std::shared_ptr<RLenvelope> envelope) = 0;
    virtual void setMessageStatus(const QString& id, deliveryStatus status) = 0;
    // Removes the message and its envelope for good, returning it to nobody.
    virtual void deleteMessage(const QString& id) = 0;
};

// The messenger's stores behind alertMessages.
class messengerAlertMessages : public alertMessages {
public:
    explicit messengerAlertMessages(RLmessenger& messenger) : messenger_(messenger) {}
    std::shared_ptr<RLenvelope> envelope(const QString& id) override;
    void storeEnvelope(const QString& id, std::shared_ptr<RLenvelope> envelope) override;
    void setMessageStatus(const QString& id, deliveryStatus status) override;
    void deleteMessage(const QString& id) override;

private:
    RLmessenger& messenger_;
};

// Everything an alert window draws on, handed down by whoever builds it.
struct alertServices {
    preferencesPtr prefs;                            // the general settings (KVprefs)
    preferencesPtr winStates;                        // window positions
    std::shared_ptr<preferencesOrdered> flickbacks;  // the quick replies
    alertRegistry& alerts;
    alertApplication& app;
    alertMessages& messages;
    platform::Desktop& desktop;
    platform::Clock& clock;
    menus::MenuBackend& menuBackend;
    controls::reminderPictures reminderPictures;
    QImage clip;  // the paper-clip mark
    // The reminder dialog for "Custom…"; empty: WindowKVreminderDelayWindow.
    controls::reminderDelayDialog customDelay;
};
