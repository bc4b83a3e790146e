// The undoable field's contextual menu: Cut, Copy and Paste, built, shown and
// answered for one field. A subclass replaces setMenu and handleResult to
// offer more entries (the spelling field does).
#pragma once

#include <QList>
#include <functional>
#include <memory>

#include "editing/contextmenupresenter.h"

class QWidget;
class editFieldUndoable;

class undoerMenuHandler {
public:
    explicit undoerMenuHandler(editFieldUndoable* field);
    virtual ~undoerMenuHandler() = default;

    // Fills myMenu with the entries.
    virtual void setMenu();
    // Shows the menu at the global point (x, y) over the window and carries out
    // the choice; then calls closed (also when nothing was chosen).
    virtual void displayMenu(int x, int y, QWidget* window, std::function<void()> closed = {});
    // Carries out the entry chosen: its text and its 0-based index.
    virtual void handleResult(const QString& text, int index);

    editFieldUndoable* myEditFieldUndoable;
    // The entries last shown; made anew for every display.
    QList<contextMenuEntry> myMenu;

private:
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};
