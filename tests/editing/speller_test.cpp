// The spelling field: live checking on a fake clock, the marks, the
// contextual menu's entries and commands, and the start-up loading.
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QMimeData>
#include <QKeyEvent>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <gtest/gtest.h>

#include "common/testutil.h"
#include "editing/speller.h"
#include "editing/spellercorrectionstarter.h"
#include "editing/spellercorrectorthread.h"
#include "editing/spellermarkertimer.h"
#include "editing/spellerundoermenuhandler.h"
#include "editing/spellinitializethread.h"
#include "platform/alerts.h"
#include "platform/clock.h"
#include "recordingmenupresenter.h"
#include "spelltestutil.h"

namespace {

const QColor markColour(200, 0, 200);

void clearClipboardForTest() { QApplication::clipboard()->setMimeData(new QMimeData); }

class SpellerTest : public ::testing::Test {
protected:
    void SetUp() override {
        spelltest::loadList(stuff, {"a", "cat", "dog", "is", "quip", "quit", "the", "this", "word", "words"});
        stuff.gIncorrectColor = markColour;
        field = std::make_unique<speller>(stuff, desktop, clock, nullptr, &menu);
        field->resize(360, 120);
        field->open();
    }
    void TearDown() override {
        settle();
        field.reset();
        testutil::pumpEvents();
    }

    // Runs the event loop until no pass runs and the engine's suggestions are done.
    void settle() {
        ASSERT_TRUE(testutil::waitFor(
            [&] { return !field->corrector && !field->engine->myCorrectionsThread && !field->marker->draining(); }));
    }
    // Lets the pass end, then the marker's next tick apply its result.
    void checkAndMark() {
        settle();
        clock.advance(500);
        settle();
    }
    bool marked(int pos) {
        QTextCursor c(field->document());
        c.setPosition(pos + 1);
        const QTextCharFormat f = c.charFormat();
        return f.fontUnderline() && f.foreground().color() == markColour;
    }
    QString markedWords() {
        QStringList words;
        const QString text = field->text();
        for (int i = 0; i < text.size(); ++i)
            if (marked(i) && (i == 0 || !marked(i - 1))) {
                int j = i;
                while (j < text.size() && marked(j)) ++j;
                words << text.mid(i, j - i);
            }
        return words.join(' ');
    }

    // The contextual menu as the field shows it (nothing chosen), with each
    // entry's enabling: "Cut+", "Copy-"...
    QStringList menuOf(speller& f) {
        menu.choice = -1;
        f.myMenuHandler->displayMenu(0, 0, &f);
        return menu.lastEntries();
    }
    QStringList menuEntries() { return menuOf(*field); }
    // Chooses the entry at index i of the field's contextual menu.
    void choose(speller& f, int i) {
        menu.choice = i;
        f.myMenuHandler->displayMenu(0, 0, &f);
        menu.choice = -1;
    }

    platform::FakeDesktop desktop;
    platform::FakeClock clock;
    RecordingMenuPresenter menu;
    SpellerStuff stuff;
    std::unique_ptr<speller> field;
};

class FakeWindow : public SpellInitializeWindow {
public:
    void setSpellerInitialized(bool loaded) override { told.push_back(loaded); }
    std::vector<bool> told;
};

}  // namespace

TEST_F(SpellerTest, TypingAWordAndASpaceMarksItOnTheMarkersTick) {
    field->autoSpell(true);
    QTest::keyClicks(field.get(), "the ");
    EXPECT_TRUE(field->corrector);  // the space ended a word
    settle();
    QTest::keyClicks(field.get(), "qwop ");
    EXPECT_TRUE(field->corrector);
    settle();
    EXPECT_EQ(markedWords(), "");  // not before the marker's tick
    clock.advance(500);
    settle();
    EXPECT_EQ(markedWords(), "qwop");
    EXPECT_EQ(field->uncorrectedStart, 9);
    EXPECT_FALSE(field->marker->isOn());
    QTest::keyClicks(field.get(), "dgo ");
    settle();
    QTest::keyClicks(field.get(), "cat, ");
    checkAndMark();
    EXPECT_EQ(markedWords(), "qwop dgo");
    const QString shot = QCoreApplication::applicationDirPath() + "/speller_marks.png";
    EXPECT_TRUE(field->grab().save(shot));
}

