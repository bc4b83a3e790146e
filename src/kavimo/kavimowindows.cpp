#include "kavimo/kavimowindows.h"
#include "kavimo/apptoolsmessenger.h"

#include "kavimo/mainwindowadapter.h"
#include "appwindows/windowrlinternalerrorwindow.h"
#include "editing/spellerstuff.h"
#include "builtin/builtinresources.h"
#include "editors/handlerdestschooser.h"
#include "editors/windowgroups.h"
#include "editors/windowpreferencesordered.h"
#include "foundation/list.h"
#include "foundation/printingutilities.h"
#include "node/rldestinationlist.h"
#include "tools/windowipscanning.h"
#include "transport/rlserver.h"
#include "lock/inactivepasswordtimer.h"
#include "mainwindow/kavimowinstatenew.h"
#include "lock/widgets/lockcommands.h"
#include "lock/widgets/windowenterpassword.h"
#include "menus/qmenupresenter.h"
#include "platform/screengrabber.h"
#include "relay/kavimomessenger.h"
#include "settings/kvflickbacks.h"
#include "settings/kvgroups.h"
#include "settings/kvtemplates.h"
#include "settings/rlautoreplies.h"
#include "tools/toolsmessenger.h"
#include "tools/windowusers.h"
#include "menus/menu.h"
#include "node/rlnode.h"
#include "platform/alerts.h"
#include "prefswindows/prefspictures.h"
#include "prefswindows/windowabout.h"
#include "prefswindows/windownetworking.h"
#include "prefswindows/windowprefs.h"
#include "platform/processdeclares.h"
#include "tools/windowlog.h"
#include "settings/kvnetworking.h"
#include "settings/kvprefs.h"
#include "settings/useridentity.h"

// ---- the windows --------------------------------------------------------------------

kavimoWindows::kavimoWindows(platform::Desktop& desktop, platform::Clock& clock, builtin::builtinResources& pictures)
    : desktop_(desktop), clock_(clock), pictures_(pictures) {
    prompt_ = std::make_unique<windowNamePrompt>(
        desktop_, clock_, *this, [this] { return app_ && app_->node ? app_->node->myname() : QString(); },
        prefsPictures::logoBig());
}

bool kavimoWindows::validateName(const QString& name, bool showAlerts) {
    return app_ ? app_->validateName(name, showAlerts) : true;
}

kavimoWindows::~kavimoWindows() {
    // The preferences and networking windows stay until they are closed and
    // hold the services made here: they go before them.
    if (services_) {
        delete WindowPrefs::openInstance();
        delete windowNetworking::openInstance();
    }
}

bool kavimoWindows::checkPassword(userIdentity& identity) {
    if (!app_) return false;
    return passwordPrompter(*app_).checkPassword(identity.get(QStringLiteral("password")).toString());
}

lock::passwordPrompt& kavimoWindows::passwordPrompter(appController& a) {
    if (!passwordWindow_)
        passwordWindow_ = std::make_unique<WindowEnterPassword>(WindowEnterPassword::services{
            desktop_, clock_, *a.identity, [&a] { return a.quitting; },
            [&a](const QString& line) {
                if (a.theLog) a.theLog->log(3, QStringLiteral("lock"), line);
            },
            QPixmap::fromImage(prefsPictures::logoBig())});
    return *passwordWindow_;
}

kavimoAlerts& kavimoWindows::alerts(appController& a) {
    if (!alerts_) {
        alerts_ = std::make_unique<kavimoAlerts>(a, desktop_, clock_, pictures_, menuBackend());
        alerts_->mainWindow = [&a, this]() -> alertMainWindow* { return a.theMainWin ? main_ : nullptr; };
        alerts_->openPrefs = [this, &a](int group) {
            a.currentPrefGroup = group;
            openWindow(QStringLiteral("EditPrefs"), a);
        };
    }
    return *alerts_;
}

messagingWindows& kavimoWindows::messagingWindowsFor(appController& a) { return alerts(a); }

lock::alertWindows& kavimoWindows::alertWindowsFor(appController& a) { return alerts(a); }

