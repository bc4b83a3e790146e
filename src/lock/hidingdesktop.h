// What the hiding handler needs of the desktop: the program's windows front to
// back, bringing the program (or only one of its windows) forward, hiding it,
// whether it is hidden, the active window, and the tray icon's tooltip. The
// program's own form works on platform::ProcessDeclares; tests give a fake.
#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <vector>

#include "platform/widgets/processdeclares.h"
#include "platform/widgets/windowregistry.h"

namespace lock {

class hidingDesktop {
public:
    using processRef = platform::ProcessDeclares::processRef;
    virtual ~hidingDesktop() = default;
    // The program's windows, front-most first.
    virtual std::vector<QWidget*> windows() const = 0;
    virtual processRef frontProcess() const = 0;
    // The program to the front: only that window when one is given, all its
    // windows when none is.
    virtual void bringAppToFront(QWidget* window) = 0;
    virtual void bringProcessToFront(const processRef& process) = 0;
    virtual void hideApp() = 0;
    virtual bool isAppVisible() const = 0;
    virtual bool isWindowActive(QWidget* window) const = 0;
    // Raises every visible window that is not the active one, keeping their order.
    virtual void bringVisibleWindowsForward() = 0;
    // The tray icon shows the product name only (no mark).
    virtual void clearTrayMark() {}
};

// The program's own desktop.
class processHidingDesktop : public hidingDesktop {
public:
    explicit processHidingDesktop(platform::ProcessDeclares& process) : process_(process) {}
    std::vector<QWidget*> windows() const override { return process_.windowList().frontToBack(); }
    processRef frontProcess() const override { return process_.GetFrontMacProcess(); }
    void bringAppToFront(QWidget* window) override;
    void bringProcessToFront(const processRef& process) override { process_.BringMacProcessToFront(process); }
    // Hides the program, then reports it (the program's deactivation).
    void hideApp() override;
    bool isAppVisible() const override { return process_.isCarbonAppVisible(); }
    bool isWindowActive(QWidget* window) const override;
    void bringVisibleWindowsForward() override;
    void clearTrayMark() override { process_.setTrayMark(QString()); }

    // Told after the program hid itself (the activation watch's hidItself).
    std::function<void()> onHidden;

private:
    platform::ProcessDeclares& process_;
};

}  // namespace lock
