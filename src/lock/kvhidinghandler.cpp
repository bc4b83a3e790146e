#include "lock/kvhidinghandler.h"

#include <QEvent>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <optional>

#include "foundation/betastuff.h"
#include "lock/inactivepasswordtimer.h"
#include "platform/screens.h"
#include "platform/widgets/placement.h"

namespace lock {

namespace {
// The free area (without panels) of the screen that holds the point.
std::optional<QRect> freeAreaAt(QPoint p) {
    for (const platform::ScreenInfo& s : platform::screenList())
        if (s.bounds.contains(p)) return s.available;
    return std::nullopt;
}
}  // namespace

KVhidingHandler::KVhidingHandler(mainWindowInfo* mainWindow, passwordPrompt* prompt, const QString& passwordHash)
    : theWindowEnterPassworddow(prompt), myWindowMain(mainWindow), password(passwordHash) {}

QWidget* KVhidingHandler::notifyWindow() {
    if (hideState > 2) return theWindowEnterPassworddow ? theWindowEnterPassworddow->promptWindow() : nullptr;
    return myWindowMain ? myWindowMain->window() : nullptr;
}

KVhidingHandlerCarbon::KVhidingHandlerCarbon(hidingServices services, mainWindowInfo* mainWindow,
                                             passwordPrompt* prompt, const QString& passwordHash)
    : KVhidingHandler(mainWindow, prompt, passwordHash), services_(std::move(services)) {
    if (myWindowMain && !myWindowMain->activated()) hideState = 2;
}

void KVhidingHandlerCarbon::setHideState(int state) {
    const bool wasLocked = locked();
    hideState = state;
    if (locked() && !wasLocked) {
        // Nothing of a message shows while locked, the tray's tooltip neither;
        // and the idle count waits for the unlock.
        services_.desktop.clearTrayMark();
        if (inactiveTimer_) inactiveTimer_->stopMe();
    }
}

void KVhidingHandlerCarbon::saveIdentity(const QString& key, const Value& value) {
    if (!services_.identity.setSave(key, value) && services_.log)
        services_.log(QStringLiteral("The identity could not be saved (%1).").arg(key));
}

bool KVhidingHandlerCarbon::isMoved(QWidget* window) const {
    return window && std::any_of(movedWindows.begin(), movedWindows.end(),
                                 [window](const movedWindow& m) { return m.window.data() == window; });
}

bool KVhidingHandlerCarbon::inAlertsInFront(QWidget* window) const {
    return std::any_of(alertsInFront.begin(), alertsInFront.end(),
                       [window](const QPointer<QWidget>& p) { return p.data() == window; });
}

void KVhidingHandlerCarbon::removeFromAlertsInFront(QWidget* window) {
    auto it = std::find_if(alertsInFront.begin(), alertsInFront.end(),
                           [window](const QPointer<QWidget>& p) { return p.data() == window; });
    if (it != alertsInFront.end()) alertsInFront.erase(it);
    std::erase_if(alertsInFront, [](const QPointer<QWidget>& p) { return p.isNull(); });
}

void KVhidingHandlerCarbon::addToAlertsInFront(QWidget* window) {
    if (window && !inAlertsInFront(window)) alertsInFront.emplace_back(window);
}

QRect KVhidingHandlerCarbon::placeOf(QWidget* window) {
    return QRect(window->frameGeometry().topLeft(), window->size());
}

void KVhidingHandlerCarbon::takeAway(QWidget* window) {
    movedWindows.push_back({QPointer<QWidget>(window), placeOf(window), window->isVisible()});
    window->hide();
}

void KVhidingHandlerCarbon::putBack(const movedWindow& m) {
    QWidget* w = m.window.data();
    if (!w) return;
    if (m.wasShown) {
        // The frame goes where it was: a window manager that frames the
        // window anew puts the content where it was too.
        w->resize(m.geometry.size());
        w->move(m.geometry.topLeft());
    }
    w->show();
}

void KVhidingHandlerCarbon::moveOutVisibleWindows() {
    QWidget* prompt = theWindowEnterPassworddow ? theWindowEnterPassworddow->promptWindow() : nullptr;
    std::vector<QPointer<QWidget>> copy;
    for (QWidget* w : services_.desktop.windows()) copy.emplace_back(w);
    for (const auto& p : copy) {
        QWidget* w = p.data();
        if (!w || w == prompt) continue;
        if (w->isVisible() && !isMoved(w)) takeAway(w);
    }
}

void KVhidingHandlerCarbon::moveWindow(QWidget* window) {
    if (!window || isMoved(window)) return;
    QWidget* prompt = theWindowEnterPassworddow ? theWindowEnterPassworddow->promptWindow() : nullptr;
    if (window == prompt) return;
    takeAway(window);
}

void KVhidingHandlerCarbon::moveBackVisibleWindows() {
    // Back to front, so the front window is shown last and stays in front.
    // The order is the one the windows had when they were taken away (front
    // to back then): what the window list says now may have been moved by
    // the window manager's focus while they were out of sight.
    const std::vector<movedWindow> moved = std::move(movedWindows);
    movedWindows.clear();
    std::vector<const movedWindow*> back;
    for (auto it = moved.rbegin(); it != moved.rend(); ++it)
        if (it->wasShown && it->window) back.push_back(&*it);
    // Windows that opened while out of sight (an alert that came while
    // locked) come last, above the others in the order they came, so that
    // the user sees them.
    std::vector<const movedWindow*> arrived;
    for (const auto& m : moved)
        if (m.window && !m.wasShown) arrived.push_back(&m);  // one closed while out of sight is gone
    std::vector<QPointer<QWidget>> shown;
    for (const movedWindow* m : back) {
        putBack(*m);
        shown.push_back(m->window);
    }
    const size_t firstArrived = shown.size();
    for (const movedWindow* m : arrived) {
        putBack(*m);
        shown.push_back(m->window);
    }
    if (!shown.empty()) raiseWhenShown(std::move(shown), firstArrived);
    alertsInFront.clear();
    oldState = 0;
}

namespace {
// Calls back at each window's exposure (the window manager has mapped it).
class exposureWatch : public QObject {
public:
    explicit exposureWatch(std::function<void()> exposed) : exposed_(std::move(exposed)) {}
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Expose) exposed_();
        return false;
    }

private:
    std::function<void()> exposed_;
};
}  // namespace

