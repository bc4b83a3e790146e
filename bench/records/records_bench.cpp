// Writing and then extracting a 200 MB attachment bundle, plain and
// compressed, printed beside `gzip -6` and a plain file copy of the same data
// on the same run. The data is text-like (about 3:1 under deflate).
#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdlib>
#include <memory>
#include <unistd.h>

#include "platform/fileio.h"
#include "records/attachmentsstuff.h"
#include "records/rlattacher.h"

namespace {

// Four benchmarks handle the same generated text file, which `data()` builds on first use and
// keeps until the program exits. Each fetches it before its timing loop, so generating the file is
// never measured. Inside the loops the clock is paused while output is measured, checked and
// deleted, so each iteration starts without the last one's output. Rates are worked out from the
// source size, whatever the size of the output.
constexpr int64_t totalBytes = 200LL * 1000 * 1000;

struct Data {
    QTemporaryDir dir;
    QString source;  // the 200 MB file
    Data() {
        source = dir.filePath("data.txt");
        const char* words[] = {"message ", "attachment ", "bundle ", "office ", "network ", "kavimo ",
                               "folder ",  "the ",        "of ",     "and ",    "42 ",      "\n"};
        // The fixed seed makes the file the same on every run, so figures from different runs
        // compare.
        uint32_t x = 12345;
        QByteArray block;
        block.reserve(1 << 20);
        QFile f(source);
        if (!f.open(QIODevice::WriteOnly)) std::abort();
        for (int64_t written = 0; written < totalBytes;) {
            block.clear();
            while (block.size() < (1 << 20)) {
                // Unsigned arithmetic wraps modulo 2^32. The low bits of such a generator repeat
                // after short periods, so the picks below shift them away.
                x = x * 1103515245u + 12345u;
                block += words[(x >> 16) % 12];
                if ((x >> 8) % 7 == 0) block += QByteArray::number((x >> 4) % 100000);
            }
            // A block ends at or just over 1,048,576 bytes, so 190 of them leave at most 770,560
            // of the 200,000,000. The 191st is cut to that remainder, giving the exact size
            // `extractBundle` checks for.
            const int64_t n = std::min<int64_t>(block.size(), totalBytes - written);
            f.write(block.constData(), n);
            written += n;
        }
    }
};

Data& data() {
    static Data d;
    return d;
}

void writeBundle(benchmark::State& state) {
    const bool compress = state.range(0) != 0;
    Data& d = data();
    for (auto _ : state) {
        RLattacher a;
        a.add(d.source);
        auto result = a.bundleAttachments(d.dir.filePath("out"), compress, "none");
        if (!result) state.SkipWithError("no bundle");
        state.PauseTiming();
        // `SkipWithError` does not leave the loop body, so the result is tested again before it is
        // dereferenced.
        if (result) {
            state.counters["bundle_MB"] = double(QFileInfo(result->bundle->path()).size()) / 1e6;
            QFile::remove(result->bundle->path());
        }
        state.ResumeTiming();
    }
    // Counts source bytes, 400,000,000 for two iterations, so the compressed and plain rates
    // compare directly.
    state.SetBytesProcessed(state.iterations() * totalBytes);
}

void extractBundle(benchmark::State& state) {
    const bool compress = state.range(0) != 0;
    Data& d = data();
    RLattacher a;
    a.add(d.source);
    // Bundled once, outside the loop, so only the extraction is timed.
    auto result = a.bundleAttachments(d.dir.filePath("in"), compress, "none");
    if (!result) {
        state.SkipWithError("no bundle");
        return;
    }
    const QString folder = attachmentsStuff::getAttachmentFolderFromBundle(result->bundle->path());
    for (auto _ : state) {
        attachmentsStuff::detachFilesFromBundle(result->catalog, result->bundle->path(), folder);
        state.PauseTiming();
        // A missing file has size 0, so this catches a failed extraction as well as a short one.
        if (QFileInfo(folder + "/data.txt").size() != totalBytes) state.SkipWithError("extraction incomplete");
        platform::fileio::removeTree(folder);
        state.ResumeTiming();
    }
    attachmentsStuff::deleteBundleAndFolder(result->bundle->path());
    state.SetBytesProcessed(state.iterations() * totalBytes);
}

void gzipCommand(benchmark::State& state) {
    Data& d = data();
    const QString out = d.dir.filePath("data.gz");
    // `-c` writes to standard output and leaves the source in place for the other benchmarks.
    const QByteArray cmd = ("gzip -6 -c '" + d.source + "' > '" + out + "'").toLocal8Bit();
    for (auto _ : state) {
        if (std::system(cmd.constData()) != 0) state.SkipWithError("gzip failed");
        state.PauseTiming();
        state.counters["bundle_MB"] = double(QFileInfo(out).size()) / 1e6;
        QFile::remove(out);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * totalBytes);
}

void plainCopy(benchmark::State& state) {
    Data& d = data();
    const QString out = d.dir.filePath("copy");
    // Allocated once, outside the timed loop.
    QByteArray buffer(1 << 20, '\0');
    for (auto _ : state) {
        const int in = platform::fileio::openForReading(d.source);
        const int fd = platform::fileio::createExclusive(out);
        for (;;) {
            const int64_t n = platform::fileio::readSome(in, buffer.data(), buffer.size());
            if (n <= 0) break;
            platform::fileio::writeAll(fd, buffer.constData(), n);
        }
        ::close(in);
        platform::fileio::closeChecked(fd);
        state.PauseTiming();
        QFile::remove(out);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * totalBytes);
}

}  // namespace

BENCHMARK(writeBundle)
    ->ArgName("compressed")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();
BENCHMARK(extractBundle)
    ->ArgName("compressed")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();
// Wall-clock time is needed here because gzip works in a child process, whose CPU time is not
// charged to this one's thread.
BENCHMARK(gzipCommand)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(plainCopy)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

BENCHMARK_MAIN();
