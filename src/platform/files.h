// Writing files so that a crash, a kill or a full disk never leaves a half
// written file in place of the old one.
#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

namespace platform {

// Writes the bytes to a temporary file in the same folder and renames it over
// the target. False (with the reason in *error) when anything failed; the old
// file, if any, is then untouched.
[[nodiscard]] bool writeFileAtomic(const QString& path, const QByteArray& bytes, QString* error = nullptr);
// The same for a file of the storage folder: private to the user (0600),
// whatever the umask and whatever the file's mode was before.
[[nodiscard]] bool writePrivateFileAtomic(const QString& path, const QByteArray& bytes, QString* error = nullptr);
// Makes a folder of the storage folder and any missing folder above it,
// private to the user (0700); a folder already there is left as it is. True
// when the folder is there.
bool makePrivateFolder(const QString& path);
// The process's file mode creation mask.
int currentUmask();

// The temporary files of writeFileAtomic are named "." + target name +
// ".kvtmp-" + six random characters, in the target's folder. A kill between
// writing and renaming can leave one behind; folder listings skip them.
bool isAtomicWriteTemporary(const QString& fileName);
// Deletes leftover temporary files of interrupted writes in a folder.
void removeAtomicWriteLeftovers(const QString& folder);

// Test hook: called after the temporary file is written and before it is
// renamed into place; returning false abandons the write as a crash would.
void setAtomicWriteInterruptHook(std::function<bool(const QString& path)> hook);

}  // namespace platform
