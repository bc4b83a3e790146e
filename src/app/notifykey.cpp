/*
 * Maps a message's kind and priority to the settings key of its notification, by plain comparison
 * and without any state.
 */
#include "app/notifykey.h"

namespace notifyKeys {
namespace {
bool same(const QString& a, const char* b) { return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0; }
}  // namespace

QString getNotifyKey(const QString& kind, const QString& priority) {
    // The two kinds share their keys: "RET" with priority "2" gives "notifyMail2". The priority
    // must match exactly, so an empty one or "4" falls through to "notifyMail".
    if (same(kind, "mail") || same(kind, "ret")) {
        if (priority == QLatin1String("1")) return QStringLiteral("notifymail1");
        if (priority == QLatin1String("2")) return QStringLiteral("notifyMail2");
        if (priority == QLatin1String("3")) return QStringLiteral("notifyMail3");
        return QStringLiteral("notifyMail");
    }
    if (same(kind, "alert")) {
        if (priority == QLatin1String("1")) return QStringLiteral("notifyAlert1");
        if (priority == QLatin1String("2")) return QStringLiteral("notifyAlert2");
        if (priority == QLatin1String("3")) return QStringLiteral("notifyAlert3\r");
        return QStringLiteral("notifyAlert");
    }
    return {};
}
}  // namespace notifyKeys
