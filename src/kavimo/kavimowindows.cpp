/*
 * Makes the program's windows on demand and keeps the shared objects behind them in members, so a
 * later call finds what an earlier one made. Menu commands arrive by name in openWindow, which
 * picks the window and first has the helper methods build the services it needs. Those helpers
 * take the service set and session of the call that makes an object; once it exists, later
 * arguments are not looked at. The alerts, lock commands and settings windows are built over one
 * session, so sessionEnds must run before that session goes, and the next call then builds them
 * afresh.
 */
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
#include "lockwindows/lockcommands.h"
#include "lockwindows/windowenterpassword.h"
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
#include "platform/widgets/processdeclares.h"
#include "tools/windowlog.h"
#include "settings/kvnetworking.h"
#include "settings/kvprefs.h"
#include "settings/useridentity.h"

// ---- the windows --------------------------------------------------------------------

kavimoWindows::kavimoWindows(platform::Desktop& desktop, platform::Clock& clock, builtin::builtinResources& pictures)
    : desktop_(desktop), clock_(clock), pictures_(pictures) {
    // The name prompt is asked at the first start, before the program has a
    // name on the network: there is no current name to keep.
    prompt_ = std::make_unique<windowNamePrompt>(desktop_, clock_, *this, nullptr, prefsPictures::logoBig());
}

// The name prompt is constructed with this object, which exists before bind is called. Until then
// there is no lock to ask and every name passes; afterwards the lock service decides and, with
// showAlerts, may tell the user.
bool kavimoWindows::validateName(const QString& name, bool showAlerts) {
    return app_ ? app_->lock.validateName(name, showAlerts) : true;
}

// QPointer watches a window but does not own it, so member destruction alone would leave these two
// behind. After sessionEnds, or once the user has closed them, the pointers are null and the
// deletes do nothing.
kavimoWindows::~kavimoWindows() {
    // The preferences and networking windows stay until they are closed and
    // hold the services made here: they go before them.
    delete prefsWindow_.data();
    delete networkingWindow_.data();
}

void kavimoWindows::sessionEnds() {
    // The windows and bindings over the session go before it: the settings
    // windows (the networking facts read the node), the Users window, the
    // alerts and the lock's commands.
    delete prefsWindow_.data();
    delete networkingWindow_.data();
    delete users_.data();
    // The windows are gone by now, so nothing uses this set any more. It holds bare pointers to
    // the networking facts and the scan list opener, and therefore goes before both.
    services_.reset();
    networkFacts_.reset();
    scanListOpener_.reset();
    // The Users window was given a reference to this messenger, so it is dropped only after that
    // window has been deleted above.
    toolsMessenger_.reset();
    lockCommands_.reset();
    alerts_.reset();
    // The main window belongs to whoever called makeMainWindow. This is only a borrowed pointer,
    // cleared so that alerts made for a later session can't reach the old window.
    main_ = nullptr;
}

// Before bind there is no lock or run to build the prompt from, so the check fails rather than
// letting the user through.
bool kavimoWindows::checkPassword(userIdentity& identity) {
    if (!app_) return false;
    return passwordPrompter(app_->lock, app_->run).checkPassword(identity.get(QStringLiteral("password")).toString());
}

// The window is made once and is not dropped by sessionEnds. Its closures hold the run of the
// first call by reference, so that run must still exist whenever the prompt is used; a different
// run passed later has no effect.
lock::passwordPrompt& kavimoWindows::passwordPrompter(const lockService& l, const appRun& run) {
    if (!passwordWindow_)
        passwordWindow_ = std::make_unique<WindowEnterPassword>(
            WindowEnterPassword::services{desktop_, clock_, *l.identity(), [&run] { return run.quitting(); },
                                          [&run](const QString& line) { run.log(3, QStringLiteral("lock"), line); },
                                          QPixmap::fromImage(prefsPictures::logoBig())});
    return *passwordWindow_;
}

