/*
 * Goes through the generic configuration folders in Qt's order and leaves out the user's own one.
 */
#include "platform/officeconfig.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace platform {

QString officeConfigFile(const QString& relativePath) {
    const QString own = QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
    for (const QString& folder : QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation)) {
        // Both paths are cleaned before they are compared, so a trailing slash can't hide a match.
        if (folder.isEmpty() || QDir::cleanPath(folder) == own) continue;
        const QString path = QDir(folder).filePath(relativePath);
        if (QFileInfo(path).isFile()) return path;
    }
    return QString();
}

}  // namespace platform
