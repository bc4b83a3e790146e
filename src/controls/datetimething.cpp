/*
 * Makes a line edit behave as a row of two-character parts that are selected, typed over and
 * stepped one at a time. Keys from events and input methods go through keyDown, which saves the
 * state for undo, to handleKeyDown, which moves between parts or calls the virtual typing and
 * stepping methods. Text changes come back through textChangeHandling, where checkText accepts or
 * rejects them. currentField holds the selected part, 0 to fieldUB, or 5 for the whole text. Undo
 * and redo keep one step, using lastText and undoneText.
 */
#include "controls/datetimething.h"

#include <QApplication>
#include <QClipboard>
#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>

#include "foundation/betastuff.h"
#include "platform/alerts.h"
#include "platform/clock.h"

namespace controls {

dateTimeThing::dateTimeThing(platform::Desktop& desktop, platform::Clock& clock, QWidget* parent)
    : QLineEdit(parent), desktop_(desktop), clock_(clock) {
    // The field is never edited as free text: none of Qt's own editing aids.
    setContextMenuPolicy(Qt::NoContextMenu);
    setDragEnabled(false);
    setAcceptDrops(false);
    // No double click yet, whatever the tick counter reads at start.
    mouseUpTime = -1.0e9;
    // textChanged also fires for changes made by code, so these are checked like typed ones.
    connect(this, &QLineEdit::textChanged, this,
            betaStuff::guarded("dateTimeThing.textChanged", [this] { textChangeHandling(); }));
}

void dateTimeThing::open() {
    inOpen = true;
    init();
    fillWithTodaysInfo();
    // With both copies equal to the shown text, undo and redo start out disabled.
    lastText = text();
    undoneText = text();
    emit moreOpen();
    inOpen = false;
}

// A part is recognised purely by the selection being two characters long.
bool dateTimeThing::oneFieldSelected() const { return selectedText().size() == 2; }

void dateTimeThing::beep() { desktop_.beep(); }

bool dateTimeThing::shiftHeld() const { return backtab_ || (desktop_.keyboardModifiers() & Qt::ShiftModifier); }

bool dateTimeThing::keyDown(const QString& key) {
    // Both values must be taken before the key is handled: checkText puts the cursor back at
    // oldSelStart, and undo returns to lastText.
    oldSelStart = hasSelectedText() ? selectionStart() : cursorPosition();
    lastText = text();
    return handleKeyDown(key);
}

// True means the key is used up; false leaves it to the caller, which lets Tab move the focus on.
bool dateTimeThing::handleKeyDown(const QString& key) {
    if (key.isEmpty()) return false;
    const char16_t code = key.at(0).unicode();
    const int cf = currentField;
    const int ub = fieldUB;
    const bool one = oneFieldSelected();
    const bool shift = shiftHeld();

    if (code == keyCodes::returnKey) return false;
    if (code == keyCodes::tab && one) {
        if (!shift) {
            if (cf >= ub) {
                // Leaving from the last part resets the index to the first.
                currentField = 0;
                return false;
            }
            highlightField(cf + 1);
            return true;
        }
        if (cf <= 0) return false;
        highlightField(cf - 1);
        return true;
    }
    if ((code == keyCodes::right || code == keyCodes::left) && one) {
        // Shift reverses the arrows, so Shift-Right goes back. The ends are clamped and don't wrap
        // round.
        const bool forward = (code == keyCodes::right) != shift;
        highlightField(forward ? std::min(cf + 1, ub) : std::max(cf - 1, 0));
        return true;
    }
    // A and P are let through beside the digits, and each subclass decides in doTyping whether
    // they mean anything.
    if (one && QStringLiteral("0123456789AP").contains(key.left(1), Qt::CaseInsensitive)) {
        doTyping(key.left(1));
        // Selecting the part again lets the next digit land in it too.
        highlightField(currentField);
        return true;
    }
    if (code == keyCodes::tab) return false;
    // No single part needs to be selected here, so stepping also works on the whole text.
    if (code == keyCodes::up) {
        increaseSelectedField();
        return true;
    }
    if (code == keyCodes::down) {
        decreaseSelectedField();
        return true;
    }
    // Other keys are used up with a beep, which keeps them from being inserted as free text.
    beep();
    return true;
}

void dateTimeThing::highlightField(int n) {
    if (n < 0 || n == 4 || n > 5) return;
    if (n == 5) setSelection(0, 11);
    else setSelection(3 * n, 2);
    currentField = n;
}

void dateTimeThing::replaceText(const QString& t) {
    // New text is accepted if the whole field is selected or undo or redo forces it. Otherwise the
    // last accepted text is put back.
    if (currentField == 5 || forceReplace) {
        setFieldText(t);
        highlightField(currentField);
        forceReplace = false;
    } else {
        setFieldText(oldText);
    }
}

void dateTimeThing::giveMeFocus() {
    // A field that already has the focus keeps its selected part instead of jumping to the default
    // one.
    if (hasKeyFocus) return;
    currentField = defaultField;
    // Must be set before setFocus, because focusInEvent reads it to keep the part chosen here.
    holdField = true;
    setFocus(Qt::OtherFocusReason);
}

void dateTimeThing::textChangeHandling() {
    const qsizetype n = text().size();
    // Three parts and two dividers make 8 characters, four parts and three dividers make 11.
    if ((fieldUB == 2 && n > 8) || (fieldUB == 3 && n > 11)) {
        lastText = oldText;
        replaceText(selectedText());
    }
    checkText();
    lastField = currentField;
    emit valueChanged();
}

// After an edit from A to B, lastText is A and undo is possible. Undoing shows A and keeps B in
// undoneText, so redo becomes possible instead.
bool dateTimeThing::undoEnabled() const { return text() != lastText; }

bool dateTimeThing::redoEnabled() const { return text() == lastText && undoneText != text(); }

bool dateTimeThing::handle(const QString& name) {
    if (name == QLatin1String("EditUndo")) return editUndo();
    if (name == QLatin1String("EditRedo")) return editRedo();
    if (name == QLatin1String("EditCopy")) return editCopy();
    if (name == QLatin1String("EditPaste")) return editPaste();
    return false;
}

void dateTimeThing::enable(Menu& bar) {
    bar.enable(QStringLiteral("EditUndo"), undoEnabled());
    bar.enable(QStringLiteral("EditRedo"), redoEnabled());
    bar.enable(QStringLiteral("EditPaste"), pasteEnabled());
}

bool dateTimeThing::pasteEnabled() const {
    const QClipboard* cb = QGuiApplication::clipboard();
    // Pasting replaces the whole text, so it is offered only when all of it is selected.
    return cb && !cb->text().isEmpty() && currentField == 5;
}

bool dateTimeThing::editUndo() {
    forceReplace = true;
    // Saved before replaceText overwrites it, or redo would have nothing to return to.
    undoneText = text();
    currentField = lastField;
    replaceText(lastText);
    undoneField = currentField;
    return true;
}

bool dateTimeThing::editRedo() {
    forceReplace = true;
    currentField = undoneField;
    replaceText(undoneText);
    return true;
}

bool dateTimeThing::editCopy() {
    // Copies the whole text even if a single part is selected.
    if (QClipboard* cb = QGuiApplication::clipboard()) cb->setText(text());
    return true;
}

bool dateTimeThing::editPaste() {
    lastText = text();
    const QClipboard* cb = QGuiApplication::clipboard();
    replaceText(cb ? cb->text() : QString());
    return true;
}

QString dateTimeThing::keyOf(const QKeyEvent* e) {
    switch (e->key()) {
        case Qt::Key_Return: return QString(QChar(keyCodes::returnKey));
        case Qt::Key_Enter: return QString(QChar(keyCodes::enter));
        case Qt::Key_Tab:
        // Both tab keys become the same code; the direction travels separately in backtab_.
        case Qt::Key_Backtab: return QString(QChar(keyCodes::tab));
        case Qt::Key_Left: return QString(QChar(keyCodes::left));
        case Qt::Key_Right: return QString(QChar(keyCodes::right));
        case Qt::Key_Up: return QString(QChar(keyCodes::up));
        case Qt::Key_Down: return QString(QChar(keyCodes::down));
        case Qt::Key_Backspace: return QString(QChar(keyCodes::backspace));
        case Qt::Key_Delete: return QString(QChar(keyCodes::forwardDelete));
        case Qt::Key_Home: return QString(QChar(keyCodes::home));
        case Qt::Key_End: return QString(QChar(keyCodes::end));
        case Qt::Key_PageUp: return QString(QChar(keyCodes::pageUp));
        case Qt::Key_PageDown: return QString(QChar(keyCodes::pageDown));
        case Qt::Key_Escape: return QString(QChar(keyCodes::escape));
        default: return e->text().left(1);
    }
}

bool dateTimeThing::event(QEvent* e) {
    if (e->type() == QEvent::ShortcutOverride) {
        // Command keys belong to the menus (Undo, Copy, Paste, Select All go
        // through the Edit items), not to the line edit's own shortcuts.
        auto* k = static_cast<QKeyEvent*>(e);
        if (k->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) {
            e->ignore();
            // Returning here keeps the line edit from claiming the shortcut for itself.
            return true;
        }
    }
    if (e->type() == QEvent::KeyPress) {
        // Tab and Shift-Tab reach the key handling before Qt moves the focus.
        auto* k = static_cast<QKeyEvent*>(e);
        if ((k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) &&
            !(k->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
            // Holds only during the keyDown call, where shiftHeld() reads it, and is cleared
            // straight after so that later keys aren't taken as shifted.
            backtab_ = k->key() == Qt::Key_Backtab || (k->modifiers() & Qt::ShiftModifier);
            const bool consumed = keyDown(QString(QChar(keyCodes::tab)));
            backtab_ = false;
            if (consumed) {
                e->accept();
                return true;
            }
            // An unused Tab goes to the base class, which moves the focus to the next or previous
            // widget.
            return QLineEdit::event(e);
        }
    }
    return QLineEdit::event(e);
}

void dateTimeThing::keyPressEvent(QKeyEvent* e) {
    if (e->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) {
        e->ignore();
        return;
    }
    const QString key = keyOf(e);
    if (key.isEmpty()) {  // a modifier alone, a dead key
        e->ignore();
        return;
    }
    if (keyDown(key)) e->accept();
    else e->ignore();
}

void dateTimeThing::inputMethodEvent(QInputMethodEvent* e) {
    // Composed text is typed key by key; nothing is inserted as free text.
    const QString committed = e->commitString();
    for (QChar c : committed) keyDown(QString(c));
    e->accept();
}

// Only notes the position; the part is chosen on release. The base class isn't called, so no free
// selection starts.
void dateTimeThing::mousePressEvent(QMouseEvent* e) {
    const int p = cursorPositionAt(e->position().toPoint());
    setCursorPosition(p);
    holdField = true;
    oldSelStart = p;
    e->accept();
}

// Qt sends this in place of the second press, so it needs the same preparation for the release
// that follows.
void dateTimeThing::mouseDoubleClickEvent(QMouseEvent* e) { mousePressEvent(e); }

void dateTimeThing::mouseMoveEvent(QMouseEvent* e) { e->accept(); }

void dateTimeThing::mouseReleaseEvent(QMouseEvent* e) {
    const double now = double(clock_.ticks());
    // Two releases less than 25 ticks apart select the whole text.
    if (now - mouseUpTime < 25) {
        highlightField(5);
    } else {
        setCursorPosition(oldSelStart);
        const int p = oldSelStart;
        int field;
        // Cursor positions 0-2 belong to the first part, 3-5 to the second and 6-8 to the third.
        // Anything further right is the fourth part if seconds are used, else still the third.
        if (p <= 2) field = 0;
        else if (p <= 5) field = 1;
        else if (!useSeconds || p <= 8) field = 2;
        else field = 3;
        highlightField(field);
    }
    mouseUpTime = now;
    setFocus(Qt::MouseFocusReason);
    e->accept();
}

void dateTimeThing::focusInEvent(QFocusEvent* e) {
    // Runs first because QLineEdit may select all its text when focused by Tab, which would undo
    // the highlight set below.
    QLineEdit::focusInEvent(e);
    if (holdField) {
        highlightField(currentField);
    } else if (currentField < 5) {
        // Coming in backwards starts at the last part, so Shift-Tab continues in the same
        // direction.
        const bool back = e->reason() == Qt::BacktabFocusReason;
        highlightField(back ? fieldUB : 0);
    } else {
        highlightField(5);
    }
    hasKeyFocus = true;
}

void dateTimeThing::focusOutEvent(QFocusEvent* e) {
    QLineEdit::focusOutEvent(e);
    hasKeyFocus = false;
}

void dateTimeThing::contextMenuEvent(QContextMenuEvent* e) { e->accept(); }

}  // namespace controls
