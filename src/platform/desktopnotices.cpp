#include "platform/desktopnotices.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace platform {

namespace {
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
constexpr int kMaxBody = 200;
// The action a click on the notification itself invokes.
const QString kDefaultAction = QStringLiteral("default");
}  // namespace

// The receiver of the service's signal (the bus calls a slot by its name).
class noticeActionListener : public QObject {
    Q_OBJECT
public:
    explicit noticeActionListener(DBusDesktopNotices& notices) : notices_(notices) {}
public slots:
    void actionInvoked(uint id, const QString& action) { notices_.actionInvoked(id, action); }

private:
    DBusDesktopNotices& notices_;
};

DBusDesktopNotices::DBusDesktopNotices(QString desktopEntry, QString appName)
    : entry_(std::move(desktopEntry)), app_(std::move(appName)), calls_(std::make_unique<QObject>()) {}

DBusDesktopNotices::~DBusDesktopNotices() {
    if (listener_)
        QDBusConnection::sessionBus().disconnect(QString(), kPath, kInterface, QStringLiteral("ActionInvoked"),
                                                 listener_.get(), SLOT(actionInvoked(uint, QString)));
}

void DBusDesktopNotices::actionInvoked(uint32_t id, const QString& action) {
    // Another program's notification, or one of ours already replaced.
    if (!id || id != id_ || action != kDefaultAction) return;
    if (onOpened) onOpened();
}

bool DBusDesktopNotices::bus() {
    // A desktop session says where its bus is; without one there is nobody
    // to tell (and no bus is started for us).
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) return false;
    return QDBusConnection::sessionBus().isConnected();
}

void DBusDesktopNotices::show(const QString& summary, const QString& body) {
    if (!bus()) return;
    if (!listener_) {
        // The signal comes from the service's own unique name: any sender,
        // on the service's path and interface.
        listener_ = std::make_unique<noticeActionListener>(*this);
        QDBusConnection::sessionBus().connect(QString(), kPath, kInterface, QStringLiteral("ActionInvoked"),
                                              listener_.get(), SLOT(actionInvoked(uint, QString)));
    }
    const uint64_t generation = ++generation_;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), entry_);
    hints.insert(QStringLiteral("category"), QStringLiteral("im.received"));
    // The default action: a click on the notification opens what it tells.
    const QStringList actions{kDefaultAction, QStringLiteral("Show")};
    call << app_ << id_ << entry_ << summary << body.left(kMaxBody) << actions << hints << int32_t(-1);
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), calls_.get());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, calls_.get(), [this, watcher, generation] {
        QDBusPendingReply<uint32_t> reply = *watcher;
        watcher->deleteLater();
        const uint32_t id = reply.isValid() ? reply.value() : 0;
        if (generation == generation_) id_ = id;
        else if (id && id != id_) close(id);  // replaced or withdrawn meanwhile
    });
}

void DBusDesktopNotices::withdraw() {
    ++generation_;
    if (!id_) return;
    close(id_);
    id_ = 0;
}

void DBusDesktopNotices::close(uint32_t id) {
    if (!bus()) return;
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("CloseNotification"));
    call << id;
    QDBusConnection::sessionBus().call(call, QDBus::NoBlock);
}

void DBusDesktopNotices::setCount(int count) {
    if (count == count_) return;
    count_ = count;
    if (!bus()) return;
    QDBusMessage signal =
        QDBusMessage::createSignal(QStringLiteral("/com/canonical/unity/launcherentry/%1").arg(qHash(entry_)),
                                   QStringLiteral("com.canonical.Unity.LauncherEntry"), QStringLiteral("Update"));
    QVariantMap properties;
    properties.insert(QStringLiteral("count"), qint64(count));
    properties.insert(QStringLiteral("count-visible"), count > 0);
    signal << QStringLiteral("application://%1.desktop").arg(entry_) << properties;
    QDBusConnection::sessionBus().send(signal);
}

}  // namespace platform

#include "desktopnotices.moc"
