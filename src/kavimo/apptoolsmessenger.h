// The control mail of the users and administration windows, sent through
// the application's messenger (nothing while it has none).
#pragma once

#include <QStringList>

#include "app/kavimoapp.h"
#include "foundation/list.h"
#include "relay/kavimomessenger.h"
#include "tools/toolsmessenger.h"

class appToolsMessenger : public tools::toolsMessenger {
public:
    explicit appToolsMessenger(messagingSession& a) : a(a) {}
    static list names(const QStringList& users) {
        list l;
        for (const QString& u : users) l.append(Value(u));
        return l;
    }
    void sendSettings(const QString& kind, bool addEnabled, bool addSelected, const QStringList& users) override {
        if (a.messenger) a.messenger->sendSettings(kind, addEnabled, addSelected, names(users));
    }
    void sendControlMailToAllDeleteName(const QStringList& users) override {
        if (a.messenger) a.messenger->sendControlMailToAllDeleteName(names(users));
    }

private:
    messagingSession& a;
};
