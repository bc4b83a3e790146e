// The settings files are private to the user: written 0600, and an existing
// file that others may read is made private when its store opens.
#pragma once

#include <QString>

#include "foundation/filehash.h"

namespace settingsFiles {
// Removes every group and other permission bit of the file, when it exists.
void makePrivate(const QString& file);
// Makes the folder 0700 when others may enter or read it.
void makeFolderPrivate(const QString& folder);
}  // namespace settingsFiles
