/*
 * Copies the store's keys into a list at construction, then steps through that list by index and
 * fetches one envelope from the store per call.
 */
#include "engine/rlenvelopeiterator.h"

#include "foundation/list.h"
#include "platform/task.h"
#include "records/rlenvelope.h"

RLenvelopeIterator::RLenvelopeIterator(std::shared_ptr<storedHash> store) : hash(std::move(store)) {
    if (!hash) return;  // no store (yet): nothing to offer
    list all;
    hash->keysAsStringList(all);  // one listing of the folder, yielding per key
    keys.reserve(all.len());
    for (const Value& v : all.a) {
        const QString key = v.toString();
        if (key.compare(QLatin1String(".DS_Store"), Qt::CaseInsensitive) != 0) keys.append(key);
    }
}

RLenvelopeIterator::RLenvelopeIterator(std::shared_ptr<storedHash> store, const QStringList& listed)
    : hash(std::move(store)) {
    if (!hash) return;
    keys.reserve(listed.size());
    for (const QString& key : listed)
        if (key.compare(QLatin1String(".DS_Store"), Qt::CaseInsensitive) != 0) keys.append(key);
}

bool RLenvelopeIterator::nextEnvelope(std::shared_ptr<RLenvelope>& envelope) {
    // Without a store the key list stays empty, so this returns before hash is used.
    if (index >= keys.size()) return false;
    // The index moves on before the lookup, so a key without a readable envelope is offered once
    // and does not hold up the walk.
    lastKey = keys.at(index++);
    envelope = hash->get(lastKey).as<RLenvelope>();
    return true;
}
