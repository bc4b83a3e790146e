/*
 * Builds the Cut, Copy and Paste menu afresh for each display and hands it to the field's
 * presenter. The presenter's callback turns the chosen index into a command on the field.
 * handleResult relies on the order in which setMenu appends, so the two must change together.
 */
#include "editing/undoermenuhandler.h"

#include "editing/editfieldundoable.h"

undoerMenuHandler::undoerMenuHandler(editFieldUndoable* field) : myEditFieldUndoable(field) {}

void undoerMenuHandler::setMenu() {
    auto* f = myEditFieldUndoable;
    bool hasSelection = !f->selText().isEmpty();
    myMenu.append({QStringLiteral("Cut"), !f->readOnly() && hasSelection && f->allowsCopy()});
    myMenu.append({QStringLiteral("Copy"), hasSelection && f->allowsCopy()});
    myMenu.append({QStringLiteral("Paste"), !f->readOnly()});
}

void undoerMenuHandler::displayMenu(int x, int y, QWidget* window, std::function<void()> closed) {
    myMenu.clear();
    setMenu();
    // The answer may come after this handler is destroyed; the expired token then ends the
    // callback before a member is touched, and closed is not called.
    std::weak_ptr<int> alive = alive_;
    myEditFieldUndoable->menuPresenter().present(
        myMenu, QPoint(x, y), window, [this, alive, closed = std::move(closed)](int index) {
            if (alive.expired()) return;
            // An index below 0 or past the end, a disabled entry and a separator all count as no
            // choice.
            bool chosen = index >= 0 && index < myMenu.size() && myMenu[index].enabled &&
                          myMenu[index].text != QLatin1String("-");
            if (chosen) handleResult(myMenu[index].text, index);
            if (closed) closed();
        });
}

void undoerMenuHandler::handleResult(const QString& text, int index) {
    switch (index) {
        case 0: myEditFieldUndoable->doCut(); break;
        case 1: myEditFieldUndoable->doCopy(); break;
        case 2: myEditFieldUndoable->doPaste(); break;
        default: break;
    }
}
