// The contextual menu of a spelling field: Cut, Copy and Paste, then, once a
// word list is loaded and the selection is one word, its suggestions and the
// commands "Add Word To Dictionary" and "Remove Word from Dictionary".
#pragma once

#include <QPoint>
#include <QString>
#include <vector>

class speller;

class spellerUndoerMenuHandler {
public:
    struct Entry {
        QString text;
        bool enabled = true;
    };

    explicit spellerUndoerMenuHandler(speller& field);
    virtual ~spellerUndoerMenuHandler() = default;

    // Builds the entries for the menu about to be shown.
    virtual void setMenu();
    // Carries out the chosen entry.
    virtual void handleResult(const QString& text, int index);
    // Shows the menu at the screen point and carries out the choice.
    void displayMenu(const QPoint& globalPos);

    speller& mySpeller;
    std::vector<Entry> Items;
};
