// Word boundaries shared by the undoable field's word selection and the spell
// checker. A word character is a letter a to z in either case or the
// apostrophe; every other character ends a word.
#pragma once

#include <QString>

namespace editFieldUtils {
bool isWordCharacter(QChar c);
// The end (exclusive) of the run of word characters that begins at pos.
int editFieldFindWordEnd(const QString& text, int pos);
// The start of the run of word characters that ends at pos.
int editFieldFindWordStart(const QString& text, int pos);
// From the position in start: start becomes the start of the word touching
// it and length that word's length (0 when no word touches it).
void editFieldFindWordPosition(const QString& text, int& start, int& length);
}  // namespace editFieldUtils
