// A walk over the envelope store on a copy of its key list, so that the
// store may change while the walk yields: keys added later are not offered,
// keys deleted meanwhile are offered with no envelope.
#pragma once

#include <QString>
#include <QStringList>
#include <memory>

#include "foundation/fhash.h"

class RLenvelope;

class RLenvelopeIterator {
public:
    // Takes the key list with one listing of the folder; the desktop's
    // ".DS_Store" (any letter case) is never offered.
    explicit RLenvelopeIterator(std::shared_ptr<storedHash> store);
    // The same over keys listed beforehand (off the loop, say).
    RLenvelopeIterator(std::shared_ptr<storedHash> store, const QStringList& listed);

    // False when the keys are exhausted (envelope left as it was); otherwise
    // true, with the envelope of the next key, or none when that key has no
    // readable envelope.
    bool nextEnvelope(std::shared_ptr<RLenvelope>& envelope);
    // The key offered last; empty before the first.
    QString lastKeyDelivered() const { return lastKey; }

private:
    QStringList keys;
    std::shared_ptr<storedHash> hash;
    int index = 0;
    QString lastKey;
};
