/*
 * Maps folder names to numbers and back, answering for the built-in folders from a fixed table
 * before looking at the stored pairs, so a stored entry cannot shadow them.
 */
#include "settings/kvfolders.h"

#include <algorithm>

#include "platform/clock.h"
#include "platform/task.h"

namespace {
// The position is the folder's number, so the order must match the enum: index 3 is folderTrash.
const char* const builtinNames[] = {"All", "In", "Sent", "Trash"};
}

std::shared_ptr<KVfolders> KVfolders::create(const QString& dataFolder, platform::Clock& clock) {
    return preferences::make<KVfolders>(dataFolder, nullptr, QStringLiteral("folders"),
                                        QString::fromLatin1(prefsFileType), QString(), clock);
}

void KVfolders::newFolder(const QString& name) {
    // Our tick count starts with the program, so it may be small: a user
    // folder must never take a built-in number.
    int64_t candidate = std::max<int64_t>(clock_.ticks() & 0x7fffffff, firstUserFolder);
    // Steps past numbers in use. With 8 and 7 stored and a candidate of 7, the second entry raises
    // it to 8, and the restart finds 8 in the first entry and raises it to 9.
    for (int i = 0; i < len();) {
        if (nthValue(i).toInt() == candidate) {
            ++candidate;
            i = 0;
            continue;
        }
        platform::syncYield();
        ++i;
    }
    newFolder(name, int32_t(candidate));
}

void KVfolders::newFolder(const QString& name, int32_t id) { set(name, Value(id)); }

int32_t KVfolders::getFolderID(const QString& name) {
    for (int32_t i = 0; i < 4; ++i)
        if (name.compare(QLatin1String(builtinNames[i]), Qt::CaseInsensitive) == 0) return i;
    if (defined(name)) return get(name).toInt();
    // An unknown name gives the same 0 as "All".
    return folderAll;
}

QString KVfolders::getFolderName(int32_t id) {
    if (id >= 0 && id < 4) return QString::fromLatin1(builtinNames[id]);
    const int n = len();
    for (int i = 0; i < n; ++i) {
        QString key;
        Value value;
        nthPair(i, key, value);
        if (value.toInt() == id) return key;
        platform::syncYield();
    }
    return QString();
}
