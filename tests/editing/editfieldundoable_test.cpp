// The undoable field in both forms on the offscreen platform: typing runs,
// deletions, paste, Return, Command keys, setText, composed and dropped text,
// and the Edit keys reaching the field's own history.
#include <gtest/gtest.h>

#include <QAction>
#include <QInputMethodEvent>

#include "editing/editfieldundoablelineedit.h"
#include "editing/editfieldundoabletextedit.h"
#include "fieldhost.h"

namespace {

// What a case script can do to the field, whichever its form.
struct Driver {
    // Points at the field inside the running case's FieldHost and is not owned, so a Driver must
    // not outlive that host.
    editFieldUndoable* f;
    std::function<void(Qt::Key, Qt::KeyboardModifiers)> key;
    std::function<void(const QString&)> type;
    std::function<void(const QString&)> commit;
    std::function<void(const QString&, int)> drop;
    std::function<int()> undoDepth;
    // The answer of handle is dropped on purpose: EditUndo returns false even when it has undone a
    // step, so the scripts judge by the text and the depth.
    void undo() { f->handle("EditUndo"); }
    void redo() { f->handle("EditRedo"); }
};

// Every script gets a fresh field, so no case builds on the text or history of another. The
// clipboard belongs to the application and does carry over, which is why scripts that read it set
// it first.
struct Case {
    const char* name;
    std::function<void(Driver&)> script;
};

// A field's text() holds a line end as the single character 13, not as the newline that Qt's
// toPlainText gives.
const QString CR = QString(QChar(13));

// Built on the first call and shared by the runs for both forms. The scripts capture nothing, so
// running them twice carries no state from one form to the other.
const std::vector<Case>& cases() {
    static const std::vector<Case> table = {
        {"ThreeLettersOneUndoAndRedo",
         [](Driver& d) {
             // The letters arrive as three key presses but count as one step, because each lands
             // where the run so far ends.
             d.type("abc");
             EXPECT_EQ(d.undoDepth(), 1);
             d.undo();
             EXPECT_EQ(d.f->text(), "");
             d.redo();
             EXPECT_EQ(d.f->text(), "abc");
         }},
        {"CaretMoveBetweenRunsGivesTwoSteps",
         [](Driver& d) {
             d.type("ab");
             // Moves the caret from 2 to 1, so the x no longer lands at the end of the run and has
             // to open a second step. One undo then gives ab and not an empty field.
             d.key(Qt::Key_Left, Qt::NoModifier);
             d.type("x");
             EXPECT_EQ(d.f->text(), "axb");
             EXPECT_EQ(d.undoDepth(), 2);
             d.undo();
             EXPECT_EQ(d.f->text(), "ab");
         }},
        {"BackToTheRunsEndGivesOneStep",
         [](Driver& d) {
             d.type("ab");
             // Left and Right bring the caret back to 2, the end of the run. What decides is where
             // the next letter lands, not that the caret moved in between, so c joins and a single
             // undo empties the field.
             d.key(Qt::Key_Left, Qt::NoModifier);
             d.key(Qt::Key_Right, Qt::NoModifier);
             d.type("c");
             EXPECT_EQ(d.undoDepth(), 1);
             d.undo();
             EXPECT_EQ(d.f->text(), "");
         }},
        {"BackspaceAtZeroAndDeleteAtEndRecordNothing",
         [](Driver& d) {
             d.type("ab");
             // The caret stands behind the b with nothing ahead of it to delete, and the Backspace
             // below finds nothing before 0. Were either recorded, an Undo would seem to do
             // nothing; the depth must stay at the 1 from typing.
             d.key(Qt::Key_Delete, Qt::NoModifier);
             d.f->setSelection(0, 0);
             d.key(Qt::Key_Backspace, Qt::NoModifier);
             EXPECT_EQ(d.f->text(), "ab");
             EXPECT_EQ(d.undoDepth(), 1);
         }},
        {"BackspacesJoinASelectionDeleteForwardDeletesDoNot",
         [](Driver& d) {
             d.f->setText("abcdef");
             // Selects de. The first Backspace removes it and leaves abcf with the caret at 3; the
             // second takes the c and joins the first. That makes two steps: the one of setText
             // and one for both deletions.
             d.f->setSelection(3, 2);
             d.key(Qt::Key_Backspace, Qt::NoModifier);
             d.key(Qt::Key_Backspace, Qt::NoModifier);
             EXPECT_EQ(d.f->text(), "abf");
             EXPECT_EQ(d.undoDepth(), 2);
             // One undo brings back c, d and e together, but selects only de, the selection as it
             // stood before the first Backspace.
             d.undo();
             EXPECT_EQ(d.f->text(), "abcdef");
             EXPECT_EQ(d.f->selStart(), 3);
             EXPECT_EQ(d.f->selLength(), 2);
             // The undo has brought the depth down to 1, the step of setText. Each forward delete
             // adds a step of its own, hence 3.
             d.f->setSelection(0, 0);
             d.key(Qt::Key_Delete, Qt::NoModifier);
             d.key(Qt::Key_Delete, Qt::NoModifier);
             EXPECT_EQ(d.f->text(), "cdef");
             EXPECT_EQ(d.undoDepth(), 3);
         }},
        {"PasteNeverJoinsTypingButTypingJoinsThePaste",
         [](Driver& d) {
             d.type("ab");
             setClipboardText("XY");
             EXPECT_TRUE(d.f->handle("EditPaste"));
             // The caret is at 4, right behind XY, so c extends the step of the paste. The paste
             // had opened a new step although it too landed at the end of a run, so one undo takes
             // XYc and leaves ab.
             d.type("c");
             EXPECT_EQ(d.f->text(), "abXYc");
             EXPECT_EQ(d.undoDepth(), 2);
             d.undo();
             EXPECT_EQ(d.f->text(), "ab");
         }},
        {"ReturnTypedOnlyInAMultiLineField",
         [](Driver& d) {
             d.type("a");
             // Where Return is accepted it counts as a typed character and does not break the run:
             // a, the line end and b are three characters, the caret is at 3, and one undo removes
             // them all. The single-line form inserts nothing for it.
             d.key(Qt::Key_Return, Qt::NoModifier);
             d.type("b");
             if (d.f->multiLine()) {
                 EXPECT_EQ(d.f->text(), "a" + CR + "b");
                 EXPECT_EQ(d.f->selStart(), 3);
                 d.undo();
                 EXPECT_EQ(d.f->text(), "");
             } else {
                 EXPECT_EQ(d.f->text(), "ab");
             }
         }},
        {"CommandShiftLeftAloneCommandRaisesCommandKey",
         [](Driver& d) {
             QStringList seen;
             d.f->onCommandKey = [&](const QString& k) {
                 seen << k;
                 return true;
             };
             // With Shift held as well the hook must stay silent and no letter may be inserted, so
             // the one k in seen comes from the second press.
             d.key(Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
             d.key(Qt::Key_K, Qt::ControlModifier);
             EXPECT_EQ(seen, QStringList{"k"});
             EXPECT_EQ(d.f->text(), "");
             // The hook refers to the local list seen, which ends with this script, while the
             // field lives on in the host.
             d.f->onCommandKey = nullptr;
         }},
        {"SetTextIsOneStepAndUndoSelectsTheOldText",
         [](Driver& d) {
             d.type("ab");
             // Replaces the whole text in one step that does not merge with the typing before it.
             // Undoing it puts ab back and selects all of it, start 0 and length 2.
             d.f->setText("hello");
             EXPECT_EQ(d.f->text(), "hello");
             d.undo();
             EXPECT_EQ(d.f->text(), "ab");
             EXPECT_EQ(d.f->selStart(), 0);
             EXPECT_EQ(d.f->selLength(), 2);
         }},
        {"EscapeAndFunctionKeysInsertNothing",
         [](Driver& d) {
             // Escape comes with a text, character 27, so the field has to refuse it by its value;
             // F5 comes with no text at all.
             d.key(Qt::Key_Escape, Qt::NoModifier);
             d.key(Qt::Key_F5, Qt::NoModifier);
             EXPECT_EQ(d.f->text(), "");
             EXPECT_EQ(d.undoDepth(), 0);
         }},
        {"CutWithNothingSelectedRecordsAnEmptyStep",
         [](Driver& d) {
             d.type("ab");
             setClipboardText("before");
             // Unlike a Backspace that finds nothing to delete, this cut is carried out: it puts
             // an empty text on the clipboard in place of "before" and adds a step that changes
             // nothing, so the depth goes from 1 to 2.
             EXPECT_TRUE(d.f->handle("EditCut"));
             EXPECT_EQ(QApplication::clipboard()->text(), "");
             EXPECT_EQ(d.f->text(), "ab");
             EXPECT_EQ(d.undoDepth(), 2);
         }},
        {"AnInputMethodCommitIsOneUndo",
         [](Driver& d) {
             // Both characters come in one commit string and not as key presses, so they must go
             // into the history together.
             d.commit(QString::fromUtf8("日本"));
             EXPECT_EQ(d.f->text(), QString::fromUtf8("日本"));
             d.undo();
             EXPECT_EQ(d.f->text(), "");
         }},
        {"ADropIsOneUndoAndNeverJoins",
         [](Driver& d) {
             d.type("ab");
             // Position 1 lies between a and b. The undo has to remove exactly the three dropped
             // characters and leave the typed ones alone.
             d.drop("xyz", 1);
             EXPECT_EQ(d.f->text(), "axyzb");
             d.undo();
             EXPECT_EQ(d.f->text(), "ab");
         }},
        {"ClearIsAStepOfTheHistory",
         [](Driver& d) {
             d.type("abc");
             d.f->setSelection(0, 1);
             // Removes the a and leaves the caret at 0. The x typed there does not join this step,
             // so two undos lead back to abc and a third takes the typing itself.
             EXPECT_TRUE(d.f->handle("EditClear"));
             d.type("x");
             EXPECT_EQ(d.f->text(), "xbc");
             d.undo();
             d.undo();
             EXPECT_EQ(d.f->text(), "abc");
             d.undo();
             EXPECT_EQ(d.f->text(), "");
         }},
        {"QtsOwnWordDeleteAndUndoKeysDoNotBypassTheHistory",
         [](Driver& d) {
             d.type("one two");
             // Left to Qt, this key would delete a word without the history knowing, and later
             // steps would no longer fit the text.
             d.key(Qt::Key_Backspace, Qt::ControlModifier);
             EXPECT_EQ(d.f->text(), "one two");
             d.key(Qt::Key_Z, Qt::ControlModifier);  // no Edit menu here: the field undoes itself
             EXPECT_EQ(d.f->text(), "");
             d.key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
             EXPECT_EQ(d.f->text(), "one two");
         }},
    };
    return table;
}

// The fixture is empty and only carries the form, which the tests see as TypeParam; each test
// builds its own host.
template <class F>
class UndoableField : public ::testing::Test {};
using Forms = ::testing::Types<editFieldUndoableTextEdit, editFieldUndoableLineEdit>;
// Every typed test is compiled and run once for each form, so its body may use only what both
// offer, or must find out by a cast which one it has.
TYPED_TEST_SUITE(UndoableField, Forms);

TYPED_TEST(UndoableField, EdgeCaseTable) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        FieldHost<TypeParam> h;
        // The lambdas hold h by reference, so the Driver is declared after the host and goes
        // before it.
        Driver d{h.field,
                 [&](Qt::Key k, Qt::KeyboardModifiers m) { h.key(k, m); },
                 [&](const QString& s) { h.type(s); },
                 [&](const QString& s) { h.commit(s); },
                 [&](const QString& s, int pos) { h.drop(s, pos); },
                 [&] { return h.undoDepth(); }};
        c.script(d);
    }
}