TEST_F(SpellerTest, TheStarterWaitsForMoreThan60StillTicks) {
    clock.advance(10000);
    field->autoSpell(true);
    QTest::keyClicks(field.get(), "qwop");  // inside a word: no pass yet
    EXPECT_FALSE(field->corrector);
    const int64_t changed = field->lastTextChange;
    struct Case {
        int64_t stillTicks;
        bool starts;
    };
    for (const Case& c : {Case{59, false}, Case{60, false}, Case{61, true}}) {
        field->lastTextChange = clock.ticks() - c.stillTicks;
        field->correctionStarter->action();
        EXPECT_EQ(bool(field->corrector), c.starts) << c.stillTicks;
        settle();
    }
    field->lastTextChange = changed;
    // After that pass, nothing until the text changes again.
    clock.advance(5000);
    field->correctionStarter->action();
    EXPECT_FALSE(field->corrector);
}

TEST_F(SpellerTest, TurnedOnWhileTheFieldHasTheFocusTheStarterRunsAtOnce) {
    // Live checking comes on while the field already has the focus (the
    // word list is read after the window opened with the focus there): a
    // word left without an end is checked once the typing pauses.
    field->show();
    field->activateWindow();
    QApplication::setActiveWindow(field.get());
    field->setFocus();
    ASSERT_TRUE(field->hasFocus());
    field->autoSpell(true);
    EXPECT_TRUE(field->correctionStarter->isRunning());
    QTest::keyClicks(field.get(), "qwop");
    clock.advance(2000);
    checkAndMark();
    EXPECT_EQ(markedWords(), "qwop");
    field->autoSpell(false);
    EXPECT_FALSE(field->correctionStarter->isRunning());
}

TEST_F(SpellerTest, WhatWasTypedBeforeCheckingCameOnIsCheckedOnceTheTypingPauses) {
    // The user types while the word list is still being read: nothing is
    // checked then, and the words are checked once checking comes on and
    // the field has been left alone, without a further key.
    field->show();
    field->activateWindow();
    QApplication::setActiveWindow(field.get());
    field->setFocus();
    ASSERT_TRUE(field->hasFocus());
    QTest::keyClicks(field.get(), "qwop zxcv ");
    clock.advance(500);
    field->autoSpell(true);
    EXPECT_TRUE(field->correctionStarter->isLooking());
    clock.advance(2000);
    checkAndMark();
    EXPECT_EQ(markedWords(), "qwop zxcv");
}

TEST_F(SpellerTest, TheStarterRunsWhileTheFieldHasTheFocus) {
    field->autoSpell(true);
    field->handleGotFocus();
    EXPECT_TRUE(field->correctionStarter->isRunning());
    QTest::keyClicks(field.get(), "qwop");
    clock.advance(2000);  // first tick: 120 ticks still
    EXPECT_TRUE(field->corrector);
    checkAndMark();
    EXPECT_EQ(markedWords(), "qwop");
    // Checked as it stands: the next look finds nothing and the timer
    // rests (a focused field left alone wakes nobody); typing wakes it.
    clock.advance(2000);
    EXPECT_TRUE(field->correctionStarter->isRunning());
    EXPECT_FALSE(field->correctionStarter->isLooking());
    QTest::keyClicks(field.get(), "x");
    EXPECT_TRUE(field->correctionStarter->isLooking());
    field->handleLostFocus();
    EXPECT_FALSE(field->correctionStarter->isRunning());
    field->handleClose();
    EXPECT_EQ(field->correctionStarter->mySpeller, nullptr);
}

TEST_F(SpellerTest, ALengthJumpOfMoreThanTwoChecksAtOnce) {
    field->autoSpell(true);
    struct Case {
        QString paste;
        bool starts;
    };
    for (const Case& c : {Case{"xy", false}, Case{"xyz", true}}) {
        field->insertText(c.paste, true);
        EXPECT_EQ(bool(field->corrector), c.starts) << c.paste.toStdString();
        checkAndMark();
    }
}

