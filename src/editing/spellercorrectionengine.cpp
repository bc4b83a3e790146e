/*
 * Judges words against a word list and ranks replacements for the ones it rejects.
 * SpellerMisspelledScan cuts words out of a text and puts them to misspelledQuery, which answers
 * from the two hashes or wordVerify and passes a newly rejected word to the CorrectionsThread.
 * SpellerSuggestionSearch walks the list sections named by getRange, scores likely candidates with
 * newDistance and uses metaphone keys to file them into two short lists. Both step classes keep
 * their place between calls, so a caller can yield between slices; the blocking methods here run
 * the same steps in a loop.
 */
#include "editing/spellercorrectionengine.h"

#include <algorithm>
#include <cstdlib>

#include "editing/correctionsthread.h"

// ---- the engine ----

std::shared_ptr<SpellerCorrectionEngine> SpellerCorrectionEngine::create(SpellerStuff& stuff,
                                                                         const platform::Clock& clock) {
    return std::shared_ptr<SpellerCorrectionEngine>(new SpellerCorrectionEngine(stuff, clock));
}

SpellerCorrectionEngine::SpellerCorrectionEngine(SpellerStuff& stuff, const platform::Clock& clock)
    : stuff_(stuff), clock_(clock) {
    // The callback holds a bare this, so the destructor has to remove it, or a later change to the
    // user words would call into a destroyed engine.
    listenerId_ = stuff_.addUserWordListener([this](const QString& word) { forgetWord(word); });
}

SpellerCorrectionEngine::~SpellerCorrectionEngine() { stuff_.removeUserWordListener(listenerId_); }

// A word with a capital first letter passes in its own spelling or all in lower case, as at the
// start of a sentence: "Paris" matches a listed "Paris" or "paris". A word with a small first
// letter must match exactly, so "paris" fails when only "Paris" is listed.
bool SpellerCorrectionEngine::wordVerify(const QString& word) const {
    const bool capitalised = !word.isEmpty() && word.at(0) != word.at(0).toLower();
    const QString lower = word.toLower();
    const QString& probe = capitalised ? lower : word;
    if (stuff_.gWordUser.contains(probe)) return true;

    // The list is sorted by lower-case form, so the search navigates by the
    // word's lower-case form; at a slot of the same form, every slot of that
    // form is tried, since a word may be listed in several spellings ("PM"
    // beside "Pm").
    const auto& list = stuff_.gWordList;
    const auto& lowerList = stuff_.gWordListLower;
    const int length = stuff_.gWordListLength;
    auto exact = [&](int slot) {
        const QString& listed = list[size_t(slot)];
        return capitalised ? (word == listed || probe == listed) : probe == listed;
    };
    // Slots count from 1; an empty list gives high = 0, so the loop is skipped and the answer is
    // false.
    int low = 1, high = length;
    while (low <= high) {
        const int middle = (low + high) / 2;
        const int c = lower.compare(lowerList[size_t(middle)]);
        if (c == 0) {
            int first = middle, last = middle;
            while (first > 1 && lowerList[size_t(first - 1)] == lower) --first;
            while (last < length && lowerList[size_t(last + 1)] == lower) ++last;
            for (int slot = first; slot <= last; ++slot)
                if (exact(slot)) return true;
            return false;
        }
        if (c < 0) high = middle - 1;
        else low = middle + 1;
    }
    return false;
}

int SpellerCorrectionEngine::findMisspelledWords(const QString& text, int start, int end, std::vector<int32_t>& ranges,
                                                 bool full) {
    SpellerMisspelledScan scan(*this, text, start, end, full);
    SliceBudget budget = SliceBudget::unbounded(clock_);
    while (scan.step(budget)) {
    }
    ranges.insert(ranges.end(), scan.ranges().begin(), scan.ranges().end());
    return scan.position();
}

