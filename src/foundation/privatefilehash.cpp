/*
 * Runs a store's save so that its file ends up open to the owner alone. savePrivately makes a
 * missing file first, calls the save it is handed, then corrects the mode; the class passes its
 * own save through it.
 */
#include "foundation/privatefilehash.h"

#include <QFile>
#include <QFileInfo>

namespace {
constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
}  // namespace

bool savePrivately(fileHash& store, const std::function<bool()>& save) {
    if (!store.file.isEmpty() && !QFileInfo::exists(store.file)) {
        // Created private and empty; the whole-file write keeps the mode of the file it replaces.
        QFile f(store.file);
        // NewOnly makes the open fail if the file has appeared meanwhile, so its contents are not
        // cut to nothing.
        if (f.open(QIODevice::WriteOnly | QIODevice::NewOnly, kOwnerOnly)) f.close();
    }
    const bool ok = save();
    constexpr QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                                QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                                QFileDevice::WriteOther | QFileDevice::ExeOther;
    QFile f(store.file);
    if (f.exists() && (f.permissions() & others)) f.setPermissions(kOwnerOnly);
    return ok;
}

bool privateFileHash::save() {
    // The qualified name reaches the base save; a plain save() would come back here without end.
    return savePrivately(*this, [this] { return fileHash::save(); });
}

void privateFileHash::removeAndSave(const QString& key) {
    if (!defined(key)) return;
    delete_(key);
    (void)save();
}