TYPED_TEST(UndoableField, OpensOnceWhenShownAndRaisesOpen) {
    platform::FakeDesktop desktop;
    platform::FakeClock clock;
    RecordingMenuPresenter menu;
    // Built without FieldHost, whose constructor already shows the window, which would open the
    // field before onOpen could be set.
    TypeParam field(desktop, clock, nullptr, &menu);
    int opened = 0;
    field.onOpen = [&] {
        ++opened;
        // The undoer and the menu handler must already exist when onOpen runs, so that a handler
        // can use them.
        EXPECT_TRUE(field.myUndoer);
        EXPECT_TRUE(field.myMenuHandler);
    };
    EXPECT_FALSE(field.isOpen());
    EXPECT_FALSE(enables(field, desktop, "EditSelectAll"));  // no history yet: nothing enabled
    field.show();
    // The second showing must not open the field again, as that would replace or repeat what the
    // first one set up; opened stays at 1.
    field.hide();
    field.show();
    EXPECT_EQ(opened, 1);
}

TYPED_TEST(UndoableField, QtsOwnUndoIsOff) {
    FieldHost<TypeParam> h;
    h.type("abc");
    // The cast gives null for the line edit, which skips these two checks. For the text edit the
    // document must offer no undo even though abc has just been inserted.
    if (auto* te = qobject_cast<QTextEdit*>(static_cast<QWidget*>(h.field))) {
        EXPECT_FALSE(te->isUndoRedoEnabled());
        EXPECT_FALSE(te->document()->isUndoAvailable());
    }
    EXPECT_TRUE(h.field->isOpen());
}

