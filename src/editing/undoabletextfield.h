// The text field that the undo manager and its edit actions work on: its
// text, its selection, and replacing the selection. Positions and lengths
// count characters the way the field does (a paragraph end is one character).
#pragma once

#include <QString>

class undoableTextField {
public:
    virtual ~undoableTextField() = default;
    virtual QString text() const = 0;
    virtual int selStart() const = 0;
    virtual int selLength() const = 0;
    // Selects (start, length), clamped to the text; length 0 is the caret.
    virtual void setSelection(int start, int length) = 0;
    // Replaces the selection with s; the caret ends right after it.
    virtual void replaceSelection(const QString& s) = 0;
    virtual bool readOnly() const = 0;
    virtual bool multiLine() const = 0;
    // Redraws the whole field, background included.
    virtual void refresh() = 0;

    QString selText() const { return text().mid(selStart(), selLength()); }
};
