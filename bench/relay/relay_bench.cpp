// reQueueMessages over a store of n pending deliveries (2,500, 5,000 and
// 10,000), each a message to a user known only through server S1, routed
// through the relay decision; beside it the engine's own re-queue of the
// same store, which only re-sends to the pending names. Every server is off
// line, so nothing is sent: what is measured is the walk, the decision and
// (for the relay) storing each message with its new hop count. The cost
// must grow linearly with n.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <map>

#include "engine/rlmessenger.h"
#include "foundation/serializable.h"
#include "node/rlnode.h"
#include "node/rlstuff.h"
#include "relay/rlmessengerserver.h"

namespace {

constexpr int kUsers = 50;

struct NoCipher : RLnodeClient {
    RLencryptionPtr RLnodeClientMakeCrypter(const QString&, QString&) override { return nullptr; }
    void RLnodeClientOwnNameChanged(const QString&) override {}
};

// A node that knows three servers, all off line, and the users behind S1.
RLnode* relayNode() {
    static QTemporaryDir dir;
    static NoCipher client;
    static std::shared_ptr<RLnode> node = [] {
        RLnodeParameters p("ann", "5.0");
        p.destListFile = dir.filePath("users");
        p.deletedNameFile = dir.filePath("deleted names");
        p.privateNotesFile = dir.filePath("notes");
        p.attachmentsFolder = dir.filePath("attachments");
        auto n = RLnode::make(p, &client);
        for (int s = 1; s <= 3; ++s)
            n->destinationList->addTCPIP("S" + QString::number(s), "10.0.0." + QString::number(s), false, "", "5.0",
                                         "s", true);
        for (int u = 0; u < kUsers; ++u) {
            RLdestinationPtr d;
            n->destinationList->makeIfNotDefined("u" + QString::number(u), d, "", "5.0", "", 0);
            d->setData("s", "S1");
        }
        return n;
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

// A Data folder of n messages waiting for S1, each for one user behind it.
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
        const QString user = "u" + QString::number(i % kUsers);
        RLmessage msg;
        msg.set("type", Value("msg"));
        msg.set("from", Value("ann"));
        msg.set("date", Value("3950000000"));
        msg.set("id", Value(id));
        msg.set("to", Value(user));
        msg.set("text", Value("Lunch at noon?\rSee you"));
        msg.set("orig", Value("ann"));
        msg.set("KVtype", Value("mail"));
        msg.set("forward", Value("S1:" + user));
        msg.set("hopCount", Value(int32_t(0)));
        RLenvelopeDelivery record(msg, "Lunch at noon?", list{Value("S1")}, list{Value(user)}, 259200);
        writeRaw(data + "/messages/" + id, objectLine(msg));
        writeRaw(data + "/envelopes/" + id, objectLine(record));
    }
    return made.emplace(n, data).first->second;
}

randomGetter& source() {
    static randomGetter r;
    return r;
}

void BM_RelayRequeue(benchmark::State& state) {
    const QString data = dataFolder(int(state.range(0)));
    auto m = RLmessenger::make<RLmessengerServer>(data, relayNode(), nullptr, false, data, source());
    for (auto _ : state) m->reQueueMessages();
    state.SetComplexityN(state.range(0));
}

void BM_EngineRequeue(benchmark::State& state) {
    const QString data = dataFolder(int(state.range(0)));
    auto m = RLmessenger::make(data, relayNode(), nullptr, false, data);
    for (auto _ : state) m->reQueueMessages();
    state.SetComplexityN(state.range(0));
}

BENCHMARK(BM_RelayRequeue)
    ->Arg(2500)
    ->Arg(5000)
    ->Arg(10000)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
BENCHMARK(BM_EngineRequeue)
    ->Arg(2500)
    ->Arg(5000)
    ->Arg(10000)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    RLstuff::RLNinitializeNetworking();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
