#include "platform/linejournal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

#include "platform/fileio.h"
#include "platform/files.h"

namespace platform {

QList<QByteArray> lineJournal::load() {
    lines_ = 0;
    QFile f(path_);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QByteArray all = f.readAll();
    f.close();
    QList<QByteArray> out = all.split('\n');
    // The piece after the last line feed is empty, or a torn record.
    const bool torn = !out.isEmpty() && !out.back().isEmpty();
    out.removeLast();
    lines_ = out.size();
    if (torn) (void)rewrite(out);  // a failure leaves the torn piece; the next load drops it again
    return out;
}

bool lineJournal::append(const QByteArray& line) { return appendAll({line}); }

bool lineJournal::appendAll(const QList<QByteArray>& lines) {
    if (lines.isEmpty()) return true;
    const int fd = ::open(QFile::encodeName(path_).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    QByteArray record;
    for (const QByteArray& line : lines) record += line + '\n';
    // One write: a record is either whole in the file or torn at its end.
    const bool written = fileio::writeAll(fd, record.constData(), record.size());
    const bool closed = fileio::closeChecked(fd);
    if (written && closed) lines_ += lines.size();
    // Written while a group of writes is under way (a message being filed):
    // synced with the group, so the line is on the disk before its reply.
    if (syncGroup* group = syncGroup::current(); group && written && closed) group->addFile(path_);
    return written && closed;
}

void lineJournal::clear() {
    lines_ = 0;
    const QByteArray name = QFile::encodeName(path_);
    struct stat st {};
    if (::stat(name.constData(), &st) != 0) return;  // nothing to empty
    if (st.st_size == 0) return;
    if (::truncate(name.constData(), 0) != 0) QFile::remove(path_);
}

bool lineJournal::rewrite(const QList<QByteArray>& lines) {
    QByteArray all;
    for (const QByteArray& l : lines) all += l + '\n';
    if (!writePrivateFileAtomic(path_, all)) return false;
    lines_ = lines.size();
    return true;
}

}  // namespace platform
