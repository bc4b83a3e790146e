/*
 * Turns a QKeyEvent into the short key text that the field's handlers compare, and sorts keys into
 * Edit commands, deletions, dialog keys and typable text. The checks on strings expect what
 * keyText returns, while editCommandOf and platformEditsWith look at the event itself, as standard
 * shortcuts differ between platforms.
 */
#include "editing/editingkeys.h"

#include <QKeyEvent>
#include <QKeySequence>

namespace editingKeys {

bool isDialogKey(const QString& key) {
    return key == QString(QChar(Return)) || key == QString(QChar(Enter)) || key == QString(QChar(0x1b));
}

QString keyText(const QKeyEvent* e) {
    switch (e->key()) {
        case Qt::Key_Home: return QString(QChar(Home));
        case Qt::Key_Enter: return QString(QChar(Enter));
        case Qt::Key_End: return QString(QChar(End));
        case Qt::Key_Backspace: return QString(QChar(Backspace));
        // Qt reports Shift+Tab as Key_Backtab, so both give the same text.
        case Qt::Key_Tab:
        case Qt::Key_Backtab: return QString(QChar(Tab));
        case Qt::Key_PageUp: return QString(QChar(PageUp));
        case Qt::Key_PageDown: return QString(QChar(PageDown));
        case Qt::Key_Return: return QString(QChar(Return));
        case Qt::Key_Left: return QString(QChar(Left));
        case Qt::Key_Right: return QString(QChar(Right));
        case Qt::Key_Up: return QString(QChar(Up));
        case Qt::Key_Down: return QString(QChar(Down));
        case Qt::Key_Delete: return QString(QChar(Delete));
        default: break;
    }
    QString t = e->text();
    // With Command held the toolkit reports a control character (or nothing);
    // handlers see the key's own character, as with any other modifier.
    if ((e->modifiers() & Qt::ControlModifier) && e->key() >= 0x20 && e->key() <= 0x7e &&
        (t.isEmpty() || t.at(0).category() == QChar::Other_Control)) {
        // Key codes of letters are the capital's ASCII value: Ctrl+B arrives as U+0002 with key
        // 0x42 and becomes "b", or "B" with Shift.
        QChar c(char16_t(e->key()));
        return QString(e->modifiers() & Qt::ShiftModifier ? c.toUpper() : c.toLower());
    }
    return t;
}

QString editCommandOf(const QKeyEvent* e) {
    if (e->matches(QKeySequence::Undo)) return QStringLiteral("EditUndo");
    if (e->matches(QKeySequence::Redo)) return QStringLiteral("EditRedo");
    if (e->matches(QKeySequence::Cut)) return QStringLiteral("EditCut");
    if (e->matches(QKeySequence::Copy)) return QStringLiteral("EditCopy");
    if (e->matches(QKeySequence::Paste)) return QStringLiteral("EditPaste");
    if (e->matches(QKeySequence::SelectAll)) return QStringLiteral("EditSelectAll");
    return {};
}

bool platformEditsWith(const QKeyEvent* e) {
    static const QKeySequence::StandardKey edits[] = {
        QKeySequence::Delete,          QKeySequence::Backspace,       QKeySequence::DeleteStartOfWord,
        QKeySequence::DeleteEndOfWord, QKeySequence::DeleteEndOfLine, QKeySequence::DeleteCompleteLine,
    };
    for (auto k : edits)
        if (e->matches(k)) return true;
    // Catches Backspace and Delete with modifiers that match no standard sequence.
    return e->key() == Qt::Key_Backspace || e->key() == Qt::Key_Delete;
}

bool isTypable(const QString& key, bool allowReturn) {
    if (key.isEmpty()) return false;
    for (QChar c : key) {
        if (c == QChar(Return) && allowReturn) continue;
        // One control character refuses the whole string. The codes keyText gives for named keys
        // are all control characters, so of these only Return can pass, and only with allowReturn.
        if (c.category() == QChar::Other_Control) return false;
    }
    return true;
}

}  // namespace editingKeys
