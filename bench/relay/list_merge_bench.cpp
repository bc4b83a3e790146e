// A received user list as large as the list may hold (kMaxUsers, with the
// server that sends it) merged into a list of as many: the whole arrival (decoding the settings value, then merging it
// as a server's list, where every user's availability differs and the server's view wins), beside decoding the same
// value alone.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include "foundation/serializable.h"
#include "node/rlnode.h"
#include "node/rlstuff.h"
#include "relay/rlmessengerserver.h"
#include "relay/rlroutingtable.h"

namespace {

// Every user the list may hold besides the server and this node's own entry.
constexpr int kUsers = RLdestinationList::kMaxUsers - 2;

struct NoCipher : RLnodeClient {
    RLencryptionPtr RLnodeClientMakeCrypter(const QString&, QString&) override { return nullptr; }
    void RLnodeClientOwnNameChanged(const QString&) override {}
};

struct Setup {
    QTemporaryDir dir;
    NoCipher client;
    randomGetter random;
    std::shared_ptr<RLnode> node;
    std::shared_ptr<RLmessengerServer> messenger;
    QString encoded;
    int mails = 0;

    Setup() {
        RLnodeParameters p("ann", "5.0");
        p.destListFile = dir.filePath("users");
        p.deletedNameFile = dir.filePath("deleted names");
        p.privateNotesFile = dir.filePath("notes");
        p.attachmentsFolder = dir.filePath("attachments");
        node = RLnode::make(p, &client);
        node->destinationList->addTCPIP("S", "10.0.0.1", true, "", "5.0", "s", true);
        aHash received;
        for (int u = 0; u < kUsers; ++u) {
            const QString name = "user " + QString::number(u);
            node->destinationList->addTCPIP(name, "10.1." + QString::number(u / 250) + "." + QString::number(u % 250),
                                            false, "", "5.0", "", true);
            const RLdestinationPtr known = node->destinationList->dest(name);
            // A list that refused a name would measure a smaller merge.
            if (!known) qFatal("the users list refused \"%s\"", qPrintable(name));
            auto in = std::make_shared<RLdestination>(*known);
            in->TCPIPdest.available = true;
            in->lastTimeSeenByMe = node->destinationList->dest(name)->lastTimeSeenByMe + 60;
            received.set(name, Value(in));
        }
        encoded = QString::fromUtf8(CRLFstuff::CRLFencoder(hashStuff::serializeHash(received)));
        messenger = RLmessenger::make<RLmessengerServer>(dir.filePath("Data"), node.get(), nullptr, false,
                                                         dir.filePath("Data"), random);
        // The server this node trusts for its user list: the one its own
        // settings name.
        messenger->setRoutingTable(std::make_shared<RLroutingTable>("S"));
    }
    RLmessagePtr listMail() {
        auto msg = std::make_shared<RLmessage>();
        msg->set("type", Value("msg"));
        msg->set("from", Value("S"));
        msg->set("orig", Value("S"));
        msg->set("to", Value("ann"));
        // A mail of its own each run: the same one again would be taken as
        // a retry of one already filed, and not merged.
        msg->set("id", Value(QString::number(++mails)));
        msg->set("KVtype", Value("ctrl"));
        msg->set("KVctrlType", Value("settings"));
        msg->set("KVnameList", Value(encoded));
        msg->set("KVnameList+", Value(true));
        return msg;
    }
    // Every user off line here again, as before the list came.
    void reset() {
        for (int u = 0; u < kUsers; ++u) {
            auto d = node->destinationList->dest("user " + QString::number(u));
            d->TCPIPdest.available = false;
            d->TCPIPdest.ipAddr = "10.1.0.1";
            d->lastTimeSeenByMe = 1;
        }
    }
};

Setup& setup() {
    static Setup s;
    return s;
}

void BM_MergeReceivedList(benchmark::State& state) {
    Setup& s = setup();
    RLarrival from;
    from.peerAddress = "10.0.0.1";
    from.senderKnown = true;
    from.senderFlags = "s";
    from.senderAddress = "10.0.0.1";
    for (auto _ : state) {
        state.PauseTiming();
        s.reset();
        auto msg = s.listMail();
        state.ResumeTiming();
        s.messenger->RLreceiverClientReceiveMessageFrom(msg, "msg", false, from);
    }
    // The users whose state the server's list changed in the last run.
    int taken = 0;
    for (int u = 0; u < kUsers; ++u)
        if (s.node->destinationList->dest("user " + QString::number(u))->TCPIPdest.available) ++taken;
    state.counters["taken"] = taken;
}

void BM_DecodeReceivedList(benchmark::State& state) {
    Setup& s = setup();
    for (auto _ : state) {
        auto msg = s.listMail();
        Dictionary handlers;
        s.messenger->makeSettingsHandlerHashes(handlers, *msg, {RLmessengerServer::kNameListKey});
        benchmark::DoNotOptimize(handlers);
    }
}

BENCHMARK(BM_MergeReceivedList)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeReceivedList)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    RLstuff::RLNinitializeNetworking();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
