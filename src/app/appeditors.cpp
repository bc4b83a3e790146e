/*
 * Gives each editor a single window slot: the QPointer clears itself once a closed window is
 * deleted, so the next command makes a new one.
 */
#include "app/appeditors.h"

void appEditors::bringOrMake(QPointer<QWidget>& slot, const std::function<QWidget*()>& maker) {
    if (!slot && maker) {
        slot = maker();
        if (slot) slot->setAttribute(Qt::WA_DeleteOnClose);
    }
    if (!slot) return;
    slot->show();
    slot->raise();
    slot->activateWindow();
}

void appEditors::doEditTemplates() { bringOrMake(editTemplatesWin, templatesEditorMaker); }

void appEditors::doEditGroups() { bringOrMake(theWindowGroups, groupsEditorMaker); }
