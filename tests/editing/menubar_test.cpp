// The fields under the application's menu bar: its Edit entries and their
// keys reach the focused field through the bar's own routing, and the
// contextual menu is the application's pop-up menu model shown through the
// menus' recording back end.
#include <gtest/gtest.h>

#include "editing/editfieldkeychecker.h"
#include "editing/editfieldundoablelineedit.h"
#include "editing/editfieldundoabletextedit.h"
#include "fieldhost.h"

namespace {

// A bar watching the application's keys, with its menus on the host window.
template <class Host>
std::unique_ptr<Menu> barOver(Host& h) {
    // A template, so that any host with a desktop, a window and a field will do: FieldHost here,
    // and the local PlainHost further down.
    auto bar = Menu::create(h.desktop);
    bar->watchShortcuts(qApp);
    bar->attachWindow(&h.window);
    h.window.activateWindow();
    // Qt gives a widget the keyboard focus only in an active window, so the wait has to come
    // before setFocus; otherwise the keys and the entries would find no focused field.
    EXPECT_TRUE(QTest::qWaitForWindowActive(&h.window));
    h.field->setFocus();
    return bar;
}

QStringList editEntriesOn(Menu& bar) {
    // The enabling is brought up to date for the focused field before it is read. The names come
    // back in the order of the list below, which the expected lists must follow.
    bar.refresh(Qt::NoModifier);
    QStringList on;
    for (const char* name : {"EditUndo", "EditRedo", "EditCut", "EditCopy", "EditPaste", "EditClear", "EditSelectAll"})
        if (bar.item(name)->isEnabled()) on << name;
    return on;
}

template <class F>
class BarRouting : public ::testing::Test {};
using Forms = ::testing::Types<editFieldUndoableTextEdit, editFieldUndoableLineEdit>;
TYPED_TEST_SUITE(BarRouting, Forms);

// Qt's own line and text edits take Ctrl+Z in their shortcut override; ours
// decline it, so the bar's Undo key fires and undoes our history.
TYPED_TEST(BarRouting, CtrlZThroughTheBarUndoesTheFieldsTyping) {
    FieldHost<TypeParam> h;
    auto bar = barOver(h);
    QStringList fired;
    for (const char* name : {"EditUndo", "EditRedo", "EditPaste"})
        QObject::connect(bar->item(name), &QAction::triggered, [&fired, name] { fired << name; });
    h.type("abc");
    // The three letters were typed as one step, so a single undo empties the field and a single
    // redo brings all of them back.
    h.key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(h.field->text(), "");
    h.key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(h.field->text(), "abc");
    setClipboardText("Q");
    h.key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(h.field->text(), "abcQ");
    h.key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(h.field->text(), "abc");
    EXPECT_EQ(fired, (QStringList{"EditUndo", "EditRedo", "EditPaste", "EditUndo"}));
    // Typing and paste made one step each; the last undo took the paste back, so only the typing
    // is left.
    EXPECT_EQ(h.undoDepth(), 1);
}

TYPED_TEST(BarRouting, EntriesFollowTheFieldAndRunThroughTheBar) {
    FieldHost<TypeParam> h;
    auto bar = barOver(h);
    // An empty undoable field still offers Select All, unlike the plain filtering field tested
    // below.
    EXPECT_EQ(editEntriesOn(*bar), (QStringList{"EditPaste", "EditSelectAll"}));
    h.type("one two");
    EXPECT_EQ(editEntriesOn(*bar), (QStringList{"EditUndo", "EditPaste", "EditSelectAll"}));
    bar->item("EditSelectAll")->trigger();
    EXPECT_EQ(h.field->selLength(), 7);
    EXPECT_EQ(editEntriesOn(*bar),
              (QStringList{"EditUndo", "EditCut", "EditCopy", "EditPaste", "EditClear", "EditSelectAll"}));
    // With the clipboard emptied first, the text found there afterwards can only come from this
    // copy.
    setClipboardText("");
    bar->item("EditCopy")->trigger();  // the bar's standard copy
    EXPECT_EQ(QApplication::clipboard()->text(), "one two");
    bar->item("EditCut")->trigger();
    EXPECT_EQ(h.field->text(), "");
    bar->item("EditUndo")->trigger();
    EXPECT_EQ(h.field->text(), "one two");
    // Cut, Copy and Clear are on again without a new selection: undoing the cut restored the
    // selection along with the text.
    EXPECT_EQ(editEntriesOn(*bar),
              (QStringList{"EditUndo", "EditRedo", "EditCut", "EditCopy", "EditPaste", "EditClear", "EditSelectAll"}));
    // Four characters, "one " with its space, so that clearing them leaves "two".
    h.field->setSelection(0, 4);
    bar->item("EditClear")->trigger();
    EXPECT_EQ(h.field->text(), "two");
    bar->item("EditUndo")->trigger();
    EXPECT_EQ(h.field->text(), "one two");
    // Read-only: nothing that would change the text.
    h.field->setSelection(0, 3);
    // The selection is made first and kept, so Cut and Clear are off because of the read-only
    // state and not for want of selected text.
    h.field->setReadOnly(true);
    const QStringList readOnly = editEntriesOn(*bar);
    EXPECT_FALSE(readOnly.contains("EditCut"));
    EXPECT_FALSE(readOnly.contains("EditPaste"));
    EXPECT_FALSE(readOnly.contains("EditClear"));
    EXPECT_TRUE(readOnly.contains("EditCopy"));
}

TEST(BarRouting, APasswordOffersNeitherCutNorCopy) {
    FieldHost<editFieldUndoableLineEdit> h;
    h.field->setPasswordMode(true);
    auto bar = barOver(h);
    h.type("s3cret");
    h.field->doSelectAll();
    // Everything is selected and text was typed, yet Undo is missing as well as Cut and Copy;
    // Clear stays, as it puts nothing on the clipboard.
    EXPECT_EQ(editEntriesOn(*bar), (QStringList{"EditPaste", "EditClear", "EditSelectAll"}));
    // A known text on the clipboard shows that neither key wrote to it; the check of the field
    // shows that Ctrl+X removed nothing either.
    setClipboardText("clip");
    h.key(Qt::Key_C, Qt::ControlModifier);
    h.key(Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "clip");
    EXPECT_EQ(h.field->text(), "s3cret");
}

// The plain filtering field keeps the line edit's own history; the bar's
// entries run it, and its Paste is checked.
TEST(BarRouting, ThePlainFilteringFieldAnswersTheBar) {
    struct PlainHost {
        // Declared before the window so that it is destroyed after it: the field is the window's
        // child, is deleted with it, and was built on this desktop.
        platform::FakeDesktop desktop;
        QWidget window;
        editFieldKeyChecker* field = new editFieldKeyChecker(desktop, &window);
        PlainHost() {
            (new QVBoxLayout(&window))->addWidget(field);
            window.show();
        }
    } h;
    h.field->init(true, ";|");
    auto bar = barOver(h);
    EXPECT_EQ(editEntriesOn(*bar), (QStringList{"EditPaste"}));
    setClipboardText("a|b");
    // Reset so that the count below covers this one paste. "a|b" holds a filtered character and is
    // refused whole, with one beep, rather than inserted as "ab".
    h.desktop.beeps = 0;
    QTest::keyClick(h.field, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(h.field->text(), "");
    EXPECT_EQ(h.desktop.beeps, 1);
    setClipboardText("ab");
    bar->item("EditPaste")->trigger();
    EXPECT_EQ(h.field->text(), "ab");
    EXPECT_EQ(editEntriesOn(*bar), (QStringList{"EditUndo", "EditPaste", "EditSelectAll"}));
    QTest::keyClick(h.field, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(h.field->text(), "");
    EXPECT_EQ(editEntriesOn(*bar), (QStringList{"EditRedo", "EditPaste"}));
    bar->item("EditRedo")->trigger();
    EXPECT_EQ(h.field->text(), "ab");
    bar->refresh(Qt::NoModifier);  // as opening the menu would
    bar->item("EditSelectAll")->trigger();
    // A disabled QAction ignores trigger(). Cut was off at the previous refresh, when nothing was
    // selected, so the new selection needs another one.
    bar->refresh(Qt::NoModifier);
    bar->item("EditCut")->trigger();
    EXPECT_EQ(h.field->text(), "");
    EXPECT_EQ(QApplication::clipboard()->text(), "ab");
}

TYPED_TEST(BarRouting, TheContextualMenuIsAnHCMenuShownByTheBackEnd) {
    FieldHost<TypeParam> h;
    h.field->setText("alpha beta");
    h.field->setReadOnly(true);
    // The choice counts entries from 0, while the back end counts items from 1: the presenter
    // turns 1 into item 2.
    h.menu.choice = 1;  // Copy
    setClipboardText("");
    // Position 8 lies inside "beta" (6 to 9); the click selects that word, which is what Copy then
    // puts on the clipboard.
    h.contextClick(8);
    const menus::RecordingMenuBackend& b = h.menu.recorder;
    EXPECT_EQ(b.callsStartingWith("appendMenuItemText"),
              (QStringList{"appendMenuItemText 1 Cut", "appendMenuItemText 1 Copy", "appendMenuItemText 1 Paste"}));
    // The first number is the menu, the second the item: Cut (1) and Paste (3) are off because the
    // field is read-only.
    EXPECT_EQ(b.callsStartingWith("disableMenuItem"), (QStringList{"disableMenuItem 1 1", "disableMenuItem 1 3"}));
    // The record holds the vertical coordinate before the horizontal one, hence y before x in the
    // expected string.
    const QPoint at = h.menu.points.last();
    EXPECT_EQ(b.callsStartingWith("popUpMenuSelect"),
              QStringList{QString("popUpMenuSelect 1 %1 %2 1").arg(at.y()).arg(at.x())});
    EXPECT_EQ(b.liveMenus(), 0);  // disposed once the choice is made
    EXPECT_EQ(QApplication::clipboard()->text(), "beta");
    EXPECT_EQ(h.menu.answers, QList<int>{1});
    // A disabled entry chosen answers nothing.
    h.menu.choice = 0;
    // Choice 0 is Cut, disabled here: the answer is still delivered, as -1, and the text stays.
    h.contextClick(2);
    EXPECT_EQ(h.menu.answers, (QList<int>{1, -1}));
    EXPECT_EQ(h.field->text(), "alpha beta");
}

TEST(HCMenuPresenter, SeparatorsAndDisabledEntriesAnswerNothing) {
    menus::RecordingMenuBackend backend;
    hcMenuPresenter presenter(backend);
    const QList<contextMenuEntry> entries = {{"Cut", false}, {"-"}, {"Copy", true, true}};
    QList<int> answers;
    for (int item : {0, 1, 2, 3}) {  // nothing, Cut (disabled), the separator, Copy
        backend.chooseMenuId = item == 0 ? 0 : HCMenu::rootId;
        backend.chooseItem = item;
        presenter.present(entries, QPoint(30, 40), nullptr, [&](int i) { answers << i; });
    }
    // Each showing answers exactly once, with -1 when nothing usable was chosen. Copy is item 3,
    // so its index in the entries is 2.
    EXPECT_EQ(answers, (QList<int>{-1, -1, -1, 2}));
    // Each showing builds a new menu, so the fourth has number 4; its item 3, Copy, is the entry
    // given as checked.
    EXPECT_TRUE(backend.callsStartingWith("checkMenuItem").contains("checkMenuItem 4 3 1"));
    EXPECT_EQ(backend.liveMenus(), 0);
}

}  // namespace
