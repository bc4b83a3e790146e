// Contextual clicks on both forms of the undoable field: which text the menu
// acts on, what it offers, what its choices do, and the selection put back
// 5 ms after the menu in virtual time.
#include <gtest/gtest.h>

#include "editing/editfieldundoablelineedit.h"
#include "editing/editfieldundoabletextedit.h"
#include "fieldhost.h"

namespace {

template <class F>
class ContextMenu : public ::testing::Test {};
using Forms = ::testing::Types<editFieldUndoableTextEdit, editFieldUndoableLineEdit>;
TYPED_TEST_SUITE(ContextMenu, Forms);

struct ClickCase {
    const char* name;
    QString text;
    int selStart, selLength;  // before the click
    int clickAt;              // the character boundary clicked
    int wantStart, wantLength;
};

TYPED_TEST(ContextMenu, WhatTheClickSelects) {
    const ClickCase table[] = {
        {"InsideTheSelectionKeepsIt", "hello world", 0, 7, 3, 0, 7},
        {"AtTheSelectionsEndCountsAsOutside", "hello world", 0, 3, 3, 0, 5},
        {"OnAWordSelectsIt", "hello world", 11, 0, 8, 6, 5},
        {"OnAWordAtPositionZeroSelectsIt", "hello world", 11, 0, 2, 0, 5},
        {"OnWhiteSpacePlacesTheCaret", "ab   cd", 0, 0, 3, 3, 0},
        {"AnEmptyFieldChangesNothing", "", 0, 0, 0, 0, 0},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.name);
        FieldHost<TypeParam> h;
        h.field->setText(c.text);
        h.field->setSelection(c.selStart, c.selLength);
        h.contextClick(c.clickAt);
        EXPECT_EQ(h.field->selStart(), c.wantStart);
        EXPECT_EQ(h.field->selLength(), c.wantLength);
        ASSERT_EQ(h.menu.shown.size(), 1);
        EXPECT_EQ(h.menu.windows.last(), &h.window);
        // The menu opens 5 pixels right of and 10 below the click.
        QPoint click = h.surface()->mapToGlobal(h.pointAt(c.clickAt));
        EXPECT_EQ(h.menu.points.last(), click + QPoint(5, 10));
    }
}

TYPED_TEST(ContextMenu, OffersCutCopyPasteByStateReadOnlyCopyOnly) {
    FieldHost<TypeParam> h;
    h.contextClick(0);
    EXPECT_EQ(h.menu.lastEntries(), (QStringList{"Cut-", "Copy-", "Paste+"}));
    h.field->setText("some text");
    h.field->setSelection(0, 4);
    h.contextClick(2);
    EXPECT_EQ(h.menu.lastEntries(), (QStringList{"Cut+", "Copy+", "Paste+"}));
    h.field->setReadOnly(true);
    h.contextClick(2);
    EXPECT_EQ(h.menu.lastEntries(), (QStringList{"Cut-", "Copy+", "Paste-"}));
    h.field->setSelection(4, 0);
    h.contextClick(4);  // selects "some" again
    h.field->setSelection(4, 0);
    h.contextClick(4);
    EXPECT_EQ(h.menu.lastEntries()[1], "Copy+");
}

TYPED_TEST(ContextMenu, ChoicesCutCopyAndPasteTheWord) {
    FieldHost<TypeParam> h;
    h.field->setText("alpha beta");
    h.menu.choice = 1;  // Copy
    setClipboardText("");
    h.contextClick(8);
    EXPECT_EQ(QApplication::clipboard()->text(), "beta");
    EXPECT_EQ(h.field->text(), "alpha beta");

    h.menu.choice = 0;  // Cut
    h.contextClick(2);
    EXPECT_EQ(QApplication::clipboard()->text(), "alpha");
    EXPECT_EQ(h.field->text(), " beta");

    h.menu.choice = 2;  // Paste over the word clicked
    setClipboardText("gamma");
    h.contextClick(3);
    EXPECT_EQ(h.field->text(), " gamma");
    h.field->handle("EditUndo");
    EXPECT_EQ(h.field->text(), " beta");
    h.field->handle("EditUndo");
    EXPECT_EQ(h.field->text(), "alpha beta");
}

TYPED_TEST(ContextMenu, ADisabledChoiceDoesNothing) {
    FieldHost<TypeParam> h;
    h.field->setText("   ");
    h.menu.choice = 0;  // Cut, disabled without a selection
    h.contextClick(1);
    EXPECT_EQ(h.field->text(), "   ");
    EXPECT_EQ(h.undoDepth(), 1);
}

// The toolkit's own handling of the click may move the selection after the
// menu; the selection that stood when the command had run comes back 5 ms
// later.
TYPED_TEST(ContextMenu, SelectionComesBackFiveMsAfterTheMenu) {
    FieldHost<TypeParam> h;
    h.field->setText("one two three");
    h.contextClick(5);
    EXPECT_EQ(h.field->selStart(), 4);
    EXPECT_EQ(h.field->selLength(), 3);
    h.field->setSelection(0, 0);
    h.clock.advance(4);
    EXPECT_EQ(h.field->selLength(), 0);
    h.clock.advance(1);
    EXPECT_EQ(h.field->selStart(), 4);
    EXPECT_EQ(h.field->selLength(), 3);
    h.field->setSelection(1, 0);
    h.clock.advance(100);
    EXPECT_EQ(h.field->selStart(), 1);  // once only
}

TYPED_TEST(ContextMenu, OrdinaryClicksGoToTheMouseDownHook) {
    FieldHost<TypeParam> h;
    h.field->setText("abc");
    QList<QPoint> clicks;
    h.field->onMouseDown = [&](int x, int y) {
        clicks << QPoint(x, y);
        return true;
    };
    h.field->setSelection(0, 0);
    QPoint p = h.pointAt(2);
    QTest::mouseClick(h.surface(), Qt::LeftButton, Qt::NoModifier, p);
    ASSERT_EQ(clicks.size(), 1);
    EXPECT_EQ(clicks[0], h.surface()->mapTo(static_cast<QWidget*>(h.field), p));
    EXPECT_EQ(h.field->selStart(), 0);  // consumed: the caret stays
    EXPECT_TRUE(h.menu.shown.isEmpty());
}

}  // namespace
