// The entries the bar gets while the application runs: the Window menu's
// seven entries (filled once at start-up) and the head of the File menu,
// "Close" and a separator, rebuilt at every refresh so that it follows the
// front-most visible window.
#pragma once

#include <QString>
#include <functional>
#include <memory>

#include "menus/menu.h"

class QWidget;
namespace platform {
class WindowList;
}

// What the Window menu asks of whoever hides the application's windows (the
// identity lock's hiding handler, handed over by the application).
class windowMenuClient {
public:
    virtual ~windowMenuClient() = default;
    // Brings back every window that hiding took out of sight.
    virtual void showHidingWindows() = 0;
    // Shows the window and brings it to the front, back where it was when
    // hiding took it out of sight.
    virtual void showWindow(QWidget* window) = 0;
};

namespace addedMenuItemStuff {

// What the entries act on; the application hands it over at start-up.
struct Services {
    Menu* bar = nullptr;
    // The application's windows, front-most first.
    const platform::WindowList* windows = nullptr;
    // None: the Window menu's entries that show windows do nothing.
    std::shared_ptr<windowMenuClient> hiding;
    std::function<QWidget*()> mainWindow;
    std::function<QWidget*()> logWindow;
    // Brings the whole application to the front.
    std::function<void()> bringAppToFront;
    // Raises one window (default: show and raise).
    std::function<void(QWidget*)> raise;
};
using ServicesPtr = std::shared_ptr<const Services>;

void windowMenuSetUp(const ServicesPtr& services);
void fileMenuSetup(const ServicesPtr& services);
QWidget* getFrontmostVisibleWindow(const ServicesPtr& services);
// Whether a window has a close box.
bool hasCloseBox(const QWidget* window);

}  // namespace addedMenuItemStuff

// A Window menu entry; `type` names its action.
class windowMenuItem : public MenuItem {
    Q_OBJECT
public:
    windowMenuItem(const QString& caption, addedMenuItemStuff::ServicesPtr services, QObject* parent = nullptr);
    QString type;
    void setType(const QString& t) { type = t; }
    bool hasOwnAction() const override { return true; }
    bool Action() override;

private:
    addedMenuItemStuff::ServicesPtr services_;
};

// An entry of the File menu's head.
class fileMenuItem : public MenuItem {
    Q_OBJECT
public:
    fileMenuItem(const QString& caption, addedMenuItemStuff::ServicesPtr services, QObject* parent = nullptr);
    bool hasEnableHook() const override { return true; }
    void EnableMenu() override;
    bool hasOwnAction() const override { return true; }
    bool Action() override;

private:
    addedMenuItemStuff::ServicesPtr services_;
};
