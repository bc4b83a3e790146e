// A small file of records, one line each, that grows by appending and is
// replaced whole (atomically) when it is compacted: cheap to add to on every
// event, and never left half rewritten. A crash can tear only the last
// line, which a reader leaves out. The file is private to the user (0600).
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace platform {

class lineJournal {
public:
    explicit lineJournal(QString path) : path_(std::move(path)) {}

    // The complete lines of the file (none when it is missing). A torn last
    // line is left out, and the file is rewritten without it so that the
    // next line appended starts a line of its own.
    QList<QByteArray> load();
    // Appends one record (it must hold no line feed). False when the write failed.
    [[nodiscard]] bool append(const QByteArray& line);
    // Appends the records in one write (a kill leaves a whole prefix of
    // them, the last perhaps torn). False when the write failed.
    [[nodiscard]] bool appendAll(const QList<QByteArray>& lines);
    // Replaces the file with these records. False when the write failed (the old file stays).
    [[nodiscard]] bool rewrite(const QList<QByteArray>& lines);
    // Empties the file, keeping it: a file made again for each use costs an
    // inode each time, which a file system that has just freed many finds
    // slowly. Removes it when it cannot be emptied.
    void clear();
    // Lines in the file since it was last loaded or rewritten.
    qsizetype linesOnDisk() const { return lines_; }
    const QString& path() const { return path_; }

private:
    QString path_;
    qsizetype lines_ = 0;
};

}  // namespace platform
