/*
 * Decides whether typed text may enter a field. init sets the mode and prepares the matching list,
 * a string for allowing or an array for excluding, and textOk then consults the one that belongs
 * to the mode.
 */
#include "editing/characterfilter.h"

#include "editing/editingkeys.h"
#include "platform/alerts.h"

void characterFilter::init(bool exclude, const QString& characters) {
    excludeTheChr = exclude;
    if (!exclude) {
        // The keys that edit and move within the field pass with the characters.
        importantCharactersString = characters + QChar(editingKeys::Backspace) + QChar(editingKeys::Delete) +
                                    QChar(editingKeys::Right) + QChar(editingKeys::Left) + QChar(editingKeys::Home) +
                                    QChar(editingKeys::End) + QChar(editingKeys::Tab);
        return;
    }
    // The highest index to check: 2 for three characters, and -1 for an empty list, so that
    // textOk's loop never runs and all text passes.
    ub = int32_t(characters.size()) - 1;
    for (QChar c : characters) importantCharactersArray.append(QString(c));
}

bool characterFilter::textOk(const QString& text) {
    if (excludeTheChr) {
        for (int i = 0; i <= ub && i < importantCharactersArray.size(); ++i) {
            if (text.contains(importantCharactersArray[i], Qt::CaseInsensitive)) {
                desktop_.beep();
                return false;
            }
        }
        return true;
    }
    // One unlisted character refuses the whole text; empty text passes.
    for (QChar c : text) {
        if (!importantCharactersString.contains(c, Qt::CaseInsensitive)) {
            desktop_.beep();
            return false;
        }
    }
    return true;
}
