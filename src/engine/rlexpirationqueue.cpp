/*
 * Keeps outgoing messages in a vector sorted by due time and lets a repeating timer work it off
 * from the front. An insert switches the timer on, and the removal that empties the queue switches
 * it off. A delayed message passes through twice: once its release is stored, an entry for its
 * return date takes the place of the release entry.
 */
#include "engine/rlexpirationqueue.h"

#include <algorithm>

#include "engine/rlmessenger.h"
#include "foundation/betastuff.h"
#include "records/rlenvelopedelivery.h"

RLexpirationQueue::RLexpirationQueue(RLmessenger* owner) : messenger_(owner) {
    timer_ = platform::theClock().createTimer();
    timer_->setHandler([this] { action(); });
}

void RLexpirationQueue::setRunning(bool on) {
    if (!on) timer_->stop();
    else if (!timer_->isActive()) timer_->start(tickMs_, platform::Timer::Mode::Multiple);
}

void RLexpirationQueue::setTickMs(int64_t ms) {
    tickMs_ = std::max<int64_t>(1, ms);
    if (timer_->isActive()) timer_->start(tickMs_, platform::Timer::Mode::Multiple);
}

void RLexpirationQueue::action() {
    while (!queue_.empty()) {
        const RLmessageExpiration entry = queue_.front();
        if (!(entry.expirationDate() < platform::theClock().totalSeconds())) break;
        // Removed before acting, because release queues a new entry under the same id, and a
        // removal by id afterwards could take that one. The erase is also why entry is a copy, not
        // a reference into the queue.
        delete_(entry.messageID());
        if (entry.action() == RLmessageExpiration::actionReturn)
            messenger_->returnMessageToSender(entry.messageID(), QStringLiteral("Delivery period expired"));
        else if (entry.action() == RLmessageExpiration::actionRelease) release(entry.messageID());
    }
}

void RLexpirationQueue::release(const QString& messageID) {
    auto delivery = messenger_->getDelivery(messageID);
    if (!delivery) return;
    delivery->delay = 0;
    delivery->status = deliveryStatus::sending;
    if (!messenger_->storeDelivery(delivery)) {
        // Sent only once the release is on disk: a release that was sent but
        // not stored would be released, and sent, again after a restart. The
        // next tick tries again.
        doInsert(
            RLmessageExpiration(messageID, platform::theClock().totalSeconds(), RLmessageExpiration::actionRelease));
        return;
    }
    // The delay is zero by now, so this queues the return date; with the old delay it would queue
    // a second release.
    insert(*delivery);
    messenger_->queuePendingMessage(delivery);
}

void RLexpirationQueue::insert(const RLenvelopeDelivery& delivery) {
    if (delivery.delay > 0)
        doInsert(RLmessageExpiration(delivery.id, delivery.delay, RLmessageExpiration::actionRelease));
    else doInsert(RLmessageExpiration(delivery.id, delivery.returnDate, RLmessageExpiration::actionReturn));
}

void RLexpirationQueue::doInsert(const RLmessageExpiration& entry) {
    // Equal times are passed over, so a new entry goes behind them: into 10, 20, 20, 30 another 20
    // goes in at index 3.
    auto it = queue_.begin();
    while (it != queue_.end() && !(it->expirationDate() > entry.expirationDate())) ++it;
    queue_.insert(it, entry);
    setRunning(true);
}

void RLexpirationQueue::delete_(const QString& messageID) {
    for (auto it = queue_.begin(); it != queue_.end(); ++it) {
        if (it->messageID() == messageID) {
            queue_.erase(it);
            break;
        }
    }
    if (queue_.empty()) setRunning(false);
}

void RLexpirationQueue::requeue(const RLenvelopeDelivery& delivery) {
    delete_(delivery.id);
    insert(delivery);
}

// The result points into the vector, so a later insert or erase may invalidate it.
const RLmessageExpiration* RLexpirationQueue::find(const QString& messageID) const {
    for (const auto& e : queue_)
        if (e.messageID() == messageID) return &e;
    return nullptr;
}
