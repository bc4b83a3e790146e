/*
 * Undoable edits of a text field. Each action records the selection when it is constructed, so it
 * must be made before the field changes; doAction then performs the edit and undoAction reverses
 * it from the recorded state. Consecutive typing or backspacing can be merged into one action by
 * asking canAppend first and then calling append.
 */
#include "editing/editfieldaction.h"

#include <cstdlib>

EditFieldAction::EditFieldAction(undoableTextField* field) : e(field) {
    selStart = field->selStart();
    selLength = field->selLength();
    if (selLength != 0) replacedText = field->selText();
}

EditFieldInsertAction::EditFieldInsertAction(undoableTextField* field, QString t)
    : EditFieldAction(field), text(std::move(t)) {}

void EditFieldInsertAction::doAction() {
    e->setSelection(selStart, selLength);
    e->replaceSelection(text);
    e->refresh();
}

void EditFieldInsertAction::undoAction() {
    // Selects exactly what was inserted: "abc" typed at 5 is the range of 3 characters from 5.
    e->setSelection(selStart, int(text.size()));
    e->replaceSelection(replacedText);
    e->setSelection(selStart, int(replacedText.size()));
}

bool EditFieldInsertAction::canAppend(const undoableTextField* field) const {
    return field == e && field->selStart() == selStart + int(text.size()) && field->selLength() == 0;
}

void EditFieldInsertAction::append(const QString& s) {
    text += s;
    // Inserts just the new piece at the caret, while the longer text lets undo and redo cover the
    // whole run.
    e->replaceSelection(s);
}

EditFieldDeleteAction::EditFieldDeleteAction(undoableTextField* field, int32_t count)
    : EditFieldAction(field), charsDeleted(count) {}

void EditFieldDeleteAction::doAction() {
    e->setSelection(rangeStart(), std::abs(charsDeleted) + selLength);
    // The range can be wider than the original selection, so the text saved at construction is
    // replaced by all that is about to go.
    replacedText = e->selText();
    e->replaceSelection(QString());
}

void EditFieldDeleteAction::undoAction() {
    e->setSelection(rangeStart(), 0);
    e->replaceSelection(replacedText);
    e->setSelection(selStart, selLength);
}

bool EditFieldDeleteAction::canAppend(const undoableTextField* field) const {
    // Merges backward deletion at an unmoved caret: started at 5 with 2 characters deleted, the
    // caret must be at 3.
    return field == e && charsDeleted >= 0 && field->selStart() == selStart - charsDeleted && field->selLength() == 0;
}

void EditFieldDeleteAction::append() {
    int caret = e->selStart();
    e->setSelection(caret - 1, 1);
    charsDeleted += 1;
    // Backspacing moves leftwards, so each character goes in front: after "c", deleting "b" makes
    // "bc".
    replacedText.prepend(e->selText());
    e->replaceSelection(QString());
}
