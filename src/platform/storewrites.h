// Where the result of each write of a store goes: the settings files and the
// small stores (one write of the whole file), and the files of the folder
// stores (one message or envelope). The program tells the user of a failed
// write (a full disk, a folder that can't be written) once, and again only
// after a write has succeeded since; the services in force say who listens.
#pragma once

#include <QString>

namespace platform {

class StoreWrites {
public:
    virtual ~StoreWrites() = default;
    // A write of the file at the path reached the disk.
    virtual void written(const QString& path) = 0;
    // A write of the file at the path failed; the old file is whole.
    virtual void failed(const QString& path, const QString& error) = 0;
    // The caller tells the user of the failure just met itself (a window
    // whose OK could not save): no notice of it follows. The words of that
    // failure, for the caller's alert; empty when no write failed.
    virtual QString toldByCaller() = 0;
};

// The same through the services in force; nothing when nobody listens.
void storeWritten(const QString& path);
void storeWriteFailed(const QString& path, const QString& error);
QString storeFailureToldByCaller();

}  // namespace platform
