// The application object's running parts beyond the start-up's stores and
// network: the lock (hiding handler, inactivity lock, activation watch), the
// messenger's client proper (announcements, receipts, automatic deletion),
// the quit, and the test driver's commands.
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QJsonArray>
#include <QKeyEvent>
#include <QLineEdit>
#include <QAction>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolButton>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "app/alertregistry.h"
#include "app/appsend.h"
#include "app/arrivalhandler.h"
#include "app/driverreadback.h"
#include "app/attention.h"
#include "app/kavimoapp.h"
#include "app/messagingports.h"
#include "app/quitsequence.h"
#include "app/testdriver.h"
#include "builtin/builtinresources.h"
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
#include "platform/processdeclares.h"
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

namespace {

// The main window as the lock sees it.
struct appMainInfo : lock::mainWindowInfo {
    explicit appMainInfo(appController& a) : a(a) {}
    appController& a;
    QWidget* window() override { return a.theMainWin ? a.theMainWin->widget() : nullptr; }
    bool activated() const override { return a.theMainWin && a.theMainWin->widget()->isVisible(); }
};

// The mark, told to the test driver as it goes up and down.
struct reportedAttention : attentionSignal {
    reportedAttention(appController& a, std::unique_ptr<attentionSignal> inner) : a(a), inner(std::move(inner)) {}
    appController& a;
    std::unique_ptr<attentionSignal> inner;
    bool putMarkUp() override {
        // While locked the tray shows the product name only.
        if (a.hiding && a.hiding->locked()) return false;
        const bool up = inner->putMarkUp();
        a.driverEvent(QStringLiteral("mark"), {{"up", up}});
        return up;
    }
    void takeMarkDown() override {
        inner->takeMarkDown();
        a.driverEvent(QStringLiteral("mark"), {{"up", false}});
    }
    void announce(const announcement& message) override {
        // While locked the desktop learns that mail waits, not from whom or what.
        announcement told = message;
        if (a.hiding && a.hiding->locked()) told.sender = told.text = QString();
        inner->announce(told);
    }
    void withdraw() override { inner->withdraw(); }
};

// The announcing windows, each new alert told to the test driver.
struct reportedWindows : messagingWindows {
    reportedWindows(appController& a, messagingWindows& inner) : a(a), inner(inner) {}
    appController& a;
    messagingWindows& inner;
    QWidget* makeAlertWindow(const std::shared_ptr<RLmessage>& message) override {
        QWidget* w = inner.makeAlertWindow(message);
        a.driverEvent(QStringLiteral("alert"), {{"id", message->get(QStringLiteral("id")).toString()},
                                                {"title", w ? w->windowTitle() : QString()}});
        return w;
    }
    std::unique_ptr<autoReplyWindow> makeAutoReplyWindow(const QString& name) override {
        return inner.makeAutoReplyWindow(name);
    }
    void openPrefsToGroup(int group) override { inner.openPrefsToGroup(group); }
};

// The network side as the quit closes it: the controller's own objects, each
// closed once.
struct appQuitNetwork : quitNetwork {
    explicit appQuitNetwork(appController& a) : a(a) {}
    appController& a;
    bool hasNode() const override { return a.node != nullptr; }
    void abortScan() override {
        if (a.messenger && a.messenger->scanner()) a.messenger->scanner()->abortScan();
    }
    void sendGoodBye(bool outsideSubnetOnly) override {
        if (a.node) a.node->sendGoodBye(outsideSubnetOnly);
    }
    int sendQueueSize() const override { return a.node ? a.node->sendQ()->size() : 0; }
    void clearSendQueue() override {}
    void abortReceives() override {}
    void closeServer() override {}
    // The whole closing, in the order the server needs (see quitFinalCleanup).
    void closeNode() override { a.closeNetwork(); }
    bool amServer() const override { return a.messenger && a.messenger->amServer(); }
};

// The windows as the messenger itself reaches them: a read receipt redraws
// its row of the list shown, and the administrator's push plays the send sound.
struct appMessengerView : RLmessengerView {
    explicit appMessengerView(appController& a) : a(a) {}
    appController& a;
    void updateMessage(const QString& messageID) override {
        if (messagingMainWindow* main = a.theMainWin ? a.theMainWin->messaging() : nullptr)
            main->updateMessage(messageID);
    }
    void playSendSound() override { sendSoundThread sound(a.prefs, a.soundList); }
};

QJsonObject windowJson(QWidget* w) {
    const QRect g = w->geometry();
    // The frame the window manager adds (the window itself without one),
    // and the window's own id on the display (0 while it has none).
    const QRect f = w->frameGeometry();
    QJsonObject o{{"class", QString::fromLatin1(w->metaObject()->className())},
                  {"id", double(w->internalWinId())},
                  {"frameX", f.x()},
                  {"frameY", f.y()},
                  {"frameWidth", f.width()},
                  {"frameHeight", f.height()},
                  {"name", w->objectName()},
                  {"title", w->windowTitle()},
                  {"visible", w->isVisible()},
                  {"active", w->isActiveWindow()},
                  {"minimized", w->isMinimized()},
                  {"maximized", w->isMaximized()},
                  {"x", g.x()},
                  {"y", g.y()},
                  {"width", g.width()},
                  {"height", g.height()}};
    // An alert's words, as the user reads them.
    if (auto* box = qobject_cast<QMessageBox*>(w)) {
        o.insert("text", box->text());
        o.insert("informativeText", box->informativeText());
    }
    return o;
}

// A top-level window of the class, object name or title, visible ones first.
QWidget* findWindow(const QString& which) {
    QWidget* hidden = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (QString::fromLatin1(w->metaObject()->className()) != which && w->objectName() != which &&
            w->windowTitle() != which)
            continue;
        if (w->isVisible()) return w;
        if (!hidden) hidden = w;
    }
    return hidden;
}

