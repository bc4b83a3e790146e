// The delivery record: the envelope of a message this node sends, with a
// delivery state and a delivery log per destination (a recipient, or the
// relay server the message goes through), the time after which it goes back
// to its sender, its folder after sending and its send time when delayed.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>

#include "foundation/hash.h"
#include "foundation/list.h"
#include "records/rlenvelope.h"

class RLenvelopeDelivery : public RLenvelope {
public:
    // Delivery states per destination.
    enum : int32_t { statePending = 0, stateDelivered = 1, stateAborted = 2, stateInProgress = 3 };

    // Empty, with empty maps, for the serializer registry.
    RLenvelopeDelivery();
    // The record of a message about to be queued: every destination pending.
    RLenvelopeDelivery(RLmessage& message, const QString& subject, const list& destinations, const list& recipients,
                       double returnDelta);

    QString type() const override { return QStringLiteral("RLed"); }
    // The envelope's form, "%|%", return date TAB state map TAB log map TAB
    // folder digit TAB delay. The maps are escaped so they hold no CR LF; a
    // TAB in a name or a log becomes a blank.
    QByteArray serialize() override;
    // False, leaving the record as it was, for a text without that form.
    bool unserialize(const QByteArray& text) override;

    void initialize();
    void deliveredTo(const QString& name, const QString& templateText);
    void deliveryFailed(const QString& name, const QString& reason);
    void addDeliveryMessage(const QString& templateText, const QString& name);
    void setState(const QString& name, int32_t state);
    bool isMessagePending(const QString& name);
    bool isMessageNotDelvered();
    bool isMessageInProgress();
    QString getDeliveryStatusAsString();
    void deliveryAbort(const QString& reason);
    QString getUndeliveredListAsString();
    listPtr getUndeliveredList();
    void clearState(const QString& name);
    void clearInProgress();
    void setReturnDate(double seconds) { returnDate = seconds; }

    double returnDate = 0;
    aHashPtr delivery;
    aHashPtr state;
    int32_t folderAfterSend = 0;
    double delay = 0;

    // The parts of a stored text: what the greedy match of
    // (.*)%|%(.*)\t(.*)\t(.*)\t([0-9])\t([0-9]+) over the whole text (any
    // part matching line ends) would give; nullopt when it has no such form.
    struct StoredParts {
        QByteArray envelope, returnDate, state, delivery;
        char folderAfterSend = '0';
        QByteArray delay;
    };
    static std::optional<StoredParts> splitStoredForm(const QByteArray& text);

private:
    int32_t stateOf(const QString& name);
    QStringList stateNames();
};
