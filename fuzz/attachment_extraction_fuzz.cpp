// A received attachment catalog and bundle, however made, are read and
// extracted without a crash, and nothing is made outside the extraction
// folder. The input: two bytes (big-endian) giving the catalog text's
// length, the catalog text, then the bundle file's bytes.
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>

#include "platform/alerts.h"
#include "platform/clock.h"
#include "records/attachmentscatalog.h"
#include "records/attachmentsstuff.h"

namespace {

// Small limits, so that a run stays short; the checks are the same.
attachmentsStuff::extractionLimits limits() {
    attachmentsStuff::extractionLimits l;
    l.maxEntries = 64;
    l.maxTotalBytes = 1 << 20;
    l.keepFreeBytes = 0;
    return l;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static int argc = 1;
    static char name[] = "fuzz_attachment_extraction";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static platform::ScopedFakeClock clock;
    static platform::ScopedFakeDesktop desktop;
    desktop.fake.alerts.clear();
    if (size < 2) return 0;
    const size_t catalogBytes = std::min(size - 2, (size_t(data[0]) << 8) | data[1]);
    const QByteArray text(reinterpret_cast<const char*>(data) + 2, qsizetype(catalogBytes));
    const QByteArray body(reinterpret_cast<const char*>(data) + 2 + catalogBytes, qsizetype(size - 2 - catalogBytes));

    auto catalog = std::make_shared<attachmentsCatalog>();
    if (!catalog->unserialize(text)) return 0;
    (void)catalog->size();
    (void)attachmentsStuff::entryCount(*catalog, limits());

    QTemporaryDir dir;
    if (!dir.isValid()) return 0;
    const QString bundle = dir.filePath("1234");
    {
        QFile f(bundle);
        if (!f.open(QIODevice::WriteOnly) || f.write(body) != body.size()) return 0;
    }
    const QString folder = dir.filePath("1234f");
    {
        attachmentsStuff::attachmentExtraction extraction(catalog, bundle, folder, limits());
        for (int steps = 0; extraction.step(); ++steps)
            if (steps > 100000) __builtin_trap();  // an extraction that never ends
    }
    // Only the bundle and its folder, and inside the folder nothing that
    // leads out of it.
    const QStringList top = QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString& entry : top)
        if (entry != "1234" && entry != "1234f") __builtin_trap();
    const QString inside = QDir(folder).canonicalPath();
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        if (info.isSymLink()) __builtin_trap();
        if (!info.canonicalFilePath().startsWith(inside + '/')) __builtin_trap();
    }
    return 0;
}
