/*
 * Keeps two file-backed tables keyed by user name, one of deletion times and one of notes. Each is
 * loaded when constructed and saved after a change, and adding an entry first checks that the name
 * could be a user name.
 */
#include "node/namestores.h"

#include <algorithm>

#include "node/rldestination.h"
#include "platform/clock.h"

namespace {
const QString kFileType = QStringLiteral("prefs");
}  // namespace

CoreDeletedNames::CoreDeletedNames(const QString& file) : privateFileHash(file, kFileType) { fileHash::load(); }

bool CoreDeletedNames::addName(const QString& name, double time) {
    if (!RLdestination::isValidName(name)) return false;
    time = std::min(time, platform::theClock().totalSeconds());
    // The test for an existing entry matters for times of 0 or less, since a missing name also
    // reads as 0 and would be reported as recorded without being stored.
    if (defined(name) && get(name).toDouble() >= time) return true;
    set(name, Value(time));
    (void)save();  // a failed write is logged (level 3); memory holds the whole file, written again at the next save
    return true;
}

void CoreDeletedNames::removeName(const QString& name) { removeAndSave(name); }

double CoreDeletedNames::deletionTime(const QString& name) { return get(name).toDouble(); }

corePrivateNotes::corePrivateNotes(const QString& file) : privateFileHash(file, kFileType) { fileHash::load(); }

bool corePrivateNotes::writeNote(const QString& name, const QString& text) {
    if (!RLdestination::isValidName(name)) return false;
    set(name, Value(text));
    (void)save();
    return true;
}

void corePrivateNotes::deleteName(const QString& name) { removeAndSave(name); }

QString corePrivateNotes::note(const QString& name) { return get(name).toString(); }