TEST_F(SpellerTest, AnEditInsideTheSpanOfARunningPassDropsItsResult) {
    // The pass checks in slices of 4000 characters (time stands still), so
    // the edits land while it runs.
    struct Case {
        const char* name;
        std::function<void(QTextCursor&)> edit;
        bool applied;
    };
    const std::vector<Case> cases{
        {"change inside",
         [](QTextCursor& c) {
             c.setPosition(10);
             c.setPosition(11, QTextCursor::KeepAnchor);
             c.insertText("x");
         },
         false},
        {"case only",
         [](QTextCursor& c) {
             c.setPosition(8);
             c.setPosition(9, QTextCursor::KeepAnchor);
             c.insertText("T");
         },
         true},
        {"insert before",
         [](QTextCursor& c) {
             c.setPosition(0);
             c.insertText("a");
         },
         false},
        {"after the span",
         [](QTextCursor& c) {
             c.movePosition(QTextCursor::End);
             c.insertText("x");
         },
         true},
    };
    QString text;
    for (int i = 0; i < 1500; ++i) text += "the ";
    text += "qwop";
    for (const Case& c : cases) {
        field.reset();
        SetUp();
        field->autoSpell(true);
        field->setPlainText(text);  // a length jump: the pass starts
        ASSERT_TRUE(field->corrector) << c.name;
        field->setSelection(int(text.size()), 0);
        QCoreApplication::processEvents();  // the pass takes its copy and checks a first slice
        ASSERT_TRUE(field->corrector) << c.name;
        QTextCursor cur(field->document());
        c.edit(cur);
        settle();
        clock.advance(500);
        EXPECT_EQ(field->marker->corrections.size(), 0u);
        EXPECT_EQ(bool(field->corrector), !c.applied) << c.name;  // a dropped result asks for a new pass
        settle();
        EXPECT_EQ(markedWords().contains("qwop"), c.applied) << c.name;
        if (c.applied) {
            EXPECT_EQ(field->uncorrectedStart, text.size()) << c.name;
        }
    }
}

TEST_F(SpellerTest, AResultDoesNotMoveTheMarkPastAUserWhoClickedBackBeforeIt) {
    field->setPlainText("the cat qwop dog");
    field->autoSpell(true);
    field->uncorrectedStart = 8;
    field->startSpellCorrector(16);
    settle();
    EXPECT_EQ(field->marker->corrections.front()->offset, 8);
    field->uncorrectedStart = 4;  // moved back meanwhile
    clock.advance(500);
    settle();
    EXPECT_EQ(markedWords(), "qwop");
    EXPECT_EQ(field->uncorrectedStart, 4);
}

TEST_F(SpellerTest, APassWhoseEndLiesBeforeItsStartChecksNothing) {
    field->setPlainText("qwop qwop qwop");
    field->autoSpell(true);
    field->uncorrectedStart = 10;
    field->startSpellCorrector(3);
    settle();
    ASSERT_EQ(field->marker->corrections.size(), 1u);
    EXPECT_EQ(field->marker->corrections.front()->text, "");
    EXPECT_TRUE(field->marker->corrections.front()->markRanges.empty());
    clock.advance(500);
    settle();
    EXPECT_EQ(markedWords(), "");
}

TEST_F(SpellerTest, ACheckRequestedWhileOneRunsIsDropped) {
    field->setPlainText("qwop");
    field->autoSpell(true);
    QString text;
    for (int i = 0; i < 1500; ++i) text += "the ";
    field->setPlainText(text + "qwop");
    auto running = field->corrector;
    ASSERT_TRUE(running);
    field->forceFullSpellCorrection();
    EXPECT_EQ(field->corrector, running);
}

TEST_F(SpellerTest, ClickingBackMovesTheUncheckedMarkBackToTheWordStart) {
    field->setPlainText("the cat qwop dog");
    field->autoSpell(true);
    field->uncorrectedStart = 16;
    field->currentPosition = 16;
    field->setSelection(10, 0);  // inside "qwop"
    EXPECT_EQ(field->uncorrectedStart, 8);
    field->setSelection(14, 0);  // forward: the mark stays
    EXPECT_EQ(field->uncorrectedStart, 8);
}

TEST_F(SpellerTest, SwitchingLiveCheckingOffClearsEveryMarkAndKeepsTheSelection) {
    field->autoSpell(true);
    field->insertText("qwop dgo ", true);
    checkAndMark();
    ASSERT_EQ(markedWords(), "qwop dgo");
    field->setSelection(1, 2);
    field->autoSpell(false);
    EXPECT_EQ(markedWords(), "");
    EXPECT_EQ(field->selStart(), 1);
    EXPECT_EQ(field->selLength(), 2);
    field->autoSpell(true);
    EXPECT_EQ(field->uncorrectedStart, 0);
    EXPECT_FALSE(field->corrector);  // switching on starts nothing
}

