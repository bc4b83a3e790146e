// The desktop's own way of telling the user about new messages, beside the
// tray: one notification of the program's (shown, replaced, withdrawn) and a
// count on the program's launcher entry where the desktop offers one. The
// program's form speaks the freedesktop notification service and the
// launcher entry signal on the session bus; tests give a fake.
#pragma once

#include <QString>
#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>

namespace platform {

class DesktopNotices {
public:
    virtual ~DesktopNotices() = default;
    // Shows the program's notification, replacing the one it shows.
    virtual void show(const QString& summary, const QString& body) = 0;
    // Takes it away; nothing when none shows.
    virtual void withdraw() = 0;
    // The count on the launcher entry; 0 takes it off.
    virtual void setCount(int count) = 0;
    // Called on the loop when the user opens (clicks) the notification
    // shown: its default action. Not for one replaced or withdrawn.
    std::function<void()> onOpened;
};

// On the session bus (org.freedesktop.Notifications and
// com.canonical.Unity.LauncherEntry). Without a session bus it does nothing;
// it connects on first use.
class DBusDesktopNotices : public DesktopNotices {
public:
    // desktopEntry: the launcher entry's file name without ".desktop";
    // appName: the name the notifications carry.
    DBusDesktopNotices(QString desktopEntry, QString appName);
    ~DBusDesktopNotices() override;
    void show(const QString& summary, const QString& body) override;
    void withdraw() override;
    void setCount(int count) override;

    // The service's signal that the user chose an action of a notification.
    void actionInvoked(uint32_t id, const QString& action);

private:
    bool bus();
    void close(uint32_t id);
    QString entry_;
    QString app_;
    // The id the service gave the notification shown; 0: none (or not
    // answered yet).
    uint32_t id_ = 0;
    // Counts shows and withdrawals: an answer to an older show names a
    // notification already replaced or withdrawn.
    uint64_t generation_ = 0;
    int count_ = 0;
    // Owns the calls waiting for their answer.
    std::unique_ptr<QObject> calls_;
    // Hears the service's ActionInvoked signal, once connected.
    std::unique_ptr<QObject> listener_;
};

}  // namespace platform
