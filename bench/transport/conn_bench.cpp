// A 200 MB bundle sent by a send connection to a listening server's receive
// connection on loopback, plain and enciphered, beside a raw QTcpSocket copy
// of the same file into a file, paced the same way, in the same run.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include "records/nodefacts.h"
#include "transport/pf5endpoint.h"
#include "transport/rlreceiveconn.h"
#include "transport/rlsendconn.h"
#include "transport/rlserver.h"

namespace {

// Measures how fast one large file crosses loopback, each timed iteration running its whole
// exchange in a local event loop. sendConn sets up two nodes and a listening server once, then in
// each iteration wraps the shared bundle in a message, starts a send and blocks until Waiter's
// callback ends the loop. The receiving node notes the size of the file that arrived, and sendConn
// compares it with kSize. app() has to run before the sockets and loops are made.
constexpr qint64 kSize = 200 * 1000 * 1000;
constexpr qint64 kChunk = 128000;
const QHostAddress kHost("127.0.0.6");

void app() {
    // Static, because QCoreApplication keeps references to argc and argv for as long as it lives.
    static int argc = 1;
    static char name[] = "bench_transport_conn";
    static char* argv[] = {name, nullptr};
    static QCoreApplication a(argc, argv);
}

QTemporaryDir& dir() {
    static QTemporaryDir d;
    return d;
}

const QString& bundle() {
    static const QString path = [] {
        const QString p = dir().filePath("bundle");
        QFile f(p);
        f.open(QIODevice::WriteOnly);
        QByteArray chunk(kChunk, '\0');
        for (qint64 done = 0; done < kSize; done += chunk.size()) {
            // The value depends only on the file offset, not on the chunking. The shifted term
            // keeps the pattern from repeating every 256 bytes: offset 0 gives 0, offset 2048
            // gives 1.
            for (qsizetype i = 0; i < chunk.size(); ++i) chunk[i] = char((done + i) * 31 + ((done + i) >> 11));
            // kSize is no multiple of kChunk: after 1562 full chunks, 199936000 bytes, the last
            // write is cut to 64000.
            f.write(chunk.left(qsizetype(std::min(kChunk, kSize - done))));
        }
        return p;
    }();
    return path;
}

struct Facts : RLnodeFacts {
    QString myname() const override { return "ann"; }
    QString version() const override { return "5.0"; }
    QString myFlags() const override { return ""; }
    QString attachmentsFolder() const override { return dir().filePath("out"); }
    bool useCompression() const override { return false; }
};

// Accepts every message and drops its bundle afterwards.
struct BenchNode : RLconnNode {
    RLconnRegistryPtr queue = std::make_shared<RLconnRegistry>();
    // Null for a plain run; sendConn sets it on the sending node only.
    RLencryptionPtr cipher;
    qint64 received = 0;
    RLconnRegistryPtr sendQ() override { return queue; }
    RLencryptionPtr crypter() override { return cipher; }
    RLencryptionPtr getCrypter(const QString&, QString&) override {
        // The passphrase must stay the same as the one sendConn gives the sender's cipher.
        return std::make_shared<RLencryptionStandard>("bench pass");
    }
    QString admitTransfer(const transferCodec::transferOpening&, const QString&) override { return QString(); }
    RLdestinationRegistrar* destinations() override { return nullptr; }
    QString attachmentsFolder() override { return dir().filePath("in"); }
    bool handleMessage(RLreceiveConn& c, const RLmessagePtr& m) override {
        // Without a file under "encs" the count stays 0, which sendConn reports as a failed
        // transfer.
        if (auto f = m->get("encs").as<FileRef>()) received = QFileInfo(f->path()).size();
        c.returnOK();
        return false;
    }
};

// Turns the asynchronous finish into a blocking wait. The callback has to arrive while the loop
// runs, since a quit before exec has no effect.
struct Waiter : RLsenderClient {
    QEventLoop loop;
    QString error;
    void RLsenderClientFinished(RLsendConn&, const QString&, const QString&, const QString& e) override {
        error = e;
        loop.quit();
    }
    void RLsenderClientStarting(RLsendConn&, const QString&, const QString&) override {}
};

void sendConn(benchmark::State& state, bool enciphered) {
    app();
    Facts facts;
    BenchNode sender, receiver;
    if (enciphered) sender.cipher = std::make_shared<RLencryptionStandard>("bench pass");
    // Port 0 lets the system pick a free port, so the real one is read back after listening
    // starts.
    RLserver server(0, receiver, false, false, nullptr, {.bindAddress = kHost});
    server.startListening();
    const int port = static_cast<PF5listener*>(server.listenerIP())->serverPort();
    for (auto _ : state) {
        RLmessage m("msg", facts, "bob");
        m.set("id", Value("b1"));
        m.set("encs", Value(std::make_shared<FileRef>(bundle())));
        TCPIPaddress a(kHost.toString(), port);
        a.name = "bob";
        Waiter w;
        // Cleared so that the size left by the previous iteration can't pass for this one's.
        receiver.received = 0;
        RLsendConn::create(m, a, QString(), sender, nullptr, &w);
        w.loop.exec();
        if (!w.error.isEmpty() || receiver.received != kSize) state.SkipWithError("transfer failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kSize);
}

// The same file over a bare socket pair: 128000-byte reads from the file,
// the next one written when the socket has sent the last, written to a file.
void BM_rawQTcpSocketCopy(benchmark::State& state) {
    app();
    QTcpServer server;
    server.listen(kHost, 0);
    for (auto _ : state) {
        QEventLoop loop;
        QFile in(bundle()), out(dir().filePath("raw"));
        in.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        out.open(QIODevice::WriteOnly | QIODevice::Truncate);
        qint64 got = 0;
        QTcpSocket* peer = nullptr;
        // The loop is the context object of this connection, so the handler goes with it and the
        // next iteration's client doesn't reach dead locals, although the server lives on.
        QObject::connect(&server, &QTcpServer::newConnection, &loop, [&] {
            peer = server.nextPendingConnection();
            QObject::connect(peer, &QTcpSocket::readyRead, &loop, [&] {
                const QByteArray b = peer->readAll();
                out.write(b);
                got += b.size();
                if (got >= kSize) loop.quit();
            });
        });
        QTcpSocket client;
        auto next = [&] {
            // bytesWritten may report only part of a chunk; the check for an empty send buffer
            // keeps it to one chunk at a time. The connected signal starts the chain.
            if (client.bytesToWrite() == 0 && !in.atEnd()) client.write(in.read(kChunk));
        };
        QObject::connect(&client, &QTcpSocket::connected, &loop, next);
        QObject::connect(&client, &QTcpSocket::bytesWritten, &loop, next);
        client.connectToHost(kHost, server.serverPort());
        loop.exec();
        out.close();
        // The server owns accepted sockets, so without this they would pile up until it is
        // destroyed.
        delete peer;
        if (got != kSize) state.SkipWithError("copy failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kSize);
}

void BM_sendConnPlain(benchmark::State& state) { sendConn(state, false); }
void BM_sendConnEnciphered(benchmark::State& state) { sendConn(state, true); }

}  // namespace

// Wall time is used because much of a transfer is spent waiting, which CPU time would leave out.
// Three iterations move 600 MB.
BENCHMARK(BM_rawQTcpSocketCopy)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_sendConnPlain)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_sendConnEnciphered)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
