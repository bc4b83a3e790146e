// A control that answers Edit menu items itself while it has the keyboard
// focus. The menu bar asks the focused widget (dynamic_cast to this
// interface) before the window and the application.
#pragma once

#include <QString>
#include <optional>

class editCommandTarget {
public:
    virtual ~editCommandTarget() = default;
    // Carries out the item ("EditUndo", "EditRedo", "EditCut", "EditCopy",
    // "EditPaste", "EditClear", "EditSelectAll"); true when the command is done
    // and must go no further, false to pass it on to the window, the
    // application, and in the end the widget's own copy, paste or delete.
    virtual bool editCommand(const QString& item) = 0;
    // Whether the item is enabled, for the items this control decides; empty
    // for the items it leaves alone.
    virtual std::optional<bool> editCommandEnabled(const QString& item) const = 0;
};
