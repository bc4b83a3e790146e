// The spell checker on the real word list: checking a 10,000-word text and
// working out the suggestions of 100 misspellings, each beside a plain
// hash-set lookup of the same words, and the longest slice of cooperative
// work between two yields (the counter "longest_slice_us").
#include <benchmark/benchmark.h>

#include <algorithm>

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>

#include "editing/correctionsthread.h"
#include "editing/spellercorrectionengine.h"
#include "editing/spellerstuff.h"
#include "platform/clock.h"

namespace {

SpellerStuff& words() {
    static SpellerStuff* s = [] {
        auto* stuff = new SpellerStuff;
        stuff->spellerLoadDictionary(QString(KAVIMO_RESOURCES_DIR) + "/dictionary");
        return stuff;
    }();
    return *s;
}

// The baseline: every listed word in lower case, in a hash set.
const QSet<QString>& plainSet() {
    static QSet<QString> set = [] {
        QSet<QString> s;
        for (int i = 1; i <= words().gWordListLength; ++i) s.insert(words().gWordListLower[size_t(i)]);
        return s;
    }();
    return set;
}

// A real word with one letter swapped, dropped or doubled.
QString misspell(const QString& w, QRandomGenerator& rng) {
    QString m = w;
    const int at = int(rng.bounded(int(w.size()) - 1));
    switch (rng.bounded(3)) {
        case 0: std::swap(m[at], m[at + 1]); break;
        case 1: m.remove(at, 1); break;
        default: m.insert(at, m.at(at)); break;
    }
    return m;
}

// 10,000 words of running text: listed words of 3 to 10 letters, one in
// fifty misspelled, with spaces, commas and full stops.
QString sampleText() {
    QRandomGenerator rng(31);
    QStringList out;
    while (out.size() < 10000) {
        const QString& w = words().gWordList[size_t(1 + rng.bounded(words().gWordListLength))];
        if (w.size() < 3 || w.size() > 10 || w.contains('\'')) continue;
        QString word = (out.size() % 50 == 7) ? misspell(w, rng) : w;
        if (out.size() % 12 == 11) word += (out.size() % 24 == 23) ? "." : ",";
        out << word;
    }
    return out.join(' ');
}

QStringList misspellings() {
    QRandomGenerator rng(7);
    QStringList out;
    while (out.size() < 100) {
        const QString& w = words().gWordList[size_t(1 + rng.bounded(words().gWordListLength))];
        if (w.size() < 4 || w.size() > 10 || w.at(0).isUpper() || w.contains('\'')) continue;
        const QString m = misspell(w, rng);
        if (!plainSet().contains(m)) out << m;
    }
    return out;
}

// The lengths of the slices between yields: the longest, and the 99th
// percentile, which a busy machine's preemptions disturb less.
struct Slices {
    std::vector<int64_t> us;
    void add(int64_t t) { us.push_back(t); }
    void report(benchmark::State& state) {
        if (us.empty()) return;
        std::sort(us.begin(), us.end());
        state.counters["slices"] = double(us.size());
        state.counters["slice_p99_us"] = double(us[us.size() * 99 / 100]);
        state.counters["longest_slice_us"] = double(us.back());
    }
};

void settle(std::shared_ptr<SpellerCorrectionEngine>& engine) {
    if (engine->myCorrectionsThread) engine->myCorrectionsThread->task.cancel();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

// The corrector's check of the whole text, in bounded slices; a new engine
// each time, so every word is looked up in the list.
void BM_CheckText(benchmark::State& state) {
    const QString text = sampleText();
    platform::RealClock clock;
    Slices slices;
    size_t found = 0;
    for (auto _ : state) {
        auto engine = SpellerCorrectionEngine::create(words(), clock);
        SpellerMisspelledScan scan(*engine, text, 0, int(text.size()) + 1, true);
        SliceBudget budget(clock);
        while (scan.step(budget)) {
            slices.add(budget.elapsed());
            budget.begin();
        }
        slices.add(budget.elapsed());
        found = scan.ranges().size() / 2;
        state.PauseTiming();
        settle(engine);
        state.ResumeTiming();
    }
    state.counters["misspelled"] = double(found);
    slices.report(state);
}
BENCHMARK(BM_CheckText)->Unit(benchmark::kMillisecond);

// The same words cut the same way, each looked up in lower case in a hash set.
void BM_CheckTextHashSet(benchmark::State& state) {
    const QString text = sampleText();
    const QRegularExpression sep("[^A-Za-z']+");
    size_t found = 0;
    for (auto _ : state) {
        found = 0;
        for (const QString& w : text.split(sep, Qt::SkipEmptyParts))
            if (!plainSet().contains(w.toLower())) ++found;
        benchmark::DoNotOptimize(found);
    }
    state.counters["misspelled"] = double(found);
}
BENCHMARK(BM_CheckTextHashSet)->Unit(benchmark::kMillisecond);

// Suggestions for 100 misspellings, each search in bounded slices.
void BM_Suggestions(benchmark::State& state) {
    const QStringList bad = misspellings();
    platform::RealClock clock;
    auto engine = SpellerCorrectionEngine::create(words(), clock);
    Slices slices;
    int withSuggestions = 0;
    for (auto _ : state) {
        withSuggestions = 0;
        for (const QString& w : bad) {
            SpellerSuggestionSearch search(*engine, w);
            SliceBudget budget(clock);
            while (search.step(budget)) {
                slices.add(budget.elapsed());
                budget.begin();
            }
            slices.add(budget.elapsed());
            if (!search.result().isEmpty()) ++withSuggestions;
        }
    }
    state.counters["with_suggestions"] = withSuggestions;
    slices.report(state);
}
BENCHMARK(BM_Suggestions)->Unit(benchmark::kMillisecond);

void BM_SuggestionsHashSet(benchmark::State& state) {
    const QStringList bad = misspellings();
    for (auto _ : state) {
        int hits = 0;
        for (const QString& w : bad) hits += plainSet().contains(w.toLower());
        benchmark::DoNotOptimize(hits);
    }
}
BENCHMARK(BM_SuggestionsHashSet)->Unit(benchmark::kMicrosecond);

// Loading the word list in slices, as the start-up does.
void BM_LoadList(benchmark::State& state) {
    platform::RealClock clock;
    Slices slices;
    for (auto _ : state) {
        SpellerStuff s;
        SliceBudget budget(clock);  // the first slice includes reading the file
        SpellerStuff::DictionaryLoad load(s, QString(KAVIMO_RESOURCES_DIR) + "/dictionary");
        while (load.step(budget)) {
            slices.add(budget.elapsed());
            budget.begin();
        }
        slices.add(budget.elapsed());
        benchmark::DoNotOptimize(s.gWordListLength);
    }
    slices.report(state);
}
BENCHMARK(BM_LoadList)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