// The hashes are asked first, so a rejected word costs no second list search while it stays in
// either, and is not queued twice.
bool SpellerCorrectionEngine::misspelledQuery(const QString& word) {
    // The scan passes an empty word when its text begins with a separator.
    if (word.isEmpty()) return false;
    if (toBeCorrected.contains(word) || corrections.contains(word)) return true;
    if (wordVerify(word)) return false;
    toBeCorrected.insert(word, 1);
    // A thread object that exists takes the word into its queue; otherwise one is made and run. It
    // receives shared_from_this(), which works only because create puts the engine in a shared
    // pointer.
    if (myCorrectionsThread) {
        myCorrectionsThread->words.push_back(word);
    } else {
        myCorrectionsThread = std::make_shared<CorrectionsThread>(shared_from_this(), word);
        myCorrectionsThread->run();
    }
    return true;
}

// Letter case is ignored because a lower-case entry also vouches for capitalised forms in
// wordVerify: a change to "foo" can alter the verdict on "Foo".
void SpellerCorrectionEngine::forgetWord(const QString& word) {
    auto same = [&](const QString& k) { return k.compare(word, Qt::CaseInsensitive) == 0; };
    for (auto it = toBeCorrected.begin(); it != toBeCorrected.end();)
        it = same(it.key()) ? toBeCorrected.erase(it) : std::next(it);
    for (auto it = corrections.begin(); it != corrections.end();)
        it = same(it.key()) ? corrections.erase(it) : std::next(it);
    if (myCorrectionsThread) {
        auto& q = myCorrectionsThread->words;
        q.erase(std::remove_if(q.begin(), q.end(), same), q.end());
    }
}

// ---- the phonetic key ----

namespace {
bool isVowel(QChar c) { return QStringLiteral("AEIOU").contains(c); }
bool isFrontVowel(QChar c) { return QStringLiteral("EIY").contains(c); }
}  // namespace

