/*
 * Keeps settings files private to their owner and saves what it can of a damaged one.
 * setAsideIfDamaged scans the raw bytes before the store opens, keeps the file under another name
 * and returns the pairs ahead of the damage. Once the store holds its defaults, restoreDamaged
 * lays those pairs over them and words the report; reportDamaged adds the save and the alert. A
 * damagedFile carries the state between the two stages, so they must run in that order.
 */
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
    // Replaces the whole mode, not just the tested bits: 0644 becomes 0600, while 0400 has no
    // group or other bit and stays as it is.
    if ((f.permissions() & others) && !f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        appLog(3, QStringLiteral("settings"), "cannot make " + file + " private");
}

void makeFolderPrivate(const QString& folder) {
    const int mode = platform::fileio::permissions(folder);
    // A negative mode is passed over. For 0755 the mask leaves 055, so the folder is changed; for
    // 0700 it leaves 0.
    if (mode >= 0 && (mode & 077) && !platform::fileio::setPermissions(folder, 0700))
        appLog(3, QStringLiteral("settings"), "cannot make " + folder + " private");
}

QString freeName(const QDir& folder, const QString& base) {
    QString name = base;
    // exists() follows links, so a link to a missing target would look free without the second
    // test. With "a" and "a 2" taken, n stops at 3 and the name is "a 3".
    for (int n = 2; QFileInfo::exists(folder.filePath(name)) || QFileInfo(folder.filePath(name)).isSymLink(); ++n)
        name = base + ' ' + QString::number(n);
    return name;
}

namespace {
const QString kTag = QStringLiteral("settings");

// An optional minus and at least one ASCII digit: "-12" passes; "", "-" and "+5" fail.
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
            // "1.20.3" passes; "1.20" has two parts and fails.
            return parts.size() == 3 && digits(parts[0]) && digits(parts[1]) && digits(parts[2]);
        }
        // Something must stand before the first dot: ".x" gives index 0 and text without a dot
        // gives -1, and both fail. What follows the dot is not looked at.
        case 'o': return rest.indexOf('.') > 0;
        default: return false;
    }
}

// Bytes that are not valid UTF-8 decode to a replacement character and encode differently, so the
// round trip exposes them.
bool soundKey(const QByteArray& key) { return !key.isEmpty() && QString::fromUtf8(key).toUtf8() == key; }
}  // namespace

std::optional<damagedFile> setAsideIfDamaged(const QString& file, keptBy how) {
    QFile f(file);
    if (!f.exists() || !f.open(QIODevice::ReadOnly)) return std::nullopt;  // missing, or the store's load says why
    const QByteArray text = f.readAll();
    f.close();
    // Whole pairs up to the first damage.
    qsizetype pos = 0, sound = 0;
    // A pair is a key line and a value line, each ended by CR LF. For "a", CR LF, "i5", CR LF,
    // keyEnd is 1, valueEnd 5 and sound 7, the full size. A file cut inside a later value leaves
    // sound at the end of the last whole pair.
    while (pos < text.size()) {
        const qsizetype keyEnd = text.indexOf("\r\n", pos);
        if (keyEnd < 0 || !soundKey(text.mid(pos, keyEnd - pos))) break;
        const qsizetype valueEnd = text.indexOf("\r\n", keyEnd + 2);
        if (valueEnd < 0 || !soundValue(text.mid(keyEnd + 2, valueEnd - keyEnd - 2))) break;
        pos = sound = valueEnd + 2;
    }
    // An empty file also has sound equal to its size, so it is tested separately to count as
    // damaged.
    if (!text.isEmpty() && sound == text.size()) return std::nullopt;
    const QFileInfo info(file);
    const QString base = info.fileName() + ".unreadable";
    damagedFile d{file, QString(), std::make_shared<aHash>()};
    if (how == keptBy::copying)
        // A start that ended before the store saved kept these bytes already.
        for (int n = 1; d.aside.isEmpty(); ++n) {
            const QString name = n == 1 ? base : base + ' ' + QString::number(n);
            const QString path = info.dir().filePath(name);
            // The first free name ends the search with aside still empty, and freeName below then
            // arrives at the same name.
            if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink()) break;
            QFile earlier(path);
            if (!QFileInfo(path).isSymLink() && earlier.open(QIODevice::ReadOnly) && earlier.readAll() == text)
                d.aside = name;
        }
    if (d.aside.isEmpty()) {
        d.aside = freeName(info.dir(), base);
        const QString to = info.dir().filePath(d.aside);
        // Neither QFile::copy nor QFile::rename replaces an existing target, so files kept earlier
        // survive.
        if (how == keptBy::copying ? !QFile::copy(file, to) : !QFile::rename(file, to)) {
            appLog(3, kTag, "cannot set aside the damaged settings file " + file);
            return std::nullopt;
        }
    }
    // Only the checked part is parsed; the bytes from the first damage on are left to the kept
    // file.
    hashStuff::unserializeHash(*d.readable, text.left(sound));
    return d;
}

damageReport restoreDamaged(preferences& store, const damagedFile& damaged, const QString& what,
                            const std::vector<std::pair<QString, QString>>& weaker) {
    damageReport r;
    // Walks the store's keys, not the file's, so a recovered pair whose key the store lacks is not
    // put back.
    for (int i = 0; i < store.len(); ++i) {
        const QString key = store.nthKey(i);
        if (damaged.readable->defined(key)) store.set_(key, damaged.readable->get(key));
        else r.defaulted << key;
    }
    QStringList warnings;
    // The match is case-sensitive: the keys in `weaker` must be spelt as the store lists them.
    for (const auto& [key, sentence] : weaker)
        if (r.defaulted.contains(key)) warnings << sentence;
    appLog(
        3, kTag,
        "the damaged settings file " + damaged.file + " was set aside as " + damaged.aside +
            "; back to their defaults: " + (r.defaulted.isEmpty() ? QStringLiteral("none") : r.defaulted.join(", ")));
    r.message = QStringLiteral("Your %1 settings could not be read.").arg(what);
    r.explanation = QStringLiteral("The file has been kept as \"%1\" in its folder.").arg(damaged.aside);
    if (!r.defaulted.isEmpty())
        r.explanation += QStringLiteral(" These settings are back to their defaults: %1.").arg(r.defaulted.join(", "));
    if (!warnings.isEmpty()) r.explanation += ' ' + warnings.join(' ');
    return r;
}

void reportDamaged(preferences& store, const damagedFile& damaged, const QString& what,
                   const std::vector<std::pair<QString, QString>>& weaker) {
    // Must come before the save, or the file would be written with the defaults in place of the
    // recovered values.
    const damageReport r = restoreDamaged(store, damaged, what, weaker);
    (void)store.save();  // a failed write is logged there
    platform::desktop().systemAlert(2, r.message, r.explanation);
}

}  // namespace settingsFiles
