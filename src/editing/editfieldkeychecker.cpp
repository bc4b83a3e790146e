/*
 * Checks text that arrives in a Qt line edit by key press, input method, drop, middle-button paste
 * or the Paste command. The event handlers ask textOk before Qt acts on the text: a refused text
 * ends there, an accepted one goes on to QLineEdit, which keeps the text and its undo history.
 * Commands from the menu bar and from Edit keys meet in handle, as does the context menu's Paste.
 * One flag, passwordMode_, narrows what these paths allow.
 */
#include "editing/editfieldkeychecker.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <functional>

#include "editing/editingkeys.h"
#include "foundation/betastuff.h"

editFieldKeyChecker::editFieldKeyChecker(platform::Desktop& desktop, QWidget* parent)
    : QLineEdit(parent), filter_(desktop) {}

void editFieldKeyChecker::setPasswordMode(bool on) {
    passwordMode_ = on;
    setEchoMode(on ? QLineEdit::Password : QLineEdit::Normal);
}

namespace {
const QString kUndo = QStringLiteral("EditUndo");
const QString kRedo = QStringLiteral("EditRedo");
const QString kCut = QStringLiteral("EditCut");
const QString kCopy = QStringLiteral("EditCopy");
const QString kPaste = QStringLiteral("EditPaste");
const QString kClear = QStringLiteral("EditClear");
const QString kSelectAll = QStringLiteral("EditSelectAll");
}  // namespace

bool editFieldKeyChecker::handle(const QString& item) {
    // True means the command is dealt with, so a password's Copy never reaches the bar's standard
    // copy. The test comes first because the branches below know nothing of password mode.
    if (passwordMode_ && (item == kCut || item == kCopy || item == kUndo || item == kRedo)) return true;
    const bool editable = !isReadOnly();
    if (item == kPaste) {
        if (!editable) return false;
        const QMimeData* md = QGuiApplication::clipboard()->mimeData();
        QString t = md && md->hasText() ? md->text() : QString();
        // paste() reads the clipboard again by itself. The result is true even for a refused text,
        // or keyPressEvent would hand the key to Qt, which would paste unchecked.
        if (textOk(t)) paste();
        return true;
    }
    if (item == kUndo && editable) {
        undo();
        return true;
    }
    if (item == kRedo && editable) {
        redo();
        return true;
    }
    if (item == kCut && editable) {
        cut();
        return true;
    }
    if (item == kClear && editable) {
        del();
        return true;
    }
    if (item == kSelectAll) {
        selectAll();
        return true;
    }
    return false;
}

void editFieldKeyChecker::enable(Menu& bar) {
    const bool editable = !isReadOnly();
    const bool selected = hasSelectedText();
    if (editable && !passwordMode_ && isUndoAvailable()) bar.enable(kUndo);
    if (editable && !passwordMode_ && isRedoAvailable()) bar.enable(kRedo);
    if (selected && !passwordMode_) bar.enable(kCopy);
    if (editable && selected && !passwordMode_) bar.enable(kCut);
    if (editable && selected) bar.enable(kClear);
    if (editable) bar.enable(kPaste);
    if (!text().isEmpty()) bar.enable(kSelectAll);
}

bool editFieldKeyChecker::event(QEvent* e) {
    if (e->type() == QEvent::ShortcutOverride) {
        auto* ke = static_cast<QKeyEvent*>(e);
        // The Edit keys belong to the Edit menu, whose Paste is checked here.
        if (!editingKeys::editCommandOf(ke).isEmpty()) {
            // Ignoring the event while returning true skips QLineEdit's own claim on the key and
            // lets Qt look for a matching shortcut. If there is none, the key comes back as an
            // ordinary press to keyPressEvent.
            ke->ignore();
            return true;
        }
    }
    return QLineEdit::event(e);
}

void editFieldKeyChecker::keyPressEvent(QKeyEvent* e) {
    bool consumed = betaStuff::guard(QStringLiteral("editFieldKeyChecker.KeyDown"), [&] {
        // Return, Enter and Escape type nothing in one line: they are the dialog's (its default and cancel buttons).
        // A key typed with Control held is a command (Select All, Copy...), not text to filter.
        const bool command = e->modifiers() & Qt::ControlModifier;
        // textOk beeps on a refusal, so it stands last, where command and dialog keys never reach
        // it. A paste key with Control held skips this test and has its clipboard text tested in
        // handle instead.
        if (!command && !editingKeys::isDialogKey(editingKeys::keyText(e)) && !textOk(editingKeys::keyText(e)))
            return true;
        // An Edit key that no menu item took runs as the menu's would.
        QString item = editingKeys::editCommandOf(e);
        if (!item.isEmpty()) return handle(item);
        return false;
    });
    if (consumed) {
        e->accept();
        return;
    }
    QLineEdit::keyPressEvent(e);
}

