// The main window of the running program: the window of src/mainwindow in a
// frame that carries the menu bar, as the application, the messaging and the
// alerts see it, over the application's messenger, folders and settings.
//
// This file is the one place that binds the main window's constructor and
// services to the application object.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <memory>

#include "app/exe/kavimoalerts.h"
#include "app/kavimoapp.h"
#include "app/messagingports.h"
#include "mainwindow/mainservices.h"

class SpellerStuff;
namespace builtin {
class builtinResources;
}
namespace menus {
class MenuBackend;
}
namespace mainwindow {
class WindowMain;
}

// The application's messenger, folders, settings and log as the main window reads them.
class appMainServices : public mainwindow::mainServices {
public:
    explicit appMainServices(appController& application) : a_(application) {}
    std::unique_ptr<mainwindow::envelopeWalk> iterateEnvelopes() override;
    bool amServer() override;
    std::shared_ptr<RLenvelope> getEnvelope(const QString& id) override;
    void putEnvelope(const std::shared_ptr<RLenvelope>& envelope) override;
    std::shared_ptr<RLmessage> getMessage(const QString& id) override;
    void setMessageStatus(const QString& id, const QString& status) override;
    void abortMessageSend(const QString& id) override;
    void deleteMessages(const QStringList& ids, bool returnPending, const QString& reason) override;
    void deleteFolder(int32_t folderID) override;
    QString getFolderName(int32_t folderID) override;
    QString prefText(const QString& key) override;
    void setPref(const QString& key, int32_t value) override;
    void savePrefs() override;
    void logLine(const QString& line) override;

private:
    appController& a_;
};

class mainWindowAdapter : public appMainWindow, public messagingMainWindow, public alertMainWindow {
public:
    struct parts {
        platform::Desktop& desktop;
        platform::Clock& clock;
        builtin::builtinResources& pictures;
        menus::MenuBackend& menuBackend;
        SpellerStuff& spelling;
    };
    mainWindowAdapter(appController& application, parts p);
    ~mainWindowAdapter() override;

    // The frame (the top-level window) and the main window in it.
    QMainWindow* frame() const { return frame_.get(); }
    mainwindow::WindowMain* window() const { return window_; }

    // appMainWindow
    QWidget* widget() override { return frame_.get(); }
    void attachmentsAdd(const QStringList& files) override;
    void setHeaderAtBottom(bool atBottom) override;
    void setupMenus() override {}
    QString folderShown() override;
    void cmdLoadFolder(const QString& name) override;
    void doEmptyTrash() override;
    void setShowOnOff(bool on) override { showOnOff = on; }
    void setSortByLastName(bool on) override { sortByLastName = on; }
    void setRequireCmdKey(bool on) override { requireCmdKey = on; }
    void setAutoSpell(bool on) override { autoSpell = on; }
    void applyStyle(const QString&) override {}
    void ownNameChanged(const QString& name) override;
    void messageArrived(const QString&) override {}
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

    // The files handed over to attach, in order (the compose area's well takes them).
    QStringList attachments;
    bool showOnOff = true, sortByLastName = false, requireCmdKey = false, autoSpell = true;

private:
    appController& a_;
    appMainServices services_;
    std::unique_ptr<QMainWindow> frame_;
    mainwindow::WindowMain* window_ = nullptr;
};