// One object serves both the messenger and the lock, through two base classes. Whichever of
// messagingWindowsFor and alertWindowsFor is called first makes it.
kavimoAlerts& kavimoWindows::alerts(const appServiceSet& a, messagingSession& session) {
    if (!alerts_) {
        // The main window is looked up at each use, not stored, because the alerts can be made
        // before it exists; the answer is null until the run reports one. The preferences closure
        // copies the service set but refers to the session, which is why sessionEnds drops the
        // alerts.
        alerts_ = std::make_unique<kavimoAlerts>(
            kavimoAlerts::parts{session, a.stores, a.lock, a.run, a.commands}, desktop_, clock_, pictures_,
            menuBackend(), [&run = a.run, this]() -> alertMainWindow* { return run.theMainWin() ? main_ : nullptr; },
            [this, a, &session](int group) {
                // The tab has to be set before the command runs, because openWindow reads it
                // there. An alert asking for tab 3 stores 3, and EditPrefs then calls
                // openToGroup(3), even when the window is already open.
                prefGroup_ = group;
                openWindow(QStringLiteral("EditPrefs"), a, session);
            });
    }
    return *alerts_;
}

messagingWindows& kavimoWindows::messagingWindowsFor(const appServiceSet& a, messagingSession& session) {
    return alerts(a, session);
}

// Within a session this is the same object that messagingWindowsFor returns, so the lock handles
// the very alerts that messages opened.
lock::alertWindows& kavimoWindows::alertWindowsFor(const appServiceSet& a, messagingSession& session) {
    return alerts(a, session);
}

lock::lockCommands& kavimoWindows::lockCommands(const appServiceSet& a) {
    const lockService& l = a.lock;
    if (!lockCommands_) {
        // Read from the lock before the commands are built, since they are handed this member. It
        // is not read again here until sessionEnds has dropped the commands.
        usePassword_ = l.usePassword();
        lockCommands_ = std::make_unique<lock::lockCommands>(lock::lockCommands::services{
            desktop_, clock_, *l.identity(), passwordPrompter(l, a.run), *l.hiding(), *l.inactiveTimer(), usePassword_,
            l.nameChecker(), QPixmap::fromImage(prefsPictures::logoBig()), a.run.mainWidget()});
    }
    return *lockCommands_;
}

editors::editorServices& kavimoWindows::editorServices(const appServiceSet& a, messagingSession& session) {
    if (!editorServices_) {
        const settingsStores& st = a.stores;
        const dataStoreSet& data = st.dataShares();
        // The services take a reference to the grabber, so it comes first. Its member is also
        // declared before editorServices_, and so is destroyed after it.
        grabber_ = std::make_unique<platform::QtScreenGrabber>();
        auto destinations = session.node().destinationList;
        // The preference is read at each call, so a changed sort order counts without rebuilding
        // the services.
        const std::function<bool()> sortByLastName = [&st] { return st.prefs()->get("sortlast").toBool(); };
        editorServices_.reset(new editors::editorServices{
            desktop_, clock_, pictures_, *grabber_, data.winStates, data.flickbacks, data.autoReplies, data.templates,
            data.groups, editors::namesFromDestinationList(destinations, sortByLastName),
            // The template editor's recipients follow users arriving, leaving and changing status.
            editors::handlerDestsChoosers(destinations, sortByLastName,
                                          [&st] { return st.prefs()->get("showDestOnOff").toBool(); })});
    }
    return *editorServices_;
}

// Closing the window deletes it, which sets users_ to null by itself. A non-null pointer therefore
// means a window still exists, and it is brought forward instead of making a second.
void kavimoWindows::openUsers(const appServiceSet& a, messagingSession& session) {
    if (users_) {
        users_->show();
        users_->raise();
        users_->activateWindow();
        return;
    }
    if (!toolsMessenger_) toolsMessenger_ = std::make_unique<appToolsMessenger>(session);
    auto* w = new tools::WindowUsers(tools::WindowUsers::services{session.node().destinationList, session.myName(),
                                                                  a.stores.prefs(), *toolsMessenger_, desktop_},
                                     a.run.mainWidget());
    w->setAttribute(Qt::WA_DeleteOnClose);
    users_ = w;
    w->showOn(a.run.mainWidget());
}

