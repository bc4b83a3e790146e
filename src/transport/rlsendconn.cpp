#include "transport/rlsendconn.h"

#include <vector>

#include "foundation/stringutilities.h"
#include "platform/task.h"
#include "transport/cipherworkers.h"
#include "transport/hellopacket.h"
#include "transport/netconstants.h"
#include "records/messagekeys.h"

using RLstuff::RLNlog;

const QString RLsendConn::kAborted = QStringLiteral("sending was aborted");
const QString RLsendConn::kRefusedPrefix =
    QStringLiteral("recipient did not accept the message and gave the error message: ");
const QString RLsendConn::kConnectionError = QStringLiteral("TCP/IP connection error: ");
const QString RLsendConn::kUnableToConnect = QStringLiteral("unable to establish TCP/IP connection");
const QString RLsendConn::kClosedUnanswered = QStringLiteral("connection closed before a reply");
const QString RLsendConn::kFileFailedPrefix = QStringLiteral("attachment bundle could not be sent: ");

namespace {

// The length a file's key line announced: the digits after the "." of the
// last line of the text run before the file.
qint64 announcedLength(const QByteArray& textBefore) {
    if (!textBefore.endsWith("\r\n")) return -1;
    const qsizetype lineStart = textBefore.lastIndexOf("\r\n", textBefore.size() - 3);
    const QByteArray line =
        textBefore.mid(lineStart < 0 ? 0 : lineStart + 2, textBefore.size() - 2 - (lineStart < 0 ? 0 : lineStart + 2));
    const qsizetype dot = line.indexOf('.');
    if (dot < 0) return -1;
    bool ok = false;
    const qint64 n = line.mid(dot + 1).toLongLong(&ok);
    return ok ? n : -1;
}

// The message's wire list as writer elements; a file carries the length its
// key line announced, so that a file that changed since fails the send.
std::vector<transferElement> elementsOf(const list& wire) {
    std::vector<transferElement> out;
    QByteArray lastText;
    for (const Value& v : wire.a) {
        if (v.isText()) {
            lastText = v.textBytes();
            out.push_back(transferElement::text(lastText));
        } else if (auto file = v.as<FileRef>()) {
            out.push_back(transferElement::file(file->path(), std::max<qint64>(0, announcedLength(lastText))));
        }
    }
    return out;
}

}  // namespace

std::shared_ptr<RLsendConn> RLsendConn::create(RLmessage& message, RLaddress& address, const QString& platform,
                                               RLconnNode& node, RLtransferProgressInterface* progress,
                                               RLsenderClient* client) {
    std::shared_ptr<RLsendConn> c(new RLsendConn);
    c->senderClient = client;
    c->init(message, address, platform, node, progress);
    return c;
}

RLsendConn::~RLsendConn() = default;

void RLsendConn::init(RLmessage& message, RLaddress& address, const QString& platform, RLconnNode& theNode,
                      RLtransferProgressInterface* progress) {
    node = &theNode;
    destName = address.name;
    const QStringList recipients = destName.isEmpty() ? QStringList() : QStringList{destName};
    listPtr wire = message.buildEncodedMessage(platform, false, recipients);
    totalSize = message.encodedMessageSize;
    writer_.emplace(elementsOf(*wire), node->crypter(),
                    transferCodec::transferOpening::fresh(platform::theClock().now().toSecsSinceEpoch()));
    // A sealed block that comes back while the socket waits for one goes out at once.
    writer_->useWorkers(cipherWorkers::defaultCount(), [weak = std::weak_ptr<RLconn>(keep())] {
        auto self = std::static_pointer_cast<RLsendConn>(weak.lock());
        if (!self || !self->waitingForBlock_) return;
        self->waitingForBlock_ = false;
        self->writeMessage();
    });
    if (message.defined(messageKeys::id)) msgID = message.get(messageKeys::id).toString();

    if (progress) {
        transferProgress = progress;
        progressID = stringUtilities::doubleToString(double(platform::theClock().microseconds()));
        delay = message.hasAttachments() ? 0 : 2000;
        transferProgress->addItem(progressID, totalSize, delay);
        transferProgress->setCaption(QStringLiteral("Sending..."));
    }
    KVtype = message.get(messageKeys::KVtype).toString();
    isPing = message.get(QStringLiteral("type")).toString().compare(QStringLiteral("ping"), Qt::CaseInsensitive) == 0;

    endpointPtr e =
        isPing ? address.makeEndpoint(this, 2048, 2048) : address.makeEndpoint(this, 1024, RLstuff::RLNbufferSendSize);
    label = e ? e->getLabel() : QString();
    if (label.isEmpty()) label = QString::number(RLstuff::labelRandom().getRandom(1000, 0));
    enqueue(label, e, node->sendQ());

    // A connect that does not complete in time fails like a refused one.
    connectTimer_ = platform::theClock().createTimer();
    connectTimer_->setHandler([this] {
        auto hold = keep();
        connectTimedOut();
    });
    connectTimer_->start(kConnectLimitMs, platform::Timer::Mode::Single);

    if (conn) conn->open();
    if (senderClient) senderClient->RLsenderClientStarting(*this, msgID, destName);
    if (!conn) abort();
}

