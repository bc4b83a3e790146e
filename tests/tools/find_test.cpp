/*
 * Runs the find engine against a main window that keeps its folders in memory. A test fills
 * folders, picks a row and a place in the reading pane, and takes a step through run(), which
 * turns the event loop until the step reports its result. It then checks where the window ended
 * up: the folder shown, the row, the pane's selection and the folders loaded on the way. Later
 * tests use a fake clock, or let rows and folders arrive late, to check that long finds give way
 * to the loop without changing their outcome.
 */
#include <gtest/gtest.h>

#include <optional>

#include "common/testutil.h"
#include "fakemainwindow.h"
#include "foundation/hash.h"
#include "platform/clock.h"
#include "tools/findstate.h"

using tools::findState;
using toolstest::fakeMainWindow;
using toolstest::fakeMessage;

namespace {

class FindTest : public ::testing::Test {
protected:
    // All five folders start empty, so a test fills only those it needs and a find passes through
    // the rest without a match.
    void SetUp() override {
        prefs = std::make_shared<aHash>();
        win.userFolders = {"A", "B"};
        for (const char* f : {"In", "Sent", "Trash", "A", "B"}) win.folders[f] = {};
    }
    // Called before the findState is made. Tests that don't call it leave both settings unset.
    void options(bool matchCase, bool subjectsOnly) {
        prefs->set("findMatchCase", Value(matchCase));
        prefs->set("findSubjectsOnly", Value(subjectsOnly));
    }
    // Runs a step to its end (a step that never ends fails the test).
    std::optional<bool> run(findState& f, int direction, bool again = false) {
        // Stays empty if the step doesn't finish in time. An empty optional equals neither true
        // nor false, so a comparison with either one fails.
        std::optional<bool> result;
        auto done = [&](bool r) { result = r; };
        // The task and the callback's target are locals, so both live until the wait below is
        // over.
        platform::Task t = again ? f.findAgain(direction, done) : f.find(direction, done);
        testutil::waitFor([&] { return result.has_value(); }, 10000);
        return result;
    }
    // The subject repeats the text after "subject ", so here a match in the body always has one in
    // the subject too. Tests that must tell the two apart build their messages themselves.
    static QList<fakeMessage> texts(std::initializer_list<const char*> list) {
        QList<fakeMessage> out;
        for (const char* t : list) out << fakeMessage{QString("subject ") + t, t};
        return out;
    }
    fakeMainWindow win;
    std::shared_ptr<aHash> prefs;
};

TEST_F(FindTest, FolderSequenceFollowsTheMenuWithAndWithoutTrashAndUserFolders) {
    struct Case {
        bool trash;
        QStringList users;
        QStringList sequence;
    } cases[] = {
        {true, {"A", "B"}, {"In", "Sent", "Trash", "A", "B"}},
        {false, {"A", "B"}, {"In", "Sent", "A", "B"}},
        {true, {}, {"In", "Sent", "Trash"}},
        {false, {}, {"In", "Sent"}},
    };
    for (const Case& c : cases) {
        win.trash = c.trash;
        win.userFolders = c.users;
        findState f("x", win, prefs);
        QStringList seq;
        // Goes one step past each end: -1 and the folder count both have to give an empty name,
        // not wrap around or run out of range.
        for (int n = -1; n <= c.sequence.size(); ++n) seq << f.getNthFolderName(n);
        EXPECT_EQ(seq, QStringList{""} + c.sequence + QStringList{""});
        for (int n = 0; n < c.sequence.size(); ++n) {
            win.shown = c.sequence[n];
            EXPECT_EQ(f.getCurrentFolderIndex(), n);
        }
        // "All" is in the menu but not in the sequence, so it has no index.
        win.shown = "All";
        EXPECT_EQ(f.getCurrentFolderIndex(), -1);
        // A full forward pass from In, nothing found: every folder shown once, then back.
        win.shown = "In";
        win.loads.clear();
        EXPECT_EQ(run(f, 1), false);
        // Setting win.shown directly records no load, so the list holds only what the find did.
        // From In with all five folders that is Sent, Trash, A, B and then In again.
        EXPECT_EQ(win.loads, c.sequence.mid(1) + QStringList{"In"});
    }
}

TEST_F(FindTest, MatchCaseAndHeaderText) {
    win.folders["Sent"] = texts({"start", "From: Ann Smith\r\rbody", "ABC here"});
    // Row 0 is where each find starts. "ann smith" is found at offset 6, right after "From: ", so
    // header lines within the text are searched like the rest of it.
    struct Case {
        bool matchCase;
        const char* text;
        int row;  // -1: not found
        int offset;
    } cases[] = {{false, "abc", 2, 0}, {true, "ABC", 2, 0}, {true, "aBc", -1, 0}, {false, "ann smith", 1, 6}};
    for (const Case& c : cases) {
        options(c.matchCase, false);
        win.shown = "Sent";
        win.selectOnlyRow(0);
        // Has to follow selectOnlyRow(), which resets the pane to 0. Offset 5 is the end of
        // "start", so the find has only later rows left in this folder.
        win.selStart = 5;
        findState f(c.text, win, prefs);
        const auto r = run(f, 1);
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(*r, c.row >= 0) << c.text;
        if (c.row >= 0) {
            EXPECT_EQ(win.currentRow(), c.row) << c.text;
            EXPECT_EQ(win.selStart, c.offset) << c.text;
            EXPECT_EQ(win.selLen, int(QString(c.text).size()));
        } else {
            // Loading a folder clears the selection, so row 0 is selected here only because the
            // find put it back after its pass.
            EXPECT_EQ(win.currentRow(), 0);
        }
    }
}

// In "aaa" the text "aa" fits at 0 and at 1. Searching back from offset 3 has to give 0, where a
// plain search for the last occurrence would give 1.
TEST_F(FindTest, BackwardScanTakesTheFirstOfOverlappingMatches) {
    win.folders["In"] = texts({"aaa"});
    win.selected = {0};
    win.selStart = 3;
    findState f("aa", win, prefs);
    EXPECT_EQ(run(f, -1), true);
    EXPECT_EQ(win.selStart, 0);
    EXPECT_EQ(win.selLen, 2);
}

TEST_F(FindTest, BackwardSearchEnteringAMessageLooksAtItsFirst32000Characters) {
    // The match has to lie wholly within the first 32000 characters. Six letters starting at 31990
    // end before that limit and are found; at 32001 they start beyond it. The last start that fits
    // is 31994.
    for (int at : {31990, 32001}) {
        win.shown = "In";
        win.folders["In"] = texts({"zzz", "", "start"});
        win.folders["In"][1].text = QString(at, 'a') + "needle";
        // The find starts at the top of row 2, so going backward it enters row 1 from outside,
        // which is when the limit applies.
        win.selectOnlyRow(2);
        findState f("needle", win, prefs);
        const auto r = run(f, -1);
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(*r, at < 32000 - 6 + 1) << at;
        if (*r) {
            EXPECT_EQ(win.selStart, at);
        } else {
            EXPECT_EQ(win.currentRow(), 2);  // put back on the start row
        }
    }
}

TEST_F(FindTest, SubjectsOnlyScrollsTheRowToTheMiddleAndMovesRowByRow) {
    options(false, true);
    QList<fakeMessage> rows;
    // Every body contains "hit" but only the subjects of rows 2 and 30 do. A find that looked at
    // bodies would stop at a wrong row.
    for (int i = 0; i < 40; ++i) rows << fakeMessage{i == 2 || i == 30 ? "hit" : "miss", "hit in the body"};
    win.folders["In"] = rows;
    win.selectOnlyRow(0);
    findState f("hit", win, prefs);
    EXPECT_EQ(run(f, 1), true);
    EXPECT_EQ(win.currentRow(), 2);
    EXPECT_EQ(win.scrollTop, 0);  // 2 - (200 / 20 / 2 - 1) < 0
    EXPECT_EQ(win.selLen, 0);     // nothing selected in the pane
    EXPECT_EQ(run(f, 1, true), true);
    EXPECT_EQ(win.currentRow(), 30);
    // The list shows 200 / 20 = 10 rows, and half of that less one is 4, so row 30 is centred with
    // 30 - 4 = 26 on top.
    EXPECT_EQ(win.scrollTop, 26);
    EXPECT_EQ(run(f, -1, true), true);
    EXPECT_EQ(win.currentRow(), 2);
    EXPECT_EQ(win.scrollTop, 0);
    // A row height that doesn't divide the list height shows that fractions are kept until the
    // end. 24.75 is cut to 24, while whole-number division at each step would give 30 - 5 = 25.
    win.rowH = 16;  // 30 - (200 / 16 / 2 - 1) = 24.75
    EXPECT_EQ(run(f, 1, true), true);
    EXPECT_EQ(win.currentRow(), 30);
    EXPECT_EQ(win.scrollTop, 24);
}

TEST_F(FindTest, ForwardFromTheMiddleOfAMessageNeverSearchesItsStartAgain) {
    win.folders["In"] = texts({"foo bar foo"});
    win.folders["A"] = texts({"nothing"});
    // The pane starts with "bar" selected, between the "foo" at 0 and the one at 8.
    win.selected = {0};
    win.selStart = 4;
    win.selLen = 3;
    findState f("foo", win, prefs);
    EXPECT_EQ(run(f, 1), true);
    EXPECT_EQ(win.selStart, 8);
    win.loads.clear();
    EXPECT_EQ(run(f, 1, true), false);  // the "foo" at 0 lies before the start
    EXPECT_EQ(win.loads, (QStringList{"Sent", "Trash", "A", "B", "In"}));
    EXPECT_EQ(win.shown, QStringLiteral("In"));
    EXPECT_EQ(win.currentRow(), 0);
    // The failed step emptied the last point: the next one restarts where the user is.
    EXPECT_EQ(run(f, 1, true), true);
}

TEST_F(FindTest, ChangingTheSelectionRestartsFromTheNewPlace) {
    win.folders["In"] = texts({"x one", "x two", "x three"});
    // With no row selected the find begins at row 0.
    win.selectOnlyRow(-1);
    findState f("x", win, prefs);
    EXPECT_EQ(run(f, 1), true);
    EXPECT_EQ(win.currentRow(), 0);
    // Row 1 also holds an "x", so a find that went on from its own last point would stop there.
    // Landing on row 2 proves that the new selection was noticed.
    win.selectOnlyRow(2);  // the user picks another row
    EXPECT_EQ(run(f, 1, true), true);
    EXPECT_EQ(win.currentRow(), 2);
    EXPECT_EQ(f.startMessage, 2);
}

TEST_F(FindTest, AllWrapsOnceToItsFirstRowAndStopsAtTheStart) {
    win.folders["In"] = texts({"target", "b", "c", "d"});
    // Copies the messages as they are now, so In must be filled first. The other folders are
    // empty, which makes the rows of "All" the same as those of In.
    win.fillAll();
    win.shown = "All";
    win.selectOnlyRow(2);
    findState f("target", win, prefs);
    // Starting at row 2, the find passes row 3 and wraps to row 0 within the same list. The empty
    // load list confirms that it never left "All".
    EXPECT_EQ(run(f, 1), true);
    EXPECT_EQ(win.currentRow(), 0);
    EXPECT_TRUE(win.loads.isEmpty());
    findState g("nowhere", win, prefs);
    win.selectOnlyRow(2);
    EXPECT_EQ(run(g, 1), false);
    EXPECT_TRUE(win.loads.isEmpty());
    EXPECT_EQ(win.currentRow(), 2);
}

TEST_F(FindTest, EveryFolderEmptyEndsFalseAfterShowingEachOnce) {
    win.shown = "Sent";
    findState f("x", win, prefs);
    EXPECT_EQ(run(f, 1), false);
    // The starting folder comes last because the pass has to end where it began, even with no row
    // there to stop at.
    EXPECT_EQ(win.loads, (QStringList{"Trash", "A", "B", "In", "Sent"}));
    EXPECT_FALSE(win.waitCursor);
    EXPECT_EQ(win.currentRow(), -1);  // no row 0 to select in an empty list
}

TEST_F(FindTest, StartFolderOutsideTheSequenceEndsAfterOnePass) {
    // Archive is not among the user folders, so the menu sequence never leads back to it. The find
    // has to count its way to an end instead of waiting to meet its start again.
    win.folders["Archive"] = texts({"a", "b"});
    win.shown = "Archive";
    win.selectOnlyRow(1);
    for (int direction : {1, -1}) {
        win.loads.clear();
        findState f("nowhere", win, prefs);
        EXPECT_EQ(run(f, direction), false) << direction;
        EXPECT_EQ(win.loads.size(), 6) << direction;  // five folders, then back
        EXPECT_EQ(win.shown, QStringLiteral("Archive"));
    }
}

TEST_F(FindTest, StartFolderThatShrankEndsAndAGoneRowLeavesNoSelection) {
    win.folders["In"] = texts({"a", "b", "c", "d", "e", "f"});
    win.selectOnlyRow(5);
    // In shrinks from six rows to two while the find is in Sent. The starting row 5 is gone when
    // the pass returns, so reaching that row can't be the only way to end.
    win.onLoad = [this](const QString& name) {
        if (name == "Sent") win.folders["In"] = texts({"a", "b"});
    };
    findState f("nowhere", win, prefs);
    EXPECT_EQ(run(f, 1), false);
    EXPECT_EQ(win.shown, QStringLiteral("In"));
    // No other row is selected in place of the missing one.
    EXPECT_EQ(win.currentRow(), -1);
}

TEST_F(FindTest, AMessageThatCantBeReadEndsTheFind) {
    win.folders["Sent"] = texts({"a", "b"});
    win.unreadable = 1;
    findState f("nowhere", win, prefs);
    EXPECT_EQ(run(f, 1), false);
    // A find without a match returns to its starting folder, and this one doesn't. The result is
    // false in both cases, so only the folder tells them apart.
    EXPECT_EQ(win.shown, QStringLiteral("Sent"));  // left where it stopped
}

TEST_F(FindTest, FindInNextFolderMovesOnAndStartsThere) {
    win.folders["In"] = texts({"x"});
    win.folders["Trash"] = texts({"x"});
    win.selectOnlyRow(0);
    findState f("x", win, prefs);
    EXPECT_EQ(run(f, 1), true);
    // Moves the window to Sent, which is empty. The next step has to take that as its new start
    // and go on to the match in Trash, not return to the one in In.
    f.nextFolder(1);
    EXPECT_EQ(win.shown, QStringLiteral("Sent"));
    EXPECT_EQ(run(f, 1, true), true);
    EXPECT_EQ(win.shown, QStringLiteral("Trash"));
}

TEST_F(FindTest, TheStepReadsRowsInSlicesOfAFewMillisecondsBetweenYields) {
    platform::ScopedFakeClock clock;
    QList<fakeMessage> rows;
    for (int i = 0; i < 50; ++i) rows << fakeMessage{"s", "t"};
    win.folders["In"] = rows;
    int reads = 0;
    win.onRead = [&](int) {
        ++reads;
        clock.fake.advanceUs(1000);  // each message takes a millisecond to read
    };
    findState f("nowhere", win, prefs);
    std::optional<bool> result;
    // The first slice runs inside this call, before the event loop gets a turn. That is why the
    // reads can be counted right after it.
    platform::Task t = f.find(1, [&](bool r) { result = r; });
    // Still running after the first slice, which read as many rows as fit.
    EXPECT_FALSE(result.has_value());
    EXPECT_TRUE(f.running());
    EXPECT_EQ(reads, int(findState::sliceMicroseconds / 1000));
    testutil::waitFor([&] { return result.has_value(); });
    EXPECT_EQ(result, false);
    // At least 50, not exactly, because a row may be read more than once in a full pass.
    EXPECT_GE(reads, 50);
}

// A message not read yet beside the loop is waited for the rest of the
// slice at most; then the find lets the loop run and asks again, and reads
// the row once it is at hand.
TEST_F(FindTest, AMessageNotReadYetIsWaitedForBetweenTheLoopsTurns) {
    platform::ScopedFakeClock clock;
    win.folders["In"] = texts({"a", "b", "c here"});
    // Each row answers "not yet" three times and is at hand on the fourth ask.
    win.asksUntilRead = 3;
    win.onAsk = [&](int) { clock.fake.advanceUs(1000); };  // each wait takes a millisecond
    findState f("here", win, prefs);
    std::optional<bool> result;
    platform::Task t = f.find(1, [&](bool r) { result = r; });
    EXPECT_FALSE(result.has_value());  // the loop runs while the first row is not read
    // One ask only, although the wait used up just a millisecond of the slice: after a "not yet"
    // the find lets the loop run before it asks again.
    EXPECT_EQ(win.asks.value(0), 1);
    ASSERT_FALSE(win.waits.empty());
    EXPECT_EQ(win.waits.front(), findState::sliceMicroseconds);
    testutil::waitFor([&] { return result.has_value(); });
    EXPECT_EQ(result, true);
    EXPECT_EQ(win.currentRow(), 2);
    EXPECT_EQ(win.selStart, 2);
    EXPECT_EQ(win.readBeforeAtHand, 0);
    // Three rows with three refusals each. A find that skipped a row or asked about one again
    // after reading it would give another count.
    EXPECT_EQ(win.notAtHandAnswers, 9);
    // A wait is what remains of the slice, so it may shrink to 0 but never go below it or exceed a
    // whole slice.
    for (int64_t w : win.waits) {
        EXPECT_GE(w, 0);
        EXPECT_LE(w, findState::sliceMicroseconds);
    }
}

}  // namespace

