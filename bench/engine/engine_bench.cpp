// Opening a message store of 10,000 and of 100,000 messages (the start-up
// walk reads every envelope once) and listing one folder, each beside a
// plain read of the same files; and the opening in slices, with the longest
// time the loop waited during it. The cost must grow with the number of
// messages, linearly: the walk lists the folder once, not once per item.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <map>

#include "engine/rlmessenger.h"
#include "foundation/serializable.h"
#include "node/rlnode.h"
#include "node/rlstuff.h"
#include "platform/clock.h"
#include "platform/task.h"
#include "records/rlenvelope.h"

namespace {

struct NoCipher : RLnodeClient {
    RLencryptionPtr RLnodeClientMakeCrypter(const QString&, QString&) override { return nullptr; }
    void RLnodeClientOwnNameChanged(const QString&) override {}
};

// A node on files of its own: opening a store sends nothing through it.
RLnode* idleNode() {
    static QTemporaryDir dir;
    static NoCipher client;
    static std::shared_ptr<RLnode> node = [] {
        RLnodeParameters p("ann", "5.0");
        p.destListFile = dir.filePath("users");
        p.deletedNameFile = dir.filePath("deleted names");
        p.privateNotesFile = dir.filePath("notes");
        p.attachmentsFolder = dir.filePath("attachments");
        return RLnode::make(p, &client);
    }();
    return node.get();
}

QByteArray objectLine(Serializable& record) {
    return "o" + record.type().toUtf8() + "." + CRLFstuff::CRLFencoder(record.serialize()) + "\r\n";
}

void writeRaw(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (f.open(QIODevice::WriteOnly)) f.write(bytes);
}

// A Data folder of n received messages, half filed in In and half in folder 5.
const QString& dataFolder(int n) {
    static QTemporaryDir root;
    static std::map<int, QString> made;
    auto it = made.find(n);
    if (it != made.end()) return it->second;
    const QString data = root.filePath(QString::number(n));
    QDir().mkpath(data + "/messages");
    QDir().mkpath(data + "/envelopes");
    for (int i = 0; i < n; ++i) {
        const QString id = QString::number(1000000 + i);
        RLmessage msg;
        msg.set("from", Value("bob"));
        msg.set("type", Value("msg"));
        msg.set("date", Value("3850000000"));
        msg.set("id", Value(id));
        msg.set("text", Value("Lunch at noon?\rSee you"));
        RLenvelope env(id, "bob", 3850000000.0 + i, "Lunch at noon?", i % 2 ? 5 : 1, false);
        writeRaw(data + "/messages/" + id, objectLine(msg));
        writeRaw(data + "/envelopes/" + id, objectLine(env));
    }
    return made.emplace(n, data).first->second;
}

void BM_OpenStore(benchmark::State& state) {
    const QString data = dataFolder(int(state.range(0)));
    for (auto _ : state) {
        auto m = RLmessenger::make(data, idleNode(), nullptr, false, data);
        benchmark::DoNotOptimize(m->envelopes()->cacheCount());
    }
    state.SetComplexityN(state.range(0));
}

// What the walk reads, read plainly: the folder's names, then every file.
void BM_PlainReadOfEnvelopes(benchmark::State& state) {
    const QString folder = dataFolder(int(state.range(0))) + "/envelopes";
    for (auto _ : state) {
        qsizetype total = 0;
        const QStringList names = QDir(folder).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Unsorted);
        for (const QString& name : names) {
            QFile f(folder + '/' + name);
            if (f.open(QIODevice::ReadOnly)) total += f.readAll().size();
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetComplexityN(state.range(0));
}

// Listing folder 1 (In) on an open store: one walk over the copied keys.
void BM_ListOneFolder(benchmark::State& state) {
    const QString data = dataFolder(int(state.range(0)));
    auto m = RLmessenger::make(data, idleNode(), nullptr, false, data);
    for (auto _ : state) {
        const QStringList ids = m->envelopesInFolder(1);
        benchmark::DoNotOptimize(ids.size());
    }
    state.SetComplexityN(state.range(0));
}

// The same list from the files alone: read each envelope and keep those of In.
void BM_PlainListOneFolder(benchmark::State& state) {
    const QString folder = dataFolder(int(state.range(0))) + "/envelopes";
    for (auto _ : state) {
        QStringList ids;
        const QStringList names = QDir(folder).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Unsorted);
        for (const QString& name : names) {
            QFile f(folder + '/' + name);
            if (!f.open(QIODevice::ReadOnly)) continue;
            QByteArray text = f.readAll();
            Value v;
            SerializableStuff::unserializeFromString(text, v, false);
            if (auto e = v.as<RLenvelope>(); e && e->folderID == 1) ids << name;
        }
        benchmark::DoNotOptimize(ids.size());
    }
    state.SetComplexityN(state.range(0));
}

// Opening the store in slices while a 10 ms timer ticks on the loop: the
// longest gap between two ticks during the walk (how long the loop was kept
// from answering) beside the walk's total time.
void BM_OpenStoreInSlices(benchmark::State& state) {
    const QString data = dataFolder(int(state.range(0)));
    using steady = std::chrono::steady_clock;
    double longestGapMs = 0;
    double firstGapMs = 0;
    double walkMs = 0;
    for (auto _ : state) {
        std::vector<steady::time_point> ticks;
        auto timer = platform::theClock().createTimer();
        timer->setHandler([&] { ticks.push_back(steady::now()); });
        timer->start(10, platform::Timer::Mode::Multiple);
        QEventLoop loop;
        const auto start = steady::now();
        ticks.push_back(start);
        auto m = RLmessenger::makeOpening(data, idleNode(), nullptr, false, data);
        auto waiter = [](const RLmessenger& m, QEventLoop& loop) -> platform::Task {
            co_await platform::ended(m.opening());
            loop.quit();
        }(*m, loop);
        if (!m->isOpen()) loop.exec();
        const auto end = steady::now();
        timer->stop();
        ticks.push_back(end);
        // The first gap holds the opening's part before the loop runs
        // (opening the stores); the others are the slices.
        double gap = 0;
        for (size_t i = 1; i < ticks.size(); ++i) {
            const double g = std::chrono::duration<double, std::milli>(ticks[i] - ticks[i - 1]).count();
            if (i == 1) firstGapMs = std::max(firstGapMs, g);
            else gap = std::max(gap, g);
        }
        longestGapMs = std::max(longestGapMs, gap);
        walkMs = std::chrono::duration<double, std::milli>(end - start).count();
        benchmark::DoNotOptimize(m->envelopes()->cacheCount());
    }
    state.counters["first_gap_ms"] = firstGapMs;
    state.counters["longest_gap_ms"] = longestGapMs;
    state.counters["walk_ms"] = walkMs;
}

BENCHMARK(BM_OpenStore)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK(BM_OpenStoreInSlices)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PlainReadOfEnvelopes)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK(BM_ListOneFolder)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK(BM_PlainListOneFolder)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    RLstuff::RLNinitializeNetworking();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
