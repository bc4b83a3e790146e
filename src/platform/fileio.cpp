/*
 * Wraps POSIX file calls for Qt paths and turns their outcomes into a bool, a count, a descriptor
 * or -1. The descriptor functions are meant to be chained by the caller: open or create, transfer
 * with writeAll or readSome, then closeChecked. The path functions keep no state between calls,
 * and those that look at or delete an item mostly use the variants that stop at a symbolic link.
 * removeTree hands folders to emptyFolder, which recurses through open descriptors rather than
 * rebuilt paths.
 */
#include "platform/fileio.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace platform::fileio {

namespace {
// The result is a temporary that lives until the end of the calling expression, so its constData()
// may be used inside one call but not stored.
QByteArray native(const QString& path) { return path.toLocal8Bit(); }

// Empties the folder open as dirFd, depth first; the fd is consumed.
bool emptyFolder(int dirFd) {
    // On success the stream owns the descriptor and closedir closes it; only on failure must it be
    // closed by hand.
    DIR* d = fdopendir(dirFd);
    if (!d) {
        ::close(dirFd);
        return false;
    }
    bool ok = true;
    for (;;) {
        // readdir returns null both at the end and on an error; clearing errno first is what tells
        // them apart.
        errno = 0;
        dirent* e = readdir(d);
        if (!e) {
            if (errno) ok = false;
            break;
        }
        const char* n = e->d_name;
        if ((n[0] == '.' && n[1] == 0) || (n[0] == '.' && n[1] == '.' && n[2] == 0)) continue;
        struct stat st;
        // A link to a folder shows up as a link here, so it goes to the plain unlink below and its
        // target is left alone.
        if (fstatat(dirfd(d), n, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            ok = false;
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            // O_NOFOLLOW makes the open fail if the entry has become a link since fstatat. Each
            // level of nesting keeps one more descriptor open.
            int sub = openat(dirfd(d), n, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            // A failure is only noted and the loop goes on, so as much as possible is deleted
            // before false is returned.
            if (sub < 0 || !emptyFolder(sub)) ok = false;
            if (unlinkat(dirfd(d), n, AT_REMOVEDIR) != 0) ok = false;
        } else if (unlinkat(dirfd(d), n, 0) != 0) {
            ok = false;
        }
    }
    closedir(d);
    return ok;
}
}  // namespace

int createExclusive(const QString& path, int mode) {
    int fd;
    do {
        fd = ::open(native(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

int openForReading(const QString& path) {
    int fd;
    do {
        // Links are followed here, unlike in createExclusive.
        fd = ::open(native(path).constData(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

bool readExactly(const QString& path, int64_t size, int64_t offset, unsigned char* into, int64_t count) {
    if (offset < 0 || count < 0 || offset + count > size) return false;
    const int fd = openForReading(path);
    if (fd < 0) return false;
    struct stat st;
    // Checked on the open descriptor, so the facts belong to the very file that is read. This runs
    // for a count of 0 too.
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && int64_t(st.st_size) == size;
    while (ok && count > 0) {
        const ssize_t n = ::pread(fd, into, size_t(count), off_t(offset));
        if (n < 0 && errno == EINTR) continue;
        // Zero means the file ended early, for instance because it was cut after the size check;
        // that counts as failure.
        ok = n > 0;
        if (!ok) break;
        into += n;
        offset += n;
        count -= n;
    }
    ::close(fd);
    return ok;
}

bool writeAll(int fd, const char* data, int64_t size) {
    if (fd < 0) return false;
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // Without this, a write that takes nothing would loop forever.
        if (n == 0) return false;
        data += n;
        size -= n;
    }
    return true;
}

int64_t readSome(int fd, char* data, int64_t size) {
    if (fd < 0) return -1;
    int64_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, data + got, size_t(size - got));
        if (n < 0) {
            if (errno == EINTR) continue;
            // An error after some bytes were read still gives -1, and the count so far is lost.
            return -1;
        }
        // End of file: with size 100 and only 60 bytes there, the result is 60.
        if (n == 0) break;
        got += n;
    }
    return got;
}

bool closeChecked(int fd) {
    if (fd < 0) return false;
    // Not retried on EINTR: Linux has released the descriptor by then, and a second close could
    // hit one another thread has just opened.
    return ::close(fd) == 0;
}

bool setModificationTime(const QString& path, int64_t unixSeconds) {
    struct timespec ts[2];
    ts[0].tv_sec = 0;
    // Leaves the access time as it is; only the second entry, the modification time, is set.
    ts[0].tv_nsec = UTIME_OMIT;
    ts[1].tv_sec = time_t(unixSeconds);
    ts[1].tv_nsec = 0;
    return utimensat(AT_FDCWD, native(path).constData(), ts, AT_SYMLINK_NOFOLLOW) == 0;
}

bool setModificationTime(int fd, int64_t unixSeconds) {
    struct timespec ts[2];
    ts[0].tv_sec = 0;
    ts[0].tv_nsec = UTIME_OMIT;
    ts[1].tv_sec = time_t(unixSeconds);
    ts[1].tv_nsec = 0;
    return futimens(fd, ts) == 0;
}

int64_t modificationTime(const QString& path) {
    struct stat st;
    if (lstat(native(path).constData(), &st) != 0) return -1;
    return int64_t(st.st_mtim.tv_sec);
}

int64_t creationTime(const QString& path) {
    struct statx sx;
    if (statx(AT_FDCWD, native(path).constData(), AT_SYMLINK_NOFOLLOW, STATX_BTIME | STATX_MTIME, &sx) != 0) return -1;
    // statx succeeds even where the file system has no creation time; the returned mask tells
    // whether the field was filled.
    if (sx.stx_mask & STATX_BTIME) return int64_t(sx.stx_btime.tv_sec);
    return int64_t(sx.stx_mtime.tv_sec);
}

bool setPermissions(const QString& path, int mode) {
    // chmod follows links and would change the target, so a link is refused first.
    if (isSymLink(path)) return false;
    return ::chmod(native(path).constData(), mode_t(mode)) == 0;
}

int permissions(const QString& path) {
    struct stat st;
    if (lstat(native(path).constData(), &st) != 0) return -1;
    // Drops the file type bits: a plain file's 0100644 becomes 0644.
    return int(st.st_mode & 07777);
}

bool isSymLink(const QString& path) {
    struct stat st;
    return lstat(native(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

ItemFacts itemFacts(const QString& path) {
    ItemFacts f;
    const QByteArray p = native(path);
    struct statx sx;
    // On failure the defaults stand: not present, both times -1.
    if (statx(AT_FDCWD, p.constData(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) return f;
    f.present = true;
    f.permissions = int(sx.stx_mode & 07777);
    f.modified = int64_t(sx.stx_mtime.tv_sec);
    f.created = (sx.stx_mask & STATX_BTIME) ? int64_t(sx.stx_btime.tv_sec) : f.modified;
    f.isLink = S_ISLNK(sx.stx_mode);
    // For anything but a link, the one statx call answers everything; only links need the second
    // look below.
    if (!f.isLink) {
        f.reachable = true;
        f.isFolder = S_ISDIR(sx.stx_mode);
        f.leadsToFolder = f.isFolder;
        f.isFile = S_ISREG(sx.stx_mode);
        f.size = f.isFile ? int64_t(sx.stx_size) : 0;
        return f;
    }
    struct stat target;
    // For a dangling link this fails, leaving reachable false and the size 0. For a link to a
    // folder, leadsToFolder becomes true while isFolder stays false.
    if (::stat(p.constData(), &target) == 0) {
        f.reachable = true;
        f.leadsToFolder = S_ISDIR(target.st_mode);
        f.isFile = S_ISREG(target.st_mode);
        f.size = f.isFile ? int64_t(target.st_size) : 0;
    }
    return f;
}

bool removeTree(const QString& path) {
    const QByteArray p = native(path);
    struct stat st;
    // An item that is already gone counts as removed; any other lstat error is a failure.
    if (lstat(p.constData(), &st) != 0) return errno == ENOENT;
    if (!S_ISDIR(st.st_mode)) return ::unlink(p.constData()) == 0;
    const int fd = ::open(p.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    const bool emptied = emptyFolder(fd);
    return ::rmdir(p.constData()) == 0 && emptied;
}

int64_t freeBytes(const QString& path) {
    struct statvfs sv;
    if (statvfs(native(path).constData(), &sv) != 0) return -1;
    // f_bavail leaves out blocks reserved for root and counts in units of f_frsize: 1000 blocks of
    // 4096 give 4096000 bytes.
    return int64_t(sv.f_bavail) * int64_t(sv.f_frsize);
}

}  // namespace platform::fileio
