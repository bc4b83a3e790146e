// The edit actions of a text field: an insertion (typing, pasting, replacing
// the whole text) and a deletion (backspace, forward delete, deleting the
// selection). Both can absorb the next keystroke, so that a run of typing or
// of backspaces is undone in one step.
#pragma once

#include <QString>
#include <cstdint>

#include "editing/undoableaction.h"
#include "editing/undoabletextfield.h"

// One edit of one field, with the selection that stood when it was made.
class EditFieldAction {
public:
    // Reads the field's selection, and the selected text when there is one.
    explicit EditFieldAction(undoableTextField* field);
    virtual ~EditFieldAction() = default;

    undoableTextField* e;
    // What the action took out of the field.
    QString replacedText;
    int32_t selLength = 0;
    int32_t selStart = 0;
};

class EditFieldInsertAction : public EditFieldAction, public undoableAction {
public:
    EditFieldInsertAction(undoableTextField* field, QString text);
    void doAction() override;
    void undoAction() override;
    // Adds s to the inserted text and types it at the caret.
    virtual void append(const QString& s);
    // The caret stands right after this action's text in this very field.
    virtual bool canAppend(const undoableTextField* field) const;

    QString text;
};

class EditFieldDeleteAction : public EditFieldAction, public undoableAction {
public:
    // charsDeleted: n > 0 characters before the caret, -n after it, 0 the selection.
    EditFieldDeleteAction(undoableTextField* field, int32_t charsDeleted);
    void doAction() override;
    void undoAction() override;
    // A selection deletion or run of backspaces whose caret is where the run left it.
    virtual bool canAppend(const undoableTextField* field) const;
    // Deletes the character before the caret as part of this action.
    virtual void append();

    int32_t charsDeleted;

private:
    int32_t rangeStart() const { return charsDeleted > 0 ? selStart - charsDeleted : selStart; }
};
