// The undo manager and the field's edit actions, headless on a field in memory.
#include <gtest/gtest.h>

#include <functional>

#include "editing/editfieldaction.h"
#include "editing/undoer.h"
#include "fakefield.h"

namespace {

// Typing and backspacing the way the undoable field drives the manager.
struct Typist {
    // Both references are borrowed from the test, which declares the field and the manager before
    // the Typist, so they outlive it.
    FakeField& f;
    undoer& u;
    // Joins s to the last action when that is an insertion which may still grow in this field, and
    // otherwise starts a new undo step. With forceNew the step stays separate even where joining
    // would be possible, which lets a test build two steps out of adjacent text.
    void type(const QString& s, bool forceNew = false) {
        // The cast gives null both when the undo stack is empty and when the last action is a
        // deletion, so either case falls through to newAction.
        auto last = std::dynamic_pointer_cast<EditFieldInsertAction>(u.getLastAction());
        if (!forceNew && last && last->canAppend(&f)) {
            // The append runs inside fireMerge rather than directly, because the manager has to
            // mark the action as in progress and drop the redo steps that the changed text makes
            // stale.
            u.fireMerge(last, [&] { last->append(s); });
            return;
        }
        // No separate insertion is needed here: newAction also performs the action it is given.
        u.newAction(std::make_shared<EditFieldInsertAction>(&f, s));
    }
    // With a selection the count is 0, and the deletion takes just the selected text; without one
    // it is 1, for the character before the caret.
    void backspace() {
        int count = f.selLength() ? 0 : 1;
        auto last = std::dynamic_pointer_cast<EditFieldDeleteAction>(u.getLastAction());
        // A backspace over a selection has count 0 and so opens a new step. Plain backspaces may
        // then join that step, so a run can begin with a selection but cannot take one in later.
        if (count == 1 && last && last->canAppend(&f)) {
            u.fireMerge(last, [&] { last->append(); });
            return;
        }
        u.newAction(std::make_shared<EditFieldDeleteAction>(&f, count));
    }
    // The count of -1 stands for the character after the caret. Nothing is merged here, so two
    // forward deletes are two undo steps.
    void forwardDelete() { u.newAction(std::make_shared<EditFieldDeleteAction>(&f, f.selLength() ? 0 : -1)); }
};

// A selection as the field reports it; length 0 is a plain caret at start.
struct Sel {
    int start, length;
};

}  // namespace

TEST(Undoer, WorkedExampleCatAndTwoBackspaces) {
    FakeField f;
    undoer u;
    Typist t{f, u};
    t.type("c");
    t.type("a");
    t.type("t");
    EXPECT_EQ(f.text(), "cat");
    // The second and third keys were merged, so three keystrokes make one step.
    EXPECT_EQ(u.undoQueue.len(), 1);
    auto ins = std::dynamic_pointer_cast<EditFieldInsertAction>(u.getLastAction());
    ASSERT_TRUE(ins);
    // The action keeps the selection from before its first key, here the caret at 0, while its
    // text grows from "c" to "cat".
    EXPECT_EQ(ins->selStart, 0);
    EXPECT_EQ(ins->selLength, 0);
    EXPECT_EQ(ins->text, "cat");
    EXPECT_EQ(f.refreshes, 1);  // only the first key of a run redraws

    u.undo();
    EXPECT_EQ(f.text(), "");
    EXPECT_EQ(f.selStart(), 0);
    u.redo();
    EXPECT_EQ(f.text(), "cat");
    // The undo and the redo together add a single redraw to the one made by the first key.
    EXPECT_EQ(f.refreshes, 2);

    // The redo left the caret at 3, behind "cat". The last action is the insertion, so the first
    // backspace opens a deletion step and the second joins it.
    t.backspace();
    t.backspace();
    EXPECT_EQ(f.text(), "c");
    auto del = std::dynamic_pointer_cast<EditFieldDeleteAction>(u.getLastAction());
    ASSERT_TRUE(del);
    // selStart stays where the caret was before the first backspace. With 2 characters deleted the
    // run covers positions 1 to 3, and the caret after it is 3 - 2 = 1, as checked after the redo
    // below.
    EXPECT_EQ(del->selStart, 3);
    EXPECT_EQ(del->charsDeleted, 2);
    // The run deletes "t" first and "a" second, yet the text is kept in reading order, so each
    // further character goes in front. Otherwise undo would bring back "cta".
    EXPECT_EQ(del->replacedText, "at");
    EXPECT_EQ(u.undoQueue.len(), 2);

    u.undo();
    EXPECT_EQ(f.text(), "cat");
    EXPECT_EQ(f.selStart(), 3);
    EXPECT_EQ(f.selLength(), 0);
    u.redo();
    EXPECT_EQ(f.text(), "c");
    EXPECT_EQ(f.selStart(), 1);
}

