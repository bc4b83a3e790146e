#include "node/namestores.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>

#include "node/rldestination.h"
#include "platform/clock.h"

namespace {
constexpr QFileDevice::Permissions kPrivate = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
const QString kFileType = QStringLiteral("prefs");
}  // namespace

bool savePrivately(fileHash& store, const std::function<bool()>& save) {
    if (!store.file.isEmpty() && !QFileInfo::exists(store.file)) {
        // Created private and empty; the whole-file write keeps the mode of the file it replaces.
        QFile f(store.file);
        if (f.open(QIODevice::WriteOnly | QIODevice::NewOnly, kPrivate)) f.close();
    }
    const bool ok = save();
    constexpr QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                                QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                                QFileDevice::WriteOther | QFileDevice::ExeOther;
    QFile f(store.file);
    if (f.exists() && (f.permissions() & others)) f.setPermissions(kPrivate);
    return ok;
}

bool privateFileHash::save() {
    return savePrivately(*this, [this] { return fileHash::save(); });
}

CoreDeletedNames::CoreDeletedNames(const QString& file) : privateFileHash(file, kFileType) { fileHash::load(); }

bool CoreDeletedNames::addName(const QString& name, double time) {
    if (!RLdestination::isValidName(name)) return false;
    time = std::min(time, platform::theClock().totalSeconds());
    if (defined(name) && get(name).toDouble() >= time) return true;
    set(name, Value(time));
    (void)save();  // a failed write is logged (level 3); memory holds the whole file, written again at the next save
    return true;
}

void privateFileHash::removeAndSave(const QString& key) {
    if (!defined(key)) return;
    delete_(key);
    (void)save();
}

void CoreDeletedNames::removeName(const QString& name) { removeAndSave(name); }

double CoreDeletedNames::deletionTime(const QString& name) { return get(name).toDouble(); }

corePrivateNotes::corePrivateNotes(const QString& file) : privateFileHash(file, kFileType) { fileHash::load(); }

bool corePrivateNotes::writeNote(const QString& name, const QString& text) {
    if (!RLdestination::isValidName(name)) return false;
    set(name, Value(text));
    (void)save();
    return true;
}

void corePrivateNotes::deleteName(const QString& name) { removeAndSave(name); }

QString corePrivateNotes::note(const QString& name) { return get(name).toString(); }
