// The windows that announce a message in the running program: the message
// alert and the auto-reply notice (src/alert), with the alerts as the lock
// handles them, over the application object.
#pragma once

#include <QPointer>
#include <memory>

#include "alert/alerthost.h"
#include "app/messagingports.h"
#include "lock/kvhidinghandler.h"

#include "app/appservices.h"

class WindowARactive;
namespace builtin {
class builtinResources;
}
namespace menus {
class MenuBackend;
}

// What the alert asks of the main window beyond the application's view of it.
class alertMainWindow {
public:
    virtual ~alertMainWindow() = default;
    // The row of the message in the list shown, or -1.
    virtual int getMessageIDrow(const QString& id) = 0;
    virtual void selectOnlyThisRow(int row) = 0;
    virtual void doReply(int row, bool optionDown) = 0;
    virtual void messageIDwasDeleted(const QString& id) = 0;
};

class kavimoAlerts : public messagingWindows, public lock::alertWindows, public alertApplication {
public:
    // What the alerts reach: the messenger and its arrivals, the stores they
    // read, the lock that handles them, the main window and the process.
    struct parts {
        messagingSession& session;
        const settingsStores& stores;
        const lockService& lock;
        const appRun& run;
        // The active automatic reply is the application's to set.
        appCommands& commands;
    };
    // mainWindow: the main window's side for the alerts (it may answer
    // none: the alerts' main-window actions then do nothing); openPrefs
    // opens the preferences window at a tab.
    kavimoAlerts(parts s, platform::Desktop& desktop, platform::Clock& clock, builtin::builtinResources& pictures,
                 menus::MenuBackend& menuBackend, std::function<alertMainWindow*()> mainWindow,
                 std::function<void(int)> openPrefs);
    ~kavimoAlerts() override;

    // messagingWindows
    QWidget* makeAlertWindow(const std::shared_ptr<RLmessage>& message) override;
    std::unique_ptr<autoReplyWindow> makeAutoReplyWindow(const QString& name) override;
    void openPrefsToGroup(int group) override;

    // lock::alertWindows
    bool isAlert(QWidget* window) const override;
    bool topLeftSet(QWidget* window) const override;
    void setTopLeftSet(QWidget* window) override;
    void closeAlert(QWidget* window) override;
    void closeAllAlerts() override;

    // alertApplication
    void send(const alertSendRequest& request) override;
    QString myName() override;
    void WindowAlertClosing(QWidget* alert, bool closeAll, bool bringForward) override;
    void bringAppToFront() override;
    QString folderShown() override;
    void cmdLoadFolder(const QString& name) override;
    int getMessageIDrow(const QString& id) override;
    void selectOnlyThisRow(int row) override;
    void doReply(int row, bool optionDown) override;
    void messageIDwasDeleted(const QString& id) override;
    void messageDeletedFromFolder(const QString& id, int32_t folder) override;
    void setAutoReplyActive(const QString& name) override;

private:
    alertServices& services();

    parts a_;
    platform::Desktop& desktop_;
    platform::Clock& clock_;
    builtin::builtinResources& pictures_;
    menus::MenuBackend& menuBackend_;
    std::unique_ptr<alertMessages> messages_;
    std::unique_ptr<alertServices> services_;
    std::function<alertMainWindow*()> mainWindow_;
    std::function<void(int)> openPrefs_;
};
