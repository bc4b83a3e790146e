#include "settings/settingsfiles.h"

#include <QFile>
#include <QFileInfo>

#include "foundation/logger.h"
#include "platform/fileio.h"

namespace settingsFiles {

void makePrivate(const QString& file) {
    QFile f(file);
    if (!f.exists()) return;
    constexpr QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                                QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                                QFileDevice::WriteOther | QFileDevice::ExeOther;
    if ((f.permissions() & others) && !f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        appLog(3, QStringLiteral("settings"), "cannot make " + file + " private");
}

void makeFolderPrivate(const QString& folder) {
    const int mode = platform::fileio::permissions(folder);
    if (mode >= 0 && (mode & 077) && !platform::fileio::setPermissions(folder, 0700))
        appLog(3, QStringLiteral("settings"), "cannot make " + folder + " private");
}

}  // namespace settingsFiles
