// The single-line undoable field on QLineEdit. Return is left to the window.
// In password mode the echo is hidden, nothing is recorded for Undo, the text
// cannot be cut or copied, and it is emptied when the field is closed.
#pragma once

#include <QLineEdit>

#include "editing/editfieldundoable.h"

class editFieldUndoableLineEdit : public QLineEdit, public editFieldUndoable {
    Q_OBJECT
public:
    editFieldUndoableLineEdit(platform::Desktop& desktop, platform::Clock& clock, QWidget* parent = nullptr,
                              contextMenuPresenter* presenter = nullptr);

    QString text() const override { return QLineEdit::text(); }
    int selStart() const override;
    int selLength() const override;
    void setSelection(int start, int length) override;
    void replaceSelection(const QString& s) override;
    bool readOnly() const override { return isReadOnly(); }
    bool multiLine() const override { return false; }
    void refresh() override { update(); }
    // Setting the text is undoable.
    using editFieldUndoable::setText;

    // Set by the dialog that owns a password field.
    void setPasswordMode(bool on);
    bool passwordMode() const { return passwordMode_; }

protected:
    int positionAt(int x, int y) const override {
        return const_cast<editFieldUndoableLineEdit*>(this)->cursorPositionAt(QPoint(x, y));
    }
    QWidget* fieldWidget() override { return this; }
    void scrollToTop() override {}
    void platformCopy() override { copy(); }
    void setTextDirect(const QString& text) override { QLineEdit::setText(text); }
    // Only what fits the field's maximum length is inserted and recorded.
    QString normalized(const QString& text) const override;

    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void inputMethodEvent(QInputMethodEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
};
