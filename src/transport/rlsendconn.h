// One outgoing transfer: encodes a message for its one recipient, connects,
// writes the optional cipher header and the message in pieces paced by the
// endpoint's send-complete events, reads the reply and reports exactly one
// result to its sender client.
#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "records/rlmessage.h"
#include "records/transferprogressinterface.h"
#include "transport/address.h"
#include "transport/rlconn.h"
#include "transport/transfercodec.h"

class RLsendConn;

// Whoever wants to hear of a send.
class RLsenderClient {
public:
    virtual ~RLsenderClient() = default;
    // The send has ended: error is empty for a delivered message, else the
    // result text. Told only for a message with an "id".
    virtual void RLsenderClientFinished(RLsendConn& connection, const QString& messageID, const QString& name,
                                        const QString& error) = 0;
    // The send is set up and its connection is being opened.
    virtual void RLsenderClientStarting(RLsendConn& connection, const QString& messageID, const QString& name) = 0;
};

// How a send ended, beside its text: a local abort is not a failed delivery.
enum class RLsendOutcome {
    pending,           // not ended yet
    delivered,         // accepted by the peer
    refused,           // the peer answered with a refusal
    connectionFailed,  // no connection, or it failed before a complete reply
    stalled,           // no progress for 120 s (the peer went silent)
    fileFailed,        // the bundle file vanished or changed length after it was announced
    closedUnanswered,  // connected, then closed or reset by the peer before any reply: busy, try again soon
    aborted,           // ended deliberately on this side (the node or the messenger)
};

class RLsendConn : public RLconn {
public:
    // Result texts.
    static const QString kAborted;           // "sending was aborted"
    static const QString kRefusedPrefix;     // "recipient did not accept the message and gave the error message: "
    static const QString kConnectionError;   // "TCP/IP connection error: "
    static const QString kUnableToConnect;   // "unable to establish TCP/IP connection"
    static const QString kFileFailedPrefix;  // "attachment bundle could not be sent: "
    static const QString kClosedUnanswered;  // "connection closed before a reply"

    // How much of the message may wait in the endpoint, written and not yet
    // taken by the system (when the endpoint tells).
    static constexpr qint64 kAheadBytes = 1024 * 1024;
    // How much one turn of the loop hands to the system at most.
    static constexpr qint64 kTurnBytes = 8 * 1024 * 1024;

    // Stall and connect limits, in milliseconds.
    static constexpr int64_t kStallLimitMs = 120000;
    static constexpr int64_t kConnectLimitMs = 20000;

    // Sets up and starts one send (the message is encoded at once; the
    // connection enters the node's send queue, which keeps it alive).
    // platform is the recipient's platform text. progress and client may be
    // none; both must outlive the connection.
    static std::shared_ptr<RLsendConn> create(RLmessage& message, RLaddress& address, const QString& platform,
                                              RLconnNode& node, RLtransferProgressInterface* progress,
                                              RLsenderClient* client = nullptr);
    ~RLsendConn() override;

    // Ends the send deliberately: "sending was aborted", outcome aborted.
    void abort() override;
    void deQueue() override;

    void endpointConnected(endpoint* e) override;
    void endpointSendComplete(endpoint* e) override;
    void endpointSendProgress(int32_t bytesSent, int32_t bytesLeft) override;
    void endpointDataAvailable(endpoint* e) override;

    // The text for the log: the lines of the reply without the second
    // reserved line of a hello packet, joined with CR.
    static QString sanitizedHelloPacket(const QByteArray& text);

    RLsenderClient* senderClient = nullptr;
    RLtransferProgressInterface* transferProgress = nullptr;
    RLconnNode* node = nullptr;
    QString progressID;
    QString msgID;
    QString destName;
    QString KVtype;
    QString label;
    QString error;
    bool isPing = false;
    bool done = false;
    int delay = 2000;
    int64_t totalSize = 0;  // the encoded message's size in bytes
    RLsendOutcome outcome = RLsendOutcome::pending;
    QByteArray pendingWriteData;
    // A ping's answer: the name its hello packet gave; empty without one.
    QString helloName;
    // The batch the node counts and aborts the send with; 0: none.
    void setBatchID(int batch) { batchID_ = batch; }
    int batchID() const { return batchID_; }
    // Called once when the send has ended, whatever its outcome.
    void setOnEnded(std::function<void(RLsendConn&)> ended) { onEnded_ = std::move(ended); }

private:
    int batchID_ = 0;
    std::function<void(RLsendConn&)> onEnded_;
    RLsendConn() = default;
    void init(RLmessage& message, RLaddress& address, const QString& platform, RLconnNode& node,
              RLtransferProgressInterface* progress);
    // Writes the next pieces of the message, as many as go ahead (kAheadBytes).
    void writeMessage();
    // Writes one piece; false when none was ready or the message has ended.
    bool writePiece();
    void write(const QByteArray& data);
    void endWith(RLsendOutcome why, const QString& text, bool closeAtOnce);
    void connectTimedOut();

    std::optional<transferWriter> writer_;
    transferReply reply_;
    std::unique_ptr<connWatchdog> watchdog_;
    std::unique_ptr<platform::Timer> connectTimer_;
    bool connected_ = false;
    bool replyBytes_ = false;       // the peer has sent something back
    bool waitingForBlock_ = false;  // the socket is ready, the next block not yet sealed
    bool inTurn_ = false;           // writeMessage is running
};
