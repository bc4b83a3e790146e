// Where the user's data lives: the storage folder "Kavimo 5" in the user's
// data folder, with "Preferences" and "Data" in it. The first run of this
// version offers to import the previous version's folder "Kavimo" beside it
// (a copy; the old folder is left as it is but for its launch-at-login
// setting, which is switched off). The folder is decided once per run;
// later calls only make again what has gone missing.
#pragma once

#include <QString>
#include <functional>
#include <optional>

namespace platform {
class Desktop;
}

class appStorage {
public:
    static constexpr const char* oldFolderName = "Kavimo";
    static constexpr const char* oldApplicationName = "Kavimo.app";

    struct parts {
        // The user's data folder (the base of "Kavimo 5" and "Kavimo").
        QString base;
        platform::Desktop& desktop;
        // The identity's installation key file (the import enciphers the identity under it).
        QString identityKeyFile;
        // The program's resources folder and the program's own folder.
        QString resourcesFolder;
        QString applicationFolder;
        // Ends the run at once with the given status (the folder can't be made).
        std::function<void(int)> quitNow;
    };
    explicit appStorage(parts p) : p_(std::move(p)) {}

    // The storage folder; empty when it could not be made (the user has been
    // told and the run is ending).
    QString getFolderStorage();
    // "Data" in the storage folder, made (with the storage folder) when missing.
    QString getFolderData();
    // The resources folder when it exists, else the program's folder.
    QString getDictionaryFolder() const;
    // The previous version no longer launches at login: its own
    // "Preferences"/"preferences" gets "startupState" with launch off. There
    // are no login items of another program to remove here.
    void turnOffOldAutoLaunch(const QString& oldFolder);

    // The run's storage folder once decided.
    const std::optional<QString>& decided() const { return storage_; }

private:
    QString storagePath() const;
    bool importOld(const QString& oldFolder, const QString& storage);
    parts p_;
    std::optional<QString> storage_;
};
