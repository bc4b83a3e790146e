// The folder registry: user folders' names to their numbers and back. The
// four built-in folders have fixed numbers and are never stored.
#pragma once

#include <QString>
#include <memory>

#include "foundation/preferences.h"

namespace platform {
class Clock;
}

class KVfolders : public preferences {
public:
    // Numbers of the built-in folders.
    enum : int32_t { folderAll = 0, folderIn = 1, folderSent = 2, folderTrash = 3 };
    // A new user folder's number is never below this one.
    static constexpr int32_t firstUserFolder = 4;

    // The store "folders" in the data folder (file type "prefs", no defaults).
    // New folder numbers come from the clock's tick count.
    static std::shared_ptr<KVfolders> create(const QString& dataFolder, platform::Clock& clock);
    explicit KVfolders(platform::Clock& clock) : clock_(clock) {}

    // Registers a new user folder under a fresh number (not saved).
    virtual void newFolder(const QString& name);
    virtual int32_t getFolderID(const QString& name);
    virtual QString getFolderName(int32_t id);
    // Writes name -> id, telling the key's listeners (not saved).
    virtual void newFolder(const QString& name, int32_t id);

private:
    platform::Clock& clock_;
};
using KVfoldersPtr = std::shared_ptr<KVfolders>;
