// A receive connection fed any stream, whole or in pieces: the same reply,
// at most one message handed on, and after the connection ends no bundle
// file is left unless the node kept the message that carries it.
#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>

#include "platform/clock.h"
#include "transport/rlreceiveconn.h"

namespace {

struct Endpoint : endpoint {
    QByteArray inbox, written;
    endpointClient* client = nullptr;
    QByteArray Read(int32_t n) override {
        QByteArray b = inbox.left(n);
        inbox.remove(0, b.size());
        return b;
    }
    QByteArray ReadAll() override { return std::exchange(inbox, QByteArray()); }
    void dowrite(const QByteArray& d) override { written += d; }
    void open() override {}
    QString getPrintableAddress() override { return "127.0.0.9"; }
    int32_t getSpaceInOutputBuffer() override { return 128000; }
    int32_t getAvailableDataLength() override { return int32_t(inbox.size()); }
    void closeConnection() override {}
    void setClient(endpointClient* c) override { client = c; }
    QString getAddress() override { return "127.0.0.9"; }
    int32_t getMaxSendSize() override { return 128000; }
    void abortConnection() override {}
};

struct Node : RLconnNode {
    QString folder;
    bool keep = false, refuse = false;
    int handled = 0;
    bool keptBundle = false;
    RLconnRegistryPtr sendQ() override { return nullptr; }
    RLencryptionPtr crypter() override { return nullptr; }
    RLencryptionPtr getCrypter(const QString& type, QString& error) override {
        if (type == "none") {
            error = "unknown encryption type";
            return nullptr;
        }
        return std::make_shared<RLencryption>();  // identity: blocks reach the body parser
    }
    // Every enciphered transfer is admitted: the reader's own checks are fuzzed.
    QString admitTransfer(const transferCodec::transferOpening&, const QString&) override { return QString(); }
    RLdestinationRegistrar* destinations() override { return nullptr; }
    QString attachmentsFolder() override { return folder; }
    bool handleMessage(RLreceiveConn& c, const RLmessagePtr& m) override {
        ++handled;
        if (refuse) c.returnError("no");
        else c.returnOK();
        keptBundle = keep && !refuse && m->hasAttachments();
        return keep;
    }
};

struct Result {
    QByteArray reply;
    int handled;
};

Result run(const QByteArray& input, int step, bool keep, bool refuse) {
    static QTemporaryDir dir;
    Node node;
    node.folder = dir.filePath("attachments");
    node.keep = keep;
    node.refuse = refuse;
    auto e = std::make_shared<Endpoint>();
    {
        auto c = RLreceiveConn::create(e, std::make_shared<RLconnRegistry>(), node);
        for (qsizetype i = 0; i < input.size(); i += step) {
            e->inbox += input.mid(i, step);
            if (e->client) e->client->endpointDataAvailable(e.get());
            // What the cipher workers posted (blocks opened) runs here, on
            // this thread, as the program's loop runs it between reads.
            QCoreApplication::sendPostedEvents();
        }
        c->endpointDisconnected(e.get());
        QCoreApplication::sendPostedEvents();
    }
    const QStringList left = QDir(node.folder).entryList(QDir::Files);
    if (left.size() > (node.keptBundle ? 1 : 0) || node.handled > 1) __builtin_trap();
    for (const QString& f : left) QFile::remove(QDir(node.folder).filePath(f));
    return {e->written, node.handled};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The cipher workers post to the loop's thread: without an application
    // a posted call would run on the worker that posted it.
    static int argc = 1;
    static char name[] = "fuzz_receive_conn";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static platform::ScopedFakeClock clock;
    static auto factory = RLserializableFactory::create();  // as the application registers it at start-up
    const int step = data[0] % 7 + 1;
    const bool keep = data[0] & 0x40, refuse = data[0] & 0x80;
    const QByteArray input(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    const Result whole = run(input, int(input.size()) + 1, keep, refuse);
    const Result pieces = run(input, step, keep, refuse);
    if (whole.reply != pieces.reply || whole.handled != pieces.handled) __builtin_trap();
    return 0;
}
