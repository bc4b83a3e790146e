/*
 * Carries out the lock's commands through the prompt, the notice and the editor. Both actions
 * branch on the application's usePassword flag and return false whatever the outcome.
 * doEditNamePassword reads that flag anew from the identity after OK, so a command can test it
 * directly afterwards.
 */
#include "lockwindows/lockcommands.h"

#include "lockwindows/windowneedpassword.h"
#include "settings/useridentity.h"

namespace lock {

bool lockCommands::doEditNamePassword() {
    WindowEditNamePassword editor(
        {s_.desktop, s_.clock, s_.validateName,
         [](const QString& password) { return QString::fromLatin1(userIdentity::passwordDigest(password)); }},
        s_.parent);
    if (onDialog) onDialog(&editor);
    if (!editor.init(s_.identity)) return false;
    s_.usePassword = s_.identity.get(QStringLiteral("usePassword")).toBool();
    s_.timer.update(s_.identity);
    return true;
}

bool lockCommands::editNamePasswordAction() {
    s_.timer.doReset();
    if (s_.usePassword && !s_.prompt.checkPassword(s_.identity.get(QStringLiteral("password")).toString()))
        return false;
    doEditNamePassword();
    return false;
}

bool lockCommands::appHideLockAction() {
    if (s_.usePassword) {
        s_.handler.doHideForPassword();
        return false;
    }
    bool agreed = false;
    {
        WindowNeedPassword notice(s_.logo, s_.parent);
        if (onDialog) onDialog(&notice);
        agreed = notice.init();
    }
    if (!agreed) return false;
    doEditNamePassword();
    // OK in the editor may also have left the password off, so the flag decides here, not the
    // editor's result.
    if (s_.usePassword) s_.handler.doHideForPassword();
    return false;
}

}  // namespace lock