lock::lockCommands& kavimoWindows::lockCommands(appController& a) {
    if (!lockCommands_)
        lockCommands_ = std::make_unique<lock::lockCommands>(lock::lockCommands::services{
            desktop_, clock_, *a.identity, passwordPrompter(a), *a.hiding, *a.inactiveTimer, a.usePassword,
            [&a](const QString& name, bool showAlerts) { return a.validateName(name, showAlerts); },
            QPixmap::fromImage(prefsPictures::logoBig()), a.theMainWin ? a.theMainWin->widget() : nullptr});
    return *lockCommands_;
}

editors::editorServices& kavimoWindows::editorServices(appController& a) {
    if (!editorServices_) {
        grabber_ = std::make_unique<platform::QtScreenGrabber>();
        auto destinations = a.node ? a.node->destinationList : nullptr;
        const std::function<bool()> sortByLastName = [&a] { return a.prefs && a.prefs->get("sortlast").toBool(); };
        editorServices_.reset(new editors::editorServices{
            desktop_, clock_, pictures_, *grabber_, a.winStates, a.flickbacks, a.autoReplies, a.templates, a.groups,
            editors::namesFromDestinationList(destinations, sortByLastName),
            // The template editor's recipients follow users arriving, leaving and changing status.
            editors::handlerDestsChoosers(destinations, sortByLastName,
                                          [&a] { return a.prefs && a.prefs->get("showDestOnOff").toBool(); })});
    }
    return *editorServices_;
}

void kavimoWindows::openUsers(appController& a) {
    if (!a.node || !a.messenger) return;
    if (!toolsMessenger_) toolsMessenger_ = std::make_unique<appToolsMessenger>(a);
    auto* w = new tools::WindowUsers(
        tools::WindowUsers::services{a.node->destinationList, a.node->myname(), a.prefs, *toolsMessenger_, desktop_},
        a.theMainWin ? a.theMainWin->widget() : nullptr);
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->showOn(a.theMainWin ? a.theMainWin->widget() : nullptr);
}

menus::QMenuPresenter& kavimoWindows::menuBackend() {
    if (!menuBackend_) menuBackend_ = std::make_unique<menus::QMenuPresenter>();
    return *menuBackend_;
}

std::unique_ptr<appMainWindow> kavimoWindows::makeMainWindow(appController& application) {
    if (!spelling_) spelling_ = std::make_unique<SpellerStuff>();
    auto main = std::make_unique<mainWindowAdapter>(
        application, mainWindowAdapter::parts{desktop_, clock_, pictures_, menuBackend(), *spelling_});
    main_ = main.get();
    return main;
}

namespace {
struct logWindow : appLogWindow {
    std::unique_ptr<tools::WindowLog> window;
    void insertStartLine(const QString& line) override { window->appendText(line); }
    void closeAtQuit() override { window->Event_Close(); }
    QWidget* widget() override { return window.get(); }
};

// The scan list dialog over the application's listener and port.
struct appScanListOpener : ipScanListOpener {
    appScanListOpener(platform::Desktop& desktop, platform::Clock& clock, appController& a)
        : desktop(desktop), clock(clock), a(a) {}
    platform::Desktop& desktop;
    platform::Clock& clock;
    appController& a;
    bool init(QString& rangeList, int32_t& timeout, int32_t& maxConnections) override {
        tools::WindowIPScanningList dialog(
            desktop, clock, [this] { return a.networking ? a.networking->get("listenPort").toInt() : 0; },
            [this] { return a.server ? a.server->getLocalIPaddress() : QString(); },
            a.theMainWin ? a.theMainWin->widget() : nullptr);
        return dialog.init(rangeList, timeout, maxConnections);
    }
};

// What the networking dialog learns of the node and the listening server.
struct appNetworkingFacts : networkingFacts {
    explicit appNetworkingFacts(appController& a) : a(a) {}
    appController& a;
    QStringList serverNames() override {
        if (!a.node || !a.node->destinationList) return {};
        listPtr names = a.node->destinationList->getFlagNamesList(QStringLiteral("s"), false, true, false, QString());
        return names ? listUtilities::toStrings(*names) : QStringList();
    }
    QString addressOf(const QString& name) override {
        auto d = a.node && a.node->destinationList ? a.node->destinationList->dest(name) : nullptr;
        return d ? d->TCPIPdest.ipAddr : QString();
    }
    bool isAddressInMySubnet(const QString& ip) override { return a.node && a.node->isAddressInMySubnet(ip); }
    bool noBonjour() override { return a.server && a.server->noBonjour; }
};
}  // namespace

