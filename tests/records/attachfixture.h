// Shared helpers of the attachment tests: a temporary tree of files with
// chosen contents, dates and permissions, and fakes of the progress bar and
// the program's log.
#pragma once

#include <optional>
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <map>

#include "common/testutil.h"
#include "foundation/betastuff.h"
#include "foundation/logger.h"
#include "platform/alerts.h"
#include "platform/fileio.h"
#include "records/nodefacts.h"
#include "records/transferprogressinterface.h"

// Readable QString values in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace attachtest {

// A 32-bit linear congruential generator fills the array. Unsigned arithmetic wraps, so equal size
// and seed give equal bytes, and a test can compute the expected contents again instead of keeping
// them.
inline QByteArray pattern(int64_t size, int seed = 1) {
    QByteArray b(qsizetype(size), '\0');
    uint32_t x = uint32_t(seed) * 2654435761u + 1;
    for (qsizetype i = 0; i < b.size(); ++i) {
        x = x * 1103515245u + 12345u;
        // Bits 16 to 23 are taken because the low bits of such a generator repeat after a few
        // steps; the lowest one just alternates.
        b[i] = char(x >> 16);
    }
    return b;
}

// Bytes that compress well (numbered lines of text), as documents and
// sources do; pattern() gives bytes that don't.
inline QByteArray textLike(int64_t size, int seed = 1) {
    QByteArray b;
    // The last line can overshoot the size before the cut, hence the spare room.
    b.reserve(qsizetype(size) + 64);
    for (int64_t n = 0; b.size() < size; ++n)
        b += "line " + QByteArray::number(qlonglong(n)) + " of file " + QByteArray::number(seed) + ": some words\n";
    b.truncate(qsizetype(size));
    return b;
}

// Missing parent folders are made first. The date goes last because writing would replace it. A
// new file also changes the date of its folder, so a test that fixes folder dates must do so after
// its last makeFile there.
inline void makeFile(const QString& path, const QByteArray& bytes, int mode = 0644, int64_t mtime = 1600000000) {
    QDir().mkpath(QFileInfo(path).path());
    testutil::writeFile(path, bytes);
    platform::fileio::setPermissions(path, mode);
    platform::fileio::setModificationTime(path, mtime);
}

struct Item {
    QByteArray bytes;
    bool folder = false;
    int mode = 0;
    int64_t mtime = 0;
    bool operator==(const Item&) const = default;
};

// Every item under root by relative path.
inline std::map<QString, Item> snapshot(const QString& root) {
    std::map<QString, Item> out;
    // Hidden brings in dot files, which the filter would otherwise drop, and NoDotAndDotDot keeps
    // the walk from listing root and its parent.
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        Item item;
        item.folder = QFileInfo(p).isDir();
        if (!item.folder) item.bytes = testutil::readFile(p);
        item.mode = platform::fileio::permissions(p);
        item.mtime = platform::fileio::modificationTime(p);
        // Relative keys let trees under different roots be compared.
        out[QDir(root).relativeFilePath(p)] = item;
    }
    return out;
}

struct FakeProgress : RLtransferProgressInterface {
    // Calls in the order they came, as short texts; the item's id is left out of them.
    QStringList calls;
    QString caption = "idle";
    void addItem(const QString& id, int64_t total, int delay) override {
        calls << QString("add %1 %2").arg(total).arg(delay);
    }
    void increaseSent(const QString&, int64_t bytes) override { calls << QString("sent %1").arg(bytes); }
    void removeItem(const QString&) override { calls << "remove"; }
    void setCaption(const QString& t) override {
        caption = t;
        calls << "caption " + t;
    }
    QString getCaption() const override { return caption; }
};

struct CaptureLog : logger {
    QStringList lines;
    void log(int32_t level, const QString& tag, const QString& text) override {
        // The two-string arg() fills %2 and %3 in one pass, so a percent mark inside the tag is
        // not taken for a place to fill.
        lines << QString("%1|%2|%3").arg(level).arg(tag, text);
    }
};

struct Host : betaStuff::ReporterHost {
    logger* log = nullptr;
    logger* theLog() override { return log; }
    bool quitting() override { return false; }
};

// A fixture with a fake desktop, a captured log and a temporary folder.
struct AttachTest : ::testing::Test {
    // Members are destroyed in reverse order, so log and host, declared before the two scopes,
    // outlive them.
    platform::ScopedFakeDesktop desk;
    QTemporaryDir dir;
    CaptureLog log;
    Host host;
    std::optional<betaStuff::ScopedReporterHost> reporter;
    std::optional<RLstuff::ScopedNetworkLog> netLog;
    void SetUp() override {
        host.log = &log;
        reporter.emplace(host);
        netLog.emplace(&log);
    }
    void TearDown() override {
        netLog.reset();
        reporter.reset();
    }
    QString path(const QString& rel) const { return dir.filePath(rel); }
};

}  // namespace attachtest
