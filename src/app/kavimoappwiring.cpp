// The application object's running parts beyond the start-up's stores and
// network: the lock (hiding handler, inactivity lock, activation watch), the
// messenger's client proper (announcements, receipts, automatic deletion)
// and a notice the user opened.
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QJsonArray>
#include <QKeyEvent>
#include <QLineEdit>
#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolButton>
#include <QPointer>
#include <QItemSelectionModel>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <vector>

#include "desk/alertregistry.h"
#include "app/appsend.h"
#include "app/arrivalhandler.h"
#include "app/driverreadback.h"
#include "desk/attention.h"
#include "app/kavimoapp.h"
#include "app/messagingports.h"
#include "app/quitsequence.h"
#include "app/testdriver.h"
#include "builtin/builtinresources.h"
#include "foundation/betastuff.h"
#include "foundation/logger.h"
#include "lock/activationwatcher.h"
#include "menus/addedmenuitemstuff.h"
#include "menus/menu.h"
#include "lock/hidingdesktop.h"
#include "lock/inactivepasswordtimer.h"
#include "lock/kvhidinghandler.h"
#include "node/rldestinationlist.h"
#include "node/rlnode.h"
#include "platform/alerts.h"
#include "platform/clock.h"
#include "platform/widgets/processdeclares.h"
#include "records/rlenvelope.h"
#include "records/rlenvelopedelivery.h"
#include "records/rlmessage.h"
#include "relay/rlmessengerserver.h"
#include "settings/kvfolders.h"
#include "settings/kvnetworking.h"
#include "settings/kvprefs.h"
#include "settings/kvtemplate.h"
#include "settings/kvtemplates.h"
#include "settings/sounds.h"
#include "settings/useridentity.h"
#include "transport/rlserver.h"
#include "records/messagekeys.h"

namespace {

// The Window menu's calls on the hiding handler of the moment.
class hidingMenuClient : public windowMenuClient {
public:
    explicit hidingMenuClient(std::function<hidingHandler*()> handler) : handler_(std::move(handler)) {}
    void showHidingWindows() override {
        if (hidingHandler* h = handler_()) h->showHidingWindows();
    }
    void showWindow(QWidget* window) override {
        if (hidingHandler* h = handler_()) h->showWindow(window);
    }

private:
    std::function<hidingHandler*()> handler_;
};

// The main window as the lock sees it.
class appMainInfo : public lock::mainWindowInfo {
public:
    explicit appMainInfo(const appRun& run) : run_(run) {}
    QWidget* window() override { return run_.mainWidget(); }
    bool activated() const override { return run_.theMainWin() && run_.theMainWin()->widget()->isVisible(); }

private:
    const appRun& run_;
};

// The mark and the desktop's notice as the lock allows them.
class lockedAttention : public attentionSignal {
public:
    lockedAttention(const lockService& lock, std::unique_ptr<attentionSignal> inner)
        : lock_(lock), inner_(std::move(inner)) {}
    bool putMarkUp() override {
        // While locked the tray shows the product name only.
        if (locked()) return false;
        return inner_->putMarkUp();
    }
    void takeMarkDown() override { inner_->takeMarkDown(); }
    void announce(const announcement& message) override {
        // While locked the desktop learns that mail waits, not from whom or what.
        announcement told = message;
        if (locked()) told.sender = told.text = QString();
        inner_->announce(told);
    }
    void withdraw() override { inner_->withdraw(); }

private:
    bool locked() const { return lock_.locked(); }
    const lockService& lock_;
    std::unique_ptr<attentionSignal> inner_;
};

// The windows as the messenger itself reaches them: a read receipt redraws
// its row of the list shown, and the administrator's push plays the send sound.
class appMessengerView : public RLmessengerView {
public:
    appMessengerView(const appRun& run, const settingsStores& stores) : run_(run), stores_(stores) {}
    void updateMessage(const QString& messageID) override {
        if (messagingMainWindow* main = run_.theMainWin() ? run_.theMainWin()->messaging() : nullptr)
            main->updateMessage(messageID);
    }
    void playSendSound() override { sendSoundThread sound(stores_.prefs(), stores_.soundList()); }

private:
    const appRun& run_;
    const settingsStores& stores_;
};

}  // namespace

void appController::set41DefaultTemplateIcons(const QString& name, const QImage* picture) {
    KVtemplates& templates = stores_.templates();
    if (!picture || !templates.defined(name)) return;
    auto t = templates.get(name).as<KVtemplate>();
    if (t && t->picture.isNull()) t->picture = *picture;
}

// ---- the lock ------------------------------------------------------------------------