void RLsendConn::connectTimedOut() {
    if (connected_ || !myQ) return;
    log(6, QStringLiteral("connect timed out"));
    lastErr = endpointErrors::kHostUnreachable;
    if (conn) conn->abortConnection();
    deQueue();
}

void RLsendConn::endpointConnected(endpoint* e) {
    auto hold = keep();
    RLconn::endpointConnected(e);
    connected_ = true;
    if (connectTimer_) connectTimer_->stop();
    watchdog_ = std::make_unique<connWatchdog>(kStallLimitMs, [this] {
        auto hold2 = keep();
        log(6, QStringLiteral("no send progress for 120 seconds"));
        endWith(RLsendOutcome::stalled, kAborted, true);
    });
    writeMessage();
}

void RLsendConn::writeMessage() {
    // Called again from inside one of its own writes (an endpoint may tell
    // of progress at once): the running turn goes on with the next piece.
    if (inTurn_) return;
    auto hold = keep();
    inTurn_ = true;
    // Pieces go ahead of the socket up to kAheadBytes when the endpoint
    // tells what still waits in it, and are handed to the system at once,
    // again while it takes them, up to kTurnBytes: each turn of the loop
    // moves megabytes, where the socket alone would take one piece per
    // turn, and on a busy machine every turn waits for a core.
    qint64 turn = 0;
    bool tells = false;
    for (bool wrote = writePiece(); wrote && myQ && conn && writer_ && pendingWriteData.isEmpty();) {
        const qint64 waiting = conn->bytesWaitingToSend();
        if (waiting < 0) break;
        tells = true;
        if (waiting + RLstuff::kMaxSendSize + RLstuff::kMaxBlockFraming <= kAheadBytes) {
            wrote = writePiece();
            continue;
        }
        conn->sendNow();
        const qint64 after = conn->bytesWaitingToSend();
        turn += waiting - after;
        if (after >= waiting || turn >= kTurnBytes) break;
    }
    if (tells && myQ && conn && turn < kTurnBytes) conn->sendNow();
    inTurn_ = false;
    // All of it taken and more to come, but no event of the socket will ask
    // for it: the next turn comes after the events already waiting.
    if (tells && myQ && conn && writer_ && conn->bytesWaitingToSend() == 0 && !waitingForBlock_ &&
        (!pendingWriteData.isEmpty() || !writer_->atEnd())) {
        platform::postToLoop([weak = std::weak_ptr<RLconn>(keep())] {
            auto self = std::static_pointer_cast<RLsendConn>(weak.lock());
            if (self) self->writeMessage();
        });
    }
}

bool RLsendConn::writePiece() {
    if (!pendingWriteData.isEmpty()) {
        const QByteArray data = std::move(pendingWriteData);
        pendingWriteData.clear();
        write(data);
        return true;
    }
    if (!writer_ || !myQ) return false;
    waitingForBlock_ = false;
    QString failure;
    auto piece = writer_->nextPiece(failure, RLstuff::kMaxSendSize);
    if (piece) {
        write(*piece);
        return true;
    }
    if (writer_->waiting()) {
        waitingForBlock_ = true;
    } else if (!failure.isEmpty()) {
        // The key line has gone out with the old length: the stream can't
        // be completed truthfully, so the transfer ends here.
        RLNlog(3, label + " RLsendConn", "attachment bundle failed: " + failure);
        endWith(RLsendOutcome::fileFailed, kFileFailedPrefix + failure, true);
    }
    return false;
}

void RLsendConn::write(const QByteArray& data) {
    if (!conn) {
        abort();
        return;
    }
    const int32_t space = conn->getSpaceInOutputBuffer();
    if (data.size() > space) {
        if (space > 0) conn->dowrite(data.left(space));
        pendingWriteData = data.mid(std::max<int32_t>(space, 0));
    } else {
        conn->dowrite(data);
    }
}

