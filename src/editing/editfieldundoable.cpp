/*
 * Turns edits of a text field into actions run by an undo manager, which open creates. Keys enter
 * through keyPress, pass keyEvent and handleKeyDown, and end in insertText or deleteText; menu
 * commands come through handle, drops and composed text through insertArriving. insertText and
 * deleteText decide whether an edit extends the last action, starts a new one or, for a password,
 * runs unrecorded. Keys with which the toolkit would change the text itself are held back, since
 * recorded steps fit only the text they were made on.
 */
#include "editing/editfieldundoable.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QWidget>

#include "editing/editfieldaction.h"
#include "editing/editfieldutils.h"
#include "editing/editingkeys.h"
#include "platform/alerts.h"

namespace {
const QString kUndo = QStringLiteral("EditUndo");
const QString kRedo = QStringLiteral("EditRedo");
const QString kCut = QStringLiteral("EditCut");
const QString kCopy = QStringLiteral("EditCopy");
const QString kPaste = QStringLiteral("EditPaste");
const QString kSelectAll = QStringLiteral("EditSelectAll");
const QString kClear = QStringLiteral("EditClear");

bool isNavigationKey(int key) {
    switch (key) {
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_Home:
        case Qt::Key_End:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Escape:
        case Qt::Key_Tab:
        case Qt::Key_Backtab: return true;
        default: return false;
    }
}

bool isModifierKey(int key) {
    switch (key) {
        case Qt::Key_Shift:
        case Qt::Key_Control:
        case Qt::Key_Meta:
        case Qt::Key_Alt:
        case Qt::Key_AltGr:
        case Qt::Key_CapsLock:
        case Qt::Key_NumLock: return true;
        default: return false;
    }
}
}  // namespace

editFieldUndoable::editFieldUndoable(platform::Desktop& desktop, platform::Clock& clock,
                                     contextMenuPresenter* presenter)
    : desktop_(desktop), clock_(clock), presenter_(presenter) {
    // A presenter passed in stays the caller's and must outlive the field; ownPresenter_ holds
    // only the one made here.
    if (!presenter_) {
        ownPresenter_ = std::make_unique<qMenuPresenter>();
        presenter_ = ownPresenter_.get();
    }
}

editFieldUndoable::~editFieldUndoable() = default;

void editFieldUndoable::open() {
    if (myUndoer) return;
    initialize(std::make_shared<undoer>());
    // Open comes after initialize, so its handler may already insert text: myUndoer is set by
    // then, and the nested call to open returns at once.
    Open();
}

undoer& editFieldUndoable::theUndoer() {
    open();
    return *myUndoer;
}

void editFieldUndoable::initialize(std::shared_ptr<undoer> u) {
    myUndoer = std::move(u);
    myMenuHandler = std::make_unique<undoerMenuHandler>(this);
}

void editFieldUndoable::insertText(const QString& raw, bool forceNew) {
    QString text = normalized(raw);
    undoer& u = theUndoer();
    if (passwordMode_) {
        u.fireAction(std::make_shared<EditFieldInsertAction>(this, text));
        return;
    }
    // The cast gives null when there is no last action or it was a deletion, and a new step
    // begins. Typing a then b makes one step; moving the caret away in between gives two. forceNew
    // only separates this text from what came before: a key typed right after a paste can still
    // join the paste's step.
    auto last = std::dynamic_pointer_cast<EditFieldInsertAction>(u.getLastAction());
    if (!forceNew && last && last->canAppend(this)) {
        u.fireMerge(last, [&] { last->append(text); });
        return;
    }
    u.newAction(std::make_shared<EditFieldInsertAction>(this, text));
}

void editFieldUndoable::deleteText(int count) {
    // A selection overrides the count, so Backspace or Delete removes just the selection. This
    // comes before the two boundary tests, so a selection that begins at 0 can still be deleted
    // with Backspace.
    if (selLength() != 0 && count != 0) count = 0;
    if (count >= 1 && selStart() == 0) return;
    if (count < 0 && selStart() >= text().size()) return;
    undoer& u = theUndoer();
    if (passwordMode_) {
        u.fireAction(std::make_shared<EditFieldDeleteAction>(this, count));
        return;
    }
    // Only backspaces merge; each forward delete is its own step. With cd selected in abcd,
    // Backspace becomes 0 and records a selection deletion; the next Backspace stays 1, joins it
    // and takes b, so one undo gives back bcd.
    if (count >= 1) {
        auto last = std::dynamic_pointer_cast<EditFieldDeleteAction>(u.getLastAction());
        if (last && last->canAppend(this)) {
            u.fireMerge(last, [&] { last->append(); });
            return;
        }
    }
    u.newAction(std::make_shared<EditFieldDeleteAction>(this, count));
}

