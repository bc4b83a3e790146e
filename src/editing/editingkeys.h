// How a key press reaches the fields' handlers: the text of the keystroke
// with the classic character codes for the named keys, and which keys belong
// to the Edit menu rather than to the field.
#pragma once

#include <QString>

class QKeyEvent;

namespace editingKeys {
enum : char16_t {
    Home = 1,
    Enter = 3,
    End = 4,
    Backspace = 8,
    Tab = 9,
    PageUp = 11,
    PageDown = 12,
    Return = 13,
    Left = 28,
    Right = 29,
    Up = 30,
    Down = 31,
    Delete = 127
};

// The key as handlers see it: Home 1, Enter 3, End 4, Backspace 8, Tab and
// Backtab 9, Page Up 11, Page Down 12, Return 13, arrows 28 to 31, Delete 127,
// with Command (Ctrl) the key's own character, else the event's text.
QString keyText(const QKeyEvent* e);

// The Edit item a key stands for ("EditUndo", "EditRedo", "EditCut",
// "EditCopy", "EditPaste", "EditSelectAll"), or empty. A field declines these
// as shortcut overrides so that they reach the Edit menu.
QString editCommandOf(const QKeyEvent* e);

// Keys with which Qt's own text widgets would change the text themselves
// (deleting characters, words or lines), which an undoable field
// must not let through.
bool platformEditsWith(const QKeyEvent* e);

// The key text is something to type: printable characters (and CR where a
// paragraph end may be typed), no control or function keys.
bool isTypable(const QString& key, bool allowReturn);
// Return, Enter or Escape: the keys of a dialog (its default and cancel buttons).
bool isDialogKey(const QString& key);
}  // namespace editingKeys
