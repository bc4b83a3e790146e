// The test driver's commands: what the program shows read back, and input
// given as the user gives it.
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
                  {"height", g.height()},
                  {"minWidth", w->minimumWidth()},
                  {"minHeight", w->minimumHeight()}};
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

// The messenger's callbacks, each told to the driver. It listens to the
// watch first, so it hears each call before the application does.
class driverCallbacks : public RLmessengerClient {
public:
    explicit driverCallbacks(testDriver& driver) : d_(driver) {}
    void RLmessengerClientNewMessage(std::shared_ptr<RLmessage> message, std::shared_ptr<RLenvelope>) override {
        if (message)
            tell({{"name", "newMessage"},
                  {"id", message->get(messageKeys::id).toString()},
                  {"kind", message->get(messageKeys::KVtype).toString()},
                  {"from", message->get(messageKeys::orig).toString()}});
    }
    void RLmessengerClientFolderChanged(int32_t folderID) override {
        tell({{"name", "folderChanged"}, {"folder", folderID}});
    }
    void RLmessengerClientMessageChanged(std::shared_ptr<RLenvelope> envelope) override {
        tell({{"name", "messageChanged"},
              {"id", envelope ? envelope->id : QString()},
              {"status", envelope ? envelope->statusText() : QString()}});
    }
    void RLmessengerClientMessageAddedToFolder(std::shared_ptr<RLenvelope> envelope) override {
        tell({{"name", "addedToFolder"},
              {"id", envelope ? envelope->id : QString()},
              {"folder", envelope ? envelope->folderID : -1}});
    }
    void RLmessengerClientMessageDeletedFromFolder(const QString& messageID, int32_t folderID) override {
        // A deletion of thousands tells one event a turn, its ids in "ids".
        if (deletedFields_.isEmpty() || folderID != deletedFolder_) {
            deletedFolder_ = folderID;
            deletedFields_ = QJsonObject{{"name", "deletedFromFolder"}, {"folder", folderID}};
        }
        d_.eventItem(QStringLiteral("callback"), deletedFields_, QStringLiteral("ids"), messageID);
    }
    bool RLmessengerClientCancelAutoDelete(const QStringList& messageIDs) override {
        tell({{"name", "cancelAutoDelete"}, {"count", int(messageIDs.size())}});
        return false;
    }
    void RLmessengerClientNetworkScanFinished() override { tell({{"name", "scanFinished"}}); }
    void RLmessengerClientNetworkScanStarting() override { tell({{"name", "scanStarting"}}); }
    void RLmessengerClientChangingMessageStatus(std::shared_ptr<RLenvelope> envelope,
                                                deliveryStatus newStatus) override {
        tell({{"name", "changingStatus"},
              {"id", envelope ? envelope->id : QString()},
              {"status", deliveryStatusText(newStatus)}});
    }

private:
    void tell(const QJsonObject& fields) { d_.event(QStringLiteral("callback"), fields); }
    testDriver& d_;
    QJsonObject deletedFields_;
    int32_t deletedFolder_ = 0;
};

// The mark, told to the driver as it goes up and down.
class driverAttention : public attentionSignal {
public:
    driverAttention(testDriver& d, std::unique_ptr<attentionSignal> inner) : d(d), inner(std::move(inner)) {}
    bool putMarkUp() override {
        const bool up = inner->putMarkUp();
        d.event(QStringLiteral("mark"), {{"up", up}});
        return up;
    }
    void takeMarkDown() override {
        inner->takeMarkDown();
        d.event(QStringLiteral("mark"), {{"up", false}});
    }
    void announce(const announcement& message) override { inner->announce(message); }
    void withdraw() override { inner->withdraw(); }

private:
    testDriver& d;
    std::unique_ptr<attentionSignal> inner;
};

