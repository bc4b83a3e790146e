// The windows of the program as the application object reaches them: the
// executable binds the window folders to the application's appWindows.
//
// WindowMain here is a stand-in until the main window exists: it holds the
// menu bar, shows the folder name, the arrivals and the files waiting to be
// attached, and keeps the display settings it is given.
#pragma once

#include <QMainWindow>
#include <memory>

#include "app/exe/kavimoalerts.h"
#include "app/kavimoapp.h"
#include "editors/editorservices.h"
#include "prefswindows/prefsservices.h"
#include "prefswindows/windowname.h"

class QListWidget;
class QLabel;
class WindowEnterPassword;
namespace builtin {
class builtinResources;
}
namespace menus {
class QMenuPresenter;
}
namespace lock {
class lockCommands;
}
namespace platform {
class ScreenGrabber;
}
namespace tools {
class toolsMessenger;
}

class WindowMain : public QMainWindow, public appMainWindow {
public:
    explicit WindowMain(appController& application);

    QWidget* widget() override { return this; }
    void attachmentsAdd(const QStringList& files) override;
    void setHeaderAtBottom(bool atBottom) override { headerAtBottom = atBottom; }
    void setupMenus() override {}
    QString folderShown() override { return folder; }
    void cmdLoadFolder(const QString& name) override;
    void doEmptyTrash() override {}
    void setShowOnOff(bool on) override { showOnOff = on; }
    void setSortByLastName(bool on) override { sortByLastName = on; }
    void setRequireCmdKey(bool on) override { requireCmdKey = on; }
    void setAutoSpell(bool on) override { autoSpell = on; }
    void applyStyle(const QString&) override {}
    void ownNameChanged(const QString& name) override;
    void messageArrived(const QString& id) override;

    QString folder = QStringLiteral("In");
    bool headerAtBottom = false, showOnOff = true, sortByLastName = false, requireCmdKey = false, autoSpell = true;
    QLabel* folders_bvb;
    QListWidget* message_lb;
    QListWidget* attachments;
};

// The application's windows on the desktop.
class kavimoWindows : public appWindows, public nameValidator {
public:
    kavimoWindows(platform::Desktop& desktop, platform::Clock& clock, builtin::builtinResources& pictures);
    ~kavimoWindows() override;
    // The application whose names are checked and whose stores the windows edit.
    void bind(appController& application) { app_ = &application; }

    namePrompt& namePrompter() override { return *prompt_; }
    bool checkPassword(userIdentity& identity) override;
    lock::passwordPrompt& passwordPrompter(appController& application) override;
    messagingWindows& messagingWindowsFor(appController& application) override;
    lock::alertWindows& alertWindowsFor(appController& application) override;
    std::unique_ptr<appMainWindow> makeMainWindow(appController& application) override;
    std::unique_ptr<appLogWindow> makeLogWindow(appController& application) override;
    bool openWindow(const QString& command, appController& application) override;
    bool internalError(const QString& name) override;
    bool validateName(const QString& name, bool showAlerts) override;

    // The open list editors (one of each kind).
    editors::openEditors openEditors;

private:
    prefsWindowServices& services(appController& application);
    editors::editorServices& editorServices(appController& application);
    lock::lockCommands& lockCommands(appController& application);
    kavimoAlerts& alerts(appController& application);
    void openUsers(appController& application);

    platform::Desktop& desktop_;
    platform::Clock& clock_;
    builtin::builtinResources& pictures_;
    appController* app_ = nullptr;
    std::unique_ptr<windowNamePrompt> prompt_;
    std::unique_ptr<prefsWindowServices> services_;
    std::unique_ptr<WindowEnterPassword> passwordWindow_;
    std::unique_ptr<lock::lockCommands> lockCommands_;
    std::unique_ptr<menus::QMenuPresenter> menuBackend_;
    std::unique_ptr<kavimoAlerts> alerts_;
    std::unique_ptr<platform::ScreenGrabber> grabber_;
    std::unique_ptr<editors::editorServices> editorServices_;
    std::unique_ptr<tools::toolsMessenger> toolsMessenger_;
};
