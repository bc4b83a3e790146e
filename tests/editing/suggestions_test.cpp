// The suggestion search: the similarity score, the ranges, the ranked lists
// and their weeding, and whole searches on small and on the real list.
#include <gtest/gtest.h>

#include "editing/spellercorrectionengine.h"
#include "platform/clock.h"
#include "spelltestutil.h"

namespace {

// The engine is created over empty word data and refers to it, so a test can load a list
// afterwards, or even a second one, and the same engine searches it.
class SuggestionsTest : public ::testing::Test {
protected:
    int distance(const QString& word, const QString& candidate) {
        // The typed word is lowered before it is turned into codes, while the candidate is passed
        // as it is listed. Note that newDistance takes the candidate first, the reverse of this
        // helper.
        return engine->newDistance(candidate, SpellerCorrectionEngine::wordCodes(word.toLower()), int(word.size()));
    }
    platform::FakeClock clock;
    SpellerStuff stuff;
    std::shared_ptr<SpellerCorrectionEngine> engine = SpellerCorrectionEngine::create(stuff, clock);
};

}  // namespace

TEST_F(SuggestionsTest, NewDistanceScores) {
    // Equal words score 50 whatever their case, and an empty side or no common letter scores 0. A
    // swap of neighbours costs less in a longer word: "ab" 45, "teh" 46, "wrod" 47, "recieve" 48.
    const std::vector<std::tuple<QString, QString, int>> table{
        {"helo", "hello", 47}, {"teh", "the", 46}, {"wrod", "word", 47}, {"recieve", "receive", 48},
        {"cat", "cat", 50},    {"abc", "xyz", 0},  {"cat", "Cat", 50},   {"", "cat", 0},
        {"cat", "", 0},        {"ab", "ba", 45},
    };
    for (const auto& [word, candidate, score] : table)
        EXPECT_EQ(distance(word, candidate), score) << word.toStdString() << "/" << candidate.toStdString();
}

TEST_F(SuggestionsTest, RangesByFirstLetter) {
    // The word's own letter comes first, in upper case, followed by the other letters to search. A
    // first character without such a group comes back alone and unchanged, as "b" and the
    // apostrophe do.
    const std::vector<std::pair<QString, QString>> table{
        {"apple", "AEIOU"}, {"cat", "CS"},    {"dog", "DT"},   {"Egg", "EAIOU"}, {"fig", "FP"}, {"hat", "HW"},
        {"ink", "IAEOU"},   {"kit", "KCQ"},   {"nut", "NGKP"}, {"owl", "OAEIU"}, {"rag", "RW"}, {"sun", "SCP"},
        {"tip", "TD"},      {"urn", "UAEIO"}, {"zoo", "ZX"},   {"bee", "b"},     {"'tis", "'"}, {"", ""},
    };
    for (const auto& [word, range] : table) EXPECT_EQ(engine->getRange(word), range) << word.toStdString();
}

TEST_F(SuggestionsTest, ListsKeepThreeBestFirstAndTiesInArrivalOrder) {
    SpellerSuggestionLists l;
    // The result is the score that a later candidate has to beat: 0 until the list was already
    // full, then the lowest score kept. Slot 0 of each list stays blank.
    EXPECT_EQ(engine->addtoMetList("a", 40, l), 0);
    EXPECT_EQ(engine->addtoMetList("b", 45, l), 0);
    EXPECT_EQ(engine->addtoMetList("c", 40, l), 0);  // fills the list
    EXPECT_FALSE(l.metListNotFilled);
    EXPECT_EQ(l.met, QStringList({"", "b", "a", "c"}));
    // 42 goes between 45 and the two 40s and pushes out "c", the later of the equal ones.
    EXPECT_EQ(engine->addtoMetList("d", 42, l), 40);
    EXPECT_EQ(l.met, QStringList({"", "b", "d", "a"}));
    EXPECT_EQ(engine->addtoMetList("e", 30, l), 40);  // too low: nothing changes
    EXPECT_EQ(l.met, QStringList({"", "b", "d", "a"}));
    EXPECT_EQ(l.metScores, (std::vector<int>{0, 45, 42, 40}));
    EXPECT_TRUE(l.nonMetListNotFilled);
    EXPECT_EQ(engine->addToNonMetList("x", 33, l), 0);
    EXPECT_EQ(l.nonMet, QStringList({"", "x"}));
}