void editFieldKeyChecker::inputMethodEvent(QInputMethodEvent* e) {
    if (!e->commitString().isEmpty() && !betaStuff::guard(QStringLiteral("editFieldKeyChecker.inputMethod"),
                                                          [&] { return textOk(e->commitString()); })) {
        // The commit is left out but the preedit text is passed on, so the composition display
        // keeps up with the input method. The new event has no replacement range, so no existing
        // text is removed.
        QInputMethodEvent preedit(e->preeditString(), e->attributes());
        QLineEdit::inputMethodEvent(&preedit);
        e->accept();
        return;
    }
    QLineEdit::inputMethodEvent(e);
}

void editFieldKeyChecker::dropEvent(QDropEvent* e) {
    if (e->mimeData()->hasText() &&
        !betaStuff::guard(QStringLiteral("editFieldKeyChecker.drop"), [&] { return textOk(e->mimeData()->text()); })) {
        e->ignore();
        return;
    }
    QLineEdit::dropEvent(e);
}

void editFieldKeyChecker::mouseReleaseEvent(QMouseEvent* e) {
    QClipboard* clip = QGuiApplication::clipboard();
    // QLineEdit pastes the selection clipboard when the middle button is released, hence the test
    // here. On platforms without such a clipboard the release goes straight to Qt.
    if (e->button() == Qt::MiddleButton && clip->supportsSelection() &&
        !betaStuff::guard(QStringLiteral("editFieldKeyChecker.selectionPaste"),
                          [&] { return textOk(clip->text(QClipboard::Selection)); })) {
        e->accept();
        return;
    }
    QLineEdit::mouseReleaseEvent(e);
}

void editFieldKeyChecker::contextMenuEvent(QContextMenuEvent* e) {
    // The line edit's own menu, with its Paste checked like the Edit menu's
    // and, for a password, no Undo, Redo, Cut or Copy.
    auto* menu = new QMenu(this);
    // popup returns at once, so the menu must outlive this function; it deletes itself when
    // closed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    bool editable = !isReadOnly();
    bool selected = hasSelectedText();
    auto add = [&](const char* name, const QString& text, QKeySequence::StandardKey key, bool enabled,
                   std::function<void()> run) {
        QAction* a = menu->addAction(text);
        a->setObjectName(QLatin1String(name));
        a->setShortcut(QKeySequence(key));
        a->setEnabled(enabled);
        // run is copied into the slot because the entry is chosen after this function has
        // returned. With this as context object, Qt drops the connection when the field is
        // destroyed.
        connect(a, &QAction::triggered, this, betaStuff::guarded("editFieldKeyChecker.menu", [run] { run(); }));
    };
    add("edit-undo", QStringLiteral("Undo"), QKeySequence::Undo, editable && !passwordMode_ && isUndoAvailable(),
        [this] { undo(); });
    add("edit-redo", QStringLiteral("Redo"), QKeySequence::Redo, editable && !passwordMode_ && isRedoAvailable(),
        [this] { redo(); });
    menu->addSeparator();
    add("edit-cut", QStringLiteral("Cut"), QKeySequence::Cut, editable && selected && !passwordMode_,
        [this] { cut(); });
    add("edit-copy", QStringLiteral("Copy"), QKeySequence::Copy, selected && !passwordMode_, [this] { copy(); });
    add("edit-paste", QStringLiteral("Paste"), QKeySequence::Paste, editable, [this] { handle(kPaste); });
    add("delete", QStringLiteral("Delete"), QKeySequence::Delete, editable && selected, [this] { del(); });
    menu->addSeparator();
    add("select-all", QStringLiteral("Select All"), QKeySequence::SelectAll, !text().isEmpty(),
        [this] { selectAll(); });
    menu->popup(e->globalPos());
    e->accept();
}

void editFieldKeyChecker::hideEvent(QHideEvent* e) {
    // A spontaneous hide comes from the window system, such as minimising, and keeps the password;
    // a hide by the program, of the field or a parent, empties it. setText also clears QLineEdit's
    // undo history.
    if (passwordMode_ && !e->spontaneous()) setText(QString());
    QLineEdit::hideEvent(e);
}
