// Verifying words, finding the misspelled words of a text, and the queue of
// words whose suggestions are worked out in the background.
#include <gtest/gtest.h>

#include "common/testutil.h"
#include "editing/correctionsthread.h"
#include "editing/spellercorrectionengine.h"
#include "platform/clock.h"
#include "spelltestutil.h"

namespace {

// Counts the suggestion searches it starts (each search asks for the range once).
class CountingEngine : public SpellerCorrectionEngine {
public:
    CountingEngine(SpellerStuff& s, const platform::Clock& c) : SpellerCorrectionEngine(s, c) {}
    // Every search asks for the range of the lower-case form, so the counts of "wrod" and "Wrod"
    // both land under the key "wrod".
    QString getRange(const QString& word) const override {
        ++searches[word];
        return SpellerCorrectionEngine::getRange(word);
    }
    // Mutable because getRange is const.
    mutable QHash<QString, int> searches;
};

// The clock and the word data are declared before the engine that refers to them, so the engine is
// destroyed first.
class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        // "PM" and "Pm" are both listed but "pm" is not, and "Smith" stands beside "smith", so the
        // tests can tell a word's listed forms apart from its other cases.
        spelltest::loadList(stuff, {"a", "abc", "def", "don't", "iPhone", "is", "Paris", "PM", "Pm", "Smith", "smith",
                                    "the", "word", "words", "zoo"});
        engine = std::shared_ptr<CountingEngine>(new CountingEngine(stuff, clock));
    }
    // A test may end with words still queued; waiting here keeps the background work from
    // outliving the fixture's clock and word data.
    void TearDown() override { settle(); }
    // Lets the background suggestions finish.
    void settle() {
        // The engine lets go of its thread object once the queue is worked off, so a null pointer
        // means that no suggestions are pending.
        ASSERT_TRUE(testutil::waitFor([&] { return !engine->myCorrectionsThread; }));
    }

    // The misspelled words that a scan reports, as texts.
    QStringList misspelled(const QString& text, int start, int end) {
        std::vector<int32_t> ranges;
        engine->findMisspelledWords(text, start, end, ranges, true);
        QStringList words;
        // The ranges are a flat list of start and length: {4, 4} in "the qwop is" cuts out "qwop".
        // Comparing i + 1 with the size also keeps an empty list from being read.
        for (size_t i = 0; i + 1 < ranges.size(); i += 2) words << text.mid(ranges[i], ranges[i + 1]);
        return words;
    }

    platform::FakeClock clock;
    SpellerStuff stuff;
    std::shared_ptr<CountingEngine> engine;
};

}  // namespace

// A word listed in lower case also passes capitalised or in full capitals, so "the" covers "The"
// and "THE" but not "tHE". A listed name passes only as it is written: "PARIS" fails, while
// "SMITH" passes through the entry "smith".
TEST_F(EngineTest, WordVerifyFollowsTheListedCase) {
    const std::vector<std::pair<QString, bool>> cases{
        {"the", true},    {"The", true},    {"THE", true},     {"tHE", false},    {"Paris", true}, {"paris", false},
        {"PARIS", false}, {"iPhone", true}, {"iphone", false}, {"IPHONE", false}, {"PM", true},    {"Pm", true},
        {"pm", false},    {"Smith", true},  {"smith", true},   {"SMITH", true},   {"don't", true}, {"a", true},
        {"A", true},      {"zoo", true},    {"zo", false},     {"", false},       {"'", false},
    };
    for (const auto& [word, ok] : cases) EXPECT_EQ(engine->wordVerify(word), ok) << word.toStdString();
}

// User words follow a looser rule than the list: one entry covers every mix of cases, even
// "kAVIMO".
TEST_F(EngineTest, UserWordsAreCorrectInAnyCase) {
    stuff.gWordUser.set("Kavimo", 1);
    for (const QString w : {"Kavimo", "kavimo", "KAVIMO", "kAVIMO"})
        EXPECT_TRUE(engine->wordVerify(w)) << w.toStdString();
}

