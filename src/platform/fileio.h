// Small checked file operations over POSIX: exclusive creation, whole
// writes, dates, permissions and a recursive delete that never follows a
// symbolic link. Every call reports failure instead of ignoring it.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>

namespace platform::fileio {

// Creates a new file for writing; fails (returns -1) when anything of that
// name already exists, a symbolic link included. The caller closes the fd.
int createExclusive(const QString& path, int mode = 0644);
// Opens an existing file for reading; -1 on failure.
int openForReading(const QString& path);
// Writes all the bytes (retrying short writes); false on any failure.
[[nodiscard]] bool writeAll(int fd, const char* data, int64_t size);
// Reads up to size bytes (retrying interrupted reads); -1 on failure, fewer at the end.
int64_t readSome(int fd, char* data, int64_t size);
// Reads count bytes at offset of the plain file at path, which must be
// exactly size bytes long; false when it is anything else or the bytes are
// not all there.
[[nodiscard]] bool readExactly(const QString& path, int64_t size, int64_t offset, unsigned char* into, int64_t count);
// Closes the fd; false when the close reported a failure (a deferred write error).
bool closeChecked(int fd);

// Sets the modification time (whole seconds since 1970) of the item itself,
// never of a link's target. False on failure.
bool setModificationTime(const QString& path, int64_t unixSeconds);
bool setModificationTime(int fd, int64_t unixSeconds);
// Modification and creation times as seconds since 1970 (creation falls back
// to the modification time where the file system keeps none); -1 on failure.
int64_t modificationTime(const QString& path);
int64_t creationTime(const QString& path);
// Sets the permission bits of the item (not following a link). False on failure.
bool setPermissions(const QString& path, int mode);
// The permission bits (07777) of the item itself, or -1.
int permissions(const QString& path);
// True when the item exists and is a symbolic link.
bool isSymLink(const QString& path);

// What one look at an item tells: the item itself (a link as a link) and,
// through a link, what it points at. Listing a tree of thousands of files
// asks each item once instead of once per attribute.
struct ItemFacts {
    bool present = false;  // the item itself exists (a dangling link too)
    bool isLink = false;
    bool reachable = false;      // the item, or a link's target, exists
    bool isFolder = false;       // a folder itself, never through a link
    bool leadsToFolder = false;  // a folder, or a link to one
    bool isFile = false;         // a plain file, through a link too
    int64_t size = 0;            // of the file, or a link's target; 0 otherwise
    int permissions = 0;         // 07777 of the item itself
    int64_t modified = -1;       // seconds since 1970, of the item itself
    int64_t created = -1;        // the creation time, or the modification time where none is kept
};
ItemFacts itemFacts(const QString& path);

// Deletes the item; a folder is emptied first, depth first. Symbolic links
// are removed as links and never followed. True when nothing is left.
bool removeTree(const QString& path);

// Bytes the current user may still write on the file system holding path, or -1.
int64_t freeBytes(const QString& path);

}  // namespace platform::fileio
