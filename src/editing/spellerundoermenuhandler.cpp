/*
 * Adds spelling entries below the undoable field's own and carries out what is picked among them.
 * setMenu asks the field for suggestions and for which of the two commands apply; handleResult
 * acts on the word selected when the choice arrives. The two agree by position for the base's
 * entries and by exact text for the add and remove commands.
 */
#include "editing/spellerundoermenuhandler.h"

#include "editing/speller.h"

namespace {
const QString kAdd = QStringLiteral("Add Word To Dictionary");
const QString kRemove = QStringLiteral("Remove Word from Dictionary");
const QString kSeparator = QStringLiteral("-");
}  // namespace

spellerUndoerMenuHandler::spellerUndoerMenuHandler(speller& field) : undoerMenuHandler(&field), mySpeller(field) {}

void spellerUndoerMenuHandler::setMenu() {
    undoerMenuHandler::setMenu();
    if (!mySpeller.stuff().spellerIsLoaded()) return;
    QString suggestions;
    bool canAdd = false, canRemove = false;
    if (!mySpeller.fillCorrections(suggestions, canAdd, canRemove)) return;
    myMenu.append({kSeparator, false});
    if (suggestions.isEmpty()) {
        myMenu.append({QStringLiteral("<no suggestions>"), false});
    } else {
        for (const QString& s : suggestions.split(QLatin1Char(','))) myMenu.append({s, true});
    }
    myMenu.append({kSeparator, false});
    myMenu.append({kAdd, canAdd});
    myMenu.append({kRemove, canRemove});
}

void spellerUndoerMenuHandler::handleResult(const QString& text, int index) {
    // Indexes 0 to 2 are the base's entries. With the suggestions "tea,ten" the first separator is
    // 3, the suggestions are 4 and 5, the second separator 6, add 7 and remove 8.
    if (index < 3) {
        undoerMenuHandler::handleResult(text, index);
        return;
    }
    const QString word = mySpeller.selText();
    if (text == kAdd) {
        mySpeller.stuff().spellerAddToUser(word);
        mySpeller.recheckFromSelStart();
    } else if (text == kRemove) {
        mySpeller.stuff().spellerRemoveFromUser(word);
        mySpeller.recheckFromSelStart();
    } else {
        // Never merged with the typing before it: Undo brings the word back.
        mySpeller.insertText(text, true);
    }
}
