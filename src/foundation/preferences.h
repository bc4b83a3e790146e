// The settings store: a fileHash in a chosen folder (optionally in a named
// subfolder), filled from a defaults table where the file lacks a key, with
// per-key listeners told of every set, and batch application of changes with
// one save at the end. Also the lookups of the folders that hold the
// program's files.
#pragma once

#include <QString>
#include <memory>
#include <vector>

#include "foundation/filehash.h"
#include "foundation/list.h"
#include "platform/casedict.h"

// A listener of one or more settings keys.
class prefsClient {
public:
    virtual ~prefsClient() = default;
    virtual void prefChanged(const QString& key, const Value& newValue, const Value& oldValue) = 0;
};

class preferences : public fileHash {
public:
    // The file type of every settings file.
    static constexpr const char* prefsFileType = "prefs";

    // An unbound store; initialize() binds and loads it. make() does both,
    // so that a subclass's load, get and save take part in the loading.
    preferences() : fileHash(QString()) {}

    template <class T = preferences, class... A>
    static std::shared_ptr<T> make(const QString& folder, hashPtr defaults, const QString& fileName,
                                   const QString& fileType, const QString& subfolder, A&&... args) {
        auto p = std::make_shared<T>(std::forward<A>(args)...);
        p->initialize(folder, std::move(defaults), fileName, fileType, subfolder);
        return p;
    }

    // Sets up the folder, binds the file, loads it and fills missing defaults
    // (saving once when any was filled, unless the file is there but could not
    // be read: it is then left as it is). An empty folder is a program error.
    virtual void initialize(const QString& folder, hashPtr defaults, const QString& fileName, const QString& fileType,
                            const QString& subfolder);
    // The folder that holds the file: the named subfolder of the folder
    // (created when missing), or the folder itself.
    virtual QString setupPrefsFolder(const QString& folder);

    virtual void registerPrefClient(prefsClient* client, const QString& key);
    // Removes every registration of this very client, from every key.
    virtual void unregisterPrefClientAll(prefsClient* client);

    // Stores the value and tells the key's listeners (also when it did not change).
    void set(const QString& key, const Value& value) override;
    // Stores the value without telling anyone.
    virtual void set_(const QString& key, const Value& value) { fileHash::set(key, value); }
    // set, then save; false when the file could not be written (the value
    // is in memory and its listeners were told all the same).
    [[nodiscard]] virtual bool setSave(const QString& key, const Value& value);
    // Calls the key's listeners, in registration order, from a copy of the
    // list: a listener may unregister (itself or others) during the call; one
    // that was unregistered meanwhile is not called, one added meanwhile waits
    // for the next notice.
    virtual void notifyClients(const QString& key, const Value& newValue, const Value& oldValue);
    virtual void notifyClients(const QString& key);
    // set for every pair (listeners told at once), then one save (which
    // writes nothing when nothing changed). False when the file could not
    // be written: the values are in memory all the same.
    [[nodiscard]] virtual bool applyChanges(hash& changes);
    // set_ for every pair, then one save.
    [[nodiscard]] virtual bool applyChangesNoCallback(hash& changes);
    // Moves a present value to another key (telling the new key's listeners)
    // and saves; false when the file could not be written. An absent value
    // changes nothing (true).
    [[nodiscard]] virtual bool applyChangeToKey(const QString& oldKey, const QString& newKey);

    platform::CaseDict<std::vector<prefsClient*>> clients;
    QString prefsFolderName;

private:
    bool applyEach(hash& changes, bool notify);
};
using preferencesPtr = std::shared_ptr<preferences>;

namespace PreferencesStuff {
// The user's settings folder (XDG_CONFIG_HOME, else ~/.config), or empty.
QString preferencesGetOSPrefsFolder();
// The user's data folder (XDG_DATA_HOME, else ~/.local/share); else the
// settings folder; else the current folder.
QString preferencesGetOSDataFolder();
// The folder of data kept apart from the storage folder (the list of known
// users): the user's data folder as well, so that a second copy with its own
// XDG_DATA_HOME keeps its own; else the current folder.
QString preferencesGetOSAppSupportFolder();
// The item names of an ordered settings list (the key "_", names joined by
// TAB), or none when no order is stored.
listPtr prefrencesGetOrder(hash& h);

// The storage folder "Kavimo 5" in the data folder, and its "Preferences"
// and "Data" subfolders; each is created when missing.
constexpr const char* storageFolderName = "Kavimo 5";
constexpr const char* prefsSubfolderName = "Preferences";
constexpr const char* dataSubfolderName = "Data";
QString getFolderStorage();
QString getFolderData();
}  // namespace PreferencesStuff