TEST_F(SpellerTest, MarksAreNotTextChangesNorUndoSteps) {
    int changes = 0;
    field->onTextChange = [&] { ++changes; };
    field->insertText("qwop", true);
    EXPECT_EQ(changes, 1);
    field->markWord(0, 4);
    field->clearMarkStyle(0, 4);
    field->markWord(1, 2);
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(field->document()->isUndoAvailable());
    // The field's own history keeps its step over the marks: one Undo takes
    // the typing back.
    EXPECT_EQ(field->myUndoer->undoQueue.len(), 1);
    field->handle("EditUndo");
    EXPECT_EQ(field->text(), "");
    field->handle("EditRedo");
    EXPECT_EQ(field->text(), "qwop");
}

TEST_F(SpellerTest, TheMenuOffersSuggestionsForOneWordOnly) {
    struct Case {
        QString text;
        int selStart, selLength;
        QStringList entries;
    };
    const QStringList cutCopyPaste{"Cut+", "Copy+", "Paste+"};
    const QStringList pasteOnly{"Cut-", "Copy-", "Paste+"};
    const std::vector<Case> cases{
        {"quix is", 0, 4,
         cutCopyPaste +
             QStringList{"--", "quip+", "quit+", "--", "Add Word To Dictionary+", "Remove Word from Dictionary-"}},
        {"zzzzzz is", 0, 6,
         cutCopyPaste +
             QStringList{"--", "<no suggestions>-", "--", "Add Word To Dictionary+", "Remove Word from Dictionary-"}},
        {"quix is", 0, 7, cutCopyPaste},  // two words
        {"quix is", 4, 1, cutCopyPaste},  // white space
        {"quix is", 2, 0, pasteOnly},     // nothing selected
        {"quix,is", 0, 5, cutCopyPaste},  // not one run of word characters
    };
    // Paste is offered in an editable field whatever the clipboard holds.
    clearClipboardForTest();
    for (const Case& c : cases) {
        field->setText(c.text);
        field->setSelection(c.selStart, c.selLength);
        EXPECT_EQ(menuEntries(), c.entries) << c.text.toStdString() << " " << c.selStart << "+" << c.selLength;
    }
    // Read-only: Copy only, the spelling entries stay.
    field->setText("quix is");
    field->setReadOnly(true);
    field->setSelection(0, 4);
    EXPECT_EQ(menuEntries().mid(0, 4), (QStringList{"Cut-", "Copy+", "Paste-", "--"}));
}

TEST_F(SpellerTest, AddingAndRemovingAUserWordFlipsTheCommands) {
    field->setText("quix is");
    field->autoSpell(true);
    field->setSelection(0, 4);
    const QStringList add{"Add Word To Dictionary+", "Remove Word from Dictionary-"};
    const QStringList remove{"Add Word To Dictionary-", "Remove Word from Dictionary+"};
    ASSERT_EQ(menuEntries().mid(7), add);
    choose(*field, 7);
    EXPECT_TRUE(stuff.gWordUser.contains("QUIX"));
    EXPECT_EQ(menuEntries().mid(7), remove);
    checkAndMark();
    EXPECT_EQ(markedWords(), "");
    field->setSelection(0, 4);
    ASSERT_EQ(menuEntries().mid(7), remove);
    choose(*field, 8);
    EXPECT_EQ(menuEntries().mid(7), add);
    checkAndMark();
    EXPECT_EQ(markedWords(), "quix");  // the re-check marks it again
}

TEST_F(SpellerTest, ASuggestionReplacesTheWordAsOneUndoStep) {
    // Records the insertions the menu asks of the field.
    class RecordingField : public speller {
    public:
        using speller::speller;
        void insertText(const QString& text, bool forceNew) override {
            inserted.push_back({text, forceNew});
            speller::insertText(text, forceNew);
        }
        std::vector<std::pair<QString, bool>> inserted;
    };
    QWidget window;
    RecordingField f(stuff, desktop, clock, &window, &menu);
    f.resize(360, 120);
    window.resize(360, 120);
    window.show();
    QTest::keyClicks(&f, "a quix is");
    EXPECT_EQ(f.text(), "a quix is");
    ASSERT_EQ(f.myUndoer->undoQueue.len(), 1);  // the typing: one step
    f.inserted.clear();
    // A contextual click on the word selects it and shows its suggestions;
    // the user picks the first.
    QTextCursor at(f.document());
    at.setPosition(4);
    const QPoint p = f.cursorRect(at).center();
    menu.choice = 4;
    QContextMenuEvent click(QContextMenuEvent::Mouse, p, f.viewport()->mapToGlobal(p));
    QApplication::sendEvent(f.viewport(), &click);
    menu.choice = -1;
    ASSERT_FALSE(menu.shown.isEmpty());
    EXPECT_EQ(menu.shown.last().value(4).text, "quip");
    EXPECT_EQ(f.text(), "a quip is");
    EXPECT_EQ(f.inserted, (std::vector<std::pair<QString, bool>>{{"quip", true}}));
    EXPECT_FALSE(f.corrector);  // the field's own triggers check the new word
    // Typing right after the suggestion joins it, not the typing before it.
    QTest::keyClicks(&f, "s");
    EXPECT_EQ(f.text(), "a quips is");
    f.handle("EditUndo");
    EXPECT_EQ(f.text(), "a quix is");  // the word comes back in one step
    EXPECT_EQ(f.selText(), "quix");
    f.handle("EditUndo");
    EXPECT_EQ(f.text(), "");
    f.handle("EditRedo");
    f.handle("EditRedo");
    EXPECT_EQ(f.text(), "a quips is");
    f.handle("EditUndo");
    EXPECT_EQ(f.text(), "a quix is");
}

