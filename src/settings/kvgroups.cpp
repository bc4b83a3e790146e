/*
 * Keeps each group's members as one text joined by ";", which a rename splits, edits and joins
 * again. Bulk changes save first and then refresh the main window's groups, whether or not the
 * save succeeded; the caller learns of a failure from the result.
 */
#include "settings/kvgroups.h"

#include "platform/task.h"

std::shared_ptr<KVgroups> KVgroups::create(const QString& dataFolder, mainWindowLocator mainWindow) {
    return preferences::make<KVgroups>(dataFolder, nullptr, QStringLiteral("groups"),
                                       QString::fromLatin1(prefsFileType), QString(), std::move(mainWindow));
}

void KVgroups::nameChange(const QString& oldName, const QString& newName) {
    for (int i = 0; i < len(); ++i) {
        QString group;
        Value members;
        nthPair(i, group, members);
        const listPtr names = listUtilities::splitList(members.toString(), QStringLiteral(";"));
        const int at = listUtilities::findInStringList(oldName, *names);
        // One position is replaced per group: renaming bob to rob turns "ann;bob" into "ann;rob".
        // Groups without the old name are not written.
        if (at >= 0) {
            names->set(at, Value(newName));
            set(group, Value(listUtilities::joinList(*names, QStringLiteral(";"))));
        }
        platform::syncYield();
    }
}

bool KVgroups::setAllGroups(hash& groups, bool merge) {
    if (!merge) clear();
    const bool saved = applyChangesNoCallback(groups);
    if (settingsMainWindow* w = mainWindow_ ? mainWindow_() : nullptr) w->refreshGroups();
    return saved;
}

void KVgroups::updateMenu() {
    // No locator, or a locator that returns null, means there is nothing to refresh.
    if (settingsMainWindow* w = mainWindow_ ? mainWindow_() : nullptr) w->refreshGroups();
}

bool KVgroups::applyChanges(hash& changes) {
    const bool saved = preferences::applyChanges(changes);
    updateMenu();
    return saved;
}
