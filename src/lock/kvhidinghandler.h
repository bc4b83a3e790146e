// The hiding handler of the identity lock. It keeps the hide state (0 shown,
// 1 in the background but visible, 2 hidden without lock, 3 locked, 4 the
// password prompt showing), answers the program's activation and
// deactivation, the Hide and lock command, the inactivity lock, arriving
// message alerts and closing alerts, and keeps the windows out of sight while
// the program is hidden or locked.
//
// Windows are hidden, not moved off screen: off-screen coordinates overflow
// under X11 and Wayland forbids them. A window the handler took away is kept
// as a guarded pointer with its exact place and comes back there.
#pragma once

#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "foundation/preferences.h"
#include "lock/hidingdesktop.h"
#include "lock/hidinghandler.h"

class inactivePasswordTimer;

namespace lock {

// The password prompt as the handler uses it.
class passwordPrompt {
public:
    virtual ~passwordPrompt() = default;
    // Shows the prompt modally; true only when the user typed the password
    // and chose OK.
    virtual bool checkPassword(const QString& passwordHash) = 0;
    // The prompt's window, which the lock never takes away.
    virtual QWidget* promptWindow() = 0;
};

// The message alerts as the handler uses them.
class alertWindows {
public:
    virtual ~alertWindows() = default;
    virtual bool isAlert(QWidget* window) const = 0;
    virtual bool topLeftSet(QWidget* window) const = 0;
    virtual void setTopLeftSet(QWidget* window) = 0;
    virtual void closeAlert(QWidget* window) = 0;
    virtual void closeAllAlerts() = 0;
};

// The main window as the handler uses it.
class mainWindowInfo {
public:
    virtual ~mainWindowInfo() = default;
    virtual QWidget* window() = 0;
    // The main window has been activated at least once.
    virtual bool activated() const = 0;
};

// What the handler is built with.
struct hidingServices {
    hidingDesktop& desktop;
    alertWindows& alerts;
    // The identity ("onLaunchOnce", "onHiding").
    preferences& identity;
    // Where a failed identity write is told (the program's log).
    std::function<void(const QString&)> log;
};

class KVhidingHandler : public hidingHandler {
public:
    KVhidingHandler(mainWindowInfo* mainWindow, passwordPrompt* prompt, const QString& passwordHash);

    virtual void doHideForPassword() {}
    virtual void doCorrectPasswordEntered() {}
    virtual void handleNotification(bool bringToFront, bool withAlert, QWidget* alert) {}
    // The prompt while locked, else the main window.
    virtual QWidget* notifyWindow();
    virtual void doInactivePasswordTimerAction() {}
    virtual void setPassword(const QString& passwordHash) { password = passwordHash; }
    virtual void WindowAlertClosing(QWidget* window, bool closeAll, bool bringForward) {}
    virtual void handleActivation() {}
    virtual void handleDeactivation() {}
    virtual void doHideWithoutPassword() {}
    virtual void setHideState(int state) { hideState = state; }

    passwordPrompt* theWindowEnterPassworddow = nullptr;
    mainWindowInfo* myWindowMain = nullptr;
    QString password;
    int hideState = 0;
};

class KVhidingHandlerCarbon : public KVhidingHandler {
public:
    // A window taken out of sight: itself (gone when it is destroyed), where
    // it was (its frame's top left, its content's size: a place that holds
    // under any window manager) and whether it was on screen (one that never
    // was keeps the place it is given, or the window manager's choice).
    struct movedWindow {
        QPointer<QWidget> window;
        QRect geometry;
        bool wasShown = true;
    };

    KVhidingHandlerCarbon(hidingServices services, mainWindowInfo* mainWindow, passwordPrompt* prompt,
                          const QString& passwordHash);

    // The inactivity lock, paused while locked and restarted by an unlock.
    void setInactiveTimer(inactivePasswordTimer* timer) { inactiveTimer_ = timer; }

    void showHidingWindows() override { moveBackVisibleWindows(); }
    void showWindow(QWidget* window) override;
    void doHideForPassword() override;
    void doCorrectPasswordEntered() override;
    void handleNotification(bool bringToFront, bool withAlert, QWidget* alert) override;
    void doInactivePasswordTimerAction() override;
    void WindowAlertClosing(QWidget* window, bool closeAll, bool bringForward) override;
    void handleActivation() override;
    void handleDeactivation() override;
    void doHideWithoutPassword() override { handleDeactivation(); }
    void setHideState(int state) override;
    virtual void setAlertTopLeft(QWidget* alert);

    void moveBackVisibleWindows();
    void moveOutVisibleWindows();
    void moveWindow(QWidget* window);

    bool isMoved(QWidget* window) const;
    bool locked() const { return hideState >= 3; }

    bool hidingForPasswordSwitch = false;
    int oldState = 0;
    std::vector<movedWindow> movedWindows;
    hidingDesktop::processRef oldMacProcess;
    bool inWindowAlertClosing = false;
    std::vector<QPointer<QWidget>> alertsInFront;

private:
    void takeAway(QWidget* window);
    // Where the window is on screen, or was before it was taken out of sight:
    // its frame's top left and its content's size.
    QRect geometryOf(QWidget* window) const;
    static QRect placeOf(QWidget* window);
    static void putBack(const movedWindow& m);
    static QSize framePadding(QWidget* framed);
    bool inAlertsInFront(QWidget* window) const;
    void removeFromAlertsInFront(QWidget* window);
    void addToAlertsInFront(QWidget* window);
    void saveIdentity(const QString& key, const Value& value);
    // On Linux bringing a program forward whose windows are all hidden does
    // not activate it, so a locked program asks for the password itself.
    void askSoon();
    // Raises the windows that came back from out of sight, back to front,
    // once the window manager has shown each of them (it stacks a window it
    // maps without the focus under the focused one, in no set order); those
    // from activateFrom on (the ones that opened while out of sight) are
    // activated too.
    void raiseWhenShown(std::vector<QPointer<QWidget>> windows, size_t activateFrom);

    hidingServices services_;
    // The windows raiseWhenShown keeps on top, and its watch of them.
    std::vector<QPointer<QWidget>> raised_;
    std::unique_ptr<QObject> raiseWatch_;
    inactivePasswordTimer* inactiveTimer_ = nullptr;
    bool askPosted_ = false;
    QObject context_;
};

}  // namespace lock
