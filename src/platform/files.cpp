#include "platform/files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {
std::function<bool(const QString&)>& hook() {
    static std::function<bool(const QString&)> h;
    return h;
}
const QString tempMark = QStringLiteral(".kvtmp-");
}  // namespace

void setAtomicWriteInterruptHook(std::function<bool(const QString& path)> h) { hook() = std::move(h); }

bool isAtomicWriteTemporary(const QString& fileName) {
    static const QRegularExpression re(QStringLiteral("^\\..*\\.kvtmp-[A-Za-z0-9]{6}$"), QRegularExpression::DotMatchesEverythingOption);
    return fileName.startsWith('.') && fileName.contains(tempMark) && re.match(fileName).hasMatch();
}

void removeAtomicWriteLeftovers(const QString& folder) {
    const QStringList names = QDir(folder).entryList(QStringList{QStringLiteral(".*.kvtmp-*")}, QDir::Files | QDir::Hidden);
    for (const QString& n : names)
        if (isAtomicWriteTemporary(n)) QFile::remove(QDir(folder).filePath(n));
}


// Read without changing it (so no other thread sees a different one for a
// moment); 022 when it can't be read.
int currentUmask() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        // /proc files report no size: read the whole text, then split it.
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("Umask:")) {
                bool ok = false;
                const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok) return int(mask & 0777);
            }
        }
    }
    return 022;
}

namespace {
// newMode < 0: a new file gets the process default, a replacement keeps the old file's mode.
bool writeAtomic(const QString& path, const QByteArray& bytes, QString* error, int newMode) {
    const QFileInfo target(path);
    QTemporaryFile tmp(target.absoluteDir().filePath("." + target.fileName() + tempMark + "XXXXXX"));
    tmp.setAutoRemove(true);
    auto fail = [&](const QString& why) {
        if (error) *error = why;
        return false;
    };
    if (!tmp.open()) return fail(tmp.errorString());
    if (tmp.write(bytes) != bytes.size() || !tmp.flush()) return fail(tmp.errorString());
    if (::fsync(tmp.handle()) != 0) return fail(QStringLiteral("cannot flush to disk"));
    // Keep the old file's permissions for a replacement; new files get the process default.
    if (newMode >= 0) {
        if (::fchmod(tmp.handle(), mode_t(newMode)) != 0) return fail(QStringLiteral("cannot set the file's permissions"));
    } else if (target.exists()) {
        tmp.setPermissions(QFile(path).permissions());
    } else if (::fchmod(tmp.handle(), mode_t(0666 & ~currentUmask())) != 0) {
        return fail(QStringLiteral("cannot set the file's permissions"));
    }
    if (hook() && !hook()(path)) return fail(QStringLiteral("write interrupted"));
    if (::rename(QFile::encodeName(tmp.fileName()).constData(), QFile::encodeName(target.absoluteFilePath()).constData()) != 0)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    tmp.setAutoRemove(false);
    return true;
}

}  // namespace

bool writeFileAtomic(const QString& path, const QByteArray& bytes, QString* error) {
    return writeAtomic(path, bytes, error, -1);
}

bool writePrivateFileAtomic(const QString& path, const QByteArray& bytes, QString* error) {
    return writeAtomic(path, bytes, error, 0600);
}

bool makePrivateFolder(const QString& path) {
    if (path.isEmpty()) return false;
    const QFileInfo info(path);
    if (info.isDir()) return true;  // an existing folder keeps its mode
    const QString parent = info.absolutePath();
    if (parent != info.absoluteFilePath() && !QFileInfo(parent).isDir() && !makePrivateFolder(parent)) return false;
    if (::mkdir(QFile::encodeName(info.absoluteFilePath()).constData(), 0700) != 0 && errno != EEXIST) return false;
    return QFileInfo(path).isDir();
}

}  // namespace platform
