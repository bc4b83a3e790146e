// Word boundaries, the key table and the QMenu pop-up.
#include <gtest/gtest.h>

#include <QAction>
#include <QKeyEvent>
#include <QMenu>

#include "editing/contextmenupresenter.h"
#include "editing/editfieldundoablelineedit.h"
#include "editing/editfieldutils.h"
#include "editing/editingkeys.h"
#include "fieldhost.h"
#include "common/testutil.h"

namespace {

// Checks the word finder and the key reader row by row against tables of expected answers, then a
// field that is told of a key without a key event, and last a real pop-up menu. The tables need no
// widget: texts and hand-made key events go straight into the functions. The field and the menu
// need a window, and the menu test lets events run before it reads the answers.
struct WordCase {
    QString text;
    int pos;
    int start, length;
};

TEST(EditFieldUtils, WordAroundAPosition) {
    const WordCase table[] = {
        {"I don't know", 4, 2, 5},  // the apostrophe keeps it one word
        {"I don't know", 7, 2, 5},  // right after its last character
        {"I don't know", 2, 2, 5},  // right before its first
        {"abc123def", 1, 0, 3},     // a digit ends a word
        {"abc123def", 4, 4, 0},     // between digits: no word
        {"abc123def", 7, 6, 3},
        {"well-known", 3, 0, 4},  // a hyphen ends a word
        {"well-known", 6, 5, 5},
        {QString::fromUtf8("café au"), 1, 0, 3},  // so does an accented letter
        {"Hello World", 0, 0, 5},                 // capitals count; the start of the text
        {"Hello World", 11, 6, 5},                // the end of the text
        {"a  b", 2, 2, 0},                        // white space on both sides
        {"", 0, 0, 0},
        {"word", 99, 0, 4},  // past the end counts as the end
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.text.toStdString() + " @" + std::to_string(c.pos));
        // The finder takes the position in start and overwrites it with the word's start. Length
        // begins at -1, so a call that never sets it fails even in the rows that expect 0.
        int start = c.pos, length = -1;
        editFieldUtils::editFieldFindWordPosition(c.text, start, length);
        EXPECT_EQ(start, c.start);
        EXPECT_EQ(length, c.length);
    }
    // The end is exclusive: don't fills 0 to 4, so the answer is 5. Looking back from 10, behind
    // the last letter, stop begins at 6.
    EXPECT_EQ(editFieldUtils::editFieldFindWordEnd("don't stop", 0), 5);
    EXPECT_EQ(editFieldUtils::editFieldFindWordStart("don't stop", 10), 6);
}

TEST(EditingKeys, TheKeyTable) {
    struct K {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        QString text;
        QString want;
    };
    // Enter and Return carry the same text and differ only by key code, giving 3 and 13. With
    // Control held the text is a control character, so the answer has to come from the key and
    // Shift instead: v, or V with Shift.
    const K table[] = {
        {Qt::Key_Home, {}, "", QString(QChar(1))},
        {Qt::Key_Enter, {}, "\r", QString(QChar(3))},
        {Qt::Key_End, {}, "", QString(QChar(4))},
        {Qt::Key_Backspace, {}, "\b", QString(QChar(8))},
        {Qt::Key_Tab, {}, "\t", QString(QChar(9))},
        {Qt::Key_Backtab, Qt::ShiftModifier, "", QString(QChar(9))},
        {Qt::Key_PageUp, {}, "", QString(QChar(11))},
        {Qt::Key_PageDown, {}, "", QString(QChar(12))},
        {Qt::Key_Return, {}, "\r", QString(QChar(13))},
        {Qt::Key_Left, {}, "", QString(QChar(28))},
        {Qt::Key_Right, {}, "", QString(QChar(29))},
        {Qt::Key_Up, {}, "", QString(QChar(30))},
        {Qt::Key_Down, {}, "", QString(QChar(31))},
        {Qt::Key_Delete, {}, "\x7f", QString(QChar(127))},
        {Qt::Key_A, {}, "a", "a"},
        {Qt::Key_A, Qt::ShiftModifier, "A", "A"},
        {Qt::Key_V, Qt::ControlModifier, "\x16", "v"},
        {Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier, "\x16", "V"},
        {Qt::Key_1, Qt::ControlModifier, "", "1"},
        {Qt::Key_Escape, {}, "\x1b", "\x1b"},
        {Qt::Key_F5, {}, "", ""},
    };
    for (const auto& k : table) {
        QKeyEvent e(QEvent::KeyPress, k.key, k.mods, k.text);
        EXPECT_EQ(editingKeys::keyText(&e), k.want) << k.key;
    }
    // The flag matters for the Return, allowed with true and refused with false; Escape and an
    // empty text are refused even with true.
    EXPECT_TRUE(editingKeys::isTypable("\r", true));
    EXPECT_FALSE(editingKeys::isTypable("\r", false));
    EXPECT_FALSE(editingKeys::isTypable("\x1b", true));
    EXPECT_FALSE(editingKeys::isTypable("", true));
    EXPECT_TRUE(editingKeys::isTypable(QString::fromUtf8("é"), false));
}

TEST(EditingKeys, TheCommandKeyIsReadFromTheDesktopOutsideAKeyEvent) {
    FieldHost<editFieldUndoableLineEdit> h;
    QStringList seen;
    h.field->onCommandKey = [&](const QString& k) {
        seen << k;
        return true;
    };
    // handleKeyDown is given the key's text without modifiers, so the field has to ask the desktop
    // for them. With Control set the k goes to the hook, without it the k is typed, so each side
    // ends up with exactly one.
    h.desktop.modifiers = Qt::ControlModifier;
    EXPECT_TRUE(h.field->handleKeyDown("k"));
    h.desktop.modifiers = Qt::NoModifier;
    EXPECT_TRUE(h.field->handleKeyDown("k"));
    EXPECT_EQ(seen, QStringList{"k"});
    EXPECT_EQ(h.field->text(), "k");
}

TEST(QMenuPresenter, ReportsTheChosenEntryOrNothing) {
    QWidget window;
    window.show();
    qMenuPresenter presenter;
    // The separator counts as an entry, so Copy has index 2 both in the menu and in the answer.
    QList<contextMenuEntry> entries = {{"Cut", false}, {"-"}, {"Copy", true}};
    QList<int> answers;
    presenter.present(entries, QPoint(10, 10), &window, [&](int i) { answers << i; });
    // present returns while the menu is still open, so the test can find it as the active pop-up
    // and work it.
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->actions().size(), 3);
    EXPECT_FALSE(menu->actions()[0]->isEnabled());
    EXPECT_TRUE(menu->actions()[1]->isSeparator());
    menu->actions()[2]->trigger();
    // A choice followed by the closing must give one answer, 2, and not a further -1 for the
    // closing.
    menu->close();
    testutil::pumpEvents();
    EXPECT_EQ(answers, QList<int>{2});

    presenter.present(entries, QPoint(10, 10), &window, [&](int i) { answers << i; });
    menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_TRUE(menu);
    // Closed without a choice, the menu reports -1, added to the answer from the first round.
    menu->close();
    testutil::pumpEvents();
    EXPECT_EQ(answers, (QList<int>{2, -1}));
}

}  // namespace
