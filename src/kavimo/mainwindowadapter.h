// The main window of the running program: the window of src/mainwindow in a
// frame that carries the menu bar, as the application, the messaging and the
// alerts see it, over the application's messenger, folders and settings.
//
// This file is the one place that binds the main window's constructor and
// services to the application object.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <functional>
#include <memory>

#include "kavimo/kavimoalerts.h"
#include "app/kavimoapp.h"
#include "app/messagingports.h"
#include "editing/spellinitializethread.h"
#include "controls/reminderbevel.h"
#include "mainwindow/mainservices.h"

class SpellerStuff;
class RLwellDragger;
struct RLwellServices;
namespace tools {
class adminAccess;
}
namespace builtin {
class builtinResources;
}
namespace menus {
class MenuBackend;
}
namespace mainwindow {
class WindowMain;
}
namespace tools {
class toolsMessenger;
}

// The application's messenger, folders, settings and log as the main window
// reads them, and the dialogs and windows its commands open.
class appMainServices : public mainwindow::mainServices {
public:
    // The session outlives the services (the main window ends before it).
    appMainServices(const appServiceSet& application, messagingSession& session, platform::Desktop& desktop,
                    platform::Clock& clock);
    ~appMainServices() override;
    std::unique_ptr<mainwindow::envelopeWalk> iterateEnvelopes() override;
    bool amServer() override;
    std::optional<uint64_t> envelopeChanges() override;
    std::shared_ptr<RLenvelope> getEnvelope(const QString& id) override;
    void putEnvelope(const std::shared_ptr<RLenvelope>& envelope) override;
    std::shared_ptr<RLmessage> getMessage(const QString& id) override;
    void readMessagesAhead(const QStringList& ids) override;
    bool messageAtHand(const QString& id, int64_t waitMicroseconds) override;
    void setMessageStatus(const QString& id, deliveryStatus status) override;
    void abortMessageSend(const QString& id) override;
    void deleteMessages(const QStringList& ids, bool returnPending, const QString& reason) override;
    std::shared_ptr<void> holdDeletions(const QStringList& ids) override;
    void writeTogether(const std::function<void()>& writes) override;
    void deleteFolder(int32_t folderID) override;
    QString getFolderName(int32_t folderID) override;
    QString prefText(const QString& key) override;
    void setPref(const QString& key, int32_t value) override;
    void savePrefs() override;
    void logLine(const QString& line) override;

    TextAttributes prefStyle(const QString& key) override;
    QString myName() override;
    int32_t userFolderCount() override;
    void resetInactivity() override;
    bool isQuitting() override;
    void hideApplication() override;
    void deleteMailOlderThan(int32_t hours, int32_t folder) override;
    bool hasMessenger() override;
    bool scanInProgress() override;
    void scanNetwork() override;
    bool confirm(const QString& prefKey, const QString& message) override;
    bool askFindText(QString& text) override;
    std::unique_ptr<mainwindow::messageFind> newFind(const QString& searchText,
                                                     mainwindow::WindowMain& window) override;
    bool askAdminCode() override;
    QWidget* openAdminWindow() override;
    void showWindow(QWidget* window) override;
    // The attacher is kept until the messenger's sender task has built the message.
    void send(sendRequest request) override;
    std::shared_ptr<RLdestinationList> destinations() override;
    KVgroups& groups() override;
    KVtemplates& templates() override;
    KVfolders& folders() override;
    void doEditGroups() override;
    void doEditTemplates() override;

    // The window the dialogs belong to (the frame), once it exists.
    void setParent(QWidget* frame) { parent_ = frame; }
    // Called when the administration window closes.
    void setAdminClosed(std::function<void()> closed) { adminClosed_ = std::move(closed); }

private:
    QWidget* parent_ = nullptr;
    std::function<void()> adminClosed_;
    RLmessengerServer& messenger() const;
    appServiceSet a_;
    messagingSession& session_;
    platform::Desktop& desktop_;
    platform::Clock& clock_;
    std::unique_ptr<tools::adminAccess> admin_;
    std::unique_ptr<tools::toolsMessenger> toolsMessenger_;
};

class mainWindowAdapter : public appMainWindow,
                          public messagingMainWindow,
                          public alertMainWindow,
                          public SpellInitializeWindow {
public:
    struct parts {
        platform::Desktop& desktop;
        platform::Clock& clock;
        builtin::builtinResources& pictures;
        menus::MenuBackend& menuBackend;
        SpellerStuff& spelling;
    };
    // The main window lives within the session: it ends before the session does.
    mainWindowAdapter(const appServiceSet& application, messagingSession& session, parts p);
    ~mainWindowAdapter() override;

    // The frame (the top-level window) and the main window in it.
    QMainWindow* frame() const { return frame_.get(); }
    // What the window's wells and its reminder button were handed.
    const RLwellServices& wellServices() const { return *wellServices_; }
    const controls::reminderDelayDialog& reminderDialog() const { return reminderDialog_; }
    mainwindow::WindowMain* window() const { return window_; }

    // appMainWindow
    QWidget* widget() override { return frame_.get(); }
    void attachmentsAdd(const QStringList& files) override;
    void setHeaderAtBottom(bool atBottom) override;
    void setupMenus() override;
    QString folderShown() override;
    bool showMessage(const QString& id) override;
    void cmdLoadFolder(const QString& name) override;
    void doEmptyTrash() override;
    // The recipients list's options reach its controller at once.
    void setShowOnOff(bool on) override;
    void setSortByLastName(bool on) override;
    void setRequireCmdKey(bool on) override;
    void setAutoSpell(bool on) override;
    void applyStyle(const QString& key, const Value& newStyle, const Value& oldStyle) override;
    settingsMainWindow* settingsSide() override;
    void ownNameChanged(const QString& name) override;
    void closeAtQuit() override;
    messagingMainWindow* messaging() override { return this; }

    // messagingMainWindow
    bool isFolderCurrent(int32_t folderID) override;
    void loadMessages(int32_t folderID) override;
    void updateMessage(const QString& messageID) override;
    void insertRow(const std::shared_ptr<RLenvelope>& envelope) override;
    void messageIDwasDeleted(const QString& messageID) override;
    void setScanningVisible(bool visible) override;
    void startNewMessageFlasher() override;

    // alertMainWindow
    int getMessageIDrow(const QString& id) override;
    void selectOnlyThisRow(int row) override;
    void doReply(int row, bool optionDown) override;

    // SpellInitializeWindow: the word list has been read (or not).
    void setSpellerInitialized(bool loaded) override;

private:
    appServiceSet a_;
    SpellerStuff& spelling_;
    appMainServices services_;
    std::unique_ptr<RLwellDragger> dragger_;
    std::unique_ptr<RLwellServices> wellServices_;
    controls::reminderDelayDialog reminderDialog_;
    std::unique_ptr<QMainWindow> frame_;
    // Hands the frame's closing to the main window (the user's close hides the program).
    std::unique_ptr<QObject> closeWatch_;
    mainwindow::WindowMain* window_ = nullptr;
    // Reads the spell checker's word list after the window opens.
    std::unique_ptr<SpellInitializeThread> spellLoading_;
};