void KVhidingHandlerCarbon::raiseWhenShown(std::vector<QPointer<QWidget>> windows, size_t activateFrom) {
    // The watch before goes with its filters.
    raised_ = std::move(windows);
    raiseWatch_ = std::make_unique<exposureWatch>(
        betaStuff::guarded("KVhidingHandlerCarbon.raiseWhenShown", [this, activateFrom] {
            // Once the last is shown they are raised in their order, those from
            // activateFrom on activated too (the window manager raises an
            // activated window; a mere raise it may leave for a window without
            // the focus), the last in front.
            const auto onScreen = [](QWidget* w) { return w && w->isVisible() && !w->isMinimized(); };
            for (const auto& w : raised_)
                if (onScreen(w) && (!w->windowHandle() || !w->windowHandle()->isExposed())) return;
            for (size_t i = 0; i < raised_.size(); ++i)
                if (QWidget* w = raised_[i].data(); onScreen(w)) {
                    w->raise();
                    if (i >= activateFrom) w->activateWindow();
                }
            QTimer::singleShot(0, &context_, [this] { raiseWhenShown({}, 0); });
        }));
    for (const auto& w : raised_) {
        if (!w) continue;
        // The exposure is the native window's, not the widget's.
        if (QWindow* native = w->windowHandle()) native->installEventFilter(raiseWatch_.get());
        w->raise();
    }
}

void KVhidingHandlerCarbon::showWindow(QWidget* window) {
    if (!window) return;
    auto it = std::find_if(movedWindows.begin(), movedWindows.end(),
                           [window](const movedWindow& m) { return m.window.data() == window; });
    if (it != movedWindows.end()) {
        const movedWindow m = *it;
        movedWindows.erase(it);
        oldState = 0;
        putBack(m);
        return;
    }
    hidingHandler::showWindow(window);
}

