#include "platform/folderlock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files.h"

namespace platform {

folderLock::folderLock(const QString& folder, const QString& name) {
    const QByteArray path = QFile::encodeName(QDir(folder).filePath(name));
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        taken_ = errno == EWOULDBLOCK;
        ::close(fd);
        return;
    }
    fd_ = fd;
}

folderLock::~folderLock() {
    if (fd_ >= 0) ::close(fd_);
}

namespace {
// A real folder (not a link) of this user that no one else may enter.
bool ownAndPrivate(const QString& folder) {
    struct stat st {};
    if (::lstat(QFile::encodeName(folder).constData(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

QString privateSubfolder(const QString& base) {
    if (base.isEmpty() || !QFileInfo(base).isDir()) return QString();
    const QString folder = QDir(base).filePath(QStringLiteral("kavimo"));
    makePrivateFolder(folder);
    return ownAndPrivate(folder) ? folder : QString();
}
}  // namespace

QString privateRuntimeFolder() {
    // The runtime folder only from the user's session: Qt's stand-in for a
    // missing one lies in the shared temporary folder.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && ownAndPrivate(runtime)) return runtime;
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (cache.isEmpty()) return QString();
    makePrivateFolder(cache);
    return privateSubfolder(cache);
}

}  // namespace platform