// The announcing windows, each new alert told to the driver.
class driverWindows : public messagingWindows {
public:
    driverWindows(testDriver& d, messagingWindows& inner) : d(d), inner(inner) {}
    QWidget* makeAlertWindow(const std::shared_ptr<RLmessage>& message) override {
        QWidget* w = inner.makeAlertWindow(message);
        d.event(QStringLiteral("alert"),
                {{"id", message->get(messageKeys::id).toString()}, {"title", w ? w->windowTitle() : QString()}});
        return w;
    }
    std::unique_ptr<autoReplyWindow> makeAutoReplyWindow(const QString& name) override {
        return inner.makeAutoReplyWindow(name);
    }
    void openPrefsToGroup(int group) override { inner.openPrefsToGroup(group); }

private:
    testDriver& d;
    messagingWindows& inner;
};

}  // namespace

void appController::driverEvent(const QString& name, const QJsonObject& fields) {
    if (driver_) driver_->event(name, fields);
}

void appController::listenWithDriver() {
    // First of the watch's listeners: the controller's own comes after it.
    driverCallbacks_ = std::make_unique<driverCallbacks>(*driver_);
    messengerWatch_.removeListener(&beforeHandler_);
    messengerWatch_.addListener(driverCallbacks_.get());
    messengerWatch_.addListener(&beforeHandler_);
}

std::unique_ptr<attentionSignal> appController::reportedToDriver(std::unique_ptr<attentionSignal> attention) {
    if (!driver_) return attention;
    return std::make_unique<driverAttention>(*driver_, std::move(attention));
}

std::unique_ptr<messagingWindows> appController::reportedToDriver(messagingWindows& windows) {
    return std::make_unique<driverWindows>(*driver_, windows);
}

// ---- the test driver -------------------------------------------------------------------------