// Builds the key in one pass, judging letters mostly by the one before and the two after, so that
// words that sound alike tend to share a key: "knight" loses its K, then the vowel and GH drop
// out, giving NT, the same as "night".
QString SpellerCorrectionEngine::metaphone(const QString& word) const {
    // Only a to z are upper-cased: any other character matches no rule and
    // keeps its place.
    QString w = word;
    for (QChar& c : w)
        if (c.unicode() >= 'a' && c.unicode() <= 'z') c = QChar(c.unicode() - 'a' + 'A');
    const bool startsWH = w.startsWith(QLatin1String("WH"));
    // At most one silent first letter is dropped: "write" goes on as RITE.
    for (const char* p : {"PN", "AE", "KN", "GN", "WR"})
        if (w.startsWith(QLatin1String(p))) {
            w.remove(0, 1);
            break;
        }
    if (w.startsWith(QLatin1Char('X'))) w[0] = QLatin1Char('S');
    // Without this the W of "when" would stand before H, not a vowel, and be lost; as WEN it gives
    // WN.
    if (startsWH) w.replace(0, 2, QStringLiteral("W"));

    const int n = int(w.size());
    const QChar none;  // the character that does not exist: equal to no letter
    QString key;
    for (int j = 0; j < n; ++j) {
        const QChar c = w.at(j);
        const bool first = j == 0;
        const bool last = j == n - 1;
        const QChar prev = first ? none : w.at(j - 1);
        const QChar next = last ? none : w.at(j + 1);
        const bool hasAfter = j + 2 < n;
        const QChar after = hasAfter ? w.at(j + 2) : none;
        // A doubled letter counts once, but CC is kept because its halves can sound different:
        // "accept" gives AKSPT.
        if (!first && c != QLatin1Char('C') && c == prev) continue;
        // Later vowels reach the default case and add nothing.
        if (first && isVowel(c)) key += c;
        switch (c.unicode()) {
            case 'B':
                if (!(last && prev == QLatin1Char('M'))) key += QLatin1Char('B');
                break;
            case 'C':
                if (!first && prev == QLatin1Char('S') && !last && isFrontVowel(next)) {
                } else if (hasAfter && next == QLatin1Char('I') && after == QLatin1Char('A')) {
                    key += QLatin1Char('X');
                } else if (!last && isFrontVowel(next)) {
                    key += QLatin1Char('S');
                } else if (!first && !last && next == QLatin1Char('H') && prev == QLatin1Char('S')) {
                    key += QLatin1Char('K');
                } else if (!last && next == QLatin1Char('H')) {
                    // "chat" gives KT, "much" gives MX.
                    key += (first && n > 2 && isVowel(after)) ? QLatin1Char('K') : QLatin1Char('X');
                } else {
                    key += QLatin1Char('K');
                }
                break;
            case 'D':
                key +=
                    (hasAfter && next == QLatin1Char('G') && isFrontVowel(after)) ? QLatin1Char('J') : QLatin1Char('T');
                break;
            case 'G': {
                // GH before a letter that is not a vowel, or at the word's end.
                const bool silentGH = !last && next == QLatin1Char('H') && !(hasAfter && isVowel(after));
                // "sign" gives SN and "signed" gives SNT.
                const bool silentGN =
                    !first && next == QLatin1Char('N') && (j == n - 2 || w.mid(j + 1) == QLatin1String("NED"));
                const bool silentDG = !first && !last && prev == QLatin1Char('D') && isFrontVowel(next);
                if (silentGH || silentGN || silentDG) break;
                key += (!last && isFrontVowel(next) && prev != QLatin1Char('G')) ? QLatin1Char('J') : QLatin1Char('K');
                break;
            }
            case 'H':
                if (last || (!first && QStringLiteral("CSPTG").contains(prev))) break;
                if (isVowel(next)) key += QLatin1Char('H');
                break;
            case 'F':
            case 'J':
            case 'L':
            case 'M':
            case 'N':
            case 'R': key += c; break;
            case 'K':
                if (!(!first && prev == QLatin1Char('C'))) key += QLatin1Char('K');
                break;
            case 'P': key += (!last && next == QLatin1Char('H')) ? QLatin1Char('F') : QLatin1Char('P'); break;
            case 'Q': key += QLatin1Char('K'); break;
            case 'S':
                if (!first && hasAfter && next == QLatin1Char('I') &&
                    (after == QLatin1Char('O') || after == QLatin1Char('A')))
                    key += QLatin1Char('X');
                else if (!last && next == QLatin1Char('H')) key += QLatin1Char('X');
                else key += QLatin1Char('S');
                break;
            // TIO and TIA past the start give X, and TH gives the letter O. The T of TCH adds
            // nothing, as the C after it supplies the X: "nation" gives NXN, "match" MX.
            case 'T':
                if (!first && hasAfter && next == QLatin1Char('I') &&
                    (after == QLatin1Char('O') || after == QLatin1Char('A'))) {
                    key += QLatin1Char('X');
                } else if (!last && next == QLatin1Char('H')) {
                    if (!(!first && prev == QLatin1Char('T'))) key += QLatin1Char('O');
                } else if (!(next == QLatin1Char('C') && after == QLatin1Char('H'))) {
                    key += QLatin1Char('T');
                }
                break;
            case 'V': key += QLatin1Char('F'); break;
            case 'W':
            case 'Y':
                if (!last && isVowel(next)) key += c;
                break;
            case 'X': key += QLatin1String("KS"); break;
            case 'Z': key += QLatin1Char('S'); break;
            default: break;
        }
    }
    return key;
}

// ---- suggestions ----

std::vector<int> SpellerCorrectionEngine::wordCodes(const QString& lowerWord) {
    // UCS-4 makes a surrogate pair one code. The 0 at each end lets newDistance look one place
    // beyond the word without a bounds test.
    std::vector<int> codes;
    codes.reserve(size_t(lowerWord.size()) + 4);
    codes.push_back(0);
    for (char32_t u : lowerWord.toUcs4()) codes.push_back(int(u));
    codes.push_back(0);
    return codes;
}

