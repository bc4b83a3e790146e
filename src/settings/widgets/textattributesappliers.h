// A stored text style applied to the widgets: a whole edit field (QTextEdit),
// its selection, its web links and every stretch of another style; a list
// box (an item view's font) and a drawing context (QPainter). Each attribute
// is set, kept or toggled by its flag.
//
// Positions are the edit field's own character positions (QTextCursor's).
// Between blocks the paragraph break counts as one character with the style
// of the character before it (the block's own style when the block is empty).
#pragma once

#include <QString>
#include <QStringList>

#include "settings/textattributes.h"

class QAbstractItemView;
class QPainter;
class QTextEdit;
class list;

namespace textAttributesAppliers {

// The edit field as a whole: its default font and text colour, and all its text.
void setEditFieldStyle(const TextAttributes& style, QTextEdit* field);
// The current selection; with nothing selected, the style of text typed next.
void setEditFieldSelectionStyle(const TextAttributes& style, QTextEdit* field);
// Every web link of the field's text; appends offset + the link's position
// and offset + its end + 1 to positions for each. The selection is kept.
void setEditFieldURLstyle(const TextAttributes& style, QTextEdit* field, int offset, list& positions);
// Applies style to every stretch of the text that has the style old. The
// selection is kept.
void setEditFieldStyleReplace(const TextAttributes& style, QTextEdit* field, const TextAttributes& old);
// The first run of the style at or after from: start and length. From at or
// past the end sets start to the text's length and leaves length alone.
void findStyle(const TextAttributes& style, QTextEdit* field, int& start, int& length, int from);
// Whether the selection has the style: every attribute whose flag is 0 is
// the same over the whole selection and equal to the style's.
bool isSelectionThisStyle(const TextAttributes& style, QTextEdit* field);
// The list box's font (not its colour).
void setListBoxStyle(const TextAttributes& style, QAbstractItemView* listBox);
// The painter's font and pen colour.
void setGraphicsStyle(const TextAttributes& style, QPainter& painter);

}  // namespace textAttributesAppliers

namespace fontUtilities {
// The sans fonts of Debian that stand in for "Geneva"; the stored name stays "Geneva".
const QStringList& genevaSubstitutes();
// Maps "Geneva" to them (Qt's font substitution table); the application calls it once.
void installGenevaSubstitute();
}  // namespace fontUtilities