bool editFieldUndoable::handleKeyDown(const QString& key) {
    if (keyDown(key)) return true;
    if (key.size() == 1) {
        // Movement keys leave before the Control test, so Control with an arrow is reported as
        // unhandled and is not offered to commandKey.
        switch (key.at(0).unicode()) {
            case editingKeys::Tab:
            case editingKeys::Home:
            case editingKeys::Enter:
            case editingKeys::End:
            case editingKeys::PageUp:
            case editingKeys::PageDown:
            case editingKeys::Left:
            case editingKeys::Right:
            case editingKeys::Up:
            case editingKeys::Down: return false;
            default: break;
        }
    }
    if (commandKeyHeld()) return commandKey(key);
    if (key == QChar(editingKeys::Return) && !multiLine()) return false;
    // Read-only text takes no typing, backspace or delete.
    if (readOnly())
        return key == QChar(editingKeys::Backspace) || key == QChar(editingKeys::Delete) ||
               editingKeys::isTypable(key, multiLine());
    if (key == QChar(editingKeys::Backspace)) {
        deleteText(1);
        return true;
    }
    if (key == QChar(editingKeys::Delete)) {
        deleteText(-1);
        return true;
    }
    // Escape, function keys and other control characters are not text.
    if (!editingKeys::isTypable(key, multiLine())) return false;
    insertText(key, false);
    return true;
}

bool editFieldUndoable::isActionInProgress() const { return myUndoer && myUndoer->inProgress(); }

void editFieldUndoable::setText(const QString& t) {
    setSelection(0, int(text().size()));
    insertText(t, true);
    scrollToTop();
}

void editFieldUndoable::doSelectAll() { setSelection(0, int(text().size())); }

void editFieldUndoable::doCut() {
    if (passwordMode_) return;
    QGuiApplication::clipboard()->setText(selText());
    deleteText(0);
}

void editFieldUndoable::doCopy() {
    if (passwordMode_) return;
    platformCopy();
}

void editFieldUndoable::doPaste() {
    const QMimeData* md = QGuiApplication::clipboard()->mimeData();
    if (md && md->hasText()) insertText(md->text(), true);
}

void editFieldUndoable::highlightWord(int x, int y) {
    int p = positionAt(x, y);
    int s = selStart(), l = selLength();
    // Only a click strictly inside the selection keeps it: with 4 characters selected from 3,
    // positions 4 to 6 keep it, while 3 and 7 select a word anew.
    if (l > 0 && s < p && p < s + l) return;
    QString t = text();
    if (t.isEmpty()) return;
    int start = p, length = 0;
    editFieldUtils::editFieldFindWordPosition(t, start, length);
    setSelection(start, length);
    refresh();
}

bool editFieldUndoable::commandKey(const QString& key) { return onCommandKey ? onCommandKey(key) : false; }

void editFieldUndoable::Open() {
    if (onOpen) onOpen();
}

bool editFieldUndoable::keyDown(const QString& key) { return onKeyDown ? onKeyDown(key) : false; }

bool editFieldUndoable::mouseDown(int x, int y) { return onMouseDown ? onMouseDown(x, y) : false; }

bool editFieldUndoable::editPaste() {
    doPaste();
    return true;
}

bool editFieldUndoable::handle(const QString& item) {
    open();
    // Read-only text is only selected and copied: the edits are taken and
    // dropped, and Undo and Redo would bring back text the program replaced.
    if (readOnly()) {
        if (item == kCut || item == kPaste || item == kClear) return true;
        if (item == kUndo || item == kRedo) return false;
    }
    if (item == kUndo) {
        myUndoer->undo();
        return false;
    }
    if (item == kRedo) {
        myUndoer->redo();
        return false;
    }
    if (item == kSelectAll) {
        doSelectAll();
        return false;
    }
    if (item == kCut) {
        doCut();
        return true;
    }
    if (item == kPaste) return editPaste();
    // Clear deletes the selection as a step of the history, so that the
    // steps recorded before it still undo the text they were made on.
    if (item == kClear) {
        deleteText(0);
        return true;
    }
    // A password is never copied; otherwise Copy is the widget's own.
    if (item == kCopy) return passwordMode_;
    return false;
}

void editFieldUndoable::enable(Menu& bar) {
    if (!myUndoer) return;
    const bool selected = selLength() > 0;
    const bool editable = !readOnly();
    bar.enable(kUndo, editable && myUndoer->undoAvailable());
    bar.enable(kRedo, editable && myUndoer->redoAvailable());
    bar.enable(kSelectAll, true);
    if (selected && allowsCopy()) bar.enable(kCopy, true);
    if (selected && editable && allowsCopy()) bar.enable(kCut, true);
    if (selected && editable) bar.enable(kClear, true);
    if (editable) bar.enable(kPaste, true);
}

