/*
 * Hands a QLineEdit's keys, committed input-method text, drops, X11 selection pastes and clicks to
 * the shared editFieldUndoable code before Qt can act on them. The overrides at the top let that
 * code read and set the selection, replace text and cut it to length. Event handlers call into it
 * through betaStuff::guard, and keys or clicks it does not consume go on to QLineEdit.
 */
#include "editing/editfieldundoablelineedit.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <algorithm>

#include "foundation/betastuff.h"

editFieldUndoableLineEdit::editFieldUndoableLineEdit(platform::Desktop& desktop, platform::Clock& clock,
                                                     QWidget* parent, contextMenuPresenter* presenter)
    : QLineEdit(parent), editFieldUndoable(desktop, clock, presenter) {
    // textChanged, unlike textEdited, also fires when code changes the text, so textChangedOutside
    // runs after the field's own inserts too.
    connect(this, &QLineEdit::textChanged, this,
            betaStuff::guarded("editFieldUndoableLineEdit.textChanged", [this] { textChangedOutside(); }));
}

// QLineEdit reports a selection start of -1 when nothing is selected, so the cursor stands in for
// an empty selection.
int editFieldUndoableLineEdit::selStart() const { return hasSelectedText() ? selectionStart() : cursorPosition(); }

int editFieldUndoableLineEdit::selLength() const { return hasSelectedText() ? selectionLength() : 0; }

void editFieldUndoableLineEdit::setSelection(int start, int length) {
    int last = int(QLineEdit::text().size());
    start = std::clamp(start, 0, last);
    // With 5 characters, start 3 and length 10 end at 5 and select 2; a negative length counts as
    // 0.
    int end = std::clamp(start + std::max(length, 0), start, last);
    if (end == start) {
        deselect();
        setCursorPosition(start);
    } else {
        QLineEdit::setSelection(start, end - start);
    }
}

QString editFieldUndoableLineEdit::normalized(const QString& t) const {
    // The selection is about to be replaced, so it does not count: maximum 10, 8 present and 3
    // selected leave room for 5. The floor of 0 matters because left() with a negative count
    // returns the whole string.
    qsizetype room = maxLength() - (QLineEdit::text().size() - selLength());
    return t.left(std::max<qsizetype>(room, 0));
}

void editFieldUndoableLineEdit::replaceSelection(const QString& s) { insert(s); }

void editFieldUndoableLineEdit::setPasswordMode(bool on) {
    setPasswordBehaviour(on);
    setEchoMode(on ? QLineEdit::Password : QLineEdit::Normal);
}

bool editFieldUndoableLineEdit::event(QEvent* e) {
    // QLineEdit claims the standard editing keys at this stage, so a declined one must return
    // before it, or the window's shortcut would not fire.
    if (e->type() == QEvent::ShortcutOverride && declineShortcutOverride(static_cast<QKeyEvent*>(e))) return true;
    return QLineEdit::event(e);
}

void editFieldUndoableLineEdit::keyPressEvent(QKeyEvent* e) {
    bool consumed = betaStuff::guard(QStringLiteral("editFieldUndoable.KeyDown"), [&] { return keyPress(e); });
    if (consumed) {
        e->accept();
        return;
    }
    QLineEdit::keyPressEvent(e);
}

void editFieldUndoableLineEdit::inputMethodEvent(QInputMethodEvent* e) {
    if (e->commitString().isEmpty()) {
        QLineEdit::inputMethodEvent(e);
        return;
    }
    // This event carries no commit string, so QLineEdit only updates the composition; passing e
    // itself would insert the text a second time.
    QInputMethodEvent preedit(e->preeditString(), e->attributes());
    QLineEdit::inputMethodEvent(&preedit);
    betaStuff::guard(QStringLiteral("editFieldUndoable.inputMethod"), [&] { insertArriving(takeCommit(e), false); });
    e->accept();
}

void editFieldUndoableLineEdit::dropEvent(QDropEvent* e) {
    if (isReadOnly() || !e->mimeData()->hasText()) {
        e->ignore();
        return;
    }
    betaStuff::guard(QStringLiteral("editFieldUndoable.drop"), [&] {
        setSelection(cursorPositionAt(e->position().toPoint()), 0);
        insertArriving(e->mimeData()->text(), true);
    });
    e->setDropAction(Qt::CopyAction);
    e->accept();
}

void editFieldUndoableLineEdit::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::RightButton) {
        QPoint p = e->position().toPoint();
        if (betaStuff::guard(QStringLiteral("editFieldUndoable.MouseDown"), [&] { return mouseDown(p.x(), p.y()); })) {
            e->accept();
            return;
        }
    }
    QLineEdit::mousePressEvent(e);
}

void editFieldUndoableLineEdit::mouseReleaseEvent(QMouseEvent* e) {
    QClipboard* clip = QGuiApplication::clipboard();
    // QLineEdit pastes by itself on this release, so the event ends here even when the field is
    // read-only.
    if (e->button() == Qt::MiddleButton && clip->supportsSelection()) {
        // The selection paste of X11, through the history.
        if (!isReadOnly()) {
            betaStuff::guard(QStringLiteral("editFieldUndoable.selectionPaste"), [&] {
                setSelection(cursorPositionAt(e->position().toPoint()), 0);
                insertArriving(clip->text(QClipboard::Selection), true);
            });
        }
        e->accept();
        return;
    }
    QLineEdit::mouseReleaseEvent(e);
}

void editFieldUndoableLineEdit::contextMenuEvent(QContextMenuEvent* e) {
    betaStuff::guard(QStringLiteral("editFieldUndoable.MouseDown"),
                     [&] { contextualClick(e->pos().x(), e->pos().y()); });
    e->accept();
}

void editFieldUndoableLineEdit::showEvent(QShowEvent* e) {
    betaStuff::guard(QStringLiteral("editFieldUndoable.Open"), [&] { open(); });
    QLineEdit::showEvent(e);
}

// Minimising the window hides the field spontaneously and keeps the password; only a hide made by
// the program empties it.
void editFieldUndoableLineEdit::hideEvent(QHideEvent* e) {
    // A password does not outlive the dialog that asked for it.
    if (passwordMode_ && !e->spontaneous()) setTextDirect(QString());
    QLineEdit::hideEvent(e);
}
