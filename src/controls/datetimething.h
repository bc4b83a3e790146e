// The segmented one-line field under the date and time fields: its text is a
// fixed layout of two-character sub-fields, each followed by a one-character
// divider (02/01/04, 08:05 PM, 08:05:30 PM). A click or a key always selects
// one whole sub-field; digits are typed into it, the up and down arrows step
// it, and every change of the text is validated at once by the subclass and
// refused when invalid.
//
// Qt's own undo, context menu, drag and mouse selection are off; every key
// (input-method text too, key by key, and Tab and Shift-Tab before Qt moves
// the focus) goes through handleKeyDown. The bar's Undo, Redo, Copy and
// Paste reach the focused field as a menus::CommandTarget (editUndo,
// editRedo, editCopy, editPaste and their enabling).
#pragma once

#include <QLineEdit>
#include <QString>

#include "controls/increasedecreasable.h"
#include "menus/menu.h"

namespace platform {
class Clock;
class Desktop;
}  // namespace platform

namespace controls {

// Character codes of the keys that handleKeyDown knows.
namespace keyCodes {
constexpr char16_t home = 1, enter = 3, end = 4, backspace = 8, tab = 9, pageUp = 11, pageDown = 12, returnKey = 13,
                   escape = 27, left = 28, right = 29, up = 30, down = 31, forwardDelete = 127;
}

class dateTimeThing : public QLineEdit, public increaseDecreasable, public menus::CommandTarget {
    Q_OBJECT
public:
    dateTimeThing(platform::Desktop& desktop, platform::Clock& clock, QWidget* parent = nullptr);

    // The open sequence; the owner calls it once after construction.
    void open();

    // Keys, as one character with the platform's codes (keyCodes).
    virtual bool handleKeyDown(const QString& key);
    // The key press as the platform reports it: saves the caret and the text first.
    bool keyDown(const QString& key);
    virtual void highlightField(int n);
    virtual void replaceText(const QString& text);

    // increaseDecreasable; the steps are the subclass's.
    void increaseSelectedField() override {}
    void decreaseSelectedField() override {}
    void giveMeFocus() override;

    virtual void checkText() {}
    virtual void doTyping(const QString& /*key*/) {}
    virtual void fillWithSpecifiedInfo(double /*totalSeconds*/) {}
    virtual void fillWithTodaysInfo() {}
    virtual void formatText() {}
    virtual void init() {}

    // Edit menu: enabling and handlers (each handler reports the command as handled).
    bool undoEnabled() const;
    // Redo puts back what the last Undo took, while the text is still what it left.
    bool redoEnabled() const;
    bool pasteEnabled() const;
    bool editUndo();
    bool editRedo();
    bool editCopy();
    bool editPaste();
    // The bar's "EditUndo", "EditRedo", "EditCopy", "EditPaste" run the handlers above.
    bool handle(const QString& name) override;
    // Undo, Redo and Paste by their enabling; the other entries keep the
    // bar's ordinary enabling of a text field.
    void enable(Menu& bar) override;

    int currentField = 0;
    QString firstDivider;
    bool forceReplace = false;
    bool inOpen = false;
    QString lastText;
    double mouseUpTime = 0;
    double myTotalSeconds = 0;
    int oldSelStart = 0;
    QString oldText;
    QString lastDivider;
    QString undoneText;
    int defaultField = 0;
    int undoneField = 0;
    bool hasKeyFocus = false;  // the field has the keyboard focus
    int lastField = 0;
    int fieldUB = 2;
    bool useSeconds = false;
    bool holdField = false;

signals:
    void moreOpen();
    void valueChanged();

protected:
    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void inputMethodEvent(QInputMethodEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;

    void beep();
    bool shiftHeld() const;
    // Sets the text; a different text runs the text-change handling (nested when
    // called from inside it), the same text changes nothing.
    void setFieldText(const QString& text) { setText(text); }
    platform::Clock& clock() const { return clock_; }

private:
    void textChangeHandling();
    bool oneFieldSelected() const;
    static QString keyOf(const QKeyEvent* e);

    platform::Desktop& desktop_;
    platform::Clock& clock_;
    bool backtab_ = false;  // a Shift-Tab arrived as Qt's Backtab key
};

}  // namespace controls
