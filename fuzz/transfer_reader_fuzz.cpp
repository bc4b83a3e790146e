// Any received stream ends in pairs and the end line, in a refusal, or in
// waiting for more, and the same whatever the split of the bytes.
#include <cstddef>
#include <cstdint>

#include "transport/transfercodec.h"

namespace {

struct Sink : transferSink {
    QByteArray record;
    void transferPair(const QByteArray& k, const QByteArray& v) override { record += "P" + k + "=" + v; }
    void transferStreamStart(const QByteArray& k, qint64 n) override { record += "S" + k + QByteArray::number(n); }
    void transferStreamChunk(const QByteArray& b) override { record += b; }
    void transferStreamEnd() override { record += "]"; }
    void transferEnd() override { record += "END"; }
    RLencryptionPtr transferCipher(const QString& type, QString& error) override {
        if (type == "none") {
            error = "unknown encryption type";
            return nullptr;
        }
        // "std" under a fixed pass phrase (the seeds of the corpus are
        // enciphered with it); any other type is the identity cipher, whose
        // blocks carry their binding in the clear, so that mutations reach
        // the block order checks and the body parser.
        if (type == "std") return standard();
        return std::make_shared<RLencryption>();
    }
    // Transfers that say they were sent at an odd time are refused as the
    // node would refuse them.
    QString transferAdmit(const transferCodec::transferOpening& o) override {
        record += "O" + QByteArray::number(o.sentAt) + o.id.toHex();
        return o.sentAt < 0 ? QStringLiteral("transfer too old") : QString();
    }
    static RLencryptionPtr standard() {
        static const RLencryptionPtr c = std::make_shared<RLencryptionStandard>("fuzz pass phrase");
        return c;
    }
};

struct Result {
    QByteArray record;
    transferReader::Status status;
    QString refusal;
};

Result run(const QByteArray& input, int step) {
    Sink sink;
    transferReader r(sink);
    for (qsizetype i = 0; i < input.size(); i += step) r.feed(input.mid(i, step));
    return {sink.record, r.status(), r.refusal()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const int step = data[0] % 7 + 1;
    const QByteArray input(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    const Result whole = run(input, int(input.size()) + 1);
    const Result pieces = run(input, step);
    if (whole.record != pieces.record || whole.status != pieces.status || whole.refusal != pieces.refusal)
        __builtin_trap();
    return 0;
}