TEST_F(EngineTest, TheRealListAcceptsMixedCaseEntries) {
    auto real = SpellerCorrectionEngine::create(spelltest::realList(), clock);
    for (const QString w : {"iPhone", "PM", "Pm", "Paris", "The", "THE", "receive", "don't", "Smith", "smith"})
        EXPECT_TRUE(real->wordVerify(w)) << w.toStdString();
    for (const QString w : {"recieve", "paris", "iphone", "teh"}) EXPECT_FALSE(real->wordVerify(w)) << w.toStdString();
}

TEST_F(EngineTest, FindMisspelledWordsCutsWordsAtEveryOtherCharacter) {
    struct Case {
        QString text;
        int start, end;
        QStringList words;
    };
    // The end offset may be one past the text's length, as 11 is for the ten characters of "don't
    // dont". Digits and punctuation separate words, but an apostrophe belongs to its word, so
    // "don't" is looked up whole.
    const std::vector<Case> cases{
        {"don't dont", 0, 11, {"dont"}},   {"abc123def", 0, 10, {}}, {"abcx123defx", 0, 12, {"abcx", "defx"}},
        {"the qwop is", 6, 12, {"qwop"}},   // a start inside a word goes back to its start
        {"the qwop is", 8, 12, {"qwop"}},   // right after its last character too
        {"qwop is blah", 0, 10, {"qwop"}},  // "blah" runs past the end offset
        {"the qwop", 0, 8, {"qwop"}},       // a word that ends the text
        {"the qwop", 0, 9, {"qwop"}},      {"", 0, 1, {}},           {" ,. ", 0, 5, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(misspelled(c.text, c.start, c.end), c.words)
            << c.text.toStdString() << " " << c.start << ".." << c.end;
}

TEST_F(EngineTest, RangesArePairsOfStartAndLength) {
    // The scan appends to the vector it is given: the pair 7, 7 must survive in front of the new
    // ones. "xx" gives 0, 2 and "yyy" gives 6, 3, while "is" is listed and adds nothing.
    std::vector<int32_t> ranges{7, 7};
    const int stop = engine->findMisspelledWords("xx is yyy.", 0, 11, ranges, true);
    EXPECT_EQ(ranges, (std::vector<int32_t>{7, 7, 0, 2, 6, 3}));
    EXPECT_EQ(stop, 12);  // one past the last position examined
}

TEST_F(EngineTest, AMisspelledWordIsQueuedOnceAndItsSuggestionsComputedOnce) {
    // Each occurrence is reported, but the queue is keyed by the exact spelling, so four reports
    // leave two entries.
    EXPECT_EQ(misspelled("wrod wrod the wrod Wrod", 0, 24), QStringList({"wrod", "wrod", "wrod", "Wrod"}));
    EXPECT_EQ(engine->toBeCorrected.size() + engine->corrections.size(), 2);
    ASSERT_TRUE(engine->myCorrectionsThread);
    EXPECT_EQ(engine->myCorrectionsThread->words, (std::deque<QString>{"wrod", "Wrod"}));
    settle();
    EXPECT_TRUE(engine->toBeCorrected.isEmpty());
    EXPECT_EQ(engine->corrections.value("wrod"), "word");
    EXPECT_EQ(engine->corrections.value("Wrod"), "word");
    EXPECT_EQ(engine->searches.value("wrod"), 2);  // once for each exact word
    // Both words now have stored suggestions, so a second scan reports them without starting a
    // thread or another search.
    misspelled("wrod Wrod", 0, 10);
    EXPECT_FALSE(engine->myCorrectionsThread);
    EXPECT_EQ(engine->searches.value("wrod"), 2);
}

// Verdicts are kept per exact spelling. "Paris" is asked again after settling, when the
// suggestions for "paris" have been stored, because an entry shared between cases would then mark
// the name as wrong.
TEST_F(EngineTest, MeetingALowerCaseFormDoesNotCondemnTheListedName) {
    EXPECT_TRUE(engine->misspelledQuery("paris"));
    EXPECT_FALSE(engine->misspelledQuery("Paris"));
    settle();
    EXPECT_FALSE(engine->misspelledQuery("Paris"));
    EXPECT_TRUE(engine->misspelledQuery("paris"));
}

// wordVerify rejects the empty word, so misspelledQuery has to let it through by itself; otherwise
// it would be queued for a search.
TEST_F(EngineTest, TheEmptyWordIsNeverMisspelledNorQueued) {
    EXPECT_FALSE(engine->misspelledQuery(""));
    EXPECT_TRUE(engine->toBeCorrected.isEmpty());
    EXPECT_FALSE(engine->myCorrectionsThread);
}

TEST_F(EngineTest, AddingOrRemovingAUserWordDropsTheEnginesVerdict) {
    EXPECT_TRUE(engine->misspelledQuery("kavimo"));
    settle();
    EXPECT_TRUE(engine->corrections.contains("kavimo"));
    // The user word differs in case from the stored "kavimo", yet that entry must go, since the
    // new word makes every case correct.
    stuff.spellerAddToUser("Kavimo");
    EXPECT_FALSE(engine->corrections.contains("kavimo"));
    EXPECT_FALSE(engine->misspelledQuery("kavimo"));
    stuff.spellerRemoveFromUser("Kavimo");
    // Removing the word makes it misspelled again, and this query puts it back in the queue, which
    // the next step relies on.
    EXPECT_TRUE(engine->misspelledQuery("kavimo"));
    // Added while it waits for its suggestions: it leaves the queue.
    stuff.spellerAddToUser("KAVIMO");
    // Waiting here shows that no late result for the word gets stored after it has left the queue.
    settle();
    EXPECT_FALSE(engine->corrections.contains("kavimo"));
    EXPECT_FALSE(engine->misspelledQuery("kavimo"));
}

TEST_F(EngineTest, WithoutFullScanTheScanStopsAtAWordBoundaryAfterATick) {
    // Each look-up moves the fake clock on by one tick.
    class SlowEngine : public SpellerCorrectionEngine {
    public:
        // The base class takes a const clock, so the subclass keeps its own reference to be able
        // to advance it.
        SlowEngine(SpellerStuff& s, platform::FakeClock& c) : SpellerCorrectionEngine(s, c), clock_(c) {}
        bool wordVerify(const QString& w) const override {
            clock_.advance(17);
            return SpellerCorrectionEngine::wordVerify(w);
        }
        platform::FakeClock& clock_;
    };
    // Every word of the text is listed, so this engine never queues anything and needs no
    // settling.
    auto slow = std::shared_ptr<SlowEngine>(new SlowEngine(stuff, clock));
    std::vector<int32_t> ranges;
    // The scan gives up after "the" and "is" and returns 7, where "a" begins, so a later scan can
    // resume there without cutting a word. The full scan ignores the clock and returns 14, one
    // past the end offset 13.
    EXPECT_EQ(slow->findMisspelledWords("the is a zoo", 0, 13, ranges, false), 7);
    ranges.clear();
    EXPECT_EQ(slow->findMisspelledWords("the is a zoo", 0, 13, ranges, true), 14);
}

TEST_F(EngineTest, AScanInSlicesFindsWhatOneScanFinds) {
    QString text;
    // Every seventh piece is a misspelled word such as "badax", so words often straddle the border
    // between two slices.
    for (int i = 0; i < 300; ++i) text += (i % 7 == 0) ? QString("bad%1x ").arg(QChar('a' + i % 26)) : "the word ";
    std::vector<int32_t> whole;
    engine->findMisspelledWords(text, 0, int(text.size()) + 1, whole, true);
    SpellerMisspelledScan scan(*engine, text, 0, int(text.size()) + 1, true);
    // The fake clock stands still, so only the limit of 100 items ends a slice.
    SliceBudget budget(clock, 2000, 100);
    // Starts at one because the last step, which returns false, is not counted in the loop.
    int slices = 1;
    while (scan.step(budget)) {
        budget.begin();
        ++slices;
    }
    EXPECT_EQ(scan.ranges(), whole);
    EXPECT_GE(slices, int(text.size()) / 100);
}