// With an Edit menu in the window, Ctrl+Z and Ctrl+V are not taken by the
// widget as shortcut overrides: they reach the menu's items, which route to
// the focused field.
TYPED_TEST(UndoableField, EditKeysReachTheMenuAndOurStack) {
    FieldHost<TypeParam> h;
    QStringList routed;
    auto addItem = [&](const QString& name, QKeySequence keys) {
        auto* a = new QAction(name, &h.window);
        a->setShortcut(keys);
        // The name is captured by value, since addItem's parameter is gone by the time the action
        // fires; routed and h live to the end of the test.
        QObject::connect(a, &QAction::triggered, [&routed, &h, name] {
            routed << name;
            h.field->handle(name);
        });
        h.window.addAction(a);
    };
    addItem("EditUndo", QKeySequence(Qt::CTRL | Qt::Key_Z));
    addItem("EditPaste", QKeySequence(Qt::CTRL | Qt::Key_V));
    addItem("MailDelete", QKeySequence(Qt::CTRL | Qt::Key_K));  // Qt's line edit deletes to the line's end with it
    h.type("abc");
    setClipboardText("Q");
    // One Q shows that the key was acted on once. Had the widget taken it as well as the menu
    // item, the text would end in QQ.
    h.key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(h.field->text(), "abcQ");
    h.key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(h.field->text(), "abc");
    // With the caret at the start, a delete to the line's end would take all of abc, so the
    // unchanged text shows that the key went to the menu item alone.
    h.field->setSelection(0, 0);
    h.key(Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(h.field->text(), "abc");
    h.key(Qt::Key_Right, Qt::ControlModifier);  // a caret move stays the field's
    EXPECT_EQ(routed, (QStringList{"EditPaste", "EditUndo", "MailDelete"}));
}

TYPED_TEST(UndoableField, MenuEnablingFollowsTheStacks) {
    FieldHost<TypeParam> h;
    // The field is open but has no step and no selection yet, so Undo and Copy are off, while
    // Select All is on even for an empty text.
    EXPECT_FALSE(enables(*h.field, h.desktop, "EditUndo"));
    EXPECT_TRUE(enables(*h.field, h.desktop, "EditSelectAll"));
    EXPECT_FALSE(enables(*h.field, h.desktop, "EditCopy"));
    h.type("a");
    EXPECT_TRUE(enables(*h.field, h.desktop, "EditUndo"));
    EXPECT_FALSE(enables(*h.field, h.desktop, "EditRedo"));
    EXPECT_FALSE(h.field->handle("EditUndo"));  // passed on, as the menu chain expects
    EXPECT_TRUE(enables(*h.field, h.desktop, "EditRedo"));
    EXPECT_FALSE(h.field->handle("EditSelectAll"));
    EXPECT_FALSE(h.field->handle("EditCopy"));
}

TYPED_TEST(UndoableField, KeyDownHookConsumesAndChangesReportActions) {
    FieldHost<TypeParam> h;
    // True means the key is consumed: the x never reaches the text, while a and b do.
    h.field->onKeyDown = [](const QString& k) { return k == "x"; };
    int changes = 0, fromActions = 0;
    // Runs while the change is being reported, so isActionInProgress must still be true at that
    // moment, for typing and Undo alike.
    auto count = [&] {
        ++changes;
        if (h.field->isActionInProgress()) ++fromActions;
    };
    // The body is compiled for both forms, so the way to QLineEdit leads through QWidget; a direct
    // static_cast from the text edit would not compile.
    if (auto* te = qobject_cast<QTextEdit*>(static_cast<QWidget*>(h.field)))
        QObject::connect(te, &QTextEdit::textChanged, count);
    else QObject::connect(static_cast<QLineEdit*>(static_cast<QWidget*>(h.field)), &QLineEdit::textChanged, count);
    h.type("axb");
    EXPECT_EQ(h.field->text(), "ab");
    h.field->handle("EditUndo");
    // Without this the equality below would also hold if no signal had come at all, as 0 and 0.
    EXPECT_GT(changes, 0);
    EXPECT_EQ(changes, fromActions);
}

// A change the history did not make (text dragged out of the field, set
// through Qt's own interface) drops the history instead of leaving steps
// that would undo the wrong characters; formatting changes keep it.
TEST(UndoableFieldMultiLine, ChangesBehindTheHistoryDropIt) {
    FieldHost<editFieldUndoableTextEdit> h;
    h.type("hello world");
    // A second cursor on the same document changes it directly, past the field's own methods.
    QTextCursor c(h.field->document());
    c.setPosition(0);
    c.setPosition(5, QTextCursor::KeepAnchor);
    QTextCharFormat red;
    red.setForeground(Qt::red);
    c.mergeCharFormat(red);
    // The colour of hello changed but no character moved, so the step for the typing still fits
    // the text.
    EXPECT_EQ(h.undoDepth(), 1);
    // Takes hello out and leaves six characters. A step kept from the typing would cover eleven,
    // so the Undo below must find nothing to do.
    c.removeSelectedText();
    EXPECT_EQ(h.undoDepth(), 0);
    h.field->handle("EditUndo");
    EXPECT_EQ(h.field->text(), " world");
}

TEST(UndoableFieldSingleLine, ChangesBehindTheHistoryDropIt) {
    FieldHost<editFieldUndoableLineEdit> h;
    h.type("abc");
    // The cast picks QLineEdit's own setText; the field's setText would record a step.
    static_cast<QLineEdit*>(h.field)->setText("xy");
    EXPECT_EQ(h.undoDepth(), 0);
    EXPECT_FALSE(enables(*h.field, h.desktop, "EditUndo"));
}

TEST(UndoableFieldMultiLine, PastedLineEndsBecomeOneCharacterEach) {
    FieldHost<editFieldUndoableTextEdit> h;
    setClipboardText("a\r\nb\nc");
    h.field->handle("EditPaste");
    EXPECT_EQ(h.field->text(), "a" + CR + "b" + CR + "c");
    // The clipboard held six characters, but the pair of 13 and 10 became one line end, so the
    // caret is at 5. The step must count the text as converted, or the Undo below would not leave
    // the field empty.
    EXPECT_EQ(h.field->selStart(), 5);
    h.type("d");
    h.field->handle("EditUndo");
    EXPECT_EQ(h.field->text(), "");
}

// A dialog's length limit cuts what is inserted; the history records only
// what went in, so Undo removes exactly that.
TEST(UndoableFieldSingleLine, TheLengthLimitCutsWhatIsRecorded) {
    FieldHost<editFieldUndoableLineEdit> h;
    h.field->setMaxLength(5);
    h.type("abc");
    // Three of the five places are taken, so 12 goes in and 345 is cut off. A step that recorded
    // all five digits would no longer match the text.
    setClipboardText("12345");
    h.field->handle("EditPaste");
    // The field is full, so the z goes nowhere and the next Undo still removes just 12.
    h.type("z");
    EXPECT_EQ(h.field->text(), "abc12");
    h.field->handle("EditUndo");
    EXPECT_EQ(h.field->text(), "abc");
    h.field->setSelection(0, 3);
    // The old text makes room as it is replaced, so five of the ten digits fit and not only the
    // two that would have gone behind abc.
    h.field->setText("0123456789");
    EXPECT_EQ(h.field->text(), "01234");
    h.field->handle("EditUndo");
    EXPECT_EQ(h.field->text(), "abc");
}

TEST(UndoableFieldSingleLine, PastedLinesUndoExactly) {
    FieldHost<editFieldUndoableLineEdit> h;
    h.type("ab");
    // How the line edit stores the line ends is left open here; what counts is that Undo removes
    // exactly what went in, whatever its length became.
    setClipboardText("x\ny\r\nz");
    h.field->handle("EditPaste");
    h.field->handle("EditUndo");
    EXPECT_EQ(h.field->text(), "ab");
}

TEST(UndoableFieldMultiLine, EnterAndTabAreLeftToTheWindow) {
    FieldHost<editFieldUndoableTextEdit> h;
    h.type("a");
    // Enter is not Return: the key table gives it character 3 instead of 13, so even a field of
    // several lines takes no line end from it.
    h.key(Qt::Key_Enter);
    h.key(Qt::Key_Tab);
    EXPECT_EQ(h.field->text(), "a");
}

}  // namespace
