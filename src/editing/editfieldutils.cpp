/*
 * Walks outward from a position, clamped to the text, over word characters to find where a word
 * starts and ends.
 */
#include "editing/editfieldutils.h"

#include <algorithm>

namespace editFieldUtils {

bool isWordCharacter(QChar c) {
    char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || u == u'\'';
}

int editFieldFindWordEnd(const QString& text, int pos) {
    int e = std::clamp(pos, 0, int(text.size()));
    while (e < text.size() && isWordCharacter(text.at(e))) ++e;
    return e;
}

int editFieldFindWordStart(const QString& text, int pos) {
    int s = std::clamp(pos, 0, int(text.size()));
    while (s > 0 && isWordCharacter(text.at(s - 1))) --s;
    return s;
}

void editFieldFindWordPosition(const QString& text, int& start, int& length) {
    // Kept because start is overwritten before the end is searched. In "don't go", position 4
    // gives start 0 and length 5.
    int pos = start;
    start = editFieldFindWordStart(text, pos);
    length = editFieldFindWordEnd(text, pos) - start;
}

}  // namespace editFieldUtils
