// The auto replies ("AutoReplies" in the data folder): texts sent back
// automatically while one of them is active. The store fills the AutoReplies
// menu with one item per auto reply, above its separator and edit item.
#pragma once

#include <functional>

#include "settings/preferencesordered.h"

class RLautoReplies : public preferencesOrdered {
public:
    // The active auto reply's name (empty for none).
    using activeNameFn = std::function<QString()>;

    // The store on the data folder; the menu is the menu bar's AutoReplies menu
    // (none while there is no menu bar).
    static std::shared_ptr<RLautoReplies> create(const QString& dataFolder, autoRepliesMenu* menu,
                                                 activeNameFn activeName);
    RLautoReplies(autoRepliesMenu* menu, activeNameFn activeName) : menu_(menu), activeName_(std::move(activeName)) {}

    void getDefaults(hash& defaults) override;
    // The merge of the ordered list, then updateMenu.
    [[nodiscard]] bool applyChanges(hash& changes) override;

    // Replaces the menu's auto-reply items by one per name of the order.
    virtual void updateMenu();
    // Enables the edit item and every auto-reply item, ticking the active one.
    virtual void enableMenuItems();
    // Disables the edit item and every auto-reply item.
    virtual void unenableMenuItems();

    void setMenu(autoRepliesMenu* menu) { menu_ = menu; }

private:
    autoRepliesMenu* menu_;
    activeNameFn activeName_;
};
using RLautoRepliesPtr = std::shared_ptr<RLautoReplies>;