TEST(Undoer, InProgressOnlyWhileAnActionRuns) {
    FakeField f;
    undoer u;
    // An action that changes nothing and only notes, on each run, whether the manager names this
    // very object as the one in progress.
    struct Probe : undoableAction {
        undoer* u;
        std::vector<bool> seen;
        void doAction() override { seen.push_back(u->actionInProgress.get() == this); }
        void undoAction() override { seen.push_back(u->actionInProgress.get() == this); }
    };
    auto p = std::make_shared<Probe>();
    // Must be set before newAction, which runs doAction at once and reads the pointer there.
    p->u = &u;
    u.newAction(p);
    u.undo();
    u.redo();
    bool during = false;
    u.fireMerge(p, [&] { during = u.actionInProgress == p; });
    // Three entries for newAction, undo and redo. The merge adds none, since fireMerge runs the
    // function it is given and not doAction.
    EXPECT_EQ(p->seen, (std::vector<bool>{true, true, true}));
    EXPECT_TRUE(during);
    // The mark is cleared again once the work is over, so code that looks at it between actions
    // finds null.
    EXPECT_FALSE(u.actionInProgress);
}

// The edge cases, each a script on a fresh field and manager, with the text,
// selection and stack depths it must leave.
struct EdgeCase {
    // Used as the test's name in the generated suite, so it must be unique in the table and hold
    // only letters and digits.
    const char* name;
    QString start;
    // Gets the same field and manager that its Typist drives, so a script can mix typing with
    // direct undo, redo and caret moves.
    std::function<void(FakeField&, undoer&, Typist&)> script;
    QString text;
    Sel selection;
    // Counts of steps, not of keystrokes: a merged run counts once.
    int undoDepth, redoDepth;
};

class UndoerEdges : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(UndoerEdges, LeavesTextSelectionAndStacks) {
    const EdgeCase& c = GetParam();
    FakeField f(c.start);
    undoer u;
    Typist t{f, u};
    c.script(f, u, t);
    EXPECT_EQ(f.text(), c.text);
    EXPECT_EQ(f.selStart(), c.selection.start);
    EXPECT_EQ(f.selLength(), c.selection.length);
    EXPECT_EQ(u.undoQueue.len(), c.undoDepth);
    EXPECT_EQ(u.redoQueue.len(), c.redoDepth);
}

