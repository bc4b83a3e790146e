/*
 * Keeps a front-to-back list of the application's windows, raises, hides and shows them as a
 * group, and makes one running copy per user answer for later launches. An event filter on the
 * application feeds the list, and the group operations work on copies of it. A later launch finds
 * the first copy's local socket, sends a front request and its files, and is told that another
 * copy runs. That request and a click on the tray icon both end in comeBack().
 */
#include "platform/processdeclares.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <algorithm>
#include <unistd.h>

namespace platform {

namespace {
constexpr const char* kFrontRequest = "front\n";
constexpr int kConnectWaitMs = 500;
// Opened files follow the request, one "file <path>" line each, within bounds.
constexpr const char* kFilePrefix = "file ";
// Bounds a single line as well as the sum of all lines of one connection.
constexpr qsizetype kMaxRequestBytes = 64 * 1024;
constexpr int kMaxFiles = 256;
}  // namespace

// topLevelWidgets() promises no stacking order, so the list becomes truly front to back only as
// windows are shown or activated.
ProcessDeclares::ProcessDeclares(QObject* parent) : QObject(parent) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (isRegistryWindow(w) && w->isVisible()) windows_.emplace_back(w);
    qApp->installEventFilter(this);
}

ProcessDeclares::~ProcessDeclares() {
    // The application object may already be gone when this one is destroyed.
    if (qApp) qApp->removeEventFilter(this);
}

// Popups, tooltips and splash screens are windows to Qt too; they are kept out, so that a passing
// menu never counts as the front window.
bool ProcessDeclares::isRegistryWindow(QWidget* w) {
    if (!w || !w->isWindow()) return false;
    const Qt::WindowType type = w->windowType();
    return type == Qt::Window || type == Qt::Dialog || type == Qt::Sheet || type == Qt::Tool;
}

// Only watches: each path returns false, so the event still reaches its receiver.
bool ProcessDeclares::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::Show && type != QEvent::WindowActivate && type != QEvent::Close && type != QEvent::Destroy)
        return false;
    if (!watched->isWidgetType()) return false;
    auto* w = static_cast<QWidget*>(watched);
    if (!isRegistryWindow(w)) return false;
    switch (type) {
    case QEvent::Show:
    case QEvent::WindowActivate:
        toFront(w);
        break;
    case QEvent::Close:
        // A window whose close is refused comes back at its next activation.
        forget(w);
        break;
    case QEvent::Destroy:
        forget(w);
        break;
    default:
        break;
    }
    return false;
}

// Removing the window first keeps it in the list once: with A, B, C listed, activating C gives C,
// A, B.
void ProcessDeclares::toFront(QWidget* w) {
    forget(w);
    windows_.insert(windows_.begin(), QPointer<QWidget>(w));
}

void ProcessDeclares::forget(QWidget* w) {
    std::erase_if(windows_, [w](const QPointer<QWidget>& p) { return p.isNull() || p.data() == w; });
}

// A deleted widget leaves a null pointer in the list; windows() clears these first, so its callers
// need no null check.
void ProcessDeclares::prune() const {
    std::erase_if(windows_, [](const QPointer<QWidget>& p) { return p.isNull(); });
}

// Hands out a copy because raising or showing a window sends events that reorder windows_ through
// the filter. The raw pointers hold only as long as the widgets live, so don't keep them.
std::vector<QWidget*> ProcessDeclares::windows() const {
    prune();
    std::vector<QWidget*> out;
    out.reserve(windows_.size());
    for (const auto& p : windows_) out.push_back(p.data());
    return out;
}

// Hiding a window does not take it off the list, so the first entry need not be visible.
QWidget* ProcessDeclares::frontWindow() const {
    for (QWidget* w : windows())
        if (w->isVisible()) return w;
    return nullptr;
}

ProcessDeclares::processRef ProcessDeclares::GetCurrentMacProcess() const { return int64_t(::getpid()); }

void ProcessDeclares::BringMacProcessToFront(const processRef& process, bool frontWindowOnly) {
    if (!process || *process != int64_t(::getpid())) return;
    // Hidden windows must be shown first, since the steps below pass over invisible ones.
    if (hidden_) ShowHideMyCarbonProcess(true);
    if (frontWindowOnly) {
        if (QWidget* w = frontWindow()) {
            w->raise();
            w->activateWindow();
        }
        return;
    }
    // Back to front, so the front window ends on top and keeps the focus.
    const std::vector<QWidget*> all = windows();
    QWidget* front = nullptr;
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        if (!(*it)->isVisible()) continue;
        (*it)->raise();
        // The last one set is the frontmost visible window.
        front = *it;
    }
    if (front) front->activateWindow();
}