// Each string starts with the word's own letter, so that section is searched first; since
// addToList keeps the earlier of two equal scores ahead, words with the same first letter win
// ties.
QString SpellerCorrectionEngine::getRange(const QString& word) const {
    if (word.isEmpty()) return QString();
    switch (word.at(0).toLower().unicode()) {
        case 'a': return QStringLiteral("AEIOU");
        case 'c': return QStringLiteral("CS");
        case 'd': return QStringLiteral("DT");
        case 'e': return QStringLiteral("EAIOU");
        case 'f': return QStringLiteral("FP");
        case 'h': return QStringLiteral("HW");
        case 'i': return QStringLiteral("IAEOU");
        case 'k': return QStringLiteral("KCQ");
        case 'n': return QStringLiteral("NGKP");
        case 'o': return QStringLiteral("OAEIU");
        case 'r': return QStringLiteral("RW");
        case 's': return QStringLiteral("SCP");
        case 't': return QStringLiteral("TD");
        case 'u': return QStringLiteral("UAEIO");
        case 'z': return QStringLiteral("ZX");
        default: return word.left(1);
    }
}

// Walks word and candidate side by side and pays points for the word's letters: 50 in place, less
// when a letter is found one or two places off, where the walk may shift to realign. The sum is
// divided by the word's length, so a candidate that merely goes on longer loses nothing: "car"
// against "cart" is 150 / 3 = 50.
int SpellerCorrectionEngine::newDistance(const QString& candidate, const std::vector<int>& W, int n) const {
    if (n <= 0) return 0;
    std::vector<int> K = wordCodes(candidate.toLower());
    const int m = int(K.size()) - 2;
    int total = 0;
    int i = 0, j = 0;
    while (j < n && i < m) {
        ++j;
        ++i;
        if (W[j] == K[i]) {
            total += 50;
            // Cleared so that a later look back cannot count the same letter again.
            K[i] = 0;  // used up
        } else if (W[j] == K[i + 1]) {
            // "teh" against "the" earns 50 + 90 = 140, and 140 / 3 is 46.
            if (W[j + 1] == K[i]) {  // two characters swapped
                total += 90;
                ++j;
                ++i;
            } else if (i + 1 <= m) {
                // The candidate has a letter the word lacks, and skipping it realigns the walk.
                // The closing zeros count as agreeing neighbours: "helo" against "hello" earns 150
                // + 40 = 190, and 190 / 4 is 47.
                if (W[j + 1] == K[i + 2]) {
                    total += 40;
                    ++i;
                } else {
                    total += 10;
                }
            }
        } else if (W[j] == K[i - 1]) {
            // The word has a letter too many, so i steps back for the next round: "hxello" against
            // "hello" earns nothing for the x, 40 for the e and 50 for each other letter, 240 / 6
            // = 40.
            if (W[j + 1] == K[i]) {
                total += 40;
                --i;
            } else {
                total += 10;
            }
        } else if (i + 1 <= m) {
            if (i + 2 <= m && W[j] == K[i + 2]) {
                if (W[j + 1] == K[i + 3]) {
                    total += 30;
                    i += 2;
                } else {
                    total += 5;
                }
            }
        } else if (i > 2 && W[j] == K[i - 2]) {
            if (W[j + 1] == K[i - 1]) {
                total += 30;
                i -= 2;
            } else {
                total += 5;
            }
        }
    }
    return total / n;
}

