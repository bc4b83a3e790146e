#include "platform/widgets/processdeclares.h"

#include "platform/desktopnotices.h"
#include "platform/widgets/windowregistry.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMenu>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <algorithm>
#include <cstdio>
#include <unistd.h>

#include "platform/folderlock.h"

namespace platform {

namespace {
constexpr const char* kFrontRequest = "front\n";
constexpr int kConnectWaitMs = 500;
// Opened files follow the request, one "file <path>" line each, within bounds.
constexpr const char* kFilePrefix = "file ";
constexpr qsizetype kMaxRequestBytes = 64 * 1024;
constexpr int kMaxFiles = 256;
}  // namespace

ProcessDeclares::ProcessDeclares(const WindowList& windows, QObject* parent) : QObject(parent), windows_(windows) {}

ProcessDeclares::~ProcessDeclares() {
    // The icon goes before its menu.
    delete tray_;
    tray_ = nullptr;
}

ProcessDeclares::processRef ProcessDeclares::GetCurrentMacProcess() const { return int64_t(::getpid()); }

void ProcessDeclares::BringMacProcessToFront(const processRef& process, bool frontWindowOnly) {
    if (!process || *process != int64_t(::getpid())) return;
    if (hidden_) ShowHideMyCarbonProcess(true);
    if (frontWindowOnly) {
        if (QWidget* w = windows_.frontmostVisible()) {
            unminimize(w);
            w->raise();
            w->activateWindow();
        }
        return;
    }
    // Back to front, so the front window ends on top and keeps the focus.
    const std::vector<QWidget*> all = windows_.frontToBack();
    QWidget* front = nullptr;
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        if (!(*it)->isVisible()) continue;
        unminimize(*it);
        (*it)->raise();
        front = *it;
    }
    if (front) front->activateWindow();
}

void ProcessDeclares::unminimize(QWidget* w) {
    // A window the desktop minimised stays visible to Qt: coming forward
    // must restore it too.
    if (w->isMinimized()) w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
}

void ProcessDeclares::bringWindowForward(QWidget* window) {
    if (!window) return;
    if (!window->isVisible()) window->show();
    unminimize(window);
    window->raise();
    window->activateWindow();
}

void ProcessDeclares::ProcessBringAppToFront(QWidget* window) {
    BringMacProcessToFront(GetCurrentMacProcess(), window != nullptr);
}

void ProcessDeclares::ShowHideMyCarbonProcess(bool visible) {
    if (!visible) {
        if (hidden_) return;
        hiddenWindows_.clear();
        for (QWidget* w : windows_.frontToBack())
            if (w->isVisible()) hiddenWindows_.push_back({w, w->frameGeometry().topLeft()});
        hidden_ = true;
        for (const auto& h : hiddenWindows_) h.window->hide();
        return;
    }
    if (!hidden_) return;
    hidden_ = false;
    const auto toShow = std::move(hiddenWindows_);
    hiddenWindows_.clear();
    // Back to front: each window shown moves to the front of the window
    // list, so the list's order is the same as before the hide.
    // Each frame goes back where it was: a window manager that maps a
    // window anew may place it by its own rule otherwise.
    for (auto it = toShow.rbegin(); it != toShow.rend(); ++it) {
        if (it->window.isNull()) continue;
        it->window->move(it->framePos);
        it->window->show();
    }
}

void ProcessDeclares::comeBack() {
    ShowHideMyCarbonProcess(true);
    ProcessBringAppToFront(nullptr);
    emit secondLaunch();
}

