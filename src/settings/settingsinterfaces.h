// What the settings stores ask of the windows and menus that show them. The
// stores stay headless: the main window, the list editor, the menus and the
// pop-up menus implement these small interfaces (Qt forms in settings_widgets).
#pragma once

#include <QString>
#include <functional>

// The main window's side of the templates and groups: its icon strip, its
// compose area, its Templates menu and its groups pop-up.
class settingsMainWindow {
public:
    virtual ~settingsMainWindow() = default;
    // Gives the icon strip the pictures of the templates, in their order; the
    // strip keeps its selection when it still exists, else selects 0.
    virtual void iconsSetup() = 0;
    // The strip's selected position (0 first).
    virtual int iconsSelected() = 0;
    // Selects a position and, when it changed or force is true, fires the
    // strip's change action (the compose area is filled from that template).
    virtual void iconsSetSelected(int position, bool force) = 0;
    // Selects a position without the change action.
    virtual void iconsSetSelected_(int position) = 0;
    // Keystrokes typed into the compose text since it was last filled.
    virtual int outBoxKeyStrokes() = 0;
    // Fills the compose area from the template selected in the strip.
    virtual void clearOutBoxToCurrentTemplate() = 0;
    // Rebuilds the Templates menu from the templates' order.
    virtual void fillTemplateMenu() = 0;
    // Rebuilds the compose area's groups pop-up.
    virtual void refreshGroups() = 0;
};

// "The main window if it exists": none before it is made.
using mainWindowLocator = std::function<settingsMainWindow*()>;

// A two-column list of the list editor: column 0 the item's name, column 1
// its value as text.
class twoColumnList {
public:
    virtual ~twoColumnList() = default;
    virtual int rowCount() const = 0;
    virtual QString cell(int row, int column) const = 0;
};

// A pop-up menu that is filled with rows of text and shows one selected.
class popupMenuRows {
public:
    virtual ~popupMenuRows() = default;
    virtual void addRow(const QString& text) = 0;
    virtual void setListIndex(int row) = 0;
};

// The AutoReplies menu: auto-reply items above a separator and the edit item,
// which always stay as the menu's last two items.
class autoRepliesMenu {
public:
    virtual ~autoRepliesMenu() = default;
    // Every item, the separator and the edit item included.
    virtual int count() = 0;
    virtual QString itemText(int index) = 0;
    virtual void removeItem(int index) = 0;
    // Inserts an auto-reply item, whose choice makes that name the active auto reply.
    virtual void insertItem(int index, const QString& text) = 0;
    virtual void setItemEnabled(int index, bool enabled) = 0;
    virtual void setItemChecked(int index, bool checked) = 0;
    virtual void setEditEnabled(bool enabled) = 0;
};
