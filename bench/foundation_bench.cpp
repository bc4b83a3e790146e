// Walking a folder store of 10,000 keys by position, next to a plain listing
// of the same folder: the walk must cost about one listing, not one per key.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "foundation/fhash.h"

namespace {

constexpr int keyCount = 10000;

const QString& folder() {
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString root = dir.filePath("envelopes");
        fHash store(root);
        for (int i = 0; i < keyCount; ++i) store.set(QString::number(1000000 + i), Value(int32_t(i)));
        return root;
    }();
    return path;
}

// Every key by position, as the messenger walks its stores.
qsizetype walkKeys(hash& store) {
    const int n = store.len();
    qsizetype total = 0;
    for (int i = 0; i < n; ++i) total += store.nthKey(i).size();
    return total;
}

void BM_PlainDirectoryListing(benchmark::State& state) {
    const QString root = folder();
    for (auto _ : state) {
        QStringList names =
            QDir(root).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
        benchmark::DoNotOptimize(names);
    }
    state.SetItemsProcessed(state.iterations() * keyCount);
}
BENCHMARK(BM_PlainDirectoryListing)->Unit(benchmark::kMillisecond);

void BM_FHashWalkWithNthKey(benchmark::State& state) {
    fHash store(folder());
    for (auto _ : state) {
        benchmark::DoNotOptimize(walkKeys(store));
    }
    state.SetItemsProcessed(state.iterations() * keyCount);
}
BENCHMARK(BM_FHashWalkWithNthKey)->Unit(benchmark::kMillisecond);

// Each walk starts after a change made outside the store, so it lists anew.
void BM_FHashWalkAfterOutsideChange(benchmark::State& state) {
    const QString root = folder();
    fHash store(root);
    const QString extra = root + "/outside";
    bool present = false;
    for (auto _ : state) {
        state.PauseTiming();
        if (present) QFile::remove(extra);
        else QFile(extra).open(QIODevice::WriteOnly);
        present = !present;
        state.ResumeTiming();
        benchmark::DoNotOptimize(walkKeys(store));
    }
    if (present) QFile::remove(extra);
    state.SetItemsProcessed(state.iterations() * keyCount);
}
BENCHMARK(BM_FHashWalkAfterOutsideChange)->Unit(benchmark::kMillisecond);

void BM_StoredHashWalkWithNthKey(benchmark::State& state) {
    storedHash store(std::make_shared<fHash>(folder()));
    for (auto _ : state) {
        benchmark::DoNotOptimize(walkKeys(store));
    }
    state.SetItemsProcessed(state.iterations() * keyCount);
}
BENCHMARK(BM_StoredHashWalkWithNthKey)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
