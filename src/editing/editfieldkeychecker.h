// A plain line edit (Qt's own editing and undo) that refuses the characters
// its value cannot hold: keys, pastes, drops and composed text, each refused
// whole with a beep; accepted text is left to the line edit. In password mode
// the echo is hidden, nothing can be undone, cut or copied, and the text is
// emptied when the field is closed.
#pragma once

#include <QLineEdit>

#include "editing/characterfilter.h"
#include "editing/editcommandtarget.h"

class editFieldKeyChecker : public QLineEdit, public editCommandTarget {
    Q_OBJECT
public:
    explicit editFieldKeyChecker(platform::Desktop& desktop, QWidget* parent = nullptr);

    void init(bool exclude, const QString& characters) { filter_.init(exclude, characters); }
    bool textOk(const QString& text) { return filter_.textOk(text); }
    const characterFilter& filter() const { return filter_; }
    void setPasswordMode(bool on);
    bool passwordMode() const { return passwordMode_; }

    // EditPaste: a clipboard text that fails is consumed after the beep; one
    // that passes is left to the line edit's own paste (false).
    bool editCommand(const QString& item) override;
    std::optional<bool> editCommandEnabled(const QString& item) const override;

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