// The find waits for a folder read in slices before it reads its rows, and
// for a message the readers beside the loop have not read yet between the
// loop's turns, and ends where it ends when each folder is shown at once
// and every message is at hand.
TEST_F(FindTest, FoldersReadInSlicesGiveTheSameFindsAsFoldersShownAtOnce) {
    // From In, the first three need one folder forward, three folders back and four forward.
    // "nowhere" makes a full pass in each direction.
    struct Case {
        const char* text;
        int direction;
    } cases[] = {{"in sent", 1}, {"in trash", -1}, {"in b", 1}, {"nowhere", 1}, {"nowhere", -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " " + std::to_string(c.direction));
        struct Outcome {
            std::optional<bool> found;
            QString shown;
            int row;
            QStringList loads;
            int selStart, selLen;
        };
        Outcome outcome[3];
        // Way 0 shows folders at once, way 1 loads them in slices, and way 2 also refuses each row
        // twice before its message is at hand.
        for (int way = 0; way < 3; ++way) {
            const int sliced = way > 0 ? 1 : 0;
            // The window is shared by all rounds, so everything a find can change is set again;
            // otherwise one way would start from where the last one stopped.
            win.folders["In"] = texts({"a", "b", "c"});
            win.folders["Sent"] = texts({"x", "y in sent", "z"});
            win.folders["Trash"] = texts({"in trash", "t"});
            win.folders["B"] = texts({"q", "r", "s in b"});
            win.shown = "In";
            win.selectOnlyRow(1);
            win.loads.clear();
            win.slicedLoads = sliced == 1;
            win.loadsInSlices = 0;
            win.asksUntilRead = way == 2 ? 2 : 0;
            // Counts are otherwise cleared only by a load, and In is shown here without one. Old
            // counts would make its rows look already read.
            win.asks.clear();
            win.readBeforeAtHand = win.notAtHandAnswers = 0;
            findState f(c.text, win, prefs);
            // Values in braces are evaluated from left to right, so the find has finished before
            // the window's state is read.
            outcome[way] = {run(f, c.direction), win.shown, win.currentRow(), win.loads, win.selStart, win.selLen};
            // Makes sure that this way really took the path it is meant to test; without that the
            // comparison below could pass with three identical runs.
            EXPECT_EQ(win.loadsInSlices > 0, sliced == 1);
            EXPECT_EQ(win.readBeforeAtHand, 0);  // never read while the loop would wait for it
            EXPECT_EQ(win.notAtHandAnswers > 0, way == 2);
        }
        for (int way = 1; way < 3; ++way) {
            SCOPED_TRACE(way);
            EXPECT_EQ(outcome[way].found, outcome[0].found);
            EXPECT_EQ(outcome[way].shown, outcome[0].shown);
            EXPECT_EQ(outcome[way].row, outcome[0].row);
            EXPECT_EQ(outcome[way].loads, outcome[0].loads);
            EXPECT_EQ(outcome[way].selStart, outcome[0].selStart);
            EXPECT_EQ(outcome[way].selLen, outcome[0].selLen);
        }
    }
}
