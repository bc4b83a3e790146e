/*
 * Builds QMenus from numbered menu and item calls and turns the user's choice back into those
 * numbers. A handle from newMenu finds the menu with its actions and their stored text and key;
 * edits look the action up first and do nothing if it is missing. An id finds a menu only after
 * insertMenu, so a sub-menu has to be inserted before it is hung on its parent entry. The select
 * calls block in exec and then search the menus for the chosen action.
 */
#include "menus/qmenupresenter.h"

#include <QApplication>
#include <QFontDatabase>
#include <QGuiApplication>

namespace menus {

QMenuPresenter::QMenuPresenter(std::function<QIcon(int)> icons) : icons_(std::move(icons)) {
    exec = [](QMenu* m, QPoint at, QAction* action) { return m->exec(at, action); };
}

// Override cursors form a stack for the whole application, so the ones still pushed here are
// popped before the count is lost.
QMenuPresenter::~QMenuPresenter() {
    while (cursors_ > 0) clearCursor();
}

QMenu* QMenuPresenter::qmenu(MenuRef menu) const {
    auto it = menus_.find(menu);
    return it == menus_.end() ? nullptr : it->second.menu.get();
}

// Items count from 1, so item 1 is items[0]; an unknown menu, 0 or a number past the end gives
// nullptr. Callers that go on to index info rely on this check, because items and info have the
// same length.
QAction* QMenuPresenter::action(MenuRef menu, int item) {
    auto it = menus_.find(menu);
    if (it == menus_.end() || item < 1 || size_t(item) > it->second.items.size()) return nullptr;
    return it->second.items[size_t(item) - 1];
}

MenuRef QMenuPresenter::newMenu(int id, const QString& title) {
    const MenuRef ref = next_++;
    Built b;
    b.id = id;
    b.menu = std::make_unique<QMenu>(title);
    menus_[ref] = std::move(b);
    return ref;
}

// Makes the menu findable by its id; a second menu inserted with the same id takes the entry over.
// The position argument is not used.
void QMenuPresenter::insertMenu(MenuRef menu, int) {
    auto it = menus_.find(menu);
    if (it != menus_.end()) ids_[it->second.id] = menu;
}

void QMenuPresenter::setMenuFont(MenuRef menu, int, int size) {
    if (QMenu* m = qmenu(menu); m && size > 0) {
        QFont f = m->font();
        f.setPointSize(size);
        m->setFont(f);
    }
}

void QMenuPresenter::calcMenuSize(MenuRef menu) {
    if (QMenu* m = qmenu(menu)) m->adjustSize();
}

int QMenuPresenter::menuWidth(MenuRef menu) {
    QMenu* m = qmenu(menu);
    return m ? m->sizeHint().width() : 0;
}

int QMenuPresenter::menuHeight(MenuRef menu) {
    QMenu* m = qmenu(menu);
    return m ? m->sizeHint().height() : 0;
}

// Searches every menu, not just the one shown, because the choice may come from a nested sub-menu.
// The help entry of a contextual menu is not in items and so is not found here.
bool QMenuPresenter::locate(QAction* a, int& id, int& item) const {
    for (const auto& [ref, b] : menus_)
        for (size_t i = 0; i < b.items.size(); ++i)
            if (b.items[i] == a) {
                id = b.id;
                item = int(i) + 1;
                return true;
            }
    return false;
}

uint32_t QMenuPresenter::popUpMenuSelect(MenuRef menu, int top, int left, int item) {
    QMenu* m = qmenu(menu);
    if (!m) return 0;
    QAction* chosen = exec(m, QPoint(left, top), action(menu, item));
    int id = 0, number = 0;
    if (!chosen || !locate(chosen, id, number)) return 0;
    // Menu id in the high 16 bits, item in the low 16: id 5, item 3 gives 327683 (0x00050003). 0
    // means nothing was chosen.
    return (uint32_t(id) << 16) | uint32_t(number);
}

ContextualSelection QMenuPresenter::contextualMenuSelect(MenuRef menu, QPoint where, const QString& helpText) {
    QMenu* m = qmenu(menu);
    if (!m) return {};
    // These two actions live only for this one showing and stay out of items, so the item numbers
    // do not shift and the menu can be shown again without a second help entry.
    QAction* separator = m->addSeparator();
    QAction* help = m->addAction(helpText);
    QAction* chosen = exec(m, where, nullptr);
    m->removeAction(help);
    m->removeAction(separator);
    delete help;
    delete separator;
    if (!chosen) return {};
    if (chosen == help) return {3, 0, 0};
    int id = 0, number = 0;
    if (!locate(chosen, id, number)) return {};
    return {1, id, number};
}

// Forgets the id only; the QMenu lives on under its handle until disposeMenu, and sub-menu links
// already made stay.
void QMenuPresenter::deleteMenu(int id) { ids_.erase(id); }

void QMenuPresenter::disposeMenu(MenuRef menu) { menus_.erase(menu); }

void QMenuPresenter::appendMenuItemText(MenuRef menu, const QString& text) {
    auto it = menus_.find(menu);
    if (it == menus_.end()) return;
    Built& b = it->second;
    // A lone "-" becomes a separator, which takes an item number like any other entry.
    QAction* a = text == QLatin1String("-") ? b.menu->addSeparator() : b.menu->addAction(text);
    b.items.push_back(a);
    b.info.push_back(ItemInfo{text});
    showText(menu, int(b.items.size()));
}

void QMenuPresenter::showText(MenuRef menu, int item) {
    QAction* a = action(menu, item);
    if (!a || a->isSeparator()) return;
    const ItemInfo& info = menus_[menu].info[size_t(item) - 1];
    // The text as given: no access keys in pop-up menus.
    QString text = info.text;
    // QAction reads a single & as an access key mark, so "Cut & Paste" is set as "Cut && Paste".
    // Only the local copy changes; the stored text stays as given.
    text.replace(QLatin1Char('&'), QLatin1String("&&"));
    if (info.key != 0) {
        QString key;
        // Ctrl is implied unless modNoCommand is set: key k with modShift alone gives
        // "Ctrl+Shift+K". QMenu draws what follows the tab in its shortcut column, so no live
        // shortcut is registered.
        if (!(info.modifiers & modNoCommand)) key += QLatin1String("Ctrl+");
        if (info.modifiers & modControl) key += QLatin1String("Meta+");
        if (info.modifiers & modOption) key += QLatin1String("Alt+");
        if (info.modifiers & modShift) key += QLatin1String("Shift+");
        key += QChar(info.key).toUpper();
        text += QLatin1Char('\t') + QKeySequence(key, QKeySequence::PortableText).toString(QKeySequence::NativeText);
    }
    a->setText(text);
}

void QMenuPresenter::setMenuItemText(MenuRef menu, int item, const QString& text) {
    if (!action(menu, item)) return;
    menus_[menu].info[size_t(item) - 1].text = text;
    showText(menu, item);
}

void QMenuPresenter::checkMenuItem(MenuRef menu, int item, bool checked) {
    if (QAction* a = action(menu, item)) {
        // Must come first: a QAction that is not checkable ignores setChecked.
        a->setCheckable(true);
        a->setChecked(checked);
    }
}

void QMenuPresenter::setItemMark(MenuRef menu, int item, int markCode) {
    // Mark code 0 shows no mark; any other mark shows as the standard check.
    if (QAction* a = action(menu, item); a && markCode == 0) {
        a->setChecked(false);
        a->setCheckable(false);
    }
}

void QMenuPresenter::setItemIcon(MenuRef menu, int item, int iconIndex) {
    // The index is offset by 256, so index 2 asks for icon 258; setMenuItemIconHandle passes its
    // reference unchanged.
    if (QAction* a = action(menu, item); a && icons_) a->setIcon(icons_(iconIndex + 256));
}

void QMenuPresenter::setMenuItemIconHandle(MenuRef menu, int item, int, int iconRef) {
    if (QAction* a = action(menu, item); a && icons_) a->setIcon(icons_(iconRef));
}

void QMenuPresenter::setItemStyle(MenuRef menu, int item, int bits) {
    if (QAction* a = action(menu, item)) {
        QFont f = a->font();
        f.setBold(bits & styleBold);
        f.setItalic(bits & styleItalic);
        f.setUnderline(bits & styleUnderline);
        a->setFont(f);
    }
}

void QMenuPresenter::disableMenuItem(MenuRef menu, int item) {
    if (QAction* a = action(menu, item)) a->setEnabled(false);
}

// A font's number is its place in fontNames counted from 1, with 0 for an unknown name.
// setMenuItemFontID reverses this, so a number holds only while the list of families stays the
// same.
int QMenuPresenter::getFNum(const QString& fontName) {
    const QStringList names = fontNames();
    const int i = int(names.indexOf(fontName));
    return i < 0 ? 0 : i + 1;
}

void QMenuPresenter::setMenuItemFontID(MenuRef menu, int item, int fontNumber) {
    const QStringList names = fontNames();
    if (QAction* a = action(menu, item); a && fontNumber >= 1 && fontNumber <= names.size()) {
        QFont f = a->font();
        f.setFamily(names[fontNumber - 1]);
        a->setFont(f);
    }
}

void QMenuPresenter::setItemCmd(MenuRef menu, int item, int charCode) {
    if (!action(menu, item)) return;
    menus_[menu].info[size_t(item) - 1].key = charCode;
    showText(menu, item);
}

void QMenuPresenter::setMenuItemModifiers(MenuRef menu, int item, int modifiers) {
    if (!action(menu, item)) return;
    menus_[menu].info[size_t(item) - 1].modifiers = modifiers;
    showText(menu, item);
}

void QMenuPresenter::setMenuItemHierarchicalID(MenuRef menu, int item, int subMenuId) {
    QAction* a = action(menu, item);
    auto it = ids_.find(subMenuId);
    if (!a || it == ids_.end()) return;
    // setMenu does not take ownership: the sub-menu still belongs to its own entry in menus_.
    if (QMenu* sub = qmenu(it->second)) a->setMenu(sub);
}

int QMenuPresenter::systemFontSize() {
    const int size = QApplication::font().pointSize();
    // pointSize is -1 for a font sized in pixels, hence the fallback.
    return size > 0 ? size : 12;
}

QStringList QMenuPresenter::fontNames() { return QFontDatabase::families(); }

void QMenuPresenter::setArrowCursor() {
    QGuiApplication::setOverrideCursor(Qt::ArrowCursor);
    ++cursors_;
}

void QMenuPresenter::clearCursor() {
    // Pops no more than setArrowCursor pushed, so overrides set elsewhere in the application stay
    // in place.
    if (cursors_ == 0) return;
    QGuiApplication::restoreOverrideCursor();
    --cursors_;
}

}  // namespace menus
