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

namespace {
// The process's file-creation mask, read without changing it (so no other
// thread sees a different one for a moment); 022 when it can't be read.
mode_t currentUmask() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        // /proc files report no size: read the whole text, then split it.
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("Umask:")) {
                bool ok = false;
                const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok) return mode_t(mask & 0777);
            }
        }
    }
    return 022;
}
}  // namespace

bool writeFileAtomic(const QString& path, const QByteArray& bytes, QString* error) {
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
    if (target.exists()) tmp.setPermissions(QFile(path).permissions());
    else if (::fchmod(tmp.handle(), 0666 & ~currentUmask()) != 0) return fail(QStringLiteral("cannot set the file's permissions"));
    if (hook() && !hook()(path)) return fail(QStringLiteral("write interrupted"));
    if (::rename(QFile::encodeName(tmp.fileName()).constData(), QFile::encodeName(target.absoluteFilePath()).constData()) != 0)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    tmp.setAutoRemove(false);
    return true;
}

}  // namespace platform