void appController::registerDriverCommands() {
    testDriver& d = *driver_;
    // With an address: a ping to the copy there, which learns of each other.
    d.registerCommand("ping", [this](const QJsonObject& c) {
        const QString ip = c.value("ip").toString();
        if (!ip.isEmpty() && net_) {
            QString label;
            net_->node().sendPing(ip, 0, label);
        }
        return QJsonObject();
    });
    d.registerCommand("users", [this](const QJsonObject&) {
        QJsonArray items;
        if (net_ && net_->node().destinationList)
            for (int i = 0; i < net_->node().destinationList->len(); ++i) {
                auto dest = net_->node().destinationList->nthValue(i).as<RLdestination>();
                if (dest) items.append(QJsonObject{{"name", dest->name}, {"available", dest->isAvailable()}});
            }
        return QJsonObject{{"users", items}};
    });
    d.registerCommand("state", [this](const QJsonObject&) {
        return QJsonObject{
            {"name", net_ ? net_->node().myname() : QString()},
            // The networking store exists from before the network side on.
            {"port", net_ ? stores_.networking()->get("listenPort").toInt() : 0},
            {"documents", QJsonArray::fromStringList(documentsOpened_)},
            {"started", started_},
            {"hideState", lock_.hiding() ? lock_.hiding()->hideState : -1},
            {"visible", run_.process().isCarbonAppVisible()},
            {"popup", QApplication::activePopupWidget() ? QApplication::activePopupWidget()->objectName() : QString()},
            // The open popup menu's entries (the tray's, a button's).
            {"popupEntries", driverReadback::menuEntries(qobject_cast<QMenu*>(QApplication::activePopupWidget()))},
            {"onLaunchOnce", lock_.identity() ? lock_.identity()->get("onLaunchOnce").toBool() : false}};
    });
    d.registerCommand("list", [this](const QJsonObject& c) {
        QJsonArray items;
        if (session_)
            for (const QString& id : session_->messenger().envelopesInFolder(c.value("folder").toInt())) {
                if (auto e = session_->messenger().getEnvelope(id))
                    items.append(QJsonObject{
                        {"id", e->id}, {"who", e->who}, {"subject", e->subject}, {"status", e->statusText()}});
            }
        return QJsonObject{{"messages", items}};
    });
    d.registerCommand("show", [this](const QJsonObject& c) {
        const QString id = c.value("id").toString();
        auto e = session_ ? session_->messenger().getEnvelope(id) : nullptr;
        if (!e) return QJsonObject{{"event", "error"}, {"reason", "no such message"}, {"id", id}};
        QJsonObject o{{"id", e->id}, {"status", e->statusText()}, {"who", e->who}, {"subject", e->subject}};
        if (auto delivery = std::dynamic_pointer_cast<RLenvelopeDelivery>(e))
            o.insert("delivery", delivery->getDeliveryStatusAsString());
        return o;
    });
    d.registerCommand("send", [this](const QJsonObject& c) {
        if (!session_) return QJsonObject{{"event", "error"}, {"reason", "no messenger yet"}};
        sendRequest request;
        request.kind = c.value("kind").toString("mail");
        request.text = c.value("text").toString();
        request.recipients = toStrings(c.value("to"));
        request.inReplyTo = c.value("inReplyTo").toString();
        request.priority = c.value("priority").toString();
        session_->send(request);
        return QJsonObject();
    });
    d.registerCommand("status", [this](const QJsonObject& c) {
        if (!session_) return QJsonObject{{"event", "error"}, {"reason", "no messenger yet"}};
        session_->messenger().setMessageStatus(c.value("id").toString(),
                                               deliveryStatusFromText(c.value("status").toString()));
        return QJsonObject();
    });
    // Turns the named auto reply on (its notice opens), or off with no name.
    d.registerCommand("autoReply", [this](const QJsonObject& c) {
        if (!arrivals_) return QJsonObject{{"event", "error"}, {"reason", "no messenger yet"}};
        setAutoReplyActive(c.value("name").toString());
        return QJsonObject{{"active", autoReplyActive()}};
    });
    // The last activity moved back by the given minutes, as if the user had
    // been away: a lock then due comes at once.
    d.registerCommand("idle", [this](const QJsonObject& c) {
        if (!lock_.inactiveTimer()) return QJsonObject{{"event", "error"}, {"reason", "no inactivity lock yet"}};
        lock_.inactiveTimer()->awayFor(int64_t(c.value("minutes").toDouble() * 3600));
        // And the minutes since the last activity, as the lock counts them.
        const double away = double(parts_.clock.ticks() - lock_.inactiveTimer()->timeSinceActive) / 3600.0;
        return QJsonObject{{"on", lock_.inactiveTimer()->isOn()}, {"away", away}};
    });
    // The wake-ups since the last call (the first call starts the count):
    // the loop's returns from its wait and the timer events by timer.
    d.registerCommand("wakeups", [counter = std::make_shared<std::unique_ptr<wakeupCounter>>()](const QJsonObject&) {
        if (!*counter) *counter = std::make_unique<wakeupCounter>();
        return (*counter)->take();
    });
    d.registerCommand("activate", [this](const QJsonObject&) {
        lock_.cameBack();
        return QJsonObject();
    });
    d.registerCommand("deactivate", [this](const QJsonObject&) {
        lock_.hidItself();
        return QJsonObject();
    });
    // What the main window shows: whether it is on screen, its folder, the
    // rows of its message list and the list's current row (-1: none).
    d.registerCommand("mainWindow", [this](const QJsonObject&) {
        QWidget* w = run_.theMainWin() ? run_.theMainWin()->widget() : nullptr;
        const auto* list = w ? w->findChild<QAbstractItemView*>(QStringLiteral("message_lb")) : nullptr;
        // The selected rows, counted by the selection's ranges.
        int selected = 0;
        if (list && list->selectionModel()) {
            std::vector<std::pair<int, int>> runs;
            for (const QItemSelectionRange& r : list->selectionModel()->selection())
                runs.emplace_back(r.top(), r.bottom());
            std::sort(runs.begin(), runs.end());
            int below = -1;
            for (const auto& [top, bottom] : runs) {
                if (bottom > below) selected += bottom - std::max(top, below + 1) + 1;
                below = std::max(below, bottom);
            }
        }
        return QJsonObject{{"visible", w && w->isVisible()},
                           {"folder", run_.theMainWin() ? run_.theMainWin()->folderShown() : QString()},
                           {"rows", list && list->model() ? list->model()->rowCount() : -1},
                           {"current", list ? list->currentIndex().row() : -1},
                           {"selected", selected}};
    });
    // The longest the loop kept a 2 ms timer waiting: {"on": true} starts
    // over, {"on": false} stops; each answer tells the longest gap so far.
    d.registerCommand("loopWatch", [watch = std::make_shared<loopWatch>()](const QJsonObject& c) {
        if (c.contains("on")) watch->set(c.value("on").toBool());
        return watch->take();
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
            if (w->isWindow() && !w->inherits("QMenu")) items.append(windowJson(w));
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
    d.registerCommand("menu", [this, &d](const QJsonObject& c) {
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
                        d.later([entry] {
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
            d.later([w, name] {
                if (auto* target = dynamic_cast<menus::CommandTarget*>(w.data())) target->handle(name);
            });
            return QJsonObject{{"name", name}};
        }
        d.later([this, name] { runMenuCommand(name); });
        return QJsonObject{{"name", name}};
    });
    // An entry of a menu-bar menu chosen by its text, as the user picks it
    // (a folder of the Folders menu, a template of the Templates menu), after the answer.
    d.registerCommand("pick", [this, &d](const QJsonObject& c) {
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
                d.later([entry] {
                    if (entry) entry->trigger();
                });
                return QJsonObject{{"entry", a->text()}};
            }
        return QJsonObject{{"event", "error"}, {"reason", "no such entry"}};
    });
    // A window closed as its title bar's close box would, after the answer.
    d.registerCommand("close", [&d](const QJsonObject& c) {
        QPointer<QWidget> w = findWindow(c.value("window").toString());
        if (!w) return QJsonObject{{"event", "error"}, {"reason", "no such window"}};
        d.later([w] {
            if (w) w->close();
        });
        return QJsonObject();
    });
    d.registerCommand("choose", [](const QJsonObject& c) {
        return testDriver::choose(findWindow(c.value("window").toString()), c.value("control").toString(),
                                  toStrings(c.value("items")), c.value("column").toInt());
    });
    d.registerCommand("click", [&d](const QJsonObject& c) {
        QWidget* w = findWindow(c.value("window").toString());
        if (!w) return QJsonObject{{"event", "error"}, {"reason", "no such window"}};
        // By its caption ("button"), or by its object name ("control") where captions repeat.
        const bool byName = c.contains("control");
        for (auto* b : w->findChildren<QAbstractButton*>())
            if (byName ? b->objectName() == c.value("control").toString() : b->text() == c.value("button").toString()) {
                QPointer<QAbstractButton> button(b);
                d.later([button] {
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
    // Rows first .. first + count - 1 of an item view selected as one range,
    // as a drag over them would; with "view", the view's own selectAll.
    d.registerCommand("selectRows", [&d](const QJsonObject& c) {
        QWidget* w = findWindow(c.value("window").toString());
        QPointer<QAbstractItemView> view(
            qobject_cast<QAbstractItemView*>(driverInput::control(w, c.value("control").toString())));
        if (!view || !view->model() || !view->selectionModel())
            return QJsonObject{{"event", "error"}, {"reason", "not an item view"}};
        const bool own = c.value("view").toBool();
        const int first = c.value("first").toInt(), count = c.value("count").toInt();
        d.later([view, own, first, count] {
            if (!view) return;
            if (own) {
                view->selectAll();
                return;
            }
            const QAbstractItemModel* m = view->model();
            const int last = std::min(first + count, m->rowCount()) - 1;
            if (first < 0 || last < first) return;
            view->selectionModel()->select(QItemSelection(m->index(first, 0), m->index(last, m->columnCount() - 1)),
                                           QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        });
        return QJsonObject{{"rows", view->model()->rowCount()}};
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
    d.registerCommand("key", [&d](const QJsonObject& c) {
        QWidget* w = findWindow(c.value("window").toString());
        if (!w) return QJsonObject{{"event", "error"}, {"reason", "no such window"}};
        QWidget* target = driverInput::control(w, c.value("control").toString());
        if (!target) return QJsonObject{{"event", "error"}, {"reason", "no such control"}};
        const QString key = c.value("key").toString();
        if (!driverInput::isOneKey(key)) return QJsonObject{{"event", "error"}, {"reason", "not one key"}};
        QPointer<QWidget> control(target);
        d.later([control, key] {
            if (control) driverInput::pressKey(control, key);
        });
        return QJsonObject{{"key", key}};
    });
    // Where a control is on the screen (a window's child by object name, or
    // the window), or with "row" the cell of an item view showing that text:
    // for real pointer input from outside the program.
    // With "menubar" and "entry", a title of the window's menu bar; with
    // "item" too, that entry of its menu (visible while the menu is open).
    d.registerCommand("where", [](const QJsonObject& c) {
        QWidget* w = findWindow(c.value("window").toString());
        if (c.value("control").toString() == QLatin1String("menubar") && w) {
            auto* bar = w->findChild<QMenuBar*>();
            if (!bar) return QJsonObject{{"event", "error"}, {"reason", "no menu bar"}};
            const auto named = [](QAction* a, const QString& text) { return a->text().remove('&') == text; };
            QRect r(bar->mapToGlobal(QPoint(0, 0)), bar->size());
            bool visible = bar->isVisible();
            for (QAction* title : bar->actions()) {
                if (!c.contains("entry") || !named(title, c.value("entry").toString())) continue;
                r = QRect(bar->mapToGlobal(bar->actionGeometry(title).topLeft()), bar->actionGeometry(title).size());
                if (!c.contains("item")) break;
                QMenu* menu = title->menu();
                visible = false;
                if (menu)
                    for (QAction* a : menu->actions())
                        if (named(a, c.value("item").toString())) {
                            const QRect g = menu->actionGeometry(a);
                            r = QRect(menu->mapToGlobal(g.topLeft()), g.size());
                            visible = menu->isVisible();
                        }
                break;
            }
            return QJsonObject{
                {"x", r.x()}, {"y", r.y()}, {"width", r.width()}, {"height", r.height()}, {"visible", visible}};
        }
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
        return QJsonObject{
            {"x", r.x()}, {"y", r.y()}, {"width", r.width()}, {"height", r.height()}, {"visible", target->isVisible()}};
    });
    d.registerCommand("screenshot", [](const QJsonObject& c) {
        QWidget* w = findWindow(c.value("window").toString());
        if (!w) return QJsonObject{{"event", "error"}, {"reason", "no such window"}};
        return QJsonObject{{"saved", w->grab().save(c.value("file").toString())}};
    });
    d.registerCommand("sounds", [this](const QJsonObject&) {
        QJsonArray names;
        if (stores_.soundList()) {
            list keys;
            stores_.soundList()->keysAsStringList(keys);
            for (const QString& k : listUtilities::toStrings(keys)) names.append(k);
        }
        return QJsonObject{{"names", names}};
    });
    d.registerCommand("templates", [this](const QJsonObject&) {
        QJsonArray items;
        // The stores are read once the start-up has ended (nothing before).
        if (started_)
            for (const QString& name : stores_.templates().getTemplatesList()) {
                auto t = stores_.templates().get(name).as<KVtemplate>();
                items.append(QJsonObject{{"name", name}, {"picture", t && !t->picture.isNull()}});
            }
        return QJsonObject{{"templates", items}};
    });
    d.registerCommand("quit", [this](const QJsonObject&) {
        const bool goesOn = quitRequest(true);
        return QJsonObject{{"goesOn", goesOn}};
    });
}