TEST_F(SpellerTest, CutCopyAndPasteOfTheMenuAreTheUndoableFieldsOwn) {
    field->setText("quix is");
    field->setSelection(0, 4);
    choose(*field, 1);  // Copy
    EXPECT_EQ(QApplication::clipboard()->text(), "quix");
    choose(*field, 0);  // Cut
    EXPECT_EQ(field->text(), " is");
    field->setSelection(3, 0);
    choose(*field, 2);  // Paste
    EXPECT_EQ(field->text(), " isquix");
    field->handle("EditUndo");
    EXPECT_EQ(field->text(), " is");
    field->handle("EditUndo");
    EXPECT_EQ(field->text(), "quix is");
}

TEST_F(SpellerTest, BeforeLoadingTheMenuHasOnlyCutCopyPasteAndAutoSpellIsAppliedWhenLoadingEnds) {
    QTemporaryDir dir;
    testutil::writeFile(dir.filePath("dictionary"), "cat\nis\nthe\n");
    SpellerStuff fresh;
    speller f(fresh, desktop, clock, nullptr, &menu);
    f.open();
    f.setText("qwop");
    f.setSelection(0, 4);
    FakeWindow win;
    SpellInitializeThread spit(win, fresh, clock,
                               {dir.path(), dir.path(), [] { return QColor(1, 2, 3); }, [&] { f.autoSpell(true); }});
    f.autoSpell(true);  // the stored setting, too early: ignored
    EXPECT_FALSE(f.autoSpelling);
    spit.run();
    EXPECT_EQ(menuOf(f).size(), 3);
    EXPECT_FALSE(spit.done());
    ASSERT_TRUE(testutil::waitFor([&] { return spit.done(); }));
    EXPECT_TRUE(f.autoSpelling);
    EXPECT_EQ(win.told, std::vector<bool>{true});
    EXPECT_EQ(fresh.gIncorrectColor, QColor(1, 2, 3));
    EXPECT_GT(menuOf(f).size(), 3);
    testutil::waitFor([&] { return !f.corrector && !f.engine->myCorrectionsThread; });
}

TEST_F(SpellerTest, WithoutAWordListSpellingStaysOff) {
    QTemporaryDir dir;
    SpellerStuff fresh;
    FakeWindow win;
    bool reapplied = false;
    SpellInitializeThread spit(win, fresh, clock, {dir.path(), dir.path(), {}, [&] { reapplied = true; }});
    spit.run();
    ASSERT_TRUE(testutil::waitFor([&] { return spit.done(); }));
    EXPECT_TRUE(reapplied);
    EXPECT_EQ(win.told, std::vector<bool>{false});
}

// Ended between two slices (the program quits while it reads): the loading
// ends at once, without telling the window, and nothing of it is left (the
// leak checker would see a suspended loading's frame).
TEST_F(SpellerTest, ALoadingEndedBetweenSlicesEndsAtOnce) {
    QTemporaryDir dir;
    QByteArray words;
    for (int i = 0; i < 20000; ++i) words += "word" + QByteArray::number(i) + "\n";
    testutil::writeFile(dir.filePath("dictionary"), words);
    SpellerStuff fresh;
    FakeWindow win;
    bool reapplied = false;
    {
        SpellInitializeThread spit(win, fresh, clock, {dir.path(), dir.path(), {}, [&] { reapplied = true; }});
        spit.run();
        EXPECT_FALSE(spit.done());
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();  // a slice or more
        ASSERT_FALSE(spit.done());
    }
    // The program quitting: the loop never turns again, its posted calls go
    // undelivered.
    QCoreApplication::removePostedEvents(QCoreApplication::instance(), QEvent::MetaCall);
    EXPECT_FALSE(reapplied);
    EXPECT_TRUE(win.told.empty());
}