void RLsendConn::endpointSendComplete(endpoint* e) {
    auto hold = keep();
    RLconn::endpointSendComplete(e);
    writeMessage();
}

void RLsendConn::endpointSendProgress(int32_t bytesSent, int32_t bytesLeft) {
    if (transferProgress) transferProgress->increaseSent(progressID, bytesSent);
    if (watchdog_) watchdog_->activity();
    // Topped up before the socket runs dry, when the endpoint tells what waits.
    if (conn && conn->bytesWaitingToSend() >= 0 && bytesLeft <= kAheadBytes / 2) {
        auto hold = keep();
        writeMessage();
    }
}

void RLsendConn::endpointDataAvailable(endpoint* e) {
    auto hold = keep();
    if (!e) return;
    const QByteArray bytes = e->ReadAll();
    if (done) return;
    if (!bytes.isEmpty()) replyBytes_ = true;
    const QString source = label + " RLsendConn";
    RLNlog(6, source, "reply from " + e->getPrintableAddress() + " : " + sanitizedHelloPacket(bytes));
    const auto status = reply_.feed(bytes);
    if (status == transferReply::Status::incomplete) return;
    done = true;
    if (status == transferReply::Status::accepted) {
        outcome = RLsendOutcome::delivered;
        if (isPing) {
            helloPacket packet(reply_.text());
            if (packet.isValid) helloName = packet.name;
            if (packet.isValid && !packet.name.isEmpty() && node && node->destinations()) {
                node->destinations()->addPingAnswer(packet, e->getAddress());
                node->destinations()->save();
            }
        }
    } else {
        const QString text = QString::fromUtf8(reply_.errorText());
        RLNlog(5, source, "Bad reply from " + e->getPrintableAddress() + " : " + text);
        outcome = RLsendOutcome::refused;
        error = kRefusedPrefix + text;
    }
    // The peer's slot is free from now on: a transfer waiting for it need
    // not wait for the close as well.
    if (myQ) myQ->answered();
    // The close comes back as a disconnect, which ends the send.
    e->closeConnection();
}

void RLsendConn::endWith(RLsendOutcome why, const QString& text, bool closeAtOnce) {
    if (!myQ) return;  // already ended and reported
    done = true;
    error = text;
    outcome = why;
    if (closeAtOnce) RLconn::abort();
    else deQueue();
}

void RLsendConn::abort() {
    auto hold = keep();
    if (!myQ) return;
    endWith(RLsendOutcome::aborted, kAborted, true);
}

void RLsendConn::deQueue() {
    auto hold = keep();
    if (!myQ) return;
    RLconn::deQueue();
    if (transferProgress) transferProgress->removeItem(progressID);
    watchdog_.reset();
    if (connectTimer_) connectTimer_->stop();
    writer_.reset();  // closes an open bundle file
    pendingWriteData.clear();
    // The peer took the connection and let it go unanswered (a busy
    // receiver resets surplus connections): it is there, so it is not
    // marked off line, and a message is tried again soon. Pings are told
    // the same, so that a busy peer is not taken for a missing one.
    if (!done && outcome == RLsendOutcome::pending)
        outcome = connected_ && !replyBytes_ ? RLsendOutcome::closedUnanswered : RLsendOutcome::connectionFailed;
    if (auto ended = std::exchange(onEnded_, nullptr)) ended(*this);
    if (msgID.isEmpty()) return;
    QString result;
    if (!done && outcome == RLsendOutcome::closedUnanswered) {
        result = kClosedUnanswered;
        if (lastErr != 0) result += " (" + QString::number(lastErr) + ")";
        error = result;
    } else if (!done) {
        if (node && node->destinations()) node->destinations()->setUnavailable(destName);
        result = lastErr != 0 ? kConnectionError + QString::number(lastErr) : kUnableToConnect;
        error = result;
    } else {
        result = error;
    }
    if (senderClient) senderClient->RLsenderClientFinished(*this, msgID, destName, result);
}

QString RLsendConn::sanitizedHelloPacket(const QByteArray& text) {
    QList<QByteArray> lines = text.split('\n');
    for (auto& l : lines)
        if (l.endsWith('\r')) l.chop(1);
    // A ping reply: "+", then the packet's two reserved lines.
    if (lines.size() > 2 && lines[0] == "+") lines.removeAt(2);
    return QString::fromUtf8(lines.join('\r'));
}
