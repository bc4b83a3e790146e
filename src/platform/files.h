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
