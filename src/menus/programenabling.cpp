/*
 * Turns a fixed list of menu entries on or off according to the password window, then enables
 * Help's plain entries and picks the Quit key. Help is handled after the branch, so its plain
 * entries end up enabled whichever way the branch went.
 */
#include "menus/programenabling.h"

#include <QMenu>

#include "menus/menu.h"

namespace menus {

void programEnablingStep(Menu& bar, const ProgramEnablingState& state) {
    static const char* const settings[] = {"AppleAbout",       "appHideLock",    "EditPrefs",
                                           "EditNamePassword", "EditNetworking", "EditGroups",
                                           "EditFlickbacks",   "EditUsers",      "FilePageSetup"};
    // A window that does not exist yet counts as locked, even with the hidden flag set. The
    // unlocked branch leaves MailMoveTo, mailStatus, Folders and Templates as earlier steps set
    // them.
    if (state.passwordWindowExists && state.passwordWindowHidden) {
        for (const char* name : settings) bar.enable(QString::fromLatin1(name), true);
        if (state.autoRepliesEnable) state.autoRepliesEnable(bar);
        bar.enableMenuEntries(QStringLiteral("theWindowMenu"), true);
    } else {
        for (const char* name : settings) bar.enable(QString::fromLatin1(name), false);
        bar.enable(QStringLiteral("MailMoveTo"), false);
        bar.enable(QStringLiteral("mailStatus"), false);
        if (state.autoRepliesUnenable) state.autoRepliesUnenable(bar);
        bar.enableMenuEntries(QStringLiteral("theFolderMenu"), false);
        bar.enableMenuEntries(QStringLiteral("theTemplateMenu"), false);
        bar.enableMenuEntries(QStringLiteral("theWindowMenu"), false);
    }
    // Help's own entries; About and Hide and lock stand in Help here only
    // because there is no application menu, and keep the state set above.
    if (QMenu* help = bar.menuNamed(QStringLiteral("Help")))
        for (QAction* a : help->actions()) {
            auto* entry = qobject_cast<MenuItem*>(a);
            // An action that is not a MenuItem casts to null and is enabled too.
            if (!entry || entry->kind == EntryKind::plain) a->setEnabled(true);
        }
    const auto held = bar.heldModifiers();
    // Both keys must be down: Alt alone still gives Q.
    const bool optionCommand = (held & Qt::AltModifier) && (held & Qt::ControlModifier);
    bar.setCommandKey(QStringLiteral("FileQuit"), optionCommand ? QStringLiteral("optionQ") : QStringLiteral("Q"));
}

}  // namespace menus
