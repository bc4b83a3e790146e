// A plain line edit (Qt's own editing and undo) that refuses the characters
// its value cannot hold: keys, pastes, drops and composed text, each refused
// whole with a beep; accepted text is left to the line edit. In password mode
// the echo is hidden, nothing can be undone, cut or copied, and the text is
// emptied when the field is closed.
#pragma once

#include <QLineEdit>

#include "editing/characterfilter.h"
#include "menus/menu.h"

class editFieldKeyChecker : public QLineEdit, public menus::CommandTarget {
    Q_OBJECT
public:
    explicit editFieldKeyChecker(platform::Desktop& desktop, QWidget* parent = nullptr);

    void init(bool exclude, const QString& characters) { filter_.init(exclude, characters); }
    bool textOk(const QString& text) { return filter_.textOk(text); }
    const characterFilter& filter() const { return filter_; }
    void setPasswordMode(bool on);
    bool passwordMode() const { return passwordMode_; }

    // The bar's Edit entries as the line edit's own commands: Undo, Redo,
    // Cut, Paste, Clear and Select All run here (a password's Undo, Redo, Cut
    // and Copy do nothing); Copy is left to the bar's standard copy (false).
    // EditPaste: a clipboard text that fails is consumed after the beep; one
    // that passes is the line edit's own paste.
    bool handle(const QString& name) override;
    // The line edit's ordinary enabling, without Undo, Redo, Cut or Copy for
    // a password.
    void enable(Menu& bar) override;

protected:
    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void inputMethodEvent(QInputMethodEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    characterFilter filter_;
    bool passwordMode_ = false;
};
