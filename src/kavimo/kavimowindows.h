// The windows of the program as the application object reaches them: the
// executable binds the window folders to the application's appWindows.
#pragma once

#include <QPointer>
#include <memory>

#include "kavimo/kavimoalerts.h"
#include "app/kavimoapp.h"
#include "editors/editorservices.h"
#include "prefswindows/prefsservices.h"
#include "prefswindows/windowname.h"
#include "prefswindows/windownetworking.h"
#include "prefswindows/windowprefs.h"

class WindowEnterPassword;
class SpellerStuff;
class mainWindowAdapter;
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

// The application's windows on the desktop.
class kavimoWindows : public appWindows, public nameValidator {
public:
    kavimoWindows(platform::Desktop& desktop, platform::Clock& clock, builtin::builtinResources& pictures);
    ~kavimoWindows() override;
    // The services whose names are checked and whose stores the windows edit.
    void bind(const appServiceSet& services) { app_ = &services; }

    namePrompt& namePrompter() override { return *prompt_; }
    bool checkPassword(userIdentity& identity) override;
    lock::passwordPrompt& passwordPrompter(const lockService& lock, const appRun& run) override;
    void sessionEnds() override;
    messagingWindows& messagingWindowsFor(const appServiceSet& services, messagingSession& session) override;
    lock::alertWindows& alertWindowsFor(const appServiceSet& services, messagingSession& session) override;
    std::unique_ptr<appMainWindow> makeMainWindow(const appServiceSet& services, messagingSession& session) override;
    std::unique_ptr<appLogWindow> makeLogWindow(const appRun& run, const settingsStores& stores) override;
    bool openWindow(const QString& command, const appServiceSet& services, messagingSession& session) override;
    bool internalError(const QString& name) override;
    void registerRecords(myFactory& factory) override;
    bool validateName(const QString& name, bool showAlerts) override;

    // What the settings windows and the list editors are handed (made on
    // first use, over the session: they read the node; they end with it).
    prefsWindowServices& services(const appServiceSet& services, messagingSession& session);
    editors::editorServices& editorServices(const appServiceSet& services, messagingSession& session);

    // The preferences and networking windows while they are open (none
    // otherwise). Each is one: asking again brings the open one forward; it
    // deletes itself when it closes, and goes with these windows at the latest.
    WindowPrefs* prefsWindow() const { return prefsWindow_; }
    windowNetworking* networkingWindow() const { return networkingWindow_; }

private:
    menus::QMenuPresenter& menuBackend();
    lock::lockCommands& lockCommands(const appServiceSet& services);
    kavimoAlerts& alerts(const appServiceSet& services, messagingSession& session);
    void openUsers(const appServiceSet& services, messagingSession& session);

    platform::Desktop& desktop_;
    platform::Clock& clock_;
    builtin::builtinResources& pictures_;
    // The open list editors (one of each kind).
    editors::openEditors openEditors_;
    const appServiceSet* app_ = nullptr;
    std::unique_ptr<windowNamePrompt> prompt_;
    // The Users window while it is open: asking again brings it forward.
    QPointer<QWidget> users_;
    QPointer<WindowPrefs> prefsWindow_;
    // The tab the preferences window opens at (the one last closed, or the
    // one an alert asks for).
    int prefGroup_ = 0;
    QPointer<windowNetworking> networkingWindow_;
    std::unique_ptr<ipScanListOpener> scanListOpener_;
    std::unique_ptr<networkingFacts> networkFacts_;
    std::unique_ptr<colourPicker> colourPicker_;
    std::unique_ptr<prefsWindowServices> services_;
    std::unique_ptr<WindowEnterPassword> passwordWindow_;
    std::unique_ptr<lock::lockCommands> lockCommands_;
    // Whether the lock commands ask for the password (they read it anew
    // after the name and password editor).
    bool usePassword_ = false;
    std::unique_ptr<menus::QMenuPresenter> menuBackend_;
    std::unique_ptr<SpellerStuff> spelling_;
    mainWindowAdapter* main_ = nullptr;
    std::unique_ptr<kavimoAlerts> alerts_;
    std::unique_ptr<platform::ScreenGrabber> grabber_;
    std::unique_ptr<editors::editorServices> editorServices_;
    std::unique_ptr<tools::toolsMessenger> toolsMessenger_;
};
