/*
 * Finds the folders the program keeps its data in and, on a first run, fills them from the
 * previous version's folder. Everything goes through getFolderStorage(), whose first call decides:
 * an existing storage folder is taken at once, otherwise the old folder may be imported or an
 * empty one made. The result stays in storage_, which has three states: unset before the decision,
 * a path after success, an empty string after failure. getFolderData() builds on that answer and
 * passes an empty one on to its caller.
 */
#include "app/appstorage.h"

#include <QDir>
#include <QFileInfo>
#include <filesystem>

#include <QFile>

#include "foundation/filehash.h"
#include "foundation/serializable.h"
#include "platform/files.h"
#include "foundation/fileutilities.h"
#include "foundation/logger.h"
#include "foundation/preferences.h"
#include "platform/alerts.h"
#include "settings/kvnetworking.h"
#include "settings/settingsfiles.h"
#include "settings/startupitems.h"
#include "settings/useridentity.h"

namespace {

// Folders 0700 and files 0600 through the whole tree; links are left alone.
void makeTreePrivate(const QString& folder) {
    namespace fs = std::filesystem;
    // Errors go to ec instead of being thrown, so a file system that refuses a change can't stop
    // the import with an exception.
    std::error_code ec;
    const fs::path root(folder.toStdString());
    fs::permissions(root, fs::perms::owner_all, fs::perm_options::replace, ec);
    for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
        const fs::file_status st = it->symlink_status(ec);
        if (ec) break;
        // fs::permissions follows links, so changing a link's rights would change its target,
        // which may lie outside this tree.
        if (fs::is_symlink(st)) {
            it.disable_recursion_pending();
            continue;
        }
        // A folder gets its rights before the iterator steps into it, so one that arrived without
        // read or search permission for the owner can still be walked.
        if (fs::is_directory(st)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::replace, ec);
        else if (fs::is_regular_file(st))
            fs::permissions(it->path(), fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, ec);
        // A refused change on one entry is dropped here, and the walk goes on with the next.
        ec.clear();
    }
}

// True means that the folder exists at the end, not that its rights could be tightened. A folder
// already there has its rights set again too, and mkpath also makes missing parents.
bool makeFolder(const QString& folder) {
    if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder)) return false;
    settingsFiles::makeFolderPrivate(folder);
    return QFileInfo(folder).isDir();
}

}  // namespace

QString appStorage::storagePath() const {
    return QDir(p_.base).filePath(QString::fromLatin1(PreferencesStuff::storageFolderName));
}

QString appStorage::getFolderStorage() {
    // An empty string counts as decided: after a failure later calls return it without another
    // question or alert.
    if (storage_) {
        // Decided for this run: a folder removed meanwhile is only made again.
        if (!storage_->isEmpty()) makeFolder(*storage_);
        return *storage_;
    }
    const QString storage = storagePath();
    // An existing folder ends the search here, so the import question comes up only while there is
    // no storage folder yet.
    if (QFileInfo(storage).isDir()) return *(storage_ = storage);

    const QString old = QDir(p_.base).filePath(QString::fromLatin1(oldFolderName));
    if (QFileInfo(old).isDir()) {
        const bool yes = p_.desktop.question(
            1, QStringLiteral("Would you like to import your Kavimo 4 messages and settings?"), QString(), false);
        if (yes) importOld(old, storage);
        // Needed after either answer: with No, or after a copy that brought nothing, this makes
        // the folder empty. Once it exists, the next start returns early above and doesn't ask
        // again.
        makeFolder(storage);
        // Done for a No as well. It comes after the import, so the copied preferences still hold
        // the startup setting as the user had it.
        turnOffOldAutoLaunch(old);
    } else {
        makeFolder(storage);
    }

    // The disk decides, not the results of the calls above, so both branches share this one
    // failure path.
    if (!QFileInfo(storage).isDir()) {
        p_.desktop.systemAlert(
            0,
            QStringLiteral(
                "Unable to create the storage folder. Please ensure you have write permissions to the folder: ") +
                QDir::toNativeSeparators(QDir(p_.base).absolutePath()),
            QString());
        // Set before quitNow, which may be unset or may return; the caller then gets an empty
        // string.
        storage_ = QString();
        if (p_.quitNow) p_.quitNow(1);
        return QString();
    }
    return *(storage_ = storage);
}

