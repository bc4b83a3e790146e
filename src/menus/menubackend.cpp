/*
 * Stands in for the desktop's menus by writing calls down as text lines and keeping a small model
 * of the menus built. A menu enters the model through newMenu, gains items by appending, and
 * leaves it in disposeMenu; the item setters log first and then, for the properties the model
 * holds, change the item found by handle and position. Selections show nothing: they log, run the
 * whileOpen hook and answer from the scripted fields. Size and font number queries leave no line
 * in the log.
 */
#include "menus/menubackend.h"

namespace menus {

namespace {
// Flags passed as bool convert to int, so they appear in the log as 1 or 0.
QString n(int v) { return QString::number(v); }
}  // namespace

// Position 1 is items[0]; an unknown handle, or a position below 1 or past the end, gives nullptr,
// so the setters still log such a call but change nothing. The pointer goes into the menu's
// vector, so a later append to that menu can invalidate it.
RecordingMenuBackend::Item* RecordingMenuBackend::item(MenuRef menu, int position) {
    auto it = menus.find(menu);
    if (it == menus.end() || position < 1 || size_t(position) > it->second.items.size()) return nullptr;
    return &it->second.items[size_t(position) - 1];
}

MenuRef RecordingMenuBackend::newMenu(int id, const QString& title) {
    // The counter starts at 1 and only goes up, so 0 stays free as "no menu" and a disposed menu's
    // handle is not given out again.
    const MenuRef ref = next++;
    menus[ref] = Built{id, title, {}};
    calls << "newMenu " + n(id) + " " + title;
    return ref;
}

void RecordingMenuBackend::insertMenu(MenuRef menu, int beforeId) {
    calls << "insertMenu " + n(menu) + " " + n(beforeId);
}

void RecordingMenuBackend::setMenuExcludesMarkColumn(MenuRef menu, bool excludes) {
    calls << "setMenuExcludesMarkColumn " + n(menu) + " " + n(excludes);
}

void RecordingMenuBackend::setMenuFont(MenuRef menu, int fontNumber, int size) {
    calls << "setMenuFont " + n(menu) + " " + n(fontNumber) + " " + n(size);
}

void RecordingMenuBackend::calcMenuSize(MenuRef menu) { calls << "calcMenuSize " + n(menu); }

int RecordingMenuBackend::menuWidth(MenuRef) { return width; }

int RecordingMenuBackend::menuHeight(MenuRef) { return height; }

uint32_t RecordingMenuBackend::popUpMenuSelect(MenuRef menu, int top, int left, int item) {
    calls << "popUpMenuSelect " + n(menu) + " " + n(top) + " " + n(left) + " " + n(item);
    // The hook runs before the answer is read, so it can still set chooseMenuId and chooseItem.
    if (whileOpen) whileOpen();
    if (chooseMenuId == 0) return 0;
    // Menu id 5 with item 2 gives 0x00050002. The mask keeps a negative item from spilling into
    // the id's half.
    return (uint32_t(chooseMenuId) << 16) | uint32_t(chooseItem & 0xFFFF);
}

ContextualSelection RecordingMenuBackend::contextualMenuSelect(MenuRef menu, QPoint where, const QString& helpText) {
    // The point is logged as y then x, the same top, left order as popUpMenuSelect.
    calls << "contextualMenuSelect " + n(menu) + " " + n(where.y()) + " " + n(where.x()) + " " + helpText;
    if (whileOpen) whileOpen();
    // An item answer without a menu id becomes type 0; other types go back as scripted, with
    // whatever id and item are set.
    if (contextualType == 1 && chooseMenuId == 0) return {};
    return {contextualType, chooseMenuId, chooseItem};
}

// Only logs: the menu stays in the model, and menuWithId still finds it, until disposeMenu takes
// its handle.
void RecordingMenuBackend::deleteMenu(int id) { calls << "deleteMenu " + n(id); }

void RecordingMenuBackend::disposeMenu(MenuRef menu) {
    calls << "disposeMenu " + n(menu);
    menus.erase(menu);
}

void RecordingMenuBackend::appendMenuItemText(MenuRef menu, const QString& text) {
    calls << "appendMenuItemText " + n(menu) + " " + text;
    auto it = menus.find(menu);
    if (it != menus.end()) it->second.items.push_back(Item{text});
}

void RecordingMenuBackend::setMenuItemText(MenuRef menu, int position, const QString& text) {
    calls << "setMenuItemText " + n(menu) + " " + n(position) + " " + text;
    if (Item* i = item(menu, position)) i->text = text;
}

void RecordingMenuBackend::setMenuItemIndent(MenuRef menu, int position, int level) {
    calls << "setMenuItemIndent " + n(menu) + " " + n(position) + " " + n(level);
}

void RecordingMenuBackend::checkMenuItem(MenuRef menu, int position, bool checked) {
    calls << "checkMenuItem " + n(menu) + " " + n(position) + " " + n(checked);
    if (Item* i = item(menu, position)) i->checked = checked;
}

void RecordingMenuBackend::setItemMark(MenuRef menu, int position, int markCode) {
    calls << "setItemMark " + n(menu) + " " + n(position) + " " + n(markCode);
}

void RecordingMenuBackend::setItemIcon(MenuRef menu, int position, int iconIndex) {
    calls << "setItemIcon " + n(menu) + " " + n(position) + " " + n(iconIndex);
}

void RecordingMenuBackend::setMenuItemIconHandle(MenuRef menu, int position, int handleType, int iconRef) {
    calls << "setMenuItemIconHandle " + n(menu) + " " + n(position) + " " + n(handleType) + " " + n(iconRef);
}

void RecordingMenuBackend::setItemStyle(MenuRef menu, int position, int styleBits) {
    calls << "setItemStyle " + n(menu) + " " + n(position) + " " + n(styleBits);
    if (Item* i = item(menu, position)) i->style = styleBits;
}

// Entries add up over calls, one log line each; an empty list leaves no trace.
void RecordingMenuBackend::setMCEntries(const std::vector<MenuColourEntry>& entries) {
    for (const auto& e : entries) {
        calls << "setMCEntries " + n(e.menuId) + " " + n(e.item) + " " + n(e.red) + " " + n(e.green) + " " + n(e.blue);
        colourEntries.push_back(e);
    }
}

void RecordingMenuBackend::disableMenuItem(MenuRef menu, int position) {
    calls << "disableMenuItem " + n(menu) + " " + n(position);
    if (Item* i = item(menu, position)) i->enabled = false;
}

void RecordingMenuBackend::disableMenuItemIcon(MenuRef menu, int position) {
    calls << "disableMenuItemIcon " + n(menu) + " " + n(position);
}

void RecordingMenuBackend::enableMenuItemIcon(MenuRef menu, int position) {
    calls << "enableMenuItemIcon " + n(menu) + " " + n(position);
}

// The number is the 1-based place in fonts, so "Serif" gives 2 with the default list and an
// unknown name gives 0.
int RecordingMenuBackend::getFNum(const QString& fontName) {
    const int i = int(fonts.indexOf(fontName));
    return i < 0 ? 0 : i + 1;
}

void RecordingMenuBackend::setMenuItemFontID(MenuRef menu, int position, int fontNumber) {
    calls << "setMenuItemFontID " + n(menu) + " " + n(position) + " " + n(fontNumber);
}

void RecordingMenuBackend::setItemCmd(MenuRef menu, int position, int charCode) {
    calls << "setItemCmd " + n(menu) + " " + n(position) + " " + n(charCode);
    if (Item* i = item(menu, position)) i->key = charCode;
}

void RecordingMenuBackend::setMenuItemModifiers(MenuRef menu, int position, int modifiers) {
    calls << "setMenuItemModifiers " + n(menu) + " " + n(position) + " " + n(modifiers);
    if (Item* i = item(menu, position)) i->modifiers = modifiers;
}

void RecordingMenuBackend::setMenuItemHierarchicalID(MenuRef menu, int position, int subMenuId) {
    calls << "setMenuItemHierarchicalID " + n(menu) + " " + n(position) + " " + n(subMenuId);
    // This is the sub-menu's registered id, not its handle, so follow it with menuWithId.
    if (Item* i = item(menu, position)) i->subMenuId = subMenuId;
}

void RecordingMenuBackend::changeMenuItemAttributes(MenuRef menu, int position, uint32_t set, uint32_t clear) {
    calls << "changeMenuItemAttributes " + n(menu) + " " + n(position) + " " + n(int(set)) + " " + n(int(clear));
}

// Plain prefix match in call order: "disableMenuItem" also finds the disableMenuItemIcon lines,
// and a trailing space keeps them out.
QStringList RecordingMenuBackend::callsStartingWith(const QString& prefix) const {
    QStringList out;
    for (const QString& c : calls)
        if (c.startsWith(prefix)) out << c;
    return out;
}

// If several live menus share an id, the oldest wins, since the map is ordered by rising handle.
// The pointer holds until that menu is disposed.
const RecordingMenuBackend::Built* RecordingMenuBackend::menuWithId(int id) const {
    for (const auto& [ref, built] : menus)
        if (built.id == id) return &built;
    return nullptr;
}

}  // namespace menus
