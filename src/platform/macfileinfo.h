// File-system metadata that Linux file systems do not have: type and creator
// codes, Finder flags and resource forks. Code that stores or copies files
// calls these where that metadata would be read or set; they keep nothing and
// do nothing, so stored files and copies are plain data files.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>

namespace platform {

// Would set a file's four-character type and creator codes: no such codes
// exist here, so this does nothing.
inline void setTypeAndCreator(const QString& path, const QByteArray& type, const QByteArray& creator) {}
// Would read a file's type or creator code: always the empty code.
inline QByteArray fileTypeCode(const QString& path) { return {}; }
inline QByteArray fileCreatorCode(const QString& path) { return {}; }
// Would read or set the Finder flags: none exist; reads give 0, sets do nothing.
inline uint16_t finderFlags(const QString& path) { return 0; }
inline void setFinderFlags(const QString& path, uint16_t flags) {}
// Files here have one fork only: the resource fork is always empty.
inline qint64 resourceForkLength(const QString& path) { return 0; }

}  // namespace platform