TEST_F(SpellerTest, KeysAreInsertedWhileAPassChecksTenThousandWords) {
    QString text;
    for (int i = 0; i < 10000; ++i) text += (i % 100 == 5) ? "qwop " : "the ";
    field->autoSpell(true);
    field->setPlainText(text);
    ASSERT_TRUE(field->corrector);
    field->setSelection(int(text.size()), 0);
    for (const char* k : {"x", "y", "z"})
        QCoreApplication::postEvent(field.get(), new QKeyEvent(QEvent::KeyPress, 0, Qt::NoModifier, k));
    bool typedWhileRunning = false;
    for (int round = 0; round < 200 && field->corrector; ++round) {
        QCoreApplication::processEvents();
        if (field->text().endsWith("xyz") && field->corrector) typedWhileRunning = true;
    }
    EXPECT_TRUE(typedWhileRunning);
    checkAndMark();
    EXPECT_EQ(markedWords().count("qwop"), 100);
}

TEST_F(SpellerTest, TwoWaitingResultsAreAppliedOldestFirstInOneTick) {
    field->setPlainText("qwop dgo cat");
    field->autoSpell(true);
    auto first = std::make_shared<SpellerCorrections>();
    first->text = "qwop ";
    first->offset = 0;
    first->markRanges = {0, 4};
    auto second = std::make_shared<SpellerCorrections>();
    second->text = "dgo";
    second->offset = 5;
    second->markRanges = {0, 3};
    field->uncorrectedStart = 0;
    field->marker->corrections = {first, second};
    field->marker->switchOn();
    clock.advance(500);
    settle();
    EXPECT_EQ(markedWords(), "qwop dgo");
    EXPECT_EQ(field->uncorrectedStart, 8);
    EXPECT_FALSE(field->marker->isOn());
}

TEST_F(SpellerTest, KeysThatEndAWordStartACheck) {
    struct Case {
        const char* typed;
        Qt::Key last;
        bool starts;
    };
    const std::vector<Case> cases{
        {"qwop", Qt::Key_Space, true},  {"qwop", Qt::Key_Backspace, true}, {"qwop", Qt::Key_Left, false},
        {"qwop", Qt::Key_Period, true}, {"qwop'", Qt::Key_S, false},       {"qwo", Qt::Key_P, false},
    };
    for (const Case& c : cases) {
        field.reset();
        SetUp();
        field->autoSpell(true);
        QTest::keyClicks(field.get(), c.typed);
        QTest::keyClick(field.get(), c.last);
        // An arrow ends the word too, but changes no text: the next change checks.
        EXPECT_EQ(bool(field->corrector), c.starts) << c.typed << " " << c.last;
        EXPECT_EQ(field->doSpellCheck, c.last == Qt::Key_Left) << c.typed << " " << c.last;
        settle();
    }
}

TEST_F(SpellerTest, TheFirstChangeAfterSwitchingOnComparesWithTheLengthLastSeen) {
    field->setPlainText("the qwop");  // live checking off: not recorded
    EXPECT_EQ(field->lastLen, 0);
    field->setSelection(8, 0);
    field->autoSpell(true);
    EXPECT_FALSE(field->corrector);
    field->insertText("x", true);  // 9 characters against 0
    EXPECT_TRUE(field->corrector);
    checkAndMark();
    EXPECT_EQ(markedWords(), "qwopx");
}

TEST_F(SpellerTest, SuggestionsAreWorkedOutInTheBackgroundInSlices) {
    auto real = SpellerCorrectionEngine::create(spelltest::realList(), clock);
    int turns = 0;
    EXPECT_TRUE(real->misspelledQuery("acommodate"));
    while (real->myCorrectionsThread && turns < 10000) {
        QCoreApplication::processEvents();
        ++turns;
    }
    EXPECT_GT(turns, 5);  // the A, E, I, O and U sections, 4000 words a slice
    EXPECT_TRUE(real->corrections.value("acommodate").split(',').contains("accommodate"));
}
