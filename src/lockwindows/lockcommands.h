// The program's commands of the identity lock, as the application object
// calls them: Name and Password (asks for the password first while one is in
// use), Hide and lock (locks at once while a password is in use; otherwise
// the notice, then the editor, then the lock when a password is now in use),
// and the editor itself, after which the program's password flag and the
// inactivity lock follow the identity.
#pragma once

#include <QPixmap>
#include <functional>

#include "foundation/preferences.h"
#include "lock/inactivepasswordtimer.h"
#include "lock/kvhidinghandler.h"
#include "lockwindows/windoweditnamepassword.h"

namespace lock {

class lockCommands {
public:
    struct services {
        platform::Desktop& desktop;
        platform::Clock& clock;
        preferences& identity;
        passwordPrompt& prompt;
        KVhidingHandler& handler;
        inactivePasswordTimer& timer;
        // The application's "usePassword" flag.
        bool& usePassword;
        std::function<bool(const QString& name, bool showAlerts)> validateName;
        QPixmap logo;
        QWidget* parent = nullptr;
    };
    explicit lockCommands(services s) : s_(std::move(s)) {}

    // The editor; true after OK. Then "usePassword" is read anew and the
    // inactivity lock follows the identity.
    bool doEditNamePassword();
    // The Name and Password command.
    bool editNamePasswordAction();
    // The Hide and lock command.
    bool appHideLockAction();

    // Called with each window these commands make, before it shows (tests).
    std::function<void(QDialog*)> onDialog;

private:
    services s_;
};

}  // namespace lock
