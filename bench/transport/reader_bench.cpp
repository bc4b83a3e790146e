// Throughput of the transfer stream reader on one 100 MB attachment value,
// plain and enciphered (blocks bound to their transfer, and blocks sealed
// alone as before), beside a plain memcpy of the same buffer.
#include <benchmark/benchmark.h>

#include <cstring>
#include <optional>
#include <vector>

#include "transport/transfercodec.h"

namespace {

constexpr qsizetype kSize = 100 * 1000 * 1000;
constexpr qsizetype kChunk = 128000;

struct CountingSink : transferSink {
    qint64 bytes = 0;
    char* copyTo = nullptr;  // when set, every chunk is copied out, as a file write would
    bool ended = false;
    RLencryptionPtr cipher;
    void transferPair(const QByteArray&, const QByteArray&) override {}
    void transferStreamStart(const QByteArray&, qint64) override {}
    void transferStreamChunk(const QByteArray& b) override {
        if (copyTo) std::memcpy(copyTo + bytes, b.constData(), size_t(b.size()));
        bytes += b.size();
    }
    void transferStreamEnd() override {}
    void transferEnd() override { ended = true; }
    RLencryptionPtr transferCipher(const QString&, QString&) override { return cipher; }
    QString transferAdmit(const transferCodec::transferOpening&) override { return QString(); }
};

// The construction before blocks were bound to their transfer: each block
// sealed alone, with no associated data. The reader's own work is the same;
// the end line's block is the last.
class standaloneBlocks : public RLencryptionStandard {
public:
    using RLencryptionStandard::RLencryptionStandard;
    QByteArray sealBlock(const QByteArray& data, const QByteArray&) override { return encryptBlock(data); }
    std::optional<QByteArray> openBlock(const QByteArray& data, const QByteArray& ad) override {
        auto plain = decryptBlock(data);
        const bool last = plain && plain->endsWith(transferCodec::endLine()) && plain->size() < 64;
        if (last != (ad.back() == 1)) return std::nullopt;
        return plain;
    }
};

const QByteArray& payload() {
    static const QByteArray p = [] {
        QByteArray b(kSize, '\0');
        for (qsizetype i = 0; i < b.size(); ++i) b[i] = char(i * 31 + (i >> 11));
        return b;
    }();
    return p;
}

// The pieces a sender writes: the key line, the value in 128000-byte chunks, the end line.
std::vector<QByteArray> pieces(const RLencryptionPtr& crypter) {
    std::vector<QByteArray> out;
    std::optional<transferCodec::transferSealer> sealer;
    if (crypter) sealer.emplace(crypter, transferCodec::transferOpening::fresh(0));
    auto add = [&](const QByteArray& plain, bool last) { out.push_back(sealer ? sealer->block(plain, last) : plain); };
    if (sealer) out.push_back(sealer->header());
    add(transferCodec::countedKeyLine("encs", kSize), false);
    for (qsizetype i = 0; i < kSize; i += kChunk) add(payload().mid(i, kChunk), false);
    add(transferCodec::endLine(), true);
    return out;
}

void readAll(benchmark::State& state, const RLencryptionPtr& crypter, bool copyOut = false) {
    const std::vector<QByteArray> input = pieces(crypter);
    std::vector<char> out(copyOut ? static_cast<size_t>(kSize) : 0);
    for (auto _ : state) {
        CountingSink sink;
        sink.copyTo = copyOut ? out.data() : nullptr;
        sink.cipher = crypter;
        transferReader r(sink);
        for (const QByteArray& p : input) r.feed(p);
        if (!sink.ended || sink.bytes != kSize) state.SkipWithError("reader did not finish");
        benchmark::DoNotOptimize(sink.bytes);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kSize);
}

void BM_memcpy(benchmark::State& state) {
    std::vector<char> dst(static_cast<size_t>(kSize));
    for (auto _ : state) {
        std::memcpy(dst.data(), payload().constData(), size_t(kSize));
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kSize);
}

// The reader hands the received buffers on without copying them...
void BM_readerPlain(benchmark::State& state) { readAll(state, nullptr); }
// ...so the cost that counts is that of the sink's own copy.
void BM_readerPlainSinkCopies(benchmark::State& state) { readAll(state, nullptr, true); }
// Blocks bound to their transfer, place and end (the "std" cipher)...
void BM_readerEnciphered(benchmark::State& state) {
    readAll(state, std::make_shared<RLencryptionStandard>("bench pass"));
}
// ...beside the same blocks sealed alone, as before.
void BM_readerEncipheredStandalone(benchmark::State& state) {
    readAll(state, std::make_shared<standaloneBlocks>("bench pass"));
}

BENCHMARK(BM_memcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_readerPlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_readerPlainSinkCopies)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_readerEncipheredStandalone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_readerEnciphered)->Unit(benchmark::kMillisecond);

}  // namespace
