// The settings files are private to the user: written 0600, and an existing
// file that others may read is made private when its store opens.
#pragma once

#include <QDir>
#include <QString>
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
// When the settings file is there but empty, cut short or garbled, it is
// kept aside as "<name>.unreadable" (the first free name) and what could be
// read before the damage is returned; none for a sound or missing file, or
// one that can't be moved (logged; its store then never writes over it).
std::optional<damagedFile> setAsideIfDamaged(const QString& file);
// Once the store has opened with its defaults: puts back what was read,
// saves, and tells the user (log and alert) which settings are back at
// their defaults; `weaker` names the keys whose default is less safe than
// a chosen value, each with the sentence that says so.
void reportDamaged(preferences& store, const damagedFile& damaged, const QString& what,
                   const std::vector<std::pair<QString, QString>>& weaker);
}  // namespace settingsFiles
