/*
 * Keeps settings in memory on top of fileHash, tells listeners of changes and saves in batches.
 * initialize must come first: it settles the folder and file, loads, then fills missing defaults.
 * After that, set stores a value and runs notifyClients, while set_ only stores; the batch methods
 * go through one of the two for each pair and end in a single save. The free functions at the end
 * find the folders for the program's files and create the storage ones.
 */
#include "foundation/preferences.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <algorithm>

#include "foundation/assertions.h"
#include "foundation/errors.h"
#include "foundation/logger.h"
#include "platform/files.h"
#include "platform/task.h"

void preferences::initialize(const QString& folder, hashPtr defaults, const QString& fileName, const QString& fileType_,
                             const QString& subfolder) {
    if (folder.isEmpty()) throw NilObjectException("preferences.initialize: no folder");
    // Must be set before setupPrefsFolder, which reads it to choose the subfolder.
    prefsFolderName = subfolder;
    file = QDir(setupPrefsFolder(folder)).filePath(fileName);
    fileType = fileType_;
    // Drops earlier registrations, so listeners have to register after initialize.
    clients.clear();
    const bool loaded = load();
    if (!defaults) return;
    bool filled = false;
    const int n = defaults->len();
    for (int i = 0; i < n; ++i) {
        QString key;
        Value value;
        defaults->nthPair(i, key, value);
        // Only absent keys are filled: with a=1 in the file and defaults a=5, b=2, a stays 1 and b
        // becomes 2. set_ is used, so no listener is told.
        if (!defined(key)) {
            set_(key, value);
            filled = true;
        }
        platform::syncYield();
    }
    if (!filled) return;
    // A file that is there but could not be read is not replaced by the defaults.
    // A failed write is logged and told by the store-write listener; the
    // defaults stay in memory and go with the next save.
    if (loaded) (void)save();
    else appLog(3, QStringLiteral("preferences.initialize"), "defaults not saved over unreadable " + file);
}

QString preferences::setupPrefsFolder(const QString& folder) {
    QString result = folder;
    if (!folder.isEmpty() && !prefsFolderName.isEmpty()) {
        result = QDir(folder).filePath(prefsFolderName);
        if (!platform::makePrivateFolder(result))
            appLog(3, QStringLiteral("preferences.setupPrefsFolder"), "cannot create folder " + result);
    }
    assertionStuff::assertNotNil(Value(result), QStringLiteral("Couldn/t setup the prefs folder!"));
    return result;
}

void preferences::registerPrefClient(prefsClient* client, const QString& key) {
    if (!client) return;
    std::vector<prefsClient*>* l = clients.find(key);
    if (!l) {
        clients.set(key, {});
        // Looked up again because the list just stored lives inside the dictionary, and the
        // pointer from the first look-up was null.
        l = clients.find(key);
    }
    l->push_back(client);
}

void preferences::unregisterPrefClientAll(prefsClient* client) {
    for (int k = 0; k < clients.size(); ++k) {
        auto& l = clients.valueAt(k);
        // Takes out repeated registrations too; the key itself stays, with a possibly empty list.
        l.erase(std::remove(l.begin(), l.end(), client), l.end());
        platform::syncYield();
    }
}

void preferences::set(const QString& key, const Value& value) {
    // Read before the store, since afterwards the old value is gone.
    const Value old = get(key);
    fileHash::set(key, value);
    notifyClients(key, value, old);
}

bool preferences::setSave(const QString& key, const Value& value) {
    set(key, value);
    return save();
}

void preferences::notifyClients(const QString& key, const Value& newValue, const Value& oldValue) {
    const std::vector<prefsClient*>* live = clients.find(key);
    if (!live) return;
    const std::vector<prefsClient*> snapshot = *live;
    for (prefsClient* c : snapshot) {
        // Fetched anew for each listener: the call before it may have changed the dictionary,
        // which could leave the earlier pointer dangling. The address is compared before it is
        // used, so a listener that unregistered and was destroyed is not touched.
        live = clients.find(key);
        if (!live || std::find(live->begin(), live->end(), c) == live->end()) continue;
        c->prefChanged(key, newValue, oldValue);
        platform::syncYield();
    }
}

void preferences::notifyClients(const QString& key) {
    // The current value is passed as both new and old, so listeners can be told without a change.
    const Value v = get(key);
    notifyClients(key, v, v);
}

bool preferences::applyEach(hash& changes, bool notify) {
    // The count is taken once, so the table of changes must not shrink while listeners run.
    const int n = changes.len();
    for (int i = 0; i < n; ++i) {
        QString key;
        Value value;
        changes.nthPair(i, key, value);
        if (notify) set(key, value);
        else set_(key, value);
        platform::syncYield();
    }
    return save();
}

bool preferences::applyChanges(hash& changes) { return applyEach(changes, true); }

bool preferences::applyChangesNoCallback(hash& changes) { return applyEach(changes, false); }

bool preferences::applyChangeToKey(const QString& oldKey, const QString& newKey) {
    const Value value = get(oldKey);
    if (value.isNil()) return true;
    // Deleting comes before storing, so when both keys are the same the value survives; the local
    // copy holds it in between.
    delete_(oldKey);
    set(newKey, value);
    return save();
}

namespace PreferencesStuff {

QString preferencesGetOSPrefsFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
}

QString preferencesGetOSDataFolder() {
    QString f = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (f.isEmpty()) f = preferencesGetOSPrefsFolder();
    if (f.isEmpty()) f = QDir::currentPath();
    return f;
}

QString preferencesGetOSAppSupportFolder() {
    const QString f = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return f.isEmpty() ? QDir::currentPath() : f;
}

listPtr prefrencesGetOrder(hash& h) {
    // Null tells callers that no order is stored, unlike an order that is stored but empty.
    if (!h.defined(QStringLiteral("_"))) return nullptr;
    return listUtilities::splitList(h.get(QStringLiteral("_")).toString(), QStringLiteral("\t"));
}

namespace {
// The path is returned even when the folder could not be made; the failure is only logged, and a
// caller notices it when using the folder.
QString ensureFolder(const QString& path) {
    if (!platform::makePrivateFolder(path))
        appLog(3, QStringLiteral("PreferencesStuff"), "cannot create folder " + path);
    return path;
}
}  // namespace

QString getFolderStorage() {
    return ensureFolder(QDir(preferencesGetOSDataFolder()).filePath(QString::fromLatin1(storageFolderName)));
}

QString getFolderData() {
    // Goes through getFolderStorage, so the parent folder is made before its subfolder.
    return ensureFolder(QDir(getFolderStorage()).filePath(QString::fromLatin1(dataSubfolderName)));
}

}  // namespace PreferencesStuff
