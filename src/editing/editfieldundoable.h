// The program's text entry field made undoable: every change typed, cut,
// pasted, dropped, composed or set by the program goes through its undo
// manager, and runs of typing or backspaces come back in one step. This class
// holds the field's behaviour; editFieldUndoableTextEdit (multi-line) and
// editFieldUndoableLineEdit (single-line) put it on Qt's text widgets.
//
// Its events are virtual methods that a subclass overrides; a window that
// holds a plain instance sets the matching on... function instead. One that
// nobody handles answers false.
#pragma once

#include <QPoint>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "editing/undoabletextfield.h"
#include "editing/undoer.h"
#include "editing/undoermenuhandler.h"
#include "editing/undoableselstarttimer.h"
#include "menus/menu.h"

class QDropEvent;
class QInputMethodEvent;
class QKeyEvent;
class QWidget;
namespace platform {
class Clock;
class Desktop;
}  // namespace platform

class editFieldUndoable : public undoableTextField, public menus::CommandTarget {
public:
    // The presenter shows the contextual menu; nullptr uses a QMenu.
    editFieldUndoable(platform::Desktop& desktop, platform::Clock& clock, contextMenuPresenter* presenter);
    ~editFieldUndoable() override;
    editFieldUndoable(const editFieldUndoable&) = delete;
    editFieldUndoable& operator=(const editFieldUndoable&) = delete;

    // Gives the field its undo manager and menu handler (through initialize),
    // then raises Open. Runs once: when the field is first shown, or earlier
    // when an owner calls it or an operation needs the manager.
    void open();
    bool isOpen() const { return myUndoer != nullptr; }

    // --- operations (virtual; subclasses replace some of them)
    // Stores the undo manager and makes the menu handler; a replacement must set both.
    virtual void initialize(std::shared_ptr<undoer> u);
    // Inserts text over the selection as an undoable step; unless forceNew it may
    // extend the typing just before it.
    virtual void insertText(const QString& text, bool forceNew);
    // 1 backspace, -1 forward delete, 0 the selection.
    virtual void deleteText(int count);
    // The field's key routing; true when the key was handled here.
    virtual bool handleKeyDown(const QString& key);
    virtual bool isActionInProgress() const;
    // Replaces the whole text as one undoable step and scrolls to the top.
    virtual void setText(const QString& text);
    virtual void doSelectAll();
    virtual void doCut();
    virtual void doCopy();
    virtual void doPaste();
    // Selects the word at the point (x, y) of the field, unless the point is
    // inside the selection.
    virtual void highlightWord(int x, int y);

    // --- events
    // A key typed with Command held; the result is the key's.
    virtual bool commandKey(const QString& key);
    // The field has its undo manager and menu handler.
    virtual void Open();
    // Every key that reaches handleKeyDown, first; true consumes it.
    virtual bool keyDown(const QString& key);
    // An ordinary click at (x, y) of the field; true consumes it.
    virtual bool mouseDown(int x, int y);
    std::function<bool(const QString&)> onCommandKey;
    std::function<void()> onOpen;
    std::function<bool(const QString&)> onKeyDown;
    std::function<bool(int, int)> onMouseDown;

    // --- the menu bar's Edit entries, answered while the field has the focus
    // Runs "EditUndo", "EditRedo", "EditCut", "EditPaste", "EditClear",
    // "EditSelectAll" (a password's "EditCopy" too, by doing nothing). Undo,
    // Redo and Select All report false, so the bar passes them on to the
    // window and the program; Copy is left to the bar's standard copy.
    bool handle(const QString& name) override;
    // Once open: Undo and Redo by the history, Select All always; and the
    // edit field's ordinary enabling: Cut and Clear with a selection in an
    // editable field, Copy with a selection, Paste in an editable field;
    // never Cut or Copy for a password.
    void enable(Menu& bar) override;

    // --- what the toolkit's events call (Event_KeyDown, Event_MouseDown)
    // A key with the modifiers of its event; Command+Shift is left alone.
    bool keyEvent(const QString& key, Qt::KeyboardModifiers modifiers);
    // A contextual click at (x, y) of the field: selects the word, shows the
    // menu, and puts the selection back 5 ms after the chosen command ran.
    void contextualClick(int x, int y);

    // The Cut and Copy of the selection are offered (not in password fields).
    bool allowsCopy() const { return !passwordMode_; }
    contextMenuPresenter& menuPresenter() { return *presenter_; }
    platform::Desktop& desktop() const { return desktop_; }
    platform::Clock& clock() const { return clock_; }
    // The Command key is held (read from the key event being handled, else
    // from the desktop).
    bool commandKeyHeld() const;

    std::shared_ptr<undoer> myUndoer;
    std::unique_ptr<undoerMenuHandler> myMenuHandler;
    std::unique_ptr<undoableSelStartTimer> anUndoableSelstartTimer;

protected:
    // --- what each widget form provides
    // The character position at the point (x, y) of the field.
    virtual int positionAt(int x, int y) const = 0;
    virtual QWidget* fieldWidget() = 0;
    virtual void scrollToTop() = 0;
    // The toolkit's own copy of the selection.
    virtual void platformCopy() = 0;
    // Sets the text directly, outside the undo history.
    virtual void setTextDirect(const QString& text) = 0;
    // The text as the field holds it (line ends of a multi-line field become CR).
    virtual QString normalized(const QString& text) const { return text; }
    // Text arriving by paste, drop, input method or middle click may enter.
    virtual bool acceptsText(const QString& text) { return true; }
    // The Edit menu's Paste: true when the command is done.
    virtual bool editPaste();

    // Glue for the widget forms' event handlers.
    // A key press: true when the event was consumed and the widget must not
    // handle it. Edit keys that no menu item took are carried out here; keys
    // with which the toolkit would edit the text itself are dropped.
    bool keyPress(QKeyEvent* e);
    // A shortcut override: Edit menu keys are declined so they reach the menu.
    bool declineShortcutOverride(QKeyEvent* e);
    // Text from outside key presses (drop, input method, middle click).
    void insertArriving(const QString& text, bool forceNew);
    // The commit of an input-method event, with its replacement range selected;
    // empty when there is none.
    QString takeCommit(QInputMethodEvent* e);
    // The text changed: unless the history made the change (an action, undo,
    // redo or merge), its steps no longer match the text and are dropped.
    void textChangedOutside();
    // Clears the history and sets password behaviour: nothing recorded, no Cut or Copy.
    void setPasswordBehaviour(bool on);
    bool passwordMode_ = false;

private:
    undoer& theUndoer();
    platform::Desktop& desktop_;
    platform::Clock& clock_;
    std::unique_ptr<contextMenuPresenter> ownPresenter_;
    contextMenuPresenter* presenter_;
    std::optional<Qt::KeyboardModifiers> keyModifiers_;
};
