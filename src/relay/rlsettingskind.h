// One settings store as control mail carries it: what is sent, which
// received pairs may be stored, and how they are taken over. The relay
// layer holds the stores only through this; the settings library gives the
// real stores their forms (app/controlmailkinds.h).
#pragma once

#include <QString>

#include "foundation/hash.h"

class RLsettingsKind {
public:
    virtual ~RLsettingsKind() = default;
    // The store as it is sent.
    virtual hashPtr contents() = 0;
    // Whether a received pair may be stored; why says what was wrong.
    virtual bool accepts(const QString& key, const Value& value, QString& why) = 0;
    // Takes over received pairs that passed accepts: added to the store's
    // own (merge), or in place of them. False when the store could not be
    // written: the pairs hold in memory until the next save.
    [[nodiscard]] virtual bool apply(hash& received, bool merge) = 0;
    // A user was renamed: stores that hold user names follow.
    virtual void nameChange(const QString& oldName, const QString& newName) {
        (void)oldName;
        (void)newName;
    }
};
