/*
 * Builds the auto-reply menu from checkable actions and answers questions about it by position.
 * qtAutoRepliesMenu hands its chooser to each item it inserts, and a triggered item calls it with
 * its own name. Index lookups go through at, which returns null when the menu is gone or the index
 * is out of range.
 */
#include "settings/widgets/armenuitem.h"

#include "foundation/betastuff.h"

ARMenuItem::ARMenuItem(QObject* parent) : QAction(parent) {
    setCheckable(true);
    connect(this, &QAction::triggered, this, betaStuff::guarded("ARMenuItem.triggered", [this] {
                if (chooser_) chooser_(name_);
            }));
}

void ARMenuItem::setName(const QString& name) {
    name_ = name;
    QString shown = name;
    // Only the shown text is escaped: "R&D" is set as "R&&D", while name_ and the chooser keep
    // "R&D".
    setText(shown.replace(QLatin1Char('&'), QLatin1String("&&")));
}

qtAutoRepliesMenu::qtAutoRepliesMenu(QMenu* menu, ARMenuItem::chooser setAutoReplyActive)
    : menu_(menu), chooser_(std::move(setAutoReplyActive)) {}

QAction* qtAutoRepliesMenu::at(int index) {
    if (!menu_) return nullptr;
    const QList<QAction*> actions = menu_->actions();
    return index >= 0 && index < actions.size() ? actions.at(index) : nullptr;
}

int qtAutoRepliesMenu::count() { return menu_ ? int(menu_->actions().size()) : 0; }

QString qtAutoRepliesMenu::itemText(int index) {
    QAction* a = at(index);
    if (auto* item = qobject_cast<ARMenuItem*>(a)) return item->name();
    return a ? a->text() : QString();
}

void qtAutoRepliesMenu::removeItem(int index) {
    if (QAction* a = at(index)) {
        menu_->removeAction(a);
        // Actions owned by something else are taken out of the menu but not deleted.
        if (a->parent() == menu_) a->deleteLater();
    }
}

void qtAutoRepliesMenu::insertItem(int index, const QString& text) {
    if (!menu_) return;
    auto* item = new ARMenuItem(menu_);
    item->setName(text);
    item->setChooser(chooser_);
    // For an index past the end at gives null, and insertAction then appends.
    menu_->insertAction(at(index), item);
}

void qtAutoRepliesMenu::setItemEnabled(int index, bool enabled) {
    if (QAction* a = at(index)) a->setEnabled(enabled);
}

void qtAutoRepliesMenu::setItemChecked(int index, bool checked) {
    if (QAction* a = at(index)) a->setChecked(checked);
}

void qtAutoRepliesMenu::setEditEnabled(bool enabled) {
    // In an empty menu the index is -1, which at turns into null.
    if (QAction* a = at(count() - 1)) a->setEnabled(enabled);
}
