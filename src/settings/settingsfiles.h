// The settings files are private to the user: written 0600, and an existing
// file that others may read is made private when its store opens.
#pragma once

#include <QDir>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "foundation/filehash.h"

class preferences;

namespace settingsFiles {
// Removes every group and other permission bit of the file, when it exists.
void makePrivate(const QString& file);
// Makes the folder 0700 when others may enter or read it.
void makeFolderPrivate(const QString& folder);
// The first free name of "base", "base 2", "base 3"... in the folder.
QString freeName(const QDir& folder, const QString& base);

// A settings file found cut or garbled before its store opened.
struct damagedFile {
    QString file;                     // where it was
    QString aside;                    // the name it is kept under in the same folder
    std::shared_ptr<aHash> readable;  // the pairs read before the damage
};
// How a damaged file is kept: moved aside, or copied, the damaged file
// staying where it is until the store saves over it (a copy that ends before
// then finds it damaged again).
enum class keptBy { moving, copying };
// When the settings file is there but empty, cut short or garbled, it is
// kept aside as "<name>.unreadable" (the first free name; a copy reuses one
// that holds the same bytes) and what could be read before the damage is
// returned; none for a sound or missing file, or one that can't be kept
// (logged; its store then never writes over it).
std::optional<damagedFile> setAsideIfDamaged(const QString& file, keptBy how = keptBy::moving);
// What the user is told of a damaged file.
struct damageReport {
    QString message, explanation;
    QStringList defaulted;  // the keys back at their defaults
};
// Once the store has opened with its defaults: puts back what was read and
// logs which settings are back at their defaults; `weaker` names the keys
// whose default is less safe than a chosen value, each with the sentence
// that says so. Nothing is saved or shown.
damageReport restoreDamaged(preferences& store, const damagedFile& damaged, const QString& what,
                            const std::vector<std::pair<QString, QString>>& weaker);
// restoreDamaged, then a save and the alert.
void reportDamaged(preferences& store, const damagedFile& damaged, const QString& what,
                   const std::vector<std::pair<QString, QString>>& weaker);
}  // namespace settingsFiles