// The alerts and the main window share this one presenter.
menus::QMenuPresenter& kavimoWindows::menuBackend() {
    if (!menuBackend_) menuBackend_ = std::make_unique<menus::QMenuPresenter>();
    return *menuBackend_;
}

std::unique_ptr<appMainWindow> kavimoWindows::makeMainWindow(const appServiceSet& application,
                                                             messagingSession& session) {
    if (!spelling_) spelling_ = std::make_unique<SpellerStuff>();
    auto main = std::make_unique<mainWindowAdapter>(
        application, session, mainWindowAdapter::parts{desktop_, clock_, pictures_, menuBackend(), *spelling_});
    // Taken before ownership passes to the caller. The closure given to the alerts reads it.
    main_ = main.get();
    return main;
}

namespace {
// Owns the log window, so the pointer widget() lends is good no longer than this object.
class logWindow : public appLogWindow {
public:
    explicit logWindow(std::unique_ptr<tools::WindowLog> window) : window_(std::move(window)) {}
    void insertStartLine(const QString& line) override { window_->appendText(line); }
    void closeAtQuit() override { window_->Event_Close(); }
    QWidget* widget() override { return window_.get(); }

private:
    std::unique_ptr<tools::WindowLog> window_;
};

// The scan list dialog over the application's listener and port.
class appScanListOpener : public ipScanListOpener {
public:
    appScanListOpener(platform::Desktop& desktop, platform::Clock& clock, const appServiceSet& a,
                      messagingSession& session)
        : desktop_(desktop), clock_(clock), stores_(a.stores), session_(session), run_(a.run) {}
    // The dialog lives for one call. It gets functions for the port and the local address, so it
    // sees the values current when it asks, and the three arguments are passed on by reference.
    bool init(QString& rangeList, int32_t& timeout, int32_t& maxConnections) override {
        tools::WindowIPScanningList dialog(
            desktop_, clock_, [this] { return stores_.networking()->get("listenPort").toInt(); },
            [this] { return session_.server().getLocalIPaddress(); }, run_.mainWidget());
        return dialog.init(rangeList, timeout, maxConnections);
    }

private:
    platform::Desktop& desktop_;
    platform::Clock& clock_;
    const settingsStores& stores_;
    messagingSession& session_;
    const appRun& run_;
};

// What the networking dialog learns of the node and the listening server.
class appNetworkingFacts : public networkingFacts {
public:
    explicit appNetworkingFacts(messagingSession& session) : session_(session) {}
    // A missing destination list or a null result both become an empty list, so the dialog needs
    // no null checks.
    QStringList serverNames() override {
        const auto& destinations = session_.node().destinationList;
        if (!destinations) return {};
        listPtr names = destinations->getFlagNamesList(QStringLiteral("s"), false, true, false, QString());
        return names ? listUtilities::toStrings(*names) : QStringList();
    }
    // An unknown name gives an empty string, not an error.
    QString addressOf(const QString& name) override {
        const auto& destinations = session_.node().destinationList;
        auto d = destinations ? destinations->dest(name) : nullptr;
        return d ? d->TCPIPdest.ipAddr : QString();
    }
    bool isAddressInMySubnet(const QString& ip) override { return session_.node().isAddressInMySubnet(ip); }
    bool noBonjour() override { return session_.server().noBonjour(); }

private:
    messagingSession& session_;
};
}  // namespace

// Nothing is kept here: each call makes a new window, owned by the caller. The run must already
// have its log, which is dereferenced at once, and must outlive the window's closures.
std::unique_ptr<appLogWindow> kavimoWindows::makeLogWindow(const appRun& run, const settingsStores& stores) {
    return std::make_unique<logWindow>(tools::WindowLog::create(tools::WindowLog::services{
        *run.theLog(), stores.prefs(), stores.dataShares().winStates, run.dataFolder(),
        [&run] { return run.quitting(); }, [&run] { run.process().ProcessShowHideApp(false); }}));
}

