#include "settings/settingsfiles.h"

#include <QFile>
#include <QFileInfo>

#include "foundation/logger.h"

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

}  // namespace settingsFiles