bool editFieldUndoable::keyEvent(const QString& key, Qt::KeyboardModifiers modifiers) {
    if ((modifiers & Qt::ControlModifier) && (modifiers & Qt::ShiftModifier)) return false;
    return handleKeyDown(key);
}

void editFieldUndoable::contextualClick(int x, int y) {
    open();
    highlightWord(x, y);
    QWidget* w = fieldWidget();
    QPoint at = w->mapToGlobal(QPoint(x, y)) + QPoint(5, 10);
    // The callback reads the selection when it runs, not now, and storing the new timer destroys
    // any earlier one.
    myMenuHandler->displayMenu(at.x(), at.y(), w->window(), [this] {
        anUndoableSelstartTimer = std::make_unique<undoableSelStartTimer>(*this, clock_, selStart(), selLength());
    });
}

bool editFieldUndoable::commandKeyHeld() const {
    // Within keyPress the event's own modifiers count, since Control may have been released by the
    // time a queued press is handled.
    Qt::KeyboardModifiers m = keyModifiers_ ? *keyModifiers_ : desktop_.keyboardModifiers();
    return m & Qt::ControlModifier;
}

bool editFieldUndoable::keyPress(QKeyEvent* e) {
    // A modifier pressed on its own is no keystroke.
    if (isModifierKey(e->key())) return false;
    QString key = editingKeys::keyText(e);
    keyModifiers_ = e->modifiers();
    // Clears the stored modifiers on every way out of keyPress; left set, they would answer for
    // the desktop in later calls to commandKeyHeld.
    struct Reset {
        std::optional<Qt::KeyboardModifiers>& m;
        ~Reset() { m.reset(); }
    } reset{keyModifiers_};
    if (keyEvent(key, e->modifiers())) return true;
    // No menu item took an Edit key: carry it out here, so that Qt's own
    // undo, cut and paste never change the text behind the history.
    QString item = editingKeys::editCommandOf(e);
    if (item == kUndo || item == kRedo || item == kCut || item == kPaste) {
        // The result of handle is not passed on: Undo and Redo answer false even when done, and a
        // false here would let Qt act on the key as well.
        handle(item);
        return true;
    }
    if (item == kCopy) return passwordMode_;
    if (item == kSelectAll) return false;
    // Other Command combinations of Qt's widgets delete words or lines.
    if ((e->modifiers() & Qt::ControlModifier) && !isNavigationKey(e->key())) return true;
    return editingKeys::platformEditsWith(e);
}

bool editFieldUndoable::declineShortcutOverride(QKeyEvent* e) {
    // The Edit keys, and every other Command combination except caret moves,
    // go to the menus first: the field would only drop what Qt's widget
    // claims for itself (deleting words or lines).
    bool command = (e->modifiers() & Qt::ControlModifier) && !isNavigationKey(e->key()) && !isModifierKey(e->key());
    if (editingKeys::editCommandOf(e).isEmpty() && !command) return false;
    // Returning true ends the widget's handling, and the ignored event lets Qt try the shortcuts.
    // A key that none of them takes comes back as an ordinary key press.
    e->ignore();
    return true;
}

void editFieldUndoable::insertArriving(const QString& text, bool forceNew) {
    // Empty text and read-only fields leave before acceptsText, which in a subclass may beep on a
    // refusal.
    if (text.isEmpty() || readOnly()) return;
    if (!acceptsText(text)) return;
    insertText(text, forceNew);
}

QString editFieldUndoable::takeCommit(QInputMethodEvent* e) {
    QString commit = e->commitString();
    if (commit.isEmpty()) return {};
    // replacementStart is an offset from the caret: with the caret at 5, a start of -2 and a
    // length of 2, the characters at 3 and 4 become selected, and inserting the commit then
    // replaces them in the same step.
    if (e->replacementLength() > 0) setSelection(selStart() + e->replacementStart(), e->replacementLength());
    return commit;
}

void editFieldUndoable::textChangedOutside() {
    // The field's own actions change the text too; without the inProgress test each edit would
    // wipe the history it belongs to.
    if (myUndoer && !myUndoer->inProgress()) myUndoer->clear();
}

void editFieldUndoable::setPasswordBehaviour(bool on) {
    passwordMode_ = on;
    // handle and enable do not test for a password on Undo and Redo; they rely on the history
    // being empty, so steps recorded before the switch must go.
    if (myUndoer) myUndoer->clear();
}
