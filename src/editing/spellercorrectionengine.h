// The spell checker of one spelling field: tells a correct word from a
// misspelled one, finds the misspelled words of a stretch of text, remembers
// each misspelled word it met and works out its suggestions in the
// background (CorrectionsThread), so the contextual menu usually finds them
// ready in `corrections`.
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/slicebudget.h"
#include "editing/spellerstuff.h"
#include "platform/clock.h"

class CorrectionsThread;
class SpellerCorrectionEngine;

// The two ranked suggestion lists of one search: same phonetic key, and the
// others. Slot 0 of each is present and empty; entries are in slots 1 to at
// most 3, best first, equal scores in the order they came.
struct SpellerSuggestionLists {
    QStringList met{QString()};
    QStringList nonMet{QString()};
    std::vector<int> metScores{0};
    std::vector<int> nonMetScores{0};
    bool metListNotFilled = true;
    bool nonMetListNotFilled = true;
};

// A scan for misspelled words that can stop after a slice and go on later.
class SpellerMisspelledScan {
public:
    // Scans text from start while the position is not past end, appending
    // (start, length) of every misspelled word to ranges. Without full, the
    // scan ends at the first word boundary more than one tick after it began.
    SpellerMisspelledScan(SpellerCorrectionEngine& engine, QString text, int start, int end, bool full);
    // Examines characters until the slice is spent; false when the scan is over.
    bool step(SliceBudget& budget);
    // One past the last position examined.
    int position() const { return pos_; }
    std::vector<int32_t>& ranges() { return ranges_; }

private:
    enum class State { BeforeAnyWord, InWord, BetweenWords };
    SpellerCorrectionEngine& engine_;
    QString text_;
    int end_;
    bool full_;
    int64_t entryTicks_;
    State state_ = State::BeforeAnyWord;
    int wordStart_;
    int pos_;
    bool done_ = false;
    std::vector<int32_t> ranges_;
};

// The suggestion search for one misspelled word, in slices.
class SpellerSuggestionSearch {
public:
    SpellerSuggestionSearch(SpellerCorrectionEngine& engine, const QString& word);
    // Scores candidates until the slice is spent; false when the search is over.
    bool step(SliceBudget& budget);
    // The ranked lists as found (not weeded).
    const SpellerSuggestionLists& lists() const { return lists_; }
    // The suggestion text, once step has answered false: the lists weeded,
    // then joined, same-key words first.
    QString result() const;

private:
    SpellerCorrectionEngine& engine_;
    SpellerSuggestionLists lists_;
    QString word_;  // lower case
    QString range_;
    QString key_;
    bool plural_;
    std::vector<int> codes_;
    int bestMet_ = 0;
    int bestOther_ = 0;
    int letter_ = 0;      // index into range_
    int slot_ = -1;       // next slot to score, -1 before the section is set
    int sectionEnd_ = 0;  // last slot of the section, included
};

class SpellerCorrectionEngine : public std::enable_shared_from_this<SpellerCorrectionEngine> {
public:
    // Engines are held by shared pointer: the suggestion thread keeps its
    // engine alive. The word data and the clock must outlive the engine.
    static std::shared_ptr<SpellerCorrectionEngine> create(SpellerStuff& stuff, const platform::Clock& clock);
    virtual ~SpellerCorrectionEngine();

    // Misspelled words queued for suggestions and not yet done, and those
    // whose suggestions are ready; both keyed by the exact word, so meeting
    // "paris" says nothing about "Paris".
    QHash<QString, int> toBeCorrected;
    QHash<QString, QString> corrections;
    std::shared_ptr<CorrectionsThread> myCorrectionsThread;

    virtual bool wordVerify(const QString& word) const;
    // Scans without yielding; see SpellerMisspelledScan.
    virtual int findMisspelledWords(const QString& text, int start, int end, std::vector<int32_t>& ranges, bool full);
    // True when the word is misspelled; a newly met misspelled word is queued
    // for suggestions in the background.
    virtual bool misspelledQuery(const QString& word);
    // The phonetic key.
    virtual QString metaphone(const QString& word) const;
    virtual void getSuggestions(const QString& lowerWord, SpellerSuggestionLists& lists);
    // The suggestions of a word as one text, "," between words, at once.
    virtual QString spellCheck(const QString& word);
    // The similarity score of a candidate with the word (codes of the word in
    // lower case, 0 before and after; n its length): 50 for the same word.
    virtual int newDistance(const QString& candidate, const std::vector<int>& wordCodes, int n) const;
    // The letters whose sections are searched for a word.
    virtual QString getRange(const QString& word) const;
    // Ranks a candidate into a list; the result is the score a later candidate
    // must exceed.
    virtual int addtoMetList(const QString& candidate, int score, SpellerSuggestionLists& lists);
    virtual int addToNonMetList(const QString& candidate, int score, SpellerSuggestionLists& lists);
    // Cuts each list after the words that score within 5 of its best.
    virtual void weedLists(SpellerSuggestionLists& lists);

    // A user word was added or removed: the engine's verdicts on it, in any
    // letter case, are dropped so they are worked out again.
    void forgetWord(const QString& word);

    // The character codes of a word for newDistance: 0, the codes, 0.
    static std::vector<int> wordCodes(const QString& lowerWord);

    SpellerStuff& stuff() const { return stuff_; }
    const platform::Clock& clock() const { return clock_; }

protected:
    SpellerCorrectionEngine(SpellerStuff& stuff, const platform::Clock& clock);

private:
    static int addToList(const QString& candidate, int score, QStringList& list, std::vector<int>& scores,
                         bool& notFilled);
    SpellerStuff& stuff_;
    const platform::Clock& clock_;
    int listenerId_ = 0;
};
