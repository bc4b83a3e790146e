// The windows of the program as the application object reaches them: the
// executable binds the window folders to the application's appWindows.
#pragma once

#include <memory>

#include "kavimo/kavimoalerts.h"
#include "app/kavimoapp.h"
#include "editors/editorservices.h"
#include "prefswindows/prefsservices.h"
#include "prefswindows/windowname.h"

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
    void registerRecords(myFactory& factory) override;
    bool validateName(const QString& name, bool showAlerts) override;

    // The open list editors (one of each kind).
    editors::openEditors openEditors;

    // What the settings windows and the list editors are handed (made on first use).
    prefsWindowServices& services(appController& application);
    editors::editorServices& editorServices(appController& application);

private:
    menus::QMenuPresenter& menuBackend();
    lock::lockCommands& lockCommands(appController& application);
    kavimoAlerts& alerts(appController& application);
    void openUsers(appController& application);

    platform::Desktop& desktop_;
    platform::Clock& clock_;
    builtin::builtinResources& pictures_;
    appController* app_ = nullptr;
    std::unique_ptr<windowNamePrompt> prompt_;
    std::unique_ptr<ipScanListOpener> scanListOpener_;
    std::unique_ptr<networkingFacts> networkFacts_;
    std::unique_ptr<colourPicker> colourPicker_;
    std::unique_ptr<prefsWindowServices> services_;
    std::unique_ptr<WindowEnterPassword> passwordWindow_;
    std::unique_ptr<lock::lockCommands> lockCommands_;
    std::unique_ptr<menus::QMenuPresenter> menuBackend_;
    std::unique_ptr<SpellerStuff> spelling_;
    mainWindowAdapter* main_ = nullptr;
    std::unique_ptr<kavimoAlerts> alerts_;
    std::unique_ptr<platform::ScreenGrabber> grabber_;
    std::unique_ptr<editors::editorServices> editorServices_;
    std::unique_ptr<tools::toolsMessenger> toolsMessenger_;
};