QStringList toStrings(const QJsonValue& v) {
    QStringList out;
    for (const auto& x : v.toArray()) out << x.toString();
    return out;
}

}  // namespace

void appController::driverEvent(const QString& name, const QJsonObject& fields) {
    if (driver_) driver_->event(name, fields);
}

void appController::set41DefaultTemplateIcons(const QString& name, const QImage* picture) {
    if (!templates || !picture || !templates->defined(name)) return;
    auto t = templates->get(name).as<KVtemplate>();
    if (t && t->picture.isNull()) t->picture = *picture;
}

// ---- the lock ------------------------------------------------------------------------

void appController::makeLock() {
    hidingDesktop = std::make_unique<lock::processHidingDesktop>(*process);
    hidingDesktop->onHidden = [this] {
        if (activation) activation->hidItself();
    };
    mainInfo = std::make_unique<appMainInfo>(*this);
    hiding = std::make_unique<lock::KVhidingHandlerCarbon>(
        lock::hidingServices{*hidingDesktop, parts_.windows.alertWindowsFor(*this), *identity,
                             [this](const QString& line) {
                                 if (theLog) theLog->log(3, QStringLiteral("lock"), line);
                             }},
        mainInfo.get(), &parts_.windows.passwordPrompter(*this), identity->get("password").toString());
    inactiveTimer = std::make_unique<inactivePasswordTimer>(parts_.clock, hiding.get());
    hiding->setInactiveTimer(inactiveTimer.get());
    inactiveTimer->update(*identity);
    identity->registerPrefClient(this, "onInactive");
    identity->registerPrefClient(this, userIdentity::passTimeKey);
}

void appController::addRunTimeMenus() {
    if (!bar_ || !process) return;
    auto s = std::make_shared<addedMenuItemStuff::Services>();
    s->bar = bar_.data();
    s->windows = &process->windowList();
    s->myHidingHandler = [this]() -> hidingHandler* { return hiding.get(); };
    s->mainWindow = [this] { return theMainWin ? theMainWin->widget() : nullptr; };
    s->logWindow = [this] { return theLogWin ? theLogWin->widget() : nullptr; };
    s->bringAppToFront = [this] {
        if (process) process->ProcessBringAppToFront(nullptr);
    };
    addedMenus_ = s;
    addedMenuItemStuff::fileMenuSetup(s);
    addedMenuItemStuff::windowMenuSetUp(s);
}

// ---- the messenger's client ----------------------------------------------------------------