std::unique_ptr<appLogWindow> kavimoWindows::makeLogWindow(appController& a) {
    auto w = std::make_unique<logWindow>();
    w->window = tools::WindowLog::create(tools::WindowLog::services{
        *a.theLog, a.prefs, a.winStates, a.dataFolder(), [&a] { return a.quitting; }, [&a] {
            if (a.process) a.process->ProcessShowHideApp(false);
        }});
    return w;
}

prefsWindowServices& kavimoWindows::services(appController& a) {
    if (!services_) {
        scanListOpener_ = std::make_unique<appScanListOpener>(desktop_, clock_, a);
        networkFacts_ = std::make_unique<appNetworkingFacts>(a);
        colourPicker_ = std::make_unique<qtColourPicker>();
        services_.reset(new prefsWindowServices{a.prefs, a.networking, a.winStates, desktop_, clock_,
                                                a.soundList.get(), colourPicker_.get(), &a.currentPrefGroup,
                                                scanListOpener_.get(), networkFacts_.get(), {}});
    }
    return *services_;
}

bool kavimoWindows::openWindow(const QString& command, appController& a) {
    if (command == "EditPrefs" && a.prefs) {
        WindowPrefs::instance(services(a))->openToGroup(a.currentPrefGroup);
        return true;
    }
    if (command == "EditNetworking" && a.networking) {
        auto* w = windowNetworking::instance(services(a));
        w->show();
        w->raise();
        return true;
    }
    if (command == "AppleAbout") {
        windowAbout box(desktop_, clock_, prefsPictures::aboutBox(), prefsPictures::logoBig());
        box.init(appStuff::shortVersion());
        return true;
    }
    if (command == "EditNamePassword" && a.identity && a.hiding) {
        lockCommands(a).editNamePasswordAction();
        return true;
    }
    if (command == "appHideLock" && a.identity && a.hiding) {
        lockCommands(a).appHideLockAction();
        return true;
    }
    if (command == "EditUsers" && a.node) {
        openUsers(a);
        return true;
    }
    if (command == "EditGroups" && a.groups) {
        editors::doEditGroups(editorServices(a), openEditors);
        return true;
    }
    if (command == "EditTemplates" && a.templates) {
        editors::doEditTemplates(editorServices(a), openEditors);
        return true;
    }
    if (command == "EditFlickbacks" && a.flickbacks) {
        editors::doEditFlickbacks(editorServices(a), openEditors);
        return true;
    }
    if (command == "AutoRepliesEdit" && a.autoReplies) {
        editors::doEditAutoReplies(editorServices(a), openEditors);
        return true;
    }
    if (command == "FilePageSetup" && a.prefs) {
        // Seeded with the stored setup; OK stores the new one at once.
        QString setup = a.prefs->get(QString::fromLatin1(printingUtilities::pageSetupKey)).toString();
        if (printingUtilities::printUtilsGetPageSetupFromUser(setup))
            a.prefs->setSave(QString::fromLatin1(printingUtilities::pageSetupKey), Value(setup));
        return true;
    }
    desktop_.systemAlert(1, QStringLiteral("This window is not available yet."), QString());
    return true;
}

bool kavimoWindows::internalError(const QString& name) {
    WindowRLInternalErrorWindow w(desktop_);
    w.init(name);
    return w.quitChosen;
}

void kavimoWindows::registerRecords(myFactory& factory) { mainwindow::registerMainWindowRecords(factory); }
