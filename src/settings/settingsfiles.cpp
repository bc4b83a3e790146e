#include "settings/settingsfiles.h"

#include <QFile>
#include <QFileInfo>

#include "foundation/logger.h"
#include "foundation/preferences.h"
#include "foundation/serializable.h"
#include "platform/alerts.h"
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

QString freeName(const QDir& folder, const QString& base) {
    QString name = base;
    for (int n = 2; QFileInfo::exists(folder.filePath(name)) || QFileInfo(folder.filePath(name)).isSymLink(); ++n)
        name = base + ' ' + QString::number(n);
    return name;
}

namespace {
const QString kTag = QStringLiteral("settings");

bool digits(const QByteArray& t) {
    const qsizetype from = t.startsWith('-') ? 1 : 0;
    if (t.size() <= from) return false;
    for (qsizetype i = from; i < t.size(); ++i)
        if (t[i] < '0' || t[i] > '9') return false;
    return true;
}

// A value line as the stores write it: a kind letter and its text.
bool soundValue(const QByteArray& line) {
    if (line.isEmpty()) return false;
    const QByteArray rest = line.mid(1);
    switch (line[0]) {
        case 's': return true;
        case 'i': return digits(rest);
        case 'f': {
            bool ok = false;
            rest.toDouble(&ok);
            return ok;
        }
        case 'b': return rest == "t" || rest == "f";
        case 'c': {
            const QList<QByteArray> parts = rest.split('.');
            return parts.size() == 3 && digits(parts[0]) && digits(parts[1]) && digits(parts[2]);
        }
        case 'o': return rest.indexOf('.') > 0;
        default: return false;
    }
}

bool soundKey(const QByteArray& key) { return !key.isEmpty() && QString::fromUtf8(key).toUtf8() == key; }
}  // namespace

std::optional<damagedFile> setAsideIfDamaged(const QString& file) {
    QFile f(file);
    if (!f.exists() || !f.open(QIODevice::ReadOnly)) return std::nullopt;  // missing, or the store's load says why
    const QByteArray text = f.readAll();
    f.close();
    // Whole pairs up to the first damage.
    qsizetype pos = 0, sound = 0;
    while (pos < text.size()) {
        const qsizetype keyEnd = text.indexOf("\r\n", pos);
        if (keyEnd < 0 || !soundKey(text.mid(pos, keyEnd - pos))) break;
        const qsizetype valueEnd = text.indexOf("\r\n", keyEnd + 2);
        if (valueEnd < 0 || !soundValue(text.mid(keyEnd + 2, valueEnd - keyEnd - 2))) break;
        pos = sound = valueEnd + 2;
    }
    if (!text.isEmpty() && sound == text.size()) return std::nullopt;
    const QFileInfo info(file);
    damagedFile d{file, freeName(info.dir(), info.fileName() + ".unreadable"), std::make_shared<aHash>()};
    if (!QFile::rename(file, info.dir().filePath(d.aside))) {
        appLog(3, kTag, "cannot set aside the damaged settings file " + file);
        return std::nullopt;
    }
    hashStuff::unserializeHash(*d.readable, text.left(sound));
    return d;
}

void reportDamaged(preferences& store, const damagedFile& damaged, const QString& what,
                   const std::vector<std::pair<QString, QString>>& weaker) {
    QStringList defaulted;
    for (int i = 0; i < store.len(); ++i) {
        const QString key = store.nthKey(i);
        if (damaged.readable->defined(key)) store.set_(key, damaged.readable->get(key));
        else defaulted << key;
    }
    (void)store.save();  // a failed write is logged there
    QStringList warnings;
    for (const auto& [key, sentence] : weaker)
        if (defaulted.contains(key)) warnings << sentence;
    appLog(3, kTag,
           "the damaged settings file " + damaged.file + " was set aside as " + damaged.aside +
               "; back to their defaults: " + (defaulted.isEmpty() ? QStringLiteral("none") : defaulted.join(", ")));
    QString explanation = QStringLiteral("The file has been kept as \"%1\" in its folder.").arg(damaged.aside);
    if (!defaulted.isEmpty())
        explanation += QStringLiteral(" These settings are back to their defaults: %1.").arg(defaulted.join(", "));
    if (!warnings.isEmpty()) explanation += ' ' + warnings.join(' ');
    platform::desktop().systemAlert(2, QStringLiteral("Your %1 settings could not be read.").arg(what), explanation);
}

}  // namespace settingsFiles