int SpellerCorrectionEngine::addToList(const QString& candidate, int score, QStringList& list, std::vector<int>& scores,
                                       bool& notFilled) {
    // Entries start at slot 1, so c is their number. The slot sought is the first with a strictly
    // lower score, which keeps the list sorted.
    const int c = int(list.size()) - 1;
    int at = -1;
    for (int s = 1; s <= c; ++s)
        if (scores[size_t(s)] < score) {
            at = s;
            break;
        }
    // While the list fills, the answer stays 0, even for the third entry; after that it is the
    // third score. With 50, 40 and 35 in place, a 45 pushes out the 35 and returns 40.
    if (notFilled) {
        if (c == 2) notFilled = false;
        if (at < 0) {
            list.append(candidate);
            scores.push_back(score);
        } else {
            list.insert(at, candidate);
            scores.insert(scores.begin() + at, score);
        }
        return 0;
    }
    if (at >= 0) {
        list.insert(at, candidate);
        scores.insert(scores.begin() + at, score);
        while (list.size() > 4) list.removeLast();
        scores.resize(std::min<size_t>(scores.size(), 4));
    }
    return scores.size() > 3 ? scores[3] : 0;
}

int SpellerCorrectionEngine::addtoMetList(const QString& candidate, int score, SpellerSuggestionLists& lists) {
    return addToList(candidate, score, lists.met, lists.metScores, lists.metListNotFilled);
}

int SpellerCorrectionEngine::addToNonMetList(const QString& candidate, int score, SpellerSuggestionLists& lists) {
    return addToList(candidate, score, lists.nonMet, lists.nonMetScores, lists.nonMetListNotFilled);
}

// Scores fall from slot 1 on, so the first one more than 5 under the best marks the cut: 50, 45,
// 44 keeps two words. Only words are removed; the score vectors keep their length.
void SpellerCorrectionEngine::weedLists(SpellerSuggestionLists& lists) {
    auto weed = [](QStringList& list, const std::vector<int>& scores) {
        if (list.size() < 2) return;
        const int best = scores[1];
        for (int s = 2; s < int(list.size()); ++s)
            if (scores[size_t(s)] < best - 5) {
                while (list.size() > s) list.removeLast();
                return;
            }
    };
    weed(lists.met, lists.metScores);
    weed(lists.nonMet, lists.nonMetScores);
}

void SpellerCorrectionEngine::getSuggestions(const QString& lowerWord, SpellerSuggestionLists& lists) {
    SpellerSuggestionSearch search(*this, lowerWord);
    SliceBudget budget = SliceBudget::unbounded(clock_);
    while (search.step(budget)) {
    }
    lists = search.lists();
}

QString SpellerCorrectionEngine::spellCheck(const QString& word) {
    SpellerSuggestionSearch search(*this, word);
    SliceBudget budget = SliceBudget::unbounded(clock_);
    while (search.step(budget)) {
    }
    return search.result();
}

// ---- the suggestion search in slices ----

SpellerSuggestionSearch::SpellerSuggestionSearch(SpellerCorrectionEngine& engine, const QString& word)
    : engine_(engine), word_(word.toLower()) {
    range_ = engine_.getRange(word_);
    key_ = engine_.metaphone(word_);
    plural_ = word_.endsWith(QLatin1Char('s'), Qt::CaseInsensitive);
    codes_ = SpellerCorrectionEngine::wordCodes(word_);
}

