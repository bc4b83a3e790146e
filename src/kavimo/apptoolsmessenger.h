// The control mail of the users and administration windows, sent through
// the application's messenger (which outlives them).
#pragma once

#include <QStringList>

#include "app/kavimoapp.h"
#include "foundation/list.h"
#include "relay/kavimomessenger.h"
#include "tools/toolsmessenger.h"

// Passes control-mail requests from the tools windows on to the session's messenger, converting
// the user names to the list of Values it takes. The messenger is fetched from the session at each
// call and not kept here.
class appToolsMessenger : public tools::toolsMessenger {
public:
    explicit appToolsMessenger(messagingSession& session) : session_(session) {}
    static list names(const QStringList& users) {
        list l;
        for (const QString& u : users) l.append(Value(u));
        return l;
    }
    void sendSettings(const QString& kind, bool addEnabled, bool addSelected, const QStringList& users) override {
        session_.messenger().sendSettings(kind, addEnabled, addSelected, names(users));
    }
    void sendControlMailToAllDeleteName(const QStringList& users) override {
        session_.messenger().sendControlMailToAllDeleteName(names(users));
    }

private:
    // Held by reference and not owned, so the session must outlive this object.
    messagingSession& session_;
};