// The set carries bare pointers to the opener, facts, colour picker and prefGroup_, so those are
// made first. Their members are declared before services_, so it is also destroyed before them.
prefsWindowServices& kavimoWindows::services(const appServiceSet& a, messagingSession& session) {
    if (!services_) {
        const settingsStores& st = a.stores;
        scanListOpener_ = std::make_unique<appScanListOpener>(desktop_, clock_, a, session);
        networkFacts_ = std::make_unique<appNetworkingFacts>(session);
        colourPicker_ = std::make_unique<qtColourPicker>();
        services_.reset(new prefsWindowServices{st.prefs(),
                                                st.networking(),
                                                st.dataShares().winStates,
                                                desktop_,
                                                clock_,
                                                st.soundList().get(),
                                                colourPicker_.get(),
                                                &prefGroup_,
                                                scanListOpener_.get(),
                                                networkFacts_.get(),
                                                {}});
    }
    return *services_;
}

// Returns true when the command is known, whatever the user then does in the window, and false
// otherwise. Names are matched exactly, including case.
bool kavimoWindows::openWindow(const QString& command, const appServiceSet& a, messagingSession& session) {
    if (command == "EditPrefs") {
        if (!prefsWindow_) {
            // Ownership passes from the unique_ptr to the window itself, which deletes itself on
            // closing; the QPointer then turns null and the next command makes a new one.
            prefsWindow_ = WindowPrefs::make(services(a, session)).release();
            prefsWindow_->setAttribute(Qt::WA_DeleteOnClose);
        }
        prefsWindow_->openToGroup(prefGroup_);
        return true;
    }
    if (command == "EditNetworking") {
        if (!networkingWindow_) {
            networkingWindow_ = windowNetworking::make(services(a, session)).release();
            networkingWindow_->setAttribute(Qt::WA_DeleteOnClose);
        }
        windowNetworking* w = networkingWindow_;
        w->show();
        w->raise();
        return true;
    }
    if (command == "AppleAbout") {
        windowAbout box(desktop_, clock_, prefsPictures::aboutBox(), prefsPictures::logoBig());
        box.init(appStuff::shortVersion());
        return true;
    }
    if (command == "EditNamePassword") {
        lockCommands(a).editNamePasswordAction();
        return true;
    }
    if (command == "appHideLock") {
        lockCommands(a).appHideLockAction();
        return true;
    }
    if (command == "EditUsers") {
        openUsers(a, session);
        return true;
    }
    if (command == "EditGroups") {
        // All four list editors share one service set and openEditors_, which outlasts the call
        // and so can keep track of editors still open.
        editors::doEditGroups(editorServices(a, session), openEditors_);
        return true;
    }
    if (command == "EditTemplates") {
        editors::doEditTemplates(editorServices(a, session), openEditors_);
        return true;
    }
    if (command == "EditFlickbacks") {
        editors::doEditFlickbacks(editorServices(a, session), openEditors_);
        return true;
    }
    if (command == "AutoRepliesEdit") {
        editors::doEditAutoReplies(editorServices(a, session), openEditors_);
        return true;
    }
    // Nothing is written unless the page setup dialog answers true, but the command counts as
    // handled either way.
    if (command == "FilePageSetup") {
        // Seeded with the stored setup; OK stores the new one at once.
        QString setup = a.stores.prefs()->get(QString::fromLatin1(printingUtilities::pageSetupKey)).toString();
        // A setup that could not be saved is in force until quit; the
        // store-write listener has told the user.
        if (printingUtilities::printUtilsGetPageSetupFromUser(setup))
            (void)a.stores.prefs()->setSave(QString::fromLatin1(printingUtilities::pageSetupKey), Value(setup));
        return true;
    }
    return false;
}

// Needs only the desktop, no session or bound services, so it can also be shown before bind. The
// user's choice is read after init returns; true means quit.
bool kavimoWindows::internalError(const QString& name) {
    WindowRLInternalErrorWindow w(desktop_);
    w.init(name);
    return w.quitChosen;
}

void kavimoWindows::registerRecords(myFactory& factory) { mainwindow::registerMainWindowRecords(factory); }
