/*
 * Puts the shared undo logic of editFieldUndoable on top of a QTextEdit. Text leaves through
 * text() and normalized() with CR at paragraph ends, and replaceSelection and setTextDirect turn
 * CR into LF before handing it to Qt. Keys, committed input, pastes and drops go to keyPress or
 * insertArriving. Mouse points are shifted from viewport to field coordinates on the way in, and
 * positionAt shifts them back.
 */
#include "editing/editfieldundoabletextedit.h"

#include <QContextMenuEvent>
#include <QDropEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>

#include "foundation/betastuff.h"

editFieldUndoableTextEdit::editFieldUndoableTextEdit(platform::Desktop& desktop, platform::Clock& clock,
                                                     QWidget* parent, contextMenuPresenter* presenter)
    : QTextEdit(parent), editFieldUndoable(desktop, clock, presenter) {
    // Qt's built-in undo would keep a second history that knows nothing of the shared one.
    setUndoRedoEnabled(false);
    setAcceptRichText(false);
    setTabChangesFocus(true);
    // Marking words only changes formats (as many characters out as in).
    connect(document(), &QTextDocument::contentsChange, this,
            betaStuff::guarded("editFieldUndoableTextEdit.contentsChange", [this](int, int removed, int added) {
                if (removed != added) textChangedOutside();
            }));
}

QString editFieldUndoableTextEdit::text() const {
    // toPlainText gives soft line breaks as LF as well as paragraph ends, so both read as CR.
    QString t = document()->toPlainText();
    t.replace(QChar('\n'), QChar('\r'));
    return t;
}

int editFieldUndoableTextEdit::selStart() const { return textCursor().selectionStart(); }

int editFieldUndoableTextEdit::selLength() const {
    QTextCursor c = textCursor();
    return c.selectionEnd() - c.selectionStart();
}

void editFieldUndoableTextEdit::setSelection(int start, int length) {
    // characterCount includes the closing paragraph separator: 5 typed characters count as 6, so
    // the last position is 5, and an empty document counts as 1.
    int last = std::max(0, document()->characterCount() - 1);
    start = std::clamp(start, 0, last);
    int end = std::clamp(start + std::max(length, 0), start, last);
    QTextCursor c(document());
    c.setPosition(start);
    c.setPosition(end, QTextCursor::KeepAnchor);
    setTextCursor(c);
}

void editFieldUndoableTextEdit::replaceSelection(const QString& s) {
    QTextCursor c = textCursor();
    QString t = s;
    t.replace(QChar('\r'), QChar('\n'));
    c.insertText(t);
    // textCursor() returned a copy; setting it back leaves the visible cursor behind the inserted
    // text, with nothing selected.
    setTextCursor(c);
}

void editFieldUndoableTextEdit::refresh() { viewport()->update(); }

int editFieldUndoableTextEdit::positionAt(int x, int y) const {
    return cursorForPosition(viewport()->mapFrom(this, QPoint(x, y))).position();
}

void editFieldUndoableTextEdit::scrollToTop() {
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
}

void editFieldUndoableTextEdit::setTextDirect(const QString& t) {
    QString plain = t;
    plain.replace(QChar('\r'), QChar('\n'));
    setPlainText(plain);
}

QString editFieldUndoableTextEdit::normalized(const QString& t) const {
    QString s = t;
    // CR LF pairs must shrink first; otherwise the next step would turn each into two CRs, and one
    // paragraph end would become two.
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\r"));
    s.replace(QChar('\n'), QChar('\r'));
    s.replace(QChar::ParagraphSeparator, QChar('\r'));
    s.replace(QChar::LineSeparator, QChar('\r'));
    return s;
}

bool editFieldUndoableTextEdit::event(QEvent* e) {
    // Returning here keeps QTextEdit from claiming a key that was declined in favour of a
    // shortcut.
    if (e->type() == QEvent::ShortcutOverride && declineShortcutOverride(static_cast<QKeyEvent*>(e))) return true;
    return QTextEdit::event(e);
}

void editFieldUndoableTextEdit::keyPressEvent(QKeyEvent* e) {
    bool consumed = betaStuff::guard(QStringLiteral("editFieldUndoable.KeyDown"), [&] { return keyPress(e); });
    if (consumed) {
        e->accept();
        return;
    }
    // A paragraph end is typed through the history; Enter, Command+Return and
    // a Tab that found no other control belong to the window.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Tab ||
        e->key() == Qt::Key_Backtab) {
        e->ignore();
        return;
    }
    QTextEdit::keyPressEvent(e);
}

void editFieldUndoableTextEdit::inputMethodEvent(QInputMethodEvent* e) {
    if (e->commitString().isEmpty()) {
        QTextEdit::inputMethodEvent(e);
        return;
    }
    // The composition shows as the toolkit draws it; the committed text goes
    // through the history like typing.
    QInputMethodEvent preedit(e->preeditString(), e->attributes());
    QTextEdit::inputMethodEvent(&preedit);
    betaStuff::guard(QStringLiteral("editFieldUndoable.inputMethod"), [&] { insertArriving(takeCommit(e), false); });
    e->accept();
}

// QTextEdit calls this for its own pastes, the X11 middle-click one included, so they reach
// insertArriving without a mouseReleaseEvent override.
void editFieldUndoableTextEdit::insertFromMimeData(const QMimeData* source) {
    if (!source || !source->hasText()) return;
    betaStuff::guard(QStringLiteral("editFieldUndoable.insertFromMimeData"),
                     [&] { insertArriving(source->text(), true); });
}

void editFieldUndoableTextEdit::dropEvent(QDropEvent* e) {
    if (isReadOnly() || !e->mimeData()->hasText()) {
        e->ignore();
        return;
    }
    betaStuff::guard(QStringLiteral("editFieldUndoable.drop"), [&] {
        // Drop positions are already in viewport coordinates, as cursorForPosition expects. The
        // empty selection puts the text at that point instead of over the old selection.
        setSelection(cursorForPosition(e->position().toPoint()).position(), 0);
        insertArriving(e->mimeData()->text(), true);
    });
    // Always a copy: a move would have the source delete text behind its history.
    e->setDropAction(Qt::CopyAction);
    e->accept();
    // QTextEdit::dropEvent is not called, so a leave event ends its drag state and removes the
    // drop cursor.
    QDragLeaveEvent leave;
    QTextEdit::dragLeaveEvent(&leave);
}

void editFieldUndoableTextEdit::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::RightButton) {
        // With a viewport 1 pixel in from the field's corner, a press at (10, 10) is passed as
        // (11, 11), and positionAt maps it back to (10, 10).
        QPoint p = viewport()->mapTo(this, e->position().toPoint());
        if (betaStuff::guard(QStringLiteral("editFieldUndoable.MouseDown"), [&] { return mouseDown(p.x(), p.y()); })) {
            e->accept();
            return;
        }
    }
    QTextEdit::mousePressEvent(e);
}

void editFieldUndoableTextEdit::contextMenuEvent(QContextMenuEvent* e) {
    QPoint p = viewport()->mapTo(this, e->pos());
    betaStuff::guard(QStringLiteral("editFieldUndoable.MouseDown"), [&] { contextualClick(p.x(), p.y()); });
    e->accept();
}

void editFieldUndoableTextEdit::showEvent(QShowEvent* e) {
    // Runs at each show, also after a hide, so open() must stand repeated calls.
    betaStuff::guard(QStringLiteral("editFieldUndoable.Open"), [&] { open(); });
    QTextEdit::showEvent(e);
}
