/*
 * Keeps the auto replies and mirrors their order in a menu whose last two entries are fixed.
 * Applying changes merges and saves through the base class and then rebuilds the reply entries.
 * The enabling methods work on the menu as it stands, so they rely on updateMenu having filled it.
 */
#include "settings/rlautoreplies.h"

#include "platform/task.h"

std::shared_ptr<RLautoReplies> RLautoReplies::create(const QString& dataFolder, autoRepliesMenu* menu,
                                                     activeNameFn activeName) {
    return make<RLautoReplies>(dataFolder, QStringLiteral("AutoReplies"), menu, std::move(activeName));
}

// The order text has to repeat the five keys exactly, as the menu is built from it.
void RLautoReplies::getDefaults(hash& defaults) {
    defaults.set(QStringLiteral("Unavailable"), Value("I'm not available right now."));
    defaults.set(QStringLiteral("Gone Home"), Value("I've gone home for the day."));
    defaults.set(QStringLiteral("Back Soon"), Value("I'm out.  I'll be back soon."));
    defaults.set(QStringLiteral("Gone To Lunch"), Value("I've gone to lunch."));
    defaults.set(QStringLiteral("On Vacation"), Value("I'm on vacation."));
    defaults.set(orderKey, Value("Unavailable\tGone Home\tBack Soon\tGone To Lunch\tOn Vacation"));
}

bool RLautoReplies::applyChanges(hash& changes) {
    const bool saved = preferencesOrdered::applyChanges(changes);
    updateMenu();
    return saved;
}

void RLautoReplies::updateMenu() {
    if (!menu_) return;
    // Removing from the top until two entries are left spares the separator and the edit item:
    // with five replies, seven entries shrink to two.
    while (menu_->count() >= 3) {
        menu_->removeItem(0);
        platform::syncYield();
    }
    const listPtr order = getOrder();
    if (!order) return;
    // Each name is inserted at the top, so going from last to first leaves them in stored order.
    for (int i = order->ubound(); i >= 0; --i) {
        menu_->insertItem(0, order->get(i).toString());
        platform::syncYield();
    }
}

void RLautoReplies::enableMenuItems() {
    if (!menu_) return;
    menu_->setEditEnabled(true);
    const QString active = activeName_ ? activeName_() : QString();
    for (int i = 0; i < menu_->count() - 2; ++i) {
        menu_->setItemEnabled(i, true);
        // Names are compared without regard to case, and an empty active name ticks nothing.
        menu_->setItemChecked(i, !active.isEmpty() && menu_->itemText(i).compare(active, Qt::CaseInsensitive) == 0);
        platform::syncYield();
    }
}

void RLautoReplies::unenableMenuItems() {
    if (!menu_) return;
    menu_->setEditEnabled(false);
    // The bound leaves out the last two entries; the edit item is switched separately above.
    for (int i = 0; i < menu_->count() - 2; ++i) {
        menu_->setItemEnabled(i, false);
        platform::syncYield();
    }
}