bool SpellerSuggestionSearch::step(SliceBudget& budget) {
    const SpellerStuff& stuff = engine_.stuff();
    const int length = stuff.gWordListLength;
    const auto& index = stuff.gWordListLetterIndex;
    const int n = int(codes_.size()) - 2;
    // Without loaded word data, or with too short an index, letter_ jumps past the range and the
    // search ends with the lists it has.
    if (!stuff.spellerIsLoaded() || index.size() < 28) letter_ = int(range_.size());
    while (letter_ < int(range_.size())) {
        if (slot_ < 0) {
            const int k = SpellerStuff::letterPosition(range_.at(letter_));
            const int first = index[size_t(k)];
            // The scan runs through the first word of the following section.
            const int last = std::min(index[size_t(k) + 1], length);
            // A letter without words is skipped: its slot lies past the list, is empty or holds a
            // word of another letter. The bound on first must be tested before the list is read.
            const bool empty = k >= 1 && (first > length || stuff.gWordList[size_t(first)].isEmpty() ||
                                          SpellerStuff::letterPosition(stuff.gWordList[size_t(first)].at(0)) != k);
            if (empty) {
                ++letter_;
                continue;
            }
            slot_ = first;
            sectionEnd_ = last;
        }
        while (slot_ <= sectionEnd_) {
            const QString& candidate = stuff.gWordList[size_t(slot_)];
            ++slot_;
            if (candidate.endsWith(QLatin1Char('s'), Qt::CaseInsensitive) == plural_ &&
                std::abs(int(candidate.size()) - int(word_.size())) <= 3) {
                const int score = engine_.newDistance(candidate, codes_, n);
                if (score > 29) {
                    // The score is tested first, so metaphone runs only for candidates that could
                    // enter the same-key list. A same-key word that does not beat bestMet_ still
                    // gets a try in the other list.
                    if (score > bestMet_ && engine_.metaphone(candidate) == key_)
                        bestMet_ = engine_.addtoMetList(candidate, score, lists_);
                    else if (score > bestOther_) bestOther_ = engine_.addToNonMetList(candidate, score, lists_);
                }
            }
            // slot_ has already moved on, so the next slice begins with the following candidate.
            if (budget.spend()) return true;
        }
        slot_ = -1;
        ++letter_;
    }
    return false;
}

QString SpellerSuggestionSearch::result() const {
    // A copy is weeded, so lists() keeps the full ranking.
    SpellerSuggestionLists lists = lists_;
    engine_.weedLists(lists);
    QStringList words = lists.met.mid(1);
    words += lists.nonMet.mid(1);
    return words.join(QLatin1Char(','));
}

// ---- the scan for misspelled words ----

SpellerMisspelledScan::SpellerMisspelledScan(SpellerCorrectionEngine& engine, QString text, int start, int end,
                                             bool full)
    : engine_(engine), text_(std::move(text)), end_(end), full_(full) {
    entryTicks_ = engine_.clock().ticks();
    // Without the step back below, a start in the middle of "hello" would test "llo" as a word of
    // its own.
    start = std::max(start, 0);
    // A start inside a word, or just after one, goes back to its first character.
    if (start >= 1 && start - 1 < int(text_.size()) && SpellerStuff::isWordChar(text_.at(start - 1)))
        start = SpellerStuff::findWordStart(text_, start);
    wordStart_ = start;
    pos_ = start;
}

// A word is tested at the separator after it, so the end must reach that position: for "teh cat",
// an end of 7 tests both words and leaves pos_ at 8, while an end of 6 stops on the last t and
// never tests "cat".
bool SpellerMisspelledScan::step(SliceBudget& budget) {
    while (!done_) {
        // A position past the end of the text holds no character and
        // separates words, so a word that ends the text is checked.
        const bool wordChar = pos_ < int(text_.size()) && SpellerStuff::isWordChar(text_.at(pos_));
        bool stop = false;
        if (wordChar && state_ != State::InWord) {
            wordStart_ = pos_;
            state_ = State::InWord;
        }
        if (!wordChar && state_ != State::BetweenWords) {
            const QString word = text_.mid(wordStart_, pos_ - wordStart_);
            if (engine_.misspelledQuery(word)) {
                ranges_.push_back(wordStart_);
                ranges_.push_back(pos_ - wordStart_);
            }
            // Time is looked at only where a word has ended, so running out of it never cuts a
            // word in two.
            if (!full_ && engine_.clock().ticks() > entryTicks_ + 1) stop = true;
            state_ = State::BetweenWords;
        }
        if (stop || pos_ >= end_) done_ = true;
        ++pos_;
        if (!done_ && budget.spend()) return true;
    }
    return false;
}
