// The groups ("groups" in the data folder): a group's name to its members'
// user names joined by ";". No defaults and no order key.
#pragma once

#include "foundation/preferences.h"
#include "settings/settingsinterfaces.h"

class KVgroups : public preferences {
public:
    static std::shared_ptr<KVgroups> create(const QString& dataFolder, mainWindowLocator mainWindow);
    explicit KVgroups(mainWindowLocator mainWindow) : mainWindow_(std::move(mainWindow)) {}

    // Replaces a user's name in every group's members (not saved).
    virtual void nameChange(const QString& oldName, const QString& newName);
    // Stores the groups without telling anyone (after emptying the store unless
    // merging), saves once, and rebuilds the main window's groups pop-up.
    [[nodiscard]] virtual bool setAllGroups(hash& groups, bool merge);
    // Rebuilds the main window's groups pop-up when the window exists.
    virtual void updateMenu();
    // Stores every pair telling its listeners, saves once, then updateMenu.
    [[nodiscard]] bool applyChanges(hash& changes) override;

private:
    mainWindowLocator mainWindow_;
};
using KVgroupsPtr = std::shared_ptr<KVgroups>;
