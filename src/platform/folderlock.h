// Holds a folder for one process: an exclusive lock on a file in it, taken
// without waiting and let go when the process ends in any way (the system
// drops it with the descriptor), so a copy that died leaves nothing to clear.
#pragma once

#include <QString>

namespace platform {

class folderLock {
public:
    // Takes the lock on the file "name" in the folder (created 0600).
    folderLock(const QString& folder, const QString& name);
    ~folderLock();
    folderLock(const folderLock&) = delete;
    folderLock& operator=(const folderLock&) = delete;

    // False when another process holds it, or the file could not be opened.
    bool held() const { return fd_ >= 0; }
    // Another process holds it (as against a file that could not be opened).
    bool takenElsewhere() const { return taken_; }

private:
    int fd_ = -1;
    bool taken_ = false;
};

// A folder only this user may enter: the user's runtime folder
// (XDG_RUNTIME_DIR) when it is a real folder of this user that nobody else
// may enter, else "kavimo" in the user's cache folder (made 0700 when
// missing, and used only when it is such a folder). Empty when there is none.
QString privateRuntimeFolder();

}  // namespace platform