bool ProcessDeclares::macProcessSameCreatorRunning(const QString& creator) {
    QString name = instanceName;
    if (name.isEmpty()) {
        // Never the shared temporary folder: another account could listen
        // there first and so stop this copy at every start.
        const QString folder = privateRuntimeFolder();
        if (folder.isEmpty()) {
            std::fputs("kavimo: no private folder for the instance socket; later launches won't find this copy\n",
                       stderr);
            return false;
        }
        name = QDir(folder).filePath(QStringLiteral("kavimo-%1-%2").arg(creator).arg(::getuid()));
    }
    {
        QLocalSocket probe;
        probe.connectToServer(name);
        if (probe.waitForConnected(kConnectWaitMs)) {
            QByteArray request = kFrontRequest;
            for (const QString& f : launchFiles) {
                const QByteArray path = QDir::cleanPath(QDir::current().absoluteFilePath(f)).toUtf8();
                if (path.contains('\n') || path.contains('\r')) continue;
                request += kFilePrefix + path + '\n';
            }
            probe.write(request);
            probe.waitForBytesWritten(kConnectWaitMs);
            probe.disconnectFromServer();
            return true;
        }
    }
    // Nobody answers: a socket left by a copy that died is taken over.
    QLocalServer::removeServer(name);
    delete server_;
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    server_->setMaxPendingConnections(4);
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* s = server_->nextPendingConnection()) {
            connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
            auto files = std::make_shared<QStringList>();
            auto received = std::make_shared<qsizetype>(0);
            connect(s, &QLocalSocket::readyRead, this, [this, s, files, received] {
                // A request line, then opened files; anything larger is dropped.
                while (s->canReadLine()) {
                    const QByteArray line = s->readLine(kMaxRequestBytes);
                    *received += line.size();
                    if (*received > kMaxRequestBytes || files->size() >= kMaxFiles) {
                        files->clear();
                        s->abort();
                        return;
                    }
                    // Coming back may run a modal window (the password
                    // prompt), whose loop may delete this socket: it runs
                    // after this slot.
                    if (line == kFrontRequest)
                        QMetaObject::invokeMethod(
                            this, [this] { comeBack(); }, Qt::QueuedConnection);
                    else if (line.startsWith(kFilePrefix) && line.endsWith('\n'))
                        files->append(QString::fromUtf8(line.mid(5, line.size() - 6)));
                }
                if (s->bytesAvailable() > kMaxRequestBytes) {
                    files->clear();
                    s->abort();
                }
            });
            connect(s, &QLocalSocket::disconnected, this, [this, files] {
                if (!files->isEmpty()) emit filesOpened(*files);
                files->clear();
            });
        }
    });
    server_->listen(name);
    return false;
}

void ProcessDeclares::showTrayIcon(const QIcon& icon, const QString& tooltip) {
    trayTip_ = tooltip;
    if (tray_ || !QSystemTrayIcon::isSystemTrayAvailable()) return;
    tray_ = new QSystemTrayIcon(icon, this);
    tray_->setToolTip(tooltip);
    trayMenu_ = std::make_unique<QMenu>();
    trayMenu_->setObjectName(QStringLiteral("trayMenu"));
    QAction* show = trayMenu_->addAction(QStringLiteral("Show %1").arg(tooltip));
    show->setObjectName(QStringLiteral("trayShow"));
    // After the menu has closed: coming back may run the password prompt.
    connect(show, &QAction::triggered, this, [this] {
        QMetaObject::invokeMethod(
            this, [this] { comeBack(); }, Qt::QueuedConnection);
    });
    QAction* quit = trayMenu_->addAction(QStringLiteral("Quit %1").arg(tooltip));
    quit->setObjectName(QStringLiteral("trayQuit"));
    // The program's own quit, which may ask first: after the menu has closed.
    connect(quit, &QAction::triggered, this, [this] {
        QMetaObject::invokeMethod(
            this, [this] { emit quitChosen(); }, Qt::QueuedConnection);
    });
    tray_->setContextMenu(trayMenu_.get());
    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) comeBack();
    });
    tray_->show();
}

void ProcessDeclares::announce(const QString& summary, const QString& body, int count, std::function<void()> opened) {
    if (!notices_) return;
    notices_->onOpened = [this, opened = std::move(opened)] {
        QMetaObject::invokeMethod(
            this,
            [this, opened] {
                comeBack();
                if (opened) opened();
            },
            Qt::QueuedConnection);
    };
    notices_->show(summary, body);
    notices_->setCount(count);
}

void ProcessDeclares::setTrayMark(const QString& mark) {
    // The mark taken down takes the desktop's notice and count with it.
    if (mark.isEmpty() && notices_) {
        notices_->withdraw();
        notices_->setCount(0);
    }
    if (!tray_) return;
    tray_->setToolTip(mark.isEmpty() ? trayTip_ : trayTip_ + QStringLiteral(" (") + mark + QLatin1Char(')'));
}

}  // namespace platform