void KVhidingHandlerCarbon::setAlertTopLeft(QWidget* alert) {
    if (!alert) return;
    int lowestTop = 0;
    QWidget* reference = nullptr;
    // The alerts on the desktop's list, front to back, then those that came
    // while out of sight (never shown, the list doesn't know them yet).
    std::vector<QWidget*> windows = services_.desktop.windows();
    for (const auto& m : movedWindows)
        if (m.window && std::find(windows.begin(), windows.end(), m.window.data()) == windows.end())
            windows.push_back(m.window.data());
    for (QWidget* w : windows) {
        if (w == alert || !services_.alerts.isAlert(w)) continue;
        const QRect g = geometryOf(w);
        if (g.top() > lowestTop) {
            lowestTop = g.top();
            reference = w;
        }
    }
    if (reference) {
        // A reference out of sight still has its on-screen place on record.
        // Frames step by 20: the window manager's frame is no part of the step.
        const QRect g = geometryOf(reference);
        QPoint to(g.left() + 20, g.top() + 20);
        // An alert that would leave the screen starts again at its top left.
        const QSize frame = alert->frameGeometry().size() + (alert->isVisible() ? QSize() : framePadding(reference));
        if (const auto screen = freeAreaAt(g.topLeft())) {
            auto fits = [&](QPoint p) {
                return p.y() + frame.height() - 1 <= screen->bottom() && p.x() + frame.width() - 1 <= screen->right();
            };
            if (!fits(to)) {
                // A new cascade from the top left, past the alerts already on it.
                to = screen->topLeft() + QPoint(20, 20);
                for (bool taken = true; taken && fits(to + QPoint(20, 20));) {
                    taken = false;
                    for (QWidget* w : services_.desktop.windows())
                        if (w != alert && services_.alerts.isAlert(w) && geometryOf(w).topLeft() == to) {
                            taken = true;
                            to += QPoint(20, 20);
                            break;
                        }
                }
            }
        }
        alert->move(to);
    } else if (!alert->testAttribute(Qt::WA_Moved)) {
        // The first alert with no stored place takes its place now, so that
        // the ones after it (out of sight too, while locked) cascade from it.
        platform::placeUnplaced(*alert);
    }
    services_.alerts.setTopLeftSet(alert);
}

QRect KVhidingHandlerCarbon::geometryOf(QWidget* window) const {
    for (const auto& m : movedWindows)
        if (m.window.data() == window) return m.geometry;
    return placeOf(window);
}

QSize KVhidingHandlerCarbon::framePadding(QWidget* framed) {
    // What the window manager adds around a window, as it does around one of its kind on screen.
    return framed ? framed->frameGeometry().size() - framed->size() : QSize();
}

void KVhidingHandlerCarbon::handleDeactivation() {
    if (hideState < 3) {
        if (hidingForPasswordSwitch) {
            setHideState(3);
            hidingForPasswordSwitch = false;
        } else if (services_.desktop.isAppVisible()) {
            setHideState(1);
        } else if (services_.identity.get(QStringLiteral("onHiding")).toBool()) {
            doHideForPassword();
            setHideState(3);
            hidingForPasswordSwitch = false;
        } else {
            setHideState(2);
        }
    }
    alertsInFront.clear();
}

void KVhidingHandlerCarbon::handleActivation() {
    switch (hideState) {
        case 1:
        case 2: setHideState(0); [[fallthrough]];
        case 0:
            if (alertsInFront.empty()) moveBackVisibleWindows();
            break;
        case 3: {
            setHideState(4);
            const bool right = theWindowEnterPassworddow && theWindowEnterPassworddow->checkPassword(password);
            if (right) {
                doCorrectPasswordEntered();
            } else {
                doHideForPassword();
                setHideState(3);
            }
            break;
        }
        default: break;
    }
}