void appController::makeLock() {
    auto hidingDesktop = std::make_unique<lock::processHidingDesktop>(run_.process());
    hidingDesktop->onHidden = [this] { lock_.hidItself(); };
    auto mainInfo = std::make_unique<appMainInfo>(run_);
    userIdentity& identity = *lock_.identity();
    auto hiding = std::make_unique<lock::KVhidingHandlerCarbon>(
        lock::hidingServices{*hidingDesktop, parts_.windows.alertWindowsFor(services_, *session_), identity,
                             [this](const QString& line) { run_.log(3, QStringLiteral("lock"), line); }},
        mainInfo.get(), &parts_.windows.passwordPrompter(lock_, run_), identity.get("password").toString());
    auto inactiveTimer = std::make_unique<inactivePasswordTimer>(parts_.clock, hiding.get());
    hiding->setInactiveTimer(inactiveTimer.get());
    inactiveTimer->update(identity);
    inactiveTimer->watchInput(QCoreApplication::instance());
    lock_.setLock(std::move(hidingDesktop), std::move(mainInfo), std::move(hiding), std::move(inactiveTimer));
    identity.registerPrefClient(this, "onInactive");
    identity.registerPrefClient(this, userIdentity::passTimeKey);
}

void appController::addRunTimeMenus() {
    if (!bar_) return;
    auto s = std::make_shared<addedMenuItemStuff::Services>();
    s->bar = bar_.data();
    s->windows = &run_.process().windowList();
    s->hiding = std::make_shared<hidingMenuClient>([this]() -> hidingHandler* { return lock_.hiding(); });
    s->mainWindow = [this] { return run_.theMainWin() ? run_.theMainWin()->widget() : nullptr; };
    s->logWindow = [this] { return run_.theLogWin() ? run_.theLogWin()->widget() : nullptr; };
    s->bringAppToFront = [this] { run_.process().ProcessBringAppToFront(nullptr); };
    addedMenus_ = s;
    addedMenuItemStuff::fileMenuSetup(s);
    addedMenuItemStuff::windowMenuSetUp(s);
}

// ---- the messenger's client ----------------------------------------------------------------

void appController::makeSession(std::shared_ptr<RLmessengerServer> messenger) {
    session_ = std::make_unique<messagingSession>(
        messagingSession::parts{*net_, std::move(messenger), messengerWatch_, *alerts_, *extractions_, stores_.prefs(),
                                stores_.networking(), stores_.soundList(), parts_.clock});
    parts_.windows.sessionStarts(*session_);
}

void appController::makeMessaging() {
    std::unique_ptr<attentionSignal> tray = std::make_unique<trayAttention>(
        run_.process(), [this] { return run_.theMainWin() ? run_.theMainWin()->widget() : nullptr; },
        betaStuff::guarded("appController.notice",
                           [this](const QString& id, bool flick) { showAnnounced(id, flick); }));
    attention_ = std::make_unique<lockedAttention>(lock_, reportedToDriver(std::move(tray)));
    messagingWindows& windows = parts_.windows.messagingWindowsFor(services_, *session_);
    if (driver_) reportedWindows_ = reportedToDriver(windows);
    arrivals_ = std::make_unique<arrivalHandler>(arrivalServices{
        session_->port(), session_->sender(), stores_.prefs(), stores_.soundList(), *lock_.hiding(), *attention_,
        reportedWindows_ ? *reportedWindows_ : windows, parts_.desktop,
        [&folders = stores_.folders()](const QString& name) { return folders.getFolderID(name); },
        arrivalHandler::bundleDetacher([this](const QString& line) { run_.log(3, QStringLiteral("app"), line); },
                                       extractions_.get()),
        [this](const QString& line) { run_.log(3, QStringLiteral("app"), line); }});
    arrivals_->setHeld(&messagesToDeliver_);
    if (run_.inBackground()) arrivals_->doDeactivate();
    messagingMainWindow* main = run_.theMainWin() ? run_.theMainWin()->messaging() : nullptr;
    arrivals_->setMainWindow(main);
    session_->sender().setMainWindow(main);
    // What came before the handler existed is taken in now; its
    // announcement keeps its place in the queue.
    for (const auto& e : messagesToDeliver_.takeIn()) arrivals_->takeIn(e.message, e.envelope);
    // Bonjour once after the scan the start-up, a port change or a wake
    // asked for, when the settings want it.
    arrivals_->setBonjourAfterScan([this, &networking = *stores_.networking()] {
        if (!net_->takeBonjourAfterScan()) return false;
        return networking.get("useRendezvous").toBool();
    });
    // From here on the handler hears the messenger: after the driver and
    // this controller, before any window.
    messengerWatch_.addListener(arrivals_.get());
    messengerView_ = std::make_unique<appMessengerView>(run_, stores_);
    session_->messenger().setView(messengerView_.get());
}

// ---- a notice the user opened ---------------------------------------------------------------

void appController::showAnnounced(const QString& id, bool flick) {
    // Still locked (the password not given): nothing shows.
    if (lock_.locked()) return;
    bool shown = false;
    if (flick) {
        QWidget* alert = alerts_->window(id);
        if (alert) run_.process().bringWindowForward(alert);
        shown = alert != nullptr;
    }
    if (!shown && run_.theMainWin()) {
        run_.process().bringWindowForward(run_.theMainWin()->widget());
        shown = run_.theMainWin()->showMessage(id);
    }
    driverEvent(QStringLiteral("noticeOpened"), {{"id", id}, {"shown", shown}});
}
