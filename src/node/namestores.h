// The two small stores the destination list keeps beside its users: when
// each deleted (or renamed-away) user name was deleted, and the private note
// kept per user. Both are file stores of type "prefs", written on each change.
#pragma once

#include <QString>
#include <memory>

#include "foundation/privatefilehash.h"

class CoreDeletedNames : public privateFileHash {
public:
    // Bound to the file and loaded from it when it exists.
    explicit CoreDeletedNames(const QString& file);

    // Records that the name was deleted at the time (total seconds). A time
    // later than now is taken as now. A name already recorded keeps its
    // latest time; nothing is written when that does not change. A name that
    // could not be a user name is refused (false).
    bool addName(const QString& name, double time);
    // Forgets the deletion of the name; nothing is written when it had none.
    void removeName(const QString& name);
    // The recorded deletion time; 0 when none.
    double deletionTime(const QString& name);
};

class corePrivateNotes : public privateFileHash {
public:
    explicit corePrivateNotes(const QString& file);

    // Stores the note (an empty note too) and saves. A name that could not
    // be a user name is refused (false).
    [[nodiscard]] bool writeNote(const QString& name, const QString& text);
    // Drops the note; nothing is written when there is none.
    void deleteName(const QString& name);
    QString note(const QString& name);
};
