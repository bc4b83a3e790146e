// The choices a messenger leaves to whoever runs it: where a new message
// goes (route), where a pending one goes when it is sent again (requeue),
// and what the records keep (keep). The engine makes the plain choices
// itself when no policy is set: every recipient directly, the record's
// pending names again, "Delivered to" lines and the messenger's own return
// delay. The relay layer hands its policy to the messenger it builds.
#pragma once

#include <QString>
#include <memory>
#include <optional>

#include "foundation/list.h"
#include "records/rlenvelopedelivery.h"
#include "records/rlmessage.h"
#include "records/transferprogressinterface.h"

class MessengerPolicy {
public:
    virtual ~MessengerPolicy() = default;

    // ---- route ----
    // Queues a new outgoing message for its recipients, storing it with its
    // record before anything goes out.
    virtual void route(RLmessagePtr message, const list& recipients, RLtransferProgressInterface* progress,
                       int32_t folderAfterSend) = 0;
    // Whether a stored message may go out to its next hops now; false when
    // the policy dealt with it otherwise (returned it).
    virtual bool mayGoOut(RLenvelopeDelivery& delivery, RLmessage& message, const list& nextHops) = 0;
    // An arriving message the policy takes over (carried on, or consumed):
    // the reply; none when it is to be filed as usual.
    virtual std::optional<QString> take(RLmessagePtr message, bool sentByMe) = 0;

    // ---- requeue ----
    // The names a pending message is sent to again; the policy may store
    // a new route with the record.
    virtual listPtr requeue(RLmessagePtr message, RLenvelopeDelivery& delivery) = 0;

    // ---- keep ----
    // Records the delivery to name when it was a hand-over (true); false
    // leaves the usual "Delivered to" line to the messenger.
    virtual bool keepHandedOn(RLenvelopeDelivery& delivery, const QString& name, RLmessage* message) = 0;
    // How long a message waits for its recipients (seconds), given the
    // messenger's own delay.
    virtual double keepFor(RLmessage& message, double usual) = 0;
    // Drops what the policy wrote into a message that goes back to its writer.
    virtual void forgetRoute(RLmessage& message) = 0;
};