void appController::makeMessaging() {
    attention = std::make_unique<reportedAttention>(
        *this, std::make_unique<trayAttention>(*process, [this] { return theMainWin ? theMainWin->widget() : nullptr; }));
    reportedWindows_ = std::make_unique<reportedWindows>(*this, parts_.windows.messagingWindowsFor(*this));
    arrivals = std::make_unique<arrivalHandler>(arrivalServices{
        *messengerPort, *sender, prefs, soundList, *hiding, *attention, *reportedWindows_, parts_.desktop,
        [this](const QString& name) { return folders ? folders->getFolderID(name) : 0; },
        arrivalHandler::bundleDetacher(
            [this](const QString& line) {
                if (theLog) theLog->log(3, QStringLiteral("app"), line);
            },
            extractions.get()),
        [this](const QString& line) {
            if (theLog) theLog->log(3, QStringLiteral("app"), line);
        }});
    arrivals->beginAppOpen();
    arrivals->inBackground = inBackground;
    messagingMainWindow* main = theMainWin ? theMainWin->messaging() : nullptr;
    arrivals->setMainWindow(main);
    sender->setMainWindow(main);
    const auto early = std::move(earlyArrivals_);
    earlyArrivals_.clear();
    for (const auto& [message, envelope] : early) arrivals->RLmessengerClientNewMessage(message, envelope);
    messengerView_ = std::make_unique<appMessengerView>(*this);
    messenger->view = messengerView_.get();
}

// ---- quit ------------------------------------------------------------------------------------

bool appController::quitRequest(bool noDialog) {
    if (!quitter || networkClosed_) {
        // Before the start-up made the quit, or once more after it closed: end now.
        quitting = true;
        closeNetwork();
        closeWindowsAtQuit();
        parts_.desktop.quit(0);
        return false;
    }
    quitter->inBackground = inBackground;
    const bool goesOn = quitter->quitRequest(noDialog);
    quitting = quitter->quitting;
    if (!goesOn) {
        closeWindowsAtQuit();
        parts_.desktop.quit(0);
    }
    // Just Hide: the program hid itself, which the lock hears as a deactivation.
    else if (!quitting && process && !process->isCarbonAppVisible() && activation)
        activation->hidItself();
    return goesOn;
}

void appController::makeQuit() {
    quitNet = std::make_unique<appQuitNetwork>(*this);
    quitter = std::make_unique<quitSequence>(quitSequence::parts{
        parts_.clock, parts_.desktop, *quitNet, [this] { return static_cast<preferences*>(prefs.get()); },
        [this] { return networking && networking->get("useUDPscan").toBool(); }, parts_.quitAsker,
        [this] { return process ? process->windowList().frontToBack() : std::vector<QWidget*>(); },
        [](bool on) {
            if (on)
                QApplication::setOverrideCursor(Qt::WaitCursor);
            else
                QApplication::restoreOverrideCursor();
        },
        [this] { closeWindowsAtQuit(); }});
}

void appController::closeWindowsAtQuit() {
    // Whatever ends the program, the windows close as the program quits:
    // the main window's closing goes ahead instead of hiding the program.
    quitting = true;
    if (theMainWin) theMainWin->closeAtQuit();
}

// ---- the test driver -------------------------------------------------------------------------