// Each list is measured against its own best score: 48 drops the 42, while 40 still keeps the 35
// and drops the 34. Only the words are cut, so the score lists may be longer than the word lists
// afterwards.
TEST_F(SuggestionsTest, WeedingKeepsWordsWithinFiveOfTheBest) {
    SpellerSuggestionLists l;
    l.met = {"", "a", "b", "c"};
    l.metScores = {0, 48, 47, 42};
    l.nonMet = {"", "x", "y", "z"};
    l.nonMetScores = {0, 40, 35, 34};
    engine->weedLists(l);
    EXPECT_EQ(l.met, QStringList({"", "a", "b"}));
    EXPECT_EQ(l.nonMet, QStringList({"", "x", "y"}));
    EXPECT_EQ(l.metScores, (std::vector<int>{0, 48, 47, 42}));
}

TEST_F(SuggestionsTest, PluralsOnlyForPluralsAndTiesInListOrder) {
    spelltest::loadList(stuff, {"bat", "bats", "cab", "cad", "cat", "cats", "dog", "hat", "hats", "zap"});
    // "cats" is left out because the typed word does not end in "s"; for "caxs" it is the only one
    // offered.
    EXPECT_EQ(engine->spellCheck("cax"), "cab,cad,cat");  // equal scores: in list order
    EXPECT_EQ(engine->spellCheck("caxs"), "cats");
    EXPECT_EQ(engine->spellCheck("qqqqqqqq"), "");
}

TEST_F(SuggestionsTest, AMissingLetterIsAnEmptySection) {
    // No word begins with K: "kat" searches K, C and Q; only C has words.
    spelltest::loadList(stuff, {"apple", "bee", "cat", "dog", "lid", "quit"});
    EXPECT_EQ(engine->spellCheck("kat"), "cat");
    // Z and X are searched and neither has words, so the similar "cat" is not found.
    EXPECT_EQ(engine->spellCheck("zat"), "");
}

TEST_F(SuggestionsTest, ASectionScanRunsThroughTheNextSectionsFirstWord) {
    spelltest::loadList(stuff, {"apple", "bat", "cat", "cot", "yak", "zap", "zoo"});
    // The range of a word in B is B alone, so "cat" can only come from the scan running one word
    // past its section.
    EXPECT_EQ(engine->spellCheck("bcat"), "bat,cat");  // the B scan reaches "cat", not "cot"
    EXPECT_EQ(engine->spellCheck("zooo"), "zoo");      // the Z scan runs to the list's end
    // X shares slot 5 with Y, where "yak" stands, so the empty section has to be recognised before
    // any word is compared.
    EXPECT_EQ(engine->spellCheck("xyak"), "");         // X has no words: nothing, not Y's first word
}

TEST_F(SuggestionsTest, AWordStartingWithAnApostropheSeesOnlyTheFirstWord) {
    spelltest::loadList(stuff, {"tin", "tween", "zoo"});
    EXPECT_EQ(engine->spellCheck("twen"), "tween");
    // An apostrophe has no section of its own, so only slot 1 is compared. Here that is "tin"; in
    // the second list "'tween" sorts before the letters and is found.
    EXPECT_EQ(engine->spellCheck("'twen"), "");
    spelltest::loadList(stuff, {"'tween", "tin", "zoo"});
    EXPECT_EQ(engine->spellCheck("'twen"), "'tween");
}

TEST_F(SuggestionsTest, TheRealListSuggestsReceiveForRecieve) {
    auto real = SpellerCorrectionEngine::create(spelltest::realList(), clock);
    const QStringList r = real->spellCheck("recieve").split(',');
    ASSERT_FALSE(r.isEmpty());
    EXPECT_EQ(r.first(), "receive");
    // Six is the most there can be: three from each of the two ranked lists.
    EXPECT_LE(r.size(), 6);
    // "tea" keys as "teh" does, so it ranks before "the", which scores higher.
    const QString teh = real->spellCheck("teh");
    EXPECT_TRUE(teh.startsWith("tea,")) << teh.toStdString();
    EXPECT_TRUE(teh.split(',').contains("the")) << teh.toStdString();
    // No word appears twice.
    for (const QString w : {"helo", "wrod", "acommodate", "definately", "seperate"}) {
        const QStringList s = real->spellCheck(w).split(',');
        // A word can be met in more than one section scan, so the set must be as large as the
        // list.
        EXPECT_EQ(QSet<QString>(s.begin(), s.end()).size(), s.size()) << w.toStdString();
    }
}

TEST_F(SuggestionsTest, ASearchInSlicesGivesTheSameText) {
    auto real = SpellerCorrectionEngine::create(spelltest::realList(), clock);
    SpellerSuggestionSearch search(*real, "acommodate");
    // The clock stands still, so each slice ends after 500 items and the search has to resume in
    // the middle of its sections.
    SliceBudget budget(clock, 2000, 500);
    int slices = 1;
    while (search.step(budget)) {
        budget.begin();
        ++slices;
    }
    EXPECT_GT(slices, 10);
    EXPECT_EQ(search.result(), real->spellCheck("acommodate"));
}