// False only when no storage folder exists after the copy. Trouble with the identity or the
// networking settings is logged or passed over, and the import still counts as done.
bool appStorage::importOld(const QString& oldFolder, const QString& storage) {
    // Whatever can't be copied is passed over; the folder keeps what arrived.
    fileUtilities::fileUtilsCopyFileOrFolder(oldFolder, storage);
    if (!QFileInfo(storage).isDir()) return false;
    makeTreePrivate(storage);
    const QString data = QDir(storage).filePath(QString::fromLatin1(PreferencesStuff::dataSubfolderName));

    // The identity keeps only its name; it is read with its own load (the
    // earlier version's key) and written enciphered under this installation's key.
    const QString identityFile = QDir(data).filePath(QString::fromLatin1(userIdentity::fileName));
    if (QFileInfo(identityFile).isFile()) {
        auto id = std::make_shared<userIdentity>(p_.identityKeyFile, p_.desktop);
        id->initialize(data, nullptr, QString::fromLatin1(userIdentity::fileName),
                       QString::fromLatin1(preferences::prefsFileType), QString());
        // The name has to be read before clear() and put back after it.
        const QString name = id->get(QStringLiteral("name")).toString();
        id->clear();
        // Without a name there is nothing to keep: the first start asks for one.
        if (!name.isEmpty()) id->set_(QStringLiteral("name"), Value(name));
        if (QFileInfo(identityFile).isFile() && !id->save())
            appLog(3, QStringLiteral("appStorage"), QStringLiteral("cannot rewrite the imported identity"));
    }

    const QString networkingFile = QDir(data).filePath(QString::fromLatin1(KVnetworking::fileName));
    if (QFileInfo(networkingFile).isFile()) {
        fileHash networking(networkingFile, QString::fromLatin1(preferences::prefsFileType));
        // A file that can't be loaded is left as it was copied.
        if (networking.load()) {
            networking.set(QStringLiteral("useRendezvous"), Value(false));
            // The import goes on: the copied settings only keep discovery on.
            if (!networking.save())
                appLog(3, QStringLiteral("appStorage"),
                       QStringLiteral("cannot turn discovery off in the imported networking settings"));
        }
    }
    return true;
}

// The file is read as pairs of lines, a key and then its value, each ended by "\r\n". With
// "a\r\n1\r\nstartupState\r\nX\r\n" the first pass copies positions 0 to 5 and moves pos to 6; the
// second finds the key and writes the new value in place of X.
void appStorage::turnOffOldAutoLaunch(const QString& oldFolder) {
    const QString file = QDir(oldFolder).filePath(QStringLiteral("Preferences/preferences"));
    if (!QFileInfo(file).isFile()) return;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return;
    const QByteArray text = f.readAll();
    f.close();
    // The pair is replaced in the text itself: values of kinds this version
    // does not know stay as the previous version wrote them.
    const QByteArray key = "startupState";
    // This text has to bring its own line end, since nothing is added between it and the next key.
    const QByteArray valueLine =
        SerializableStuff::serializeToString(Value(std::make_shared<startupItemsState>(false, false)));
    QByteArray out;
    bool replaced = false;
    qsizetype pos = 0;
    // Stepping by whole pairs means that a value which happens to read "startupState" isn't
    // mistaken for the key.
    for (;;) {
        const qsizetype keyEnd = text.indexOf("\r\n", pos);
        if (keyEnd < 0) break;
        const qsizetype valueEnd = text.indexOf("\r\n", keyEnd + 2);
        if (valueEnd < 0) break;
        const QByteArray k = text.mid(pos, keyEnd - pos);
        // Only the first match is replaced; a later pair with the same key is copied unchanged.
        if (!replaced && QString::fromUtf8(k).compare(QString::fromLatin1(key), Qt::CaseInsensitive) == 0) {
            out += k + "\r\n" + valueLine;
            replaced = true;
        } else {
            out += text.mid(pos, valueEnd + 2 - pos);
        }
        pos = valueEnd + 2;
    }
    // Whatever follows the last complete pair is kept byte for byte. In an empty file this adds
    // nothing, and the new pair becomes the whole content.
    out += text.mid(pos);
    if (!replaced) out += key + "\r\n" + valueLine;
    QString error;
    if (!platform::writeFileAtomic(file, out, &error))
        appLog(3, QStringLiteral("appStorage"), "cannot turn off the previous version's launch at login: " + error);
}

QString appStorage::getFolderData() {
    const QString storage = getFolderStorage();
    // Without this check QDir would take the empty path for the current directory, and "Data"
    // would be made there.
    if (storage.isEmpty()) return QString();
    const QString data = QDir(storage).filePath(QString::fromLatin1(PreferencesStuff::dataSubfolderName));
    makeFolder(data);
    return data;
}

// Checked afresh at each call, so the answer follows the disk; the program's folder is returned
// without checking that it exists.
QString appStorage::getDictionaryFolder() const {
    if (!p_.resourcesFolder.isEmpty() && QFileInfo(p_.resourcesFolder).isDir()) return p_.resourcesFolder;
    return p_.applicationFolder;
}
