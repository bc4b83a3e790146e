// Shows an HCMenu tree as nested QMenus: one QMenu per menu of the tree, the
// sub-menus hung on their parent entries, `exec` at the point with the entry
// of SelectedItem under it. A contextual menu gets a trailing help entry,
// which answers as the help item.
//
// Mapped to QAction: text, separators, enabled, check (the standard mark),
// icon, font, size, bold, italic and underline; keyboard equivalents are
// shown beside the text and are not live. Kept by the model but without a
// QMenu form, so ignored here: text colour, marks other than the standard
// one, indentation, outline and shadow styles, dimmed icons (a disabled
// entry dims its icon anyway), choosable parents of sub-menus, and the mark
// column setting.
#pragma once

#include <QIcon>
#include <QMenu>
#include <QPointer>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "menus/menubackend.h"

namespace menus {

class QMenuPresenter : public MenuBackend {
public:
    // Icons: the application's own icons by resource id or icon reference.
    explicit QMenuPresenter(std::function<QIcon(int)> icons = {});
    ~QMenuPresenter() override;

    // Shows the menu and waits; the chosen action or nullptr. Tests may
    // replace it; by default QMenu::exec.
    std::function<QAction*(QMenu*, QPoint, QAction*)> exec;

    MenuRef newMenu(int id, const QString& title) override;
    void insertMenu(MenuRef menu, int beforeId) override;
    void setMenuExcludesMarkColumn(MenuRef, bool) override {}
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
    void setMenuItemIndent(MenuRef, int, int) override {}
    void checkMenuItem(MenuRef menu, int item, bool checked) override;
    void setItemMark(MenuRef menu, int item, int markCode) override;
    void setItemIcon(MenuRef menu, int item, int iconIndex) override;
    void setMenuItemIconHandle(MenuRef menu, int item, int handleType, int iconRef) override;
    void setItemStyle(MenuRef menu, int item, int styleBits) override;
    void setMCEntries(const std::vector<MenuColourEntry>&) override {}
    void disableMenuItem(MenuRef menu, int item) override;
    void disableMenuItemIcon(MenuRef, int) override {}
    void enableMenuItemIcon(MenuRef, int) override {}
    int getFNum(const QString& fontName) override;
    void setMenuItemFontID(MenuRef menu, int item, int fontNumber) override;
    void setItemCmd(MenuRef menu, int item, int charCode) override;
    void setMenuItemModifiers(MenuRef menu, int item, int modifiers) override;
    void setMenuItemHierarchicalID(MenuRef menu, int item, int subMenuId) override;
    void changeMenuItemAttributes(MenuRef, int, uint32_t, uint32_t) override {}
    int systemFontSize() override;
    QColor systemTextColour() override { return QColor(0, 0, 0); }
    QStringList fontNames() override;
    void setArrowCursor() override;
    void clearCursor() override;

    // The QMenu of a menu handle (for tests).
    QMenu* qmenu(MenuRef menu) const;

private:
    struct ItemInfo {
        QString text;
        int key = 0;
        int modifiers = 0;
    };
    struct Built {
        int id = 0;
        std::unique_ptr<QMenu> menu;
        std::vector<QAction*> items;
        std::vector<ItemInfo> info;
    };
    QAction* action(MenuRef menu, int item);
    void showText(MenuRef menu, int item);
    bool locate(QAction* a, int& id, int& item) const;

    std::function<QIcon(int)> icons_;
    std::map<MenuRef, Built> menus_;
    std::map<int, MenuRef> ids_;
    MenuRef next_ = 1;
    int cursors_ = 0;
};

}  // namespace menus