void KVhidingHandlerCarbon::doHideForPassword() {
    saveIdentity(QStringLiteral("onLaunchOnce"), Value(true));
    services_.desktop.clearTrayMark();
    moveOutVisibleWindows();
    services_.desktop.bringVisibleWindowsForward();
    if (hideState != 4) hidingForPasswordSwitch = true;
    // A prompt on screen stays there: hiding the program would take it too.
    QWidget* prompt = theWindowEnterPassworddow ? theWindowEnterPassworddow->promptWindow() : nullptr;
    if (!prompt || !prompt->isVisible()) services_.desktop.hideApp();
}

void KVhidingHandlerCarbon::doCorrectPasswordEntered() {
    setHideState(0);
    moveBackVisibleWindows();
    if (inactiveTimer_) inactiveTimer_->doReset();
}

void KVhidingHandlerCarbon::doInactivePasswordTimerAction() {
    if (locked()) return;
    doHideForPassword();
    handleDeactivation();
}

void KVhidingHandlerCarbon::askSoon() {
    if (askPosted_) return;
    askPosted_ = true;
    QTimer::singleShot(0, &context_, [this] {
        askPosted_ = false;
        if (hideState == 3) handleActivation();
    });
}

void KVhidingHandlerCarbon::handleNotification(bool bringToFront, bool withAlert, QWidget* alert) {
    oldMacProcess = services_.desktop.frontProcess();
    oldState = hideState;
    if (withAlert && alert && !services_.alerts.topLeftSet(alert)) setAlertTopLeft(alert);
    QWidget* mainWin = myWindowMain ? myWindowMain->window() : nullptr;
    if (bringToFront) {
        switch (hideState) {
            case 0:
            case 1:
                if (mainWin && !services_.desktop.isWindowActive(mainWin)) showWindow(mainWin);
                if (withAlert && alert) alert->show();
                if (hideState == 1) services_.desktop.bringAppToFront(nullptr);
                break;
            case 2:
                if (withAlert && alert) alert->show();
                moveBackVisibleWindows();
                services_.desktop.bringAppToFront(nullptr);
                services_.desktop.bringVisibleWindowsForward();
                break;
            default:
                // Locked: the alert goes straight out of sight, never shown.
                if (withAlert && alert) moveWindow(alert);
                services_.desktop.bringAppToFront(nullptr);
                askSoon();
                break;
        }
        return;
    }
    if (!alert) return;
    if (!alertsInFront.empty() && !locked()) {
        addToAlertsInFront(alert);
        alert->show();
        services_.desktop.bringAppToFront(alert);
        return;
    }
    switch (hideState) {
        case 0: alert->show(); break;
        case 1:
            addToAlertsInFront(alert);
            alert->show();
            services_.desktop.bringAppToFront(alert);
            break;
        case 2:
            moveOutVisibleWindows();
            addToAlertsInFront(alert);
            alert->show();
            services_.desktop.bringAppToFront(alert);
            break;
        default:
            moveWindow(alert);
            services_.desktop.bringAppToFront(nullptr);
            askSoon();
            break;
    }
}

void KVhidingHandlerCarbon::WindowAlertClosing(QWidget* window, bool closeAll, bool bringForward) {
    if (inWindowAlertClosing) {
        removeFromAlertsInFront(window);
        return;
    }
    inWindowAlertClosing = true;
    if (bringForward) {
        if (closeAll) {
            alertsInFront.clear();
            services_.alerts.closeAllAlerts();
        } else {
            services_.alerts.closeAlert(window);
        }
        moveBackVisibleWindows();
        // The windows that went with the hidden program come back with it.
        if (!services_.desktop.isAppVisible()) services_.desktop.bringAppToFront(nullptr);
        QWidget* mainWin = myWindowMain ? myWindowMain->window() : nullptr;
        if (mainWin && !services_.desktop.isWindowActive(mainWin)) showWindow(mainWin);
    } else {
        const bool wasThere = inAlertsInFront(window);
        removeFromAlertsInFront(window);
        if (wasThere && alertsInFront.empty()) {
            // Old state 1 would give the front back to the program that had it;
            // the desktop does not say which one that was, so nothing happens.
            if (oldState == 1 && oldMacProcess) services_.desktop.bringProcessToFront(oldMacProcess);
            else if (oldState == 2) services_.desktop.hideApp();
        }
    }
    inWindowAlertClosing = false;
}

}  // namespace lock
