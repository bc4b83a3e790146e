// The open alert windows, each under its message's id in the order they were
// entered, so that all of them can be closed together.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <vector>

#include "foundation/hash.h"

class alertRegistry {
public:
    alertRegistry() = default;
    alertRegistry(const alertRegistry&) = delete;
    alertRegistry& operator=(const alertRegistry&) = delete;
    ~alertRegistry();

    // A window enters itself under its message's id; an entry goes when the
    // window removes it or is destroyed.
    void enter(const QString& messageID, QWidget* window);
    void remove(const QString& messageID);
    QWidget* window(const QString& messageID);
    int count() { return alerts.len(); }

    // Closes every open alert window, the last entered first, yielding after
    // each. It walks a snapshot: a window that is gone by its turn (closed by
    // the user, or by the closing of another) is passed over.
    void closeAllAlerts();

    // The message id as key, the window (an alertWindowEntry) as value.
    aHash alerts;

private:
    std::vector<QMetaObject::Connection> watches_;
};
