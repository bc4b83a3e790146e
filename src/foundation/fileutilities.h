// Desktop file chores: saving a text through the save dialog, the program's
// own file, and deleting, copying and moving whole files or folder trees.
//
// Paths are local paths. For copying and moving, the target is the item the
// source is to become (its folder and its name), not the folder to put it in.
#pragma once

#include <QByteArray>
#include <QString>
#include <filesystem>
#include <functional>
#include <system_error>

#include "platform/scopedhook.h"
#include "platform/services.h"

namespace fileUtilities {

// The save dialog is one of the services (platform/services.h): given the
// default name and the registered file type name ("mailastext" for a message
// saved as text), the chosen path, or the empty text when the user
// cancelled. The application's services hold the real dialog; without one
// every save is cancelled. Tests answer with a ScopedSaveDialog.
using SaveDialog = std::function<QString(const QString& defaultName, const QString& fileType)>;
class ScopedSaveDialog {
public:
    explicit ScopedSaveDialog(SaveDialog dialog);

private:
    platform::ServicesScope scope_;
};
// Asks the save dialog in force; the chosen path, or "" when cancelled.
QString fileUtilsAskSavePath(const QString& defaultName, const QString& fileType);

// Asks for a file and writes the text's bytes into it exactly as they are.
// Returns true when the text was saved; false when cancelled or failed (a
// failure shows the caution alert naming the file).
bool fileUtilsSaveTextAs(const QString& defaultName, const QByteArray& text, const QString& fileType);
// The writing half: replaces the file's content with the bytes through a
// temporary file, so a failed write leaves the old file whole. A failure
// shows the caution alert naming the file and gives false.
bool fileUtilsWriteTextFile(const QString& path, const QByteArray& text);
// The caution alert's text for a file that could not be written.
QString cannotOpenMessage(const QString& fileName);

// The program's own executable file.
QString fileUtilsGetApplicationFile();

// Deletes the item and everything inside it; nothing happens when it does not
// exist. Symbolic links are deleted as links, never followed. Goes on past an
// item it cannot delete; true when everything is gone.
bool fileUtilsFullDelete(const QString& item);

// Copies a file, or a folder tree, to the target. A link to a file is copied
// as the file it points to; a link to a folder (or a dangling link) is copied
// as a link, so link loops cannot recurse. Goes on past an item it cannot
// copy and never touches the source; true when every item was copied. A
// folder is never copied into itself.
bool fileUtilsCopyFileOrFolder(const QString& source, const QString& target);

// Moves the source to the target, replacing an existing target whole. Within
// one file system it is one rename. Across file systems the source is copied
// to a temporary name beside the target, every item of the copy is checked
// against the source, the copy is renamed into place and only then is the
// source deleted: a failed copy deletes nothing. True when the source now
// lives at the target and nothing is left of it at its old place.
bool fileUtilsMoveFileOrFolder(const QString& source, const QString& target);

// Test hooks, each in force for a scope. The rename hook replaces every
// rename the utilities make (return an error such as EXDEV to simulate
// another file system); the copy hook is asked before each file is copied
// (an error fails that file).
using RenameHook = std::function<std::error_code(const std::filesystem::path& from, const std::filesystem::path& to)>;
struct RenameHookTag;
using ScopedRenameHook = platform::ScopedHook<RenameHookTag, RenameHook>;
using CopyFileHook = std::function<std::error_code(const std::filesystem::path& from, const std::filesystem::path& to)>;
struct CopyFileHookTag;
using ScopedCopyFileHook = platform::ScopedHook<CopyFileHookTag, CopyFileHook>;

}  // namespace fileUtilities