void appController::registerDriverCommands() {
    testDriver& d = *driver_;
    // With an address: a ping to the copy there, which learns of each other.
    d.registerCommand("ping", [this](const QJsonObject& c) {
        const QString ip = c.value("ip").toString();
        if (!ip.isEmpty() && node) {
            QString label;
            node->sendPing(ip, 0, label);
        }
        return QJsonObject();
    });
    d.registerCommand("users", [this](const QJsonObject&) {
        QJsonArray items;
        if (node && node->destinationList)
            for (int i = 0; i < node->destinationList->len(); ++i) {
                auto dest = node->destinationList->nthValue(i).as<RLdestination>();
                if (dest) items.append(QJsonObject{{"name", dest->name}, {"available", dest->isAvailable()}});
            }
        return QJsonObject{{"users", items}};
    });
    d.registerCommand("state", [this](const QJsonObject&) {
        return QJsonObject{{"name", node ? node->myname() : QString()},
                           {"port", networking ? networking->get("listenPort").toInt() : 0},
                           {"documents", QJsonArray::fromStringList(documentsOpened)},
                           {"started", started},
                           {"hideState", hiding ? hiding->hideState : -1},
                           {"visible", process ? process->isCarbonAppVisible() : false},
                           {"popup", QApplication::activePopupWidget()
                                         ? QApplication::activePopupWidget()->objectName()
                                         : QString()},
                           // The open popup menu's entries (the tray's, a button's).
                           {"popupEntries",
                            driverReadback::menuEntries(qobject_cast<QMenu*>(QApplication::activePopupWidget()))},
                           {"onLaunchOnce", identity ? identity->get("onLaunchOnce").toBool() : false}};
    });
    d.registerCommand("list", [this](const QJsonObject& c) {
        QJsonArray items;
        if (messenger)
            for (const QString& id : messenger->envelopesInFolder(c.value("folder").toInt())) {
                if (auto e = messenger->getEnvelope(id))
                    items.append(QJsonObject{{"id", e->id}, {"who", e->who}, {"subject", e->subject},
                                             {"status", e->status}});
            }
        return QJsonObject{{"messages", items}};
    });
    d.registerCommand("show", [this](const QJsonObject& c) {
        const QString id = c.value("id").toString();
        auto e = messenger ? messenger->getEnvelope(id) : nullptr;
        if (!e) return QJsonObject{{"event", "error"}, {"reason", "no such message"}, {"id", id}};
        QJsonObject o{{"id", e->id}, {"status", e->status}, {"who", e->who}, {"subject", e->subject}};
        if (auto delivery = std::dynamic_pointer_cast<RLenvelopeDelivery>(e))
            o.insert("delivery", delivery->getDeliveryStatusAsString());
        return o;
    });
    d.registerCommand("send", [this](const QJsonObject& c) {
        if (!sender) return QJsonObject{{"event", "error"}, {"reason", "no messenger yet"}};
        send(c.value("kind").toString("mail"), c.value("text").toString(), toStrings(c.value("to")), nullptr,
             c.value("inReplyTo").toString(), nullptr, false, nullptr, 0, false, QString(), QString(),
             c.value("priority").toString());
        return QJsonObject();
    });
    d.registerCommand("status", [this](const QJsonObject& c) {
        if (!messenger) return QJsonObject{{"event", "error"}, {"reason", "no messenger yet"}};
        messenger->setMessageStatus(c.value("id").toString(), c.value("status").toString());
        return QJsonObject();
    });
    // Turns the named auto reply on (its notice opens), or off with no name.
    d.registerCommand("autoReply", [this](const QJsonObject& c) {
        if (!arrivals) return QJsonObject{{"event", "error"}, {"reason", "no messenger yet"}};
        setAutoReplyActive(c.value("name").toString());
        return QJsonObject{{"active", autoReplyActive()}};
    });
    // The last activity moved back by the given minutes, as if the user had
    // been away: the inactivity lock's next check (every 10 s) finds it.
    d.registerCommand("idle", [this](const QJsonObject& c) {
        if (!inactiveTimer) return QJsonObject{{"event", "error"}, {"reason", "no inactivity lock yet"}};
        inactiveTimer->timeSinceActive -= int64_t(c.value("minutes").toDouble() * 3600);
        return QJsonObject{{"on", inactiveTimer->isOn()}};
    });
    d.registerCommand("activate", [this](const QJsonObject&) {
        if (activation) activation->cameBack();
        return QJsonObject();
    });
    d.registerCommand("deactivate", [this](const QJsonObject&) {
        if (activation) activation->hidItself();
        return QJsonObject();
    });
    // What the main window shows: whether it is on screen, its folder, the
    // rows of its message list and the list's current row (-1: none).
    d.registerCommand("mainWindow", [this](const QJsonObject&) {
        QWidget* w = theMainWin ? theMainWin->widget() : nullptr;
        const auto* list = w ? w->findChild<QAbstractItemView*>(QStringLiteral("message_lb")) : nullptr;
        return QJsonObject{{"visible", w && w->isVisible()},
                           {"folder", theMainWin ? theMainWin->folderShown() : QString()},
                           {"rows", list && list->model() ? list->model()->rowCount() : -1},
                           {"current", list ? list->currentIndex().row() : -1}};
    });
    // What the user sees of a window: every named control (or the one named
    // "control") with its text, state, font and colours.
    d.registerCommand("read", [](const QJsonObject& c) {
        QWidget* w = findWindow(c.value("window").toString());
        if (!w) return QJsonObject{{"event", "error"}, {"reason", "no such window"}};
        if (c.contains("control")) {
            QWidget* target = driverInput::control(w, c.value("control").toString());
            if (!target) return QJsonObject{{"event", "error"}, {"reason", "no such control"}};
            return QJsonObject{{"control", driverReadback::control(target)}};
        }
        QWidget* focus = QApplication::focusWidget();
        return QJsonObject{{"window", windowJson(w)},
                           {"controls", driverReadback::controls(w)},
                           {"focus", focus && focus->window() == w ? focus->objectName() : QString()}};
    });
    // The window brought to the front and the named control given the
    // focus, as a click on it would (the keys then start from there).
    d.registerCommand("focus", [](const QJsonObject& c) {
        QWidget* w = findWindow(c.value("window").toString());
        QWidget* target = w ? driverInput::control(w, c.value("control").toString()) : nullptr;
        if (!target) return QJsonObject{{"event", "error"}, {"reason", "no such control"}};
        w->activateWindow();
        target->setFocus(Qt::MouseFocusReason);
        return QJsonObject{{"focus", target->hasFocus()}};
    });
    // The rows of a window's list, table or pop-up (by object name).
    d.registerCommand("rows", [](const QJsonObject& c) {
        QWidget* w = findWindow(c.value("window").toString());
        QWidget* target = w ? driverInput::control(w, c.value("control").toString()) : nullptr;
        if (!target) return QJsonObject{{"event", "error"}, {"reason", "no such control"}};
        return driverReadback::rows(target);
    });
    // The menu bar's menus and entries as they are when a menu opens (the
    // enabling runs first, as it does then); with "window" and "control",
    // the menu of that button.
    d.registerCommand("menus", [this](const QJsonObject& c) {
        if (c.contains("control")) {
            QWidget* w = findWindow(c.value("window").toString());
            QWidget* target = w ? driverInput::control(w, c.value("control").toString()) : nullptr;
            auto* button = qobject_cast<QPushButton*>(target);
            auto* tool = qobject_cast<QToolButton*>(target);
            QMenu* menu = button ? button->menu() : tool ? tool->menu() : nullptr;
            if (!menu) return QJsonObject{{"event", "error"}, {"reason", "no menu on that control"}};
            if (auto* bar = bar_.data()) bar->refresh(Qt::NoModifier);
            emit menu->aboutToShow();
            return QJsonObject{{"entries", driverReadback::menuEntries(menu)}};
        }
        Menu* bar = bar_.data();
        if (!bar) return QJsonObject{{"event", "error"}, {"reason", "no menu bar"}};
        bar->refresh(Qt::NoModifier);
        QJsonArray menus;
        for (QMenu* m : bar->topMenus()) {
            if (!m) continue;
            menus.append(QJsonObject{{"name", m->objectName()},
                                     {"title", m->title()},
                                     {"visible", m->menuAction()->isVisible()},
                                     {"entries", driverReadback::menuEntries(m)}});
        }
        return QJsonObject{{"menus", menus}};
    });
    d.registerCommand("windows", [](const QJsonObject&) {
        QJsonArray items;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isWindow() && !w->inherits("QMenu"))
                items.append(windowJson(w));
        return QJsonObject{{"windows", items}};
    });
    // Moves a window's frame to x, y, as the user dragging it would.
    d.registerCommand("move", [](const QJsonObject& c) {
        QWidget* w = findWindow(c.value("window").toString());
        if (!w) return QJsonObject{{"event", "error"}, {"reason", "no such window"}};
        w->move(c.value("x").toInt(), c.value("y").toInt());
        return windowJson(w);
    });
    // Menu commands run after the answer: some open modal windows.
    // With a window: that window serves the command (the main window's own
    // commands, as when it is in front).
    d.registerCommand("menu", [this](const QJsonObject& c) {
        const QString name = c.value("name").toString();
        // An entry without a name (the Window menu's, the File menu's
        // "Close") by its menu and caption, chosen as the user would: the
        // bar's enabling first, and nothing when it leaves the entry off.
        if (c.contains("menu")) {
            Menu* bar = bar_.data();
            QMenu* menu = bar ? bar->menuNamed(c.value("menu").toString()) : nullptr;
            if (!menu) return QJsonObject{{"event", "error"}, {"reason", "no such menu"}};
            bar->refresh(Qt::NoModifier);
            for (QAction* a : menu->actions())
                if (!a->isSeparator() && a->text() == c.value("text").toString()) {
                    QPointer<QAction> entry(a);
                    if (a->isEnabled())
                        QTimer::singleShot(0, this, [entry] {
                            if (entry) entry->trigger();
                        });
                    return QJsonObject{{"text", a->text()}, {"enabled", a->isEnabled()}};
                }
            return QJsonObject{{"event", "error"}, {"reason", "no such entry"}};
        }
        if (c.contains("window")) {
            // The window, or the part of it that serves commands.
            QPointer<QWidget> w = findWindow(c.value("window").toString());
            if (w && !dynamic_cast<menus::CommandTarget*>(w.data()))
                for (QWidget* part : w->findChildren<QWidget*>())
                    if (dynamic_cast<menus::CommandTarget*>(part)) {
                        w = part;
                        break;
                    }
            if (!dynamic_cast<menus::CommandTarget*>(w.data()))
                return QJsonObject{{"event", "error"}, {"reason", "no window serving commands"}};
            QTimer::singleShot(0, this, [w, name] {
                if (auto* target = dynamic_cast<menus::CommandTarget*>(w.data())) target->handle(name);
            });
            return QJsonObject{{"name", name}};
        }
        QTimer::singleShot(0, this, [this, name] { runMenuCommand(name); });
        return QJsonObject{{"name", name}};
    });
    // An entry of a menu-bar menu chosen by its text, as the user picks it
    // (a folder of the Folders menu, a template of the Templates menu), after the answer.
    d.registerCommand("pick", [this](const QJsonObject& c) {
        Menu* bar = bar_.data();
        if (!bar) return QJsonObject{{"event", "error"}, {"reason", "no menu bar"}};
        bar->refresh(Qt::NoModifier);
        QMenu* menu = bar->menuNamed(c.value("menu").toString());
        if (!menu) return QJsonObject{{"event", "error"}, {"reason", "no such menu"}};
        emit menu->aboutToShow();
        for (QAction* a : menu->actions())
            if (!a->isSeparator() && a->text() == c.value("entry").toString()) {
                if (!a->isEnabled()) return QJsonObject{{"event", "error"}, {"reason", "entry disabled"}};
                QPointer<QAction> entry(a);
                QTimer::singleShot(0, this, [entry] {
                    if (entry) entry->trigger();
                });
                return QJsonObject{{"entry", a->text()}};
            }
        return QJsonObject{{"event", "error"}, {"reason", "no such entry"}};
    });
    // A window closed as its title bar's close box would, after the answer.
    d.registerCommand("close", [](const QJsonObject& c) {
        QPointer<QWidget> w = findWindow(c.value("window").toString());
        if (!w) return QJsonObject{{"event", "error"}, {"reason", "no such window"}};
        QTimer::singleShot(0, w, [w] {
            if (w) w->close();
        });
        return QJsonObject();
    });
    d.registerCommand("choose", [](const QJsonObject& c) {
        return testDriver::choose(findWindow(c.value("window").toString()), c.value("control").toString(),
                                  toStrings(c.value("items")), c.value("column").toInt());
    });
    d.registerCommand("click", [](const QJsonObject& c) {
        QWidget* w = findWindow(c.value("window").toString());
        if (!w) return QJsonObject{{"event", "error"}, {"reason", "no such window"}};
        // By its caption ("button"), or by its object name ("control") where captions repeat.
        const bool byName = c.contains("control");
        for (auto* b : w->findChildren<QAbstractButton*>())
            if (byName ? b->objectName() == c.value("control").toString() : b->text() == c.value("button").toString()) {
                QPointer<QAbstractButton> button(b);
                QTimer::singleShot(0, b, [button] {
                    if (button) button->click();
                });
                return QJsonObject{{"enabled", b->isEnabled()}};
            }
        return QJsonObject{{"event", "error"}, {"reason", "no such button"}};
    });
    // A left click on the row of a list showing that text (in "column", the
    // first by default), as the pointer gives it: press and release on the row.
    d.registerCommand("clickRow", [](const QJsonObject& c) {
        QWidget* w = findWindow(c.value("window").toString());
        auto* view = qobject_cast<QAbstractItemView*>(driverInput::control(w, c.value("control").toString()));
        const auto* model = view ? view->model() : nullptr;
        if (!model) return QJsonObject{{"event", "error"}, {"reason", "not an item view"}};
        const auto found = model->match(model->index(0, c.value("column").toInt()), Qt::DisplayRole,
                                        c.value("row").toString(), 1, Qt::MatchExactly);
        if (found.isEmpty()) return QJsonObject{{"event", "error"}, {"reason", "no such row"}};
        const int row = found.first().row();
        view->scrollTo(found.first());
        const QPointF at = QRectF(view->visualRect(found.first())).center();
        QPointer<QWidget> viewport(view->viewport());
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            if (!viewport) break;
            QMouseEvent e(type, at, viewport->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(viewport, &e);
        }
        return QJsonObject{{"row", row}};
    });
    // Into the named control, else the window's focus, else its first line field.
    d.registerCommand("type", [](const QJsonObject& c) {
        QWidget* w = findWindow(c.value("window").toString());
        if (!w) return QJsonObject{{"event", "error"}, {"reason", "no such window"}};
        const QString name = c.value("control").toString();
        QWidget* field = name.isEmpty() ? w->focusWidget() : driverInput::control(w, name);
        if (!field && name.isEmpty()) {
            const auto edits = w->findChildren<QLineEdit*>();
            field = edits.isEmpty() ? nullptr : edits.first();
        }
        if (!field) return QJsonObject{{"event", "error"}, {"reason", "no field"}};
        // The field has the focus while it is typed into, as after the user's click in it.
        field->setFocus(Qt::MouseFocusReason);
        driverInput::typeInto(field, c.value("text").toString());
        return QJsonObject();
    });
    // A key pressed on the named control (the window without one), after the
    // answer, as a click: the key may close the window or open a modal one.
    d.registerCommand("key", [](const QJsonObject& c) {
        QWidget* w = findWindow(c.value("window").toString());
        if (!w) return QJsonObject{{"event", "error"}, {"reason", "no such window"}};
        QWidget* target = driverInput::control(w, c.value("control").toString());
        if (!target) return QJsonObject{{"event", "error"}, {"reason", "no such control"}};
        const QString key = c.value("key").toString();
        if (!driverInput::isOneKey(key)) return QJsonObject{{"event", "error"}, {"reason", "not one key"}};
        QPointer<QWidget> control(target);
        QTimer::singleShot(0, target, [control, key] {
            if (control) driverInput::pressKey(control, key);
        });
        return QJsonObject{{"key", key}};
    });
    // Where a control is on the screen (a window's child by object name, or
    // the window), or with "row" the cell of an item view showing that text:
    // for real pointer input from outside the program.
    d.registerCommand("where", [](const QJsonObject& c) {
        QWidget* w = findWindow(c.value("window").toString());
        QWidget* target = driverInput::control(w, c.value("control").toString());
        if (!target) return QJsonObject{{"event", "error"}, {"reason", "no such control"}};
        QRect r(target->mapToGlobal(QPoint(0, 0)), target->size());
        if (c.contains("row")) {
            auto* view = qobject_cast<QAbstractItemView*>(target);
            const auto* model = view ? view->model() : nullptr;
            if (!model) return QJsonObject{{"event", "error"}, {"reason", "not an item view"}};
            const auto found = model->match(model->index(0, c.value("column").toInt()), Qt::DisplayRole,
                                            c.value("row").toString(), 1, Qt::MatchExactly);
            if (found.isEmpty()) return QJsonObject{{"event", "error"}, {"reason", "no such row"}};
            view->scrollTo(found.first());
            const QRect cell = view->visualRect(found.first());
            r = QRect(view->viewport()->mapToGlobal(cell.topLeft()), cell.size());
        }
        return QJsonObject{{"x", r.x()}, {"y", r.y()}, {"width", r.width()}, {"height", r.height()},
                           {"visible", target->isVisible()}};
    });
    d.registerCommand("screenshot", [](const QJsonObject& c) {
        QWidget* w = findWindow(c.value("window").toString());
        if (!w) return QJsonObject{{"event", "error"}, {"reason", "no such window"}};
        return QJsonObject{{"saved", w->grab().save(c.value("file").toString())}};
    });
    d.registerCommand("sounds", [this](const QJsonObject&) {
        QJsonArray names;
        if (soundList) {
            list keys;
            soundList->keysAsStringList(keys);
            for (const QString& k : listUtilities::toStrings(keys)) names.append(k);
        }
        return QJsonObject{{"names", names}};
    });
    d.registerCommand("templates", [this](const QJsonObject&) {
        QJsonArray items;
        if (templates)
            for (const QString& name : templates->getTemplatesList()) {
                auto t = templates->get(name).as<KVtemplate>();
                items.append(QJsonObject{{"name", name}, {"picture", t && !t->picture.isNull()}});
            }
        return QJsonObject{{"templates", items}};
    });
    d.registerCommand("quit", [this](const QJsonObject&) {
        const bool goesOn = quitRequest(true);
        return QJsonObject{{"goesOn", goesOn}};
    });
}
