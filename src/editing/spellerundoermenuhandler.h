// The contextual menu of a spelling field: the undoable field's Cut, Copy and
// Paste, then, once a word list is loaded and the selection is one word, its
// suggestions and the commands "Add Word To Dictionary" and "Remove Word from
// Dictionary". It is shown, and its choice answered, by the base's
// displayMenu through the field's menu presenter.
#pragma once

#include <QString>

#include "editing/undoermenuhandler.h"

class speller;

class spellerUndoerMenuHandler : public undoerMenuHandler {
public:
    explicit spellerUndoerMenuHandler(speller& field);

    // The base's entries, then the spelling entries.
    void setMenu() override;
    // Cut, Copy and Paste as the base; a suggestion replaces the selected
    // word as an undoable step of its own; adding or removing a user word
    // re-checks the text from the word on.
    void handleResult(const QString& text, int index) override;

    speller& mySpeller;
};
