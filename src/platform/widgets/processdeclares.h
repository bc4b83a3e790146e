// Control of this program's own process on the desktop: bringing it (all its
// windows, or only its front window) forward, hiding and showing it, telling
// whether it is hidden, and finding another running copy of it; and the tray
// icon through which a hidden program comes back. Its walks over the windows
// follow the application's window list (WindowRegistry), the one order that
// the menus and the window calls use too.
//
// On Linux a program can't give the front to another one: the frontmost
// process is never known here, so GetFrontMacProcess answers none.
#pragma once

#include <QIcon>
#include <QObject>
#include <functional>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class QLocalServer;
class QMenu;
class QSystemTrayIcon;

namespace platform {

class WindowList;
class DesktopNotices;

class ProcessDeclares : public QObject {
    Q_OBJECT
public:
    // A process reference: the process id, opaque to callers.
    using processRef = std::optional<int64_t>;

    // The window list (the application's WindowRegistry) must outlive it.
    explicit ProcessDeclares(const WindowList& windows, QObject* parent = nullptr);
    ~ProcessDeclares() override;

    processRef GetCurrentMacProcess() const;
    // None: the desktop does not tell which program is in front.
    processRef GetFrontMacProcess() const { return std::nullopt; }
    // Brings that process forward: only its front window, or all its windows.
    // Only this program's own process can be brought forward; none does nothing.
    void BringMacProcessToFront(const processRef& process, bool frontWindowOnly);
    void BringMacProcessToFront(const processRef& process) { BringMacProcessToFront(process, false); }
    // This program to the front: only its front window when a window is given
    // (the caller has ordered it already), all its windows when none is.
    void ProcessBringAppToFront(QWidget* window);
    // One window shown (out of the desktop's minimising too), on top and
    // active.
    void bringWindowForward(QWidget* window);
    // Hides every visible window of the program, remembering which; shows
    // them again.
    void ShowHideMyCarbonProcess(bool visible);
    void ProcessShowHideApp(bool visible) { ShowHideMyCarbonProcess(visible); }
    // The program is not hidden.
    bool isCarbonAppVisible() const { return !hidden_; }

    // Whether another copy of the program with this creator code runs for
    // this user; when one does, it is asked to come to the front (it shows
    // its windows again). When none does, this copy becomes the one that
    // later launches reach. The meeting point is a socket in the user's
    // runtime folder, reachable by this user alone; instanceName replaces
    // its name (tests).
    bool macProcessSameCreatorRunning(const QString& creator);
    QString instanceName;
    // Files a later launch hands to the first copy (as documents it opens).
    QStringList launchFiles;

    const WindowList& windowList() const { return windows_; }

    // Shows the tray icon (when the desktop has a tray); a click on it, or
    // its menu's Show entry, shows the program and brings it forward, as a
    // second launch does; its Quit entry asks the program to quit
    // (quitChosen). The icon stays in the tray while the program hides. The
    // mark is the icon's tooltip text (empty: no mark).
    void showTrayIcon(const QIcon& icon, const QString& tooltip);
    void setTrayMark(const QString& mark);
    bool hasTray() const { return tray_ != nullptr; }

    // The desktop's notice beside the tray: shown or replaced by announce,
    // withdrawn with its count when the mark is taken down. None: no notices.
    // When the user opens the notice, the program comes forward as from the
    // tray, then opened runs (after the loop's turn: coming back may ask
    // for the password first).
    void setNotices(DesktopNotices* notices) { notices_ = notices; }
    void announce(const QString& summary, const QString& body, int count, std::function<void()> opened = {});

signals:
    // Another launch asked this copy to come forward.
    void secondLaunch();
    // A later launch handed over files (absolute paths, in the order given).
    void filesOpened(const QStringList& files);
    // The tray icon's menu's Quit was chosen.
    void quitChosen();

private:
    void comeBack();
    static void unminimize(QWidget* w);

    const WindowList& windows_;
    // The windows the hide took, with their frames' places.
    struct hiddenWindow {
        QPointer<QWidget> window;
        QPoint framePos;
    };
    std::vector<hiddenWindow> hiddenWindows_;
    bool hidden_ = false;
    QLocalServer* server_ = nullptr;
    QSystemTrayIcon* tray_ = nullptr;
    std::unique_ptr<QMenu> trayMenu_;
    DesktopNotices* notices_ = nullptr;
    QString trayTip_;
};

}  // namespace platform
