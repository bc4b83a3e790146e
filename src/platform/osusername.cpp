/*
 * Reads the account entry of the process's real user id and reduces it to one display name.
 */
#include "platform/osusername.h"

#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace OSuserName {

QString fullNameOf(const QByteArray& gecos, const QByteArray& login) {
    const qsizetype comma = gecos.indexOf(',');
    // "Ann Lee,Room 4" has its comma at 7 and gives "Ann Lee"; ",Room 4" gives nothing, so the
    // login stands in.
    const QString full = QString::fromLocal8Bit(comma < 0 ? gecos : gecos.left(comma)).trimmed();
    return full.isEmpty() ? QString::fromLocal8Bit(login) : full;
}

QString OSUserName() {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    if (size <= 0) size = 16384;
    std::vector<char> buffer(static_cast<size_t>(size));
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return QString();
    // The entry's strings lie in buffer, so they are copied here.
    return fullNameOf(QByteArray(found->pw_gecos ? found->pw_gecos : ""),
                      QByteArray(found->pw_name ? found->pw_name : ""));
}

}  // namespace OSuserName
