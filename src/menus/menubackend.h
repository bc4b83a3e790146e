// The native side of the pop-up menus: what HCMenu and ConItem ask of the
// desktop's menus while a menu tree is open. Menus are referred to by a
// handle (never 0) and registered under a 16-bit id; items by their 1-based
// position. The QMenu presenter shows the tree; RecordingMenuBackend records
// every call and answers selections from a script, for tests.
#pragma once

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace menus {

using MenuRef = int;

// A menu colour entry: the colour of one item's text, 16-bit components.
struct MenuColourEntry {
    int menuId = 0;
    int item = 0;
    int red = 0, green = 0, blue = 0;
};

// The answer of a contextual selection: type 0 nothing, 1 an item, 3 the help item.
struct ContextualSelection {
    int type = 0;
    int menuId = 0;
    int item = 0;
};

// Style bits of an item's text.
enum StyleBits { styleBold = 1, styleItalic = 2, styleUnderline = 4, styleOutline = 8, styleShadow = 16 };

// Modifier bits of a keyboard equivalent: 0 is the Command (Ctrl) key alone.
enum ModifierBits { modShift = 1, modOption = 2, modControl = 4, modNoCommand = 8 };

// Attribute bit: the parent item of a sub-menu can itself be chosen.
constexpr uint32_t attrSubmenuParentChoosable = 4;

// The icon handle type of an icon reference.
constexpr int iconTypeReference = 6;

class MenuBackend {
public:
    virtual ~MenuBackend() = default;

    // Menus.
    virtual MenuRef newMenu(int id, const QString& title) = 0;
    virtual void insertMenu(MenuRef menu, int beforeId) = 0;
    virtual void setMenuExcludesMarkColumn(MenuRef menu, bool excludes) = 0;
    virtual void setMenuFont(MenuRef menu, int fontNumber, int size) = 0;
    virtual void calcMenuSize(MenuRef menu) = 0;
    virtual int menuWidth(MenuRef menu) = 0;
    virtual int menuHeight(MenuRef menu) = 0;
    // Tracks the user; the chosen menu's id in the high 16 bits, the 1-based
    // item in the low 16 bits; id 0 when nothing was chosen.
    virtual uint32_t popUpMenuSelect(MenuRef menu, int top, int left, int item) = 0;
    virtual ContextualSelection contextualMenuSelect(MenuRef menu, QPoint where, const QString& helpText) = 0;
    virtual void deleteMenu(int id) = 0;
    virtual void disposeMenu(MenuRef menu) = 0;

    // Items.
    virtual void appendMenuItemText(MenuRef menu, const QString& text) = 0;
    virtual void setMenuItemText(MenuRef menu, int item, const QString& text) = 0;
    virtual void setMenuItemIndent(MenuRef menu, int item, int level) = 0;
    virtual void checkMenuItem(MenuRef menu, int item, bool checked) = 0;
    virtual void setItemMark(MenuRef menu, int item, int markCode) = 0;
    virtual void setItemIcon(MenuRef menu, int item, int iconIndex) = 0;
    virtual void setMenuItemIconHandle(MenuRef menu, int item, int handleType, int iconRef) = 0;
    virtual void setItemStyle(MenuRef menu, int item, int styleBits) = 0;
    virtual void setMCEntries(const std::vector<MenuColourEntry>& entries) = 0;
    virtual void disableMenuItem(MenuRef menu, int item) = 0;
    virtual void disableMenuItemIcon(MenuRef menu, int item) = 0;
    virtual void enableMenuItemIcon(MenuRef menu, int item) = 0;
    virtual int getFNum(const QString& fontName) = 0;
    virtual void setMenuItemFontID(MenuRef menu, int item, int fontNumber) = 0;
    virtual void setItemCmd(MenuRef menu, int item, int charCode) = 0;
    virtual void setMenuItemModifiers(MenuRef menu, int item, int modifiers) = 0;
    virtual void setMenuItemHierarchicalID(MenuRef menu, int item, int subMenuId) = 0;
    virtual void changeMenuItemAttributes(MenuRef menu, int item, uint32_t set, uint32_t clear) = 0;

    // Desktop facts.
    virtual int systemFontSize() = 0;
    virtual QColor systemTextColour() = 0;
    // The installed fonts, in the desktop's order.
    virtual QStringList fontNames() = 0;
    // The standard arrow as the application's cursor while a menu is up; then none.
    virtual void setArrowCursor() = 0;
    virtual void clearCursor() = 0;
};

// Records every call as one line ("appendMenuItemText 1 Cut") and keeps a
// simple model of the built menus, so tests can script the user's choice.
class RecordingMenuBackend : public MenuBackend {
public:
    struct Item {
        QString text;
        int subMenuId = 0;
        bool enabled = true;
        bool checked = false;
        int key = 0;
        int modifiers = 0;
        int style = 0;
    };
    struct Built {
        int id = 0;
        QString title;
        std::vector<Item> items;
    };

    MenuRef newMenu(int id, const QString& title) override;
    void insertMenu(MenuRef menu, int beforeId) override;
    void setMenuExcludesMarkColumn(MenuRef menu, bool excludes) override;
    void setMenuFont(MenuRef menu, int fontNumber, int size) override;
    void calcMenuSize(MenuRef menu) override;
    int menuWidth(MenuRef menu) override;
    int menuHeight(MenuRef menu) override;
    uint32_t popUpMenuSelect(MenuRef menu, int top, int left, int item) override;
    ContextualSelection contextualMenuSelect(MenuRef menu, QPoint where, const QString& helpText) override;
    void deleteMenu(int id) override;
    void disposeMenu(MenuRef menu) override;
    void appendMenuItemText(MenuRef menu, const QString& text) override;
    void setMenuItemText(MenuRef menu, int item, const QString& text) override;
    void setMenuItemIndent(MenuRef menu, int item, int level) override;
    void checkMenuItem(MenuRef menu, int item, bool checked) override;
    void setItemMark(MenuRef menu, int item, int markCode) override;
    void setItemIcon(MenuRef menu, int item, int iconIndex) override;
    void setMenuItemIconHandle(MenuRef menu, int item, int handleType, int iconRef) override;
    void setItemStyle(MenuRef menu, int item, int styleBits) override;
    void setMCEntries(const std::vector<MenuColourEntry>& entries) override;
    void disableMenuItem(MenuRef menu, int item) override;
    void disableMenuItemIcon(MenuRef menu, int item) override;
    void enableMenuItemIcon(MenuRef menu, int item) override;
    int getFNum(const QString& fontName) override;
    void setMenuItemFontID(MenuRef menu, int item, int fontNumber) override;
    void setItemCmd(MenuRef menu, int item, int charCode) override;
    void setMenuItemModifiers(MenuRef menu, int item, int modifiers) override;
    void setMenuItemHierarchicalID(MenuRef menu, int item, int subMenuId) override;
    void changeMenuItemAttributes(MenuRef menu, int item, uint32_t set, uint32_t clear) override;
    int systemFontSize() override { return fontSize; }
    QColor systemTextColour() override { return textColour; }
    QStringList fontNames() override { return fonts; }
    void setArrowCursor() override { calls << "setArrowCursor"; }
    void clearCursor() override { calls << "clearCursor"; }

    // The calls whose line starts with prefix.
    QStringList callsStartingWith(const QString& prefix) const;
    // The menu registered under id, or nullptr.
    const Built* menuWithId(int id) const;
    // Menus alive now (made and not yet disposed).
    int liveMenus() const { return int(menus.size()); }

    QStringList calls;
    std::map<MenuRef, Built> menus;
    std::vector<MenuColourEntry> colourEntries;
    // The user's answer: the chosen menu's id and 1-based item (id 0: nothing).
    int chooseMenuId = 0;
    int chooseItem = 0;
    // For contextual menus: the selection type to answer (0, 1 or 3).
    int contextualType = 1;
    // Runs while the menu is up (e.g. to look at the pressed button).
    std::function<void()> whileOpen;
    int width = 120, height = 200;
    int fontSize = 12;
    QColor textColour = QColor(0, 0, 0);
    QStringList fonts{"Sans", "Serif", "Mono"};

private:
    Item* item(MenuRef menu, int position);
    MenuRef next = 1;
};

}  // namespace menus
