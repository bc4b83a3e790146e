#include "engine/rlexpirationqueue.h"

#include "records/rlenvelopedelivery.h"

void RLexpirationQueue::insert(const RLenvelopeDelivery& delivery) {
    if (delivery.delay > 0) doInsert(RLmessageExpiration(delivery.id, delivery.delay, RLmessageExpiration::actionRelease));
    else doInsert(RLmessageExpiration(delivery.id, delivery.returnDate, RLmessageExpiration::actionReturn));
}

void RLexpirationQueue::doInsert(const RLmessageExpiration& entry) {
    auto it = queue.begin();
    while (it != queue.end() && !(it->expirationDate > entry.expirationDate)) ++it;
    queue.insert(it, entry);
    setRunning(true);
}

void RLexpirationQueue::delete_(const QString& messageID) {
    for (auto it = queue.begin(); it != queue.end(); ++it) {
        if (it->messageID == messageID) {
            queue.erase(it);
            break;
        }
    }
    if (queue.empty()) setRunning(false);
}

void RLexpirationQueue::requeue(const RLenvelopeDelivery& delivery) {
    delete_(delivery.id);
    insert(delivery);
}

const RLmessageExpiration* RLexpirationQueue::find(const QString& messageID) const {
    for (const auto& e : queue)
        if (e.messageID == messageID) return &e;
    return nullptr;
}