// Only whether window is null counts here: null raises all visible windows, anything else just the
// front one.
void ProcessDeclares::ProcessBringAppToFront(QWidget* window) {
    BringMacProcessToFront(GetCurrentMacProcess(), window != nullptr);
}

void ProcessDeclares::ShowHideMyCarbonProcess(bool visible) {
    if (!visible) {
        // A second hide would find no visible windows and replace the remembered ones with an
        // empty list.
        if (hidden_) return;
        hiddenWindows_.clear();
        for (QWidget* w : windows())
            if (w->isVisible()) hiddenWindows_.emplace_back(w);
        hidden_ = true;
        for (const auto& w : hiddenWindows_) w->hide();
        return;
    }
    if (!hidden_) return;
    // The flag and the list are settled before the first show(), because showing a window runs
    // event handlers that may call back into this class.
    hidden_ = false;
    const auto toShow = std::move(hiddenWindows_);
    hiddenWindows_.clear();
    // Back to front, so the registry's order is the same as before the hide.
    for (auto it = toShow.rbegin(); it != toShow.rend(); ++it)
        if (!it->isNull()) (*it)->show();
}

void ProcessDeclares::comeBack() {
    ShowHideMyCarbonProcess(true);
    ProcessBringAppToFront(nullptr);
    emit secondLaunch();
}

// Returns true when another copy answered and was sent the request, false once this copy has tried
// to become the listener itself.
bool ProcessDeclares::macProcessSameCreatorRunning(const QString& creator) {
    QString name = instanceName;
    if (name.isEmpty()) {
        QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
        if (folder.isEmpty()) folder = QDir::tempPath();
        // The user id in the name keeps users apart when the shared temporary folder has to serve.
        name = QDir(folder).filePath(QStringLiteral("kavimo-%1-%2").arg(creator).arg(::getuid()));
    }
    {
        QLocalSocket probe;
        probe.connectToServer(name);
        if (probe.waitForConnected(kConnectWaitMs)) {
            QByteArray request = kFrontRequest;
            for (const QString& f : launchFiles) {
                // Made absolute on this side, because the receiving copy may have another working
                // folder.
                const QByteArray path = QDir::cleanPath(QDir::current().absoluteFilePath(f)).toUtf8();
                // A line break inside a path would split it into two protocol lines.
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
    // Access is limited to the same user; the option takes effect only if set before listen().
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    server_->setMaxPendingConnections(4);
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* s = server_->nextPendingConnection()) {
            connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
            // Each connection has its own list and byte count, shared by its handlers and freed
            // with them.
            auto files = std::make_shared<QStringList>();
            auto received = std::make_shared<qsizetype>(0);
            connect(s, &QLocalSocket::readyRead, this, [this, s, files, received] {
                // A request line, then opened files; anything larger is dropped.
                while (s->canReadLine()) {
                    const QByteArray line = s->readLine(kMaxRequestBytes);
                    *received += line.size();
                    // Checked before the line is used: 256 files are accepted, and one more line
                    // of any kind drops the connection.
                    if (*received > kMaxRequestBytes || files->size() >= kMaxFiles) {
                        // Emptied before abort(), which emits disconnected: the handler below
                        // would otherwise still report these files.
                        files->clear();
                        s->abort();
                        return;
                    }
                    // The front request acts at once, while files are gathered until the sender
                    // disconnects. "file /a/b" with its line feed is 10 bytes, so mid(5, 4) leaves
                    // "/a/b".
                    if (line == kFrontRequest) comeBack();
                    else if (line.startsWith(kFilePrefix) && line.endsWith('\n'))
                        files->append(QString::fromUtf8(line.mid(5, line.size() - 6)));
                }
                // Catches a line that grows without ever ending, which the loop above would not
                // see.
                if (s->bytesAvailable() > kMaxRequestBytes) {
                    files->clear();
                    s->abort();
                }
            });
            // The sender closes after its last line, so its files arrive together in one signal.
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
    // Kept apart from the tip on show, so setTrayMark() can add a mark and take it off again.
    trayTip_ = tooltip;
    if (tray_ || !QSystemTrayIcon::isSystemTrayAvailable()) return;
    tray_ = new QSystemTrayIcon(icon, this);
    tray_->setToolTip(tooltip);
    // Other reasons, such as a middle click or a context menu request, are ignored.
    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) comeBack();
    });
    tray_->show();
}

// Tip "Mail" with mark "3" shows "Mail (3)"; an empty mark brings back "Mail".
void ProcessDeclares::setTrayMark(const QString& mark) {
    if (!tray_) return;
    tray_->setToolTip(mark.isEmpty() ? trayTip_ : trayTip_ + QStringLiteral(" (") + mark + QLatin1Char(')'));
}

}  // namespace platform
