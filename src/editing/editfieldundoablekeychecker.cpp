#include "editing/editfieldundoablekeychecker.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include "editing/editingkeys.h"

editFieldUndoableKeyChecker::editFieldUndoableKeyChecker(platform::Desktop& desktop, platform::Clock& clock,
                                                         QWidget* parent, contextMenuPresenter* presenter)
    : editFieldUndoableLineEdit(desktop, clock, parent, presenter), filter_(desktop) {}

void editFieldUndoableKeyChecker::init(bool exclude, const QString& characters) { filter_.init(exclude, characters); }

bool editFieldUndoableKeyChecker::doPasteChecked() {
    const QMimeData* md = QGuiApplication::clipboard()->mimeData();
    if (!md || !md->hasText()) return false;
    QString t = md->text();
    if (textOk(t)) insertText(t, true);
    return true;
}

bool editFieldUndoableKeyChecker::handleKeyDown(const QString& key) {
    if (editFieldUndoableLineEdit::handleKeyDown(key)) return true;
    if (commandKeyHeld()) {
        if (!textOk(text())) {
            setTextDirect(QString());
            return true;
        }
        return false;
    }
    return false;
}

bool editFieldUndoableKeyChecker::keyDown(const QString& key) {
    // Return, Enter and Escape type nothing in one line: they are the dialog's (its default and cancel buttons).
    if (editingKeys::isDialogKey(key)) return false;
    // A key typed with Command held is a command (Select All, Copy...), not text to filter.
    if (commandKeyHeld()) return false;
    return !textOk(key);
}