INSTANTIATE_TEST_SUITE_P(Table, UndoerEdges,
                         ::testing::Values(EdgeCase{"EmptyStacksChangeNothing",
                                                    "abc",
                                                    [](FakeField& f, undoer& u, Typist&) {
                                                        // A selection rather than a caret, so that an undo
                                                        // or redo on an empty stack would also be caught if
                                                        // it merely collapsed the selection.
                                                        f.setSelection(1, 1);
                                                        u.undo();
                                                        u.redo();
                                                    },
                                                    "abc",
                                                    {1, 1},
                                                    0,
                                                    0},
                                           EdgeCase{"NewActionAfterUndoEmptiesRedo",
                                                    "",
                                                    [](FakeField& f, undoer& u, Typist& t) {
                                                        t.type("ab");
                                                        // Moving the caret from 2 to 0 ends the run, so "x"
                                                        // becomes a step of its own and the text "xab". The
                                                        // undo then moves that step to the redo stack.
                                                        f.setSelection(0, 0);
                                                        t.type("x");
                                                        u.undo();
                                                        f.setSelection(1, 0);
                                                        // Forced, so that it is newAction and not a merge
                                                        // that empties the redo stack. The steps left are
                                                        // "ab" and "y", hence the undo depth of 2.
                                                        t.type("y", true);
                                                    },
                                                    "ayb",
                                                    {2, 0},
                                                    2,
                                                    0},
                                           EdgeCase{"TypingOverSelectionUndoneLeavesItSelected",
                                                    "hello world",
                                                    [](FakeField& f, undoer& u, Typist& t) {
                                                        // Selects "world". The "t" replaces it and "here"
                                                        // joins the same step, giving "hello there", so one
                                                        // undo restores both the old word and its selection.
                                                        f.setSelection(6, 5);
                                                        t.type("t");
                                                        t.type("here");
                                                        u.undo();
                                                    },
                                                    "hello world",
                                                    {6, 5},
                                                    0,
                                                    1},
                                           EdgeCase{"BackspaceRunFromSelectionUndoneInOneStep",
                                                    "abcdef",
                                                    [](FakeField& f, undoer& u, Typist& t) {
                                                        // Selects "de". The first backspace removes it,
                                                        // leaving "abcf" with the caret at 3; the next two
                                                        // join and take "c" and "b", leaving "af" with the
                                                        // caret at 1.
                                                        f.setSelection(3, 2);
                                                        t.backspace();
                                                        t.backspace();
                                                        t.backspace();
                                                        u.undo();
                                                    },
                                                    "abcdef",
                                                    {3, 2},
                                                    0,
                                                    1},
                                           EdgeCase{"BackspaceRunFromSelectionRedoneWhole",
                                                    "abcdef",
                                                    [](FakeField& f, undoer& u, Typist& t) {
                                                        f.setSelection(3, 2);
                                                        t.backspace();
                                                        t.backspace();
                                                        t.backspace();
                                                        u.undo();
                                                        // The redo has to remove the selected text and the
                                                        // two characters before it in one go, which puts the
                                                        // caret at 1 and not at 3, where the selection
                                                        // began.
                                                        u.redo();
                                                    },
                                                    "af",
                                                    {1, 0},
                                                    1,
                                                    0},
                                           EdgeCase{"BackspaceNeverJoinsForwardDelete",
                                                    "abcd",
                                                    [](FakeField& f, undoer& u, Typist& t) {
                                                        f.setSelection(1, 0);
                                                        t.forwardDelete();
                                                        // The forward delete at 1 left "acd". The caret goes
                                                        // to 2 because start minus count, 1 - (-1), gives 2
                                                        // as well: a check on that sum alone would take the
                                                        // forward delete for a backspace run ending here.
                                                        f.setSelection(2, 0);
                                                        t.backspace();
                                                        // Takes back just the backspace, so "c" returns and
                                                        // "b" stays deleted.
                                                        u.undo();
                                                    },
                                                    "acd",
                                                    {2, 0},
                                                    1,
                                                    1},
                                           EdgeCase{"TypingAfterUndoAtTheRunsEndJoinsIt",
                                                    "",
                                                    [](FakeField& f, undoer& u, Typist& t) {
                                                        t.type("ab");
                                                        // Kept apart so that the undo returns to the end of
                                                        // the "ab" step, which is then the last action
                                                        // again.
                                                        t.type("cd", true);
                                                        u.undo();
                                                        // The caret is at 2, where "ab" ends, so "e" joins
                                                        // that step to make "abe" and the undone "cd" is
                                                        // dropped. The next undo therefore empties the field
                                                        // and leaves one step to redo.
                                                        t.type("e");
                                                        u.undo();
                                                    },
                                                    "",
                                                    {0, 0},
                                                    0,
                                                    1},
                                           EdgeCase{"AnotherFieldWithAnEqualCaretNeverMerges",
                                                    "",
                                                    [](FakeField& f, undoer& u, Typist& t) {
                                                        t.type("ab");
                                                        // Holds the same text as the first field, so only
                                                        // the identity of the field can tell the two apart.
                                                        FakeField other("ab");
                                                        auto last = std::dynamic_pointer_cast<EditFieldInsertAction>(
                                                            u.getLastAction());
                                                        EXPECT_FALSE(last->canAppend(&other));
                                                        EXPECT_TRUE(last->canAppend(&f));
                                                    },
                                                    "ab",
                                                    {2, 0},
                                                    1,
                                                    0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Undoer, GetLastActionAfterUndoIsTheOneBelowOrNothing) {
    FakeField f;
    undoer u;
    Typist t{f, u};
    EXPECT_EQ(u.getLastAction(), nullptr);
    t.type("a");
    auto first = u.getLastAction();
    t.type("b", true);
    u.undo();
    // The same object as before, not an equal copy; merging relies on this, as it appends to the
    // action it gets back.
    EXPECT_EQ(u.getLastAction(), first);
    u.undo();
    EXPECT_EQ(u.getLastAction(), nullptr);
    EXPECT_TRUE(u.redoAvailable());
    EXPECT_FALSE(u.undoAvailable());
}

// A keystroke merged after an Undo used to leave the undone step redoable over
// text it no longer matches; Redo then replaced the wrong characters.
TEST(Undoer, MergeAfterUndoDropsTheStaleRedo) {
    FakeField f("XY");
    undoer u;
    Typist t{f, u};
    f.setSelection(0, 0);
    t.type("a");
    t.type("b");
    t.type("c");
    // Selects "XY", so "Z" replaces it in a step of its own instead of joining "abc".
    f.setSelection(3, 2);
    t.type("Z");
    EXPECT_EQ(f.text(), "abcZ");
    u.undo();
    EXPECT_EQ(f.text(), "abcXY");
    // The undo restored the selection of "XY". It is collapsed to a caret at 3, the end of "abc",
    // so that "d" joins that run and replaces nothing.
    f.setSelection(3, 0);
    t.type("d");
    EXPECT_EQ(f.text(), "abcdXY");
    EXPECT_FALSE(u.redoAvailable());
    // Must do nothing. Had the "Z" step survived, it would replace two characters at 3, now "dX",
    // and leave "abcZY".
    u.redo();
    EXPECT_EQ(f.text(), "abcdXY");
    // One undo removes all of "abcd", which shows that "d" joined the first run.
    u.undo();
    EXPECT_EQ(f.text(), "XY");
}

TEST(Undoer, ClearEmptiesBothStacks) {
    FakeField f;
    undoer u;
    Typist t{f, u};
    t.type("a");
    t.type("b", true);
    // Leaves one step on each stack, so that clear has something to remove from both.
    u.undo();
    u.clear();
    EXPECT_FALSE(u.undoAvailable());
    EXPECT_FALSE(u.redoAvailable());
    // Clearing forgets the steps without running them: the text stays as the undo left it.
    EXPECT_EQ(f.text(), "a");
}
