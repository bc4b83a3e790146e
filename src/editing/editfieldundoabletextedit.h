// The multi-line undoable field on QTextEdit. Plain text only; a paragraph
// end reads as CR (13), one character, so positions match the document's.
// Tab moves the focus; Enter, and Return with Command, go to the window.
#pragma once

#include <QTextEdit>

#include "editing/editfieldundoable.h"

class editFieldUndoableTextEdit : public QTextEdit, public editFieldUndoable {
    Q_OBJECT
public:
    editFieldUndoableTextEdit(platform::Desktop& desktop, platform::Clock& clock, QWidget* parent = nullptr,
                              contextMenuPresenter* presenter = nullptr);

    QString text() const override;
    int selStart() const override;
    int selLength() const override;
    void setSelection(int start, int length) override;
    void replaceSelection(const QString& s) override;
    bool readOnly() const override { return isReadOnly(); }
    bool multiLine() const override { return true; }
    void refresh() override;
    // Setting the text is undoable.
    using editFieldUndoable::setText;

protected:
    int positionAt(int x, int y) const override;
    QWidget* fieldWidget() override { return this; }
    void scrollToTop() override;
    void platformCopy() override { copy(); }
    void setTextDirect(const QString& text) override;
    QString normalized(const QString& text) const override;

    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void inputMethodEvent(QInputMethodEvent* e) override;
    void insertFromMimeData(const QMimeData* source) override;
    void dropEvent(QDropEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void showEvent(QShowEvent* e) override;
};
