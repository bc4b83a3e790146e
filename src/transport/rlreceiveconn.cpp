#include "transport/rlreceiveconn.h"

#include <QFileInfo>
#include <algorithm>
#include <atomic>
#include <fcntl.h>
#include <sys/socket.h>
#include <limits>
#include <unistd.h>

#include "foundation/betastuff.h"
#include "foundation/serializable.h"
#include "foundation/stringutilities.h"
#include "platform/files.h"
#include "records/attachmentsstuff.h"
#include "transport/bundlewriter.h"
#include "transport/cipherworkers.h"
#include "transport/netconstants.h"

namespace {
const QString kEncs = QStringLiteral("encs");
bool same(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// A filed message that could not be synced is not acknowledged.
QByteArray unstoredReply() { return transferCodec::refuseReply(QStringLiteral("unable to store the message")); }

// The reply written by the committer's thread the moment the round that
// holds the message has ended, on a descriptor of its own (the loop's
// socket is not touched there): the sender's slot frees without waiting
// for the loop, which may be filing the next transfers meanwhile. The loop
// later writes whatever did not go out.
class replyOffLoop {
public:
    replyOffLoop(int fd, QByteArray ifStored, QByteArray ifNot)
        : fd_(fd), ifStored_(std::move(ifStored)), ifNot_(std::move(ifNot)) {}
    ~replyOffLoop() {
        if (fd_ >= 0) ::close(fd_);
    }
    replyOffLoop(const replyOffLoop&) = delete;
    replyOffLoop& operator=(const replyOffLoop&) = delete;
    // On the committer's thread, once.
    void send(bool durable) {
        const QByteArray& bytes = durable ? ifStored_ : ifNot_;
        const ssize_t n = ::send(fd_, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
        sent_.store(n > 0 ? qsizetype(n) : 0);
        ::close(std::exchange(fd_, -1));
    }
    // The bytes that went out (read on the loop after the round's done call).
    qsizetype sent() const { return sent_.load(); }

private:
    int fd_;
    const QByteArray ifStored_, ifNot_;
    std::atomic<qsizetype> sent_{0};
};
}  // namespace

std::shared_ptr<RLreceiveConn> RLreceiveConn::create(endpointPtr e, RLconnRegistryPtr registry, RLconnNode& node) {
    std::shared_ptr<RLreceiveConn> c(new RLreceiveConn);
    c->label = QString::number(RLstuff::labelRandom().getRandom(1000, 0));
    c->node = &node;
    if (e) e->setClient(c.get());
    c->msg = std::make_shared<RLmessage>();
    c->enqueue(QStringLiteral("RLreceiveConn"), std::move(e), std::move(registry));
    RLreceiveConn* self = c.get();
    c->startUs_ = platform::theClock().microseconds();
    c->pace_ = platform::theClock().createTimer();
    c->pace_->setHandler([self] {
        auto hold = self->keep();
        self->checkPace();
    });
    c->pace_->start(kPaceCheckMs, platform::Timer::Mode::Multiple);
    // Until its first bytes are read, a round of syncs may wait a moment for
    // the message it may bring (see syncCommitter::expectation).
    if (platform::syncCommitter* committer = node.syncCommitter())
        c->expected_ = std::make_unique<platform::syncCommitter::expectation>(*committer);
    c->reader_.useWorkers(cipherWorkers::defaultCount(), [weak = std::weak_ptr<RLconn>(c)] {
        if (auto conn = std::static_pointer_cast<RLreceiveConn>(weak.lock())) conn->blocksOpened(false);
    });
    return c;
}

// A slot is held only by a connection that keeps moving (see the header).
void RLreceiveConn::checkPace() {
    namespace T = RLstuff::timeouts;
    const int64_t now = platform::theClock().microseconds();
    const int64_t ageMs = (now - startUs_) / 1000;
    periodBytes_.push_back(std::exchange(received_, 0));
    const size_t window = size_t(T::kRateWindowMs / kPaceCheckMs);
    if (periodBytes_.size() > window) periodBytes_.erase(periodBytes_.begin());
    // A filed message whose reply waits for its sync has nothing left to
    // send: the disk, not the sender, is slow.
    if (replyWaits_) return;
    if (answeredUs_ >= 0) {
        if ((now - answeredUs_) / 1000 >= T::kLeadingPairsMs)
            closeForPace(QStringLiteral("the sender did not close after the reply, closing"));
        return;
    }
    if (pairsRead < kLeadingPairs && ageMs >= T::kLeadingPairsMs)
        return closeForPace(
            QStringLiteral("no sender named within %1 seconds, closing").arg(T::kLeadingPairsMs / 1000));
    if (ageMs < T::kRateWindowMs) return;
    qint64 inWindow = 0;
    for (qint64 n : periodBytes_) inWindow += n;
    if (inWindow < T::kMinRate * (T::kRateWindowMs / 1000))
        closeForPace(QStringLiteral("fewer than %1 bytes a second over %2 seconds, closing")
                         .arg(T::kMinRate)
                         .arg(T::kRateWindowMs / 1000));
}

double RLreceiveConn::secondsToFinish(int64_t nowUs) const {
    if (receivedInAll_ <= 0) return std::numeric_limits<double>::infinity();
    const double rate = double(receivedInAll_) * 1e6 / double(std::max<int64_t>(1, nowUs - startUs_));
    return double(reader_.awaitedBytes() + RLstuff::timeouts::kMinRate) / rate;
}

void RLreceiveConn::closeForPace(const QString& why) {
    if (pace_) pace_->stop();
    log(5, why + " (" + (conn ? conn->getAddress() : QString()) + ")");
    RLconn::abort();
}

RLreceiveConn::~RLreceiveConn() {
    if (!done || valStream_) deleteBundle();
}

// ---------------------------------------------------------------- replies

void RLreceiveConn::returnResult(const QByteArray& text) {
    if (!conn) return;
    if (holdReply_) heldReply_ = transferCodec::acceptReply(text);
    else conn->dowrite(transferCodec::acceptReply(text));
    replied_ = true;
}

void RLreceiveConn::returnError(const QString& text) {
    if (holdReply_) heldReply_ = transferCodec::refuseReply(text);
    else if (conn) conn->dowrite(transferCodec::refuseReply(text));
    replied_ = refused_ = true;
    done = true;
}

void RLreceiveConn::returnOK() { returnResult(QByteArray()); }

// ---------------------------------------------------------------- events

void RLreceiveConn::endpointDataAvailable(endpoint* e) {
    auto hold = keep();
    if (!e) return;
    // Read in every case: unread bytes would only pile up in the socket's buffer.
    const QByteArray bytes = e->ReadAll();
    if (done || bytes.isEmpty()) return;
    received_ += bytes.size();
    receivedInAll_ += bytes.size();
    reader_.feed(bytes);
    afterReading();
    // A transfer whose first read did not finish it is a long one.
    expected_.reset();
}

void RLreceiveConn::blocksOpened(bool all) {
    auto hold = keep();
    if (done) return;
    reader_.collectOpened(all);
    afterReading();
}

void RLreceiveConn::afterReading() {
    if (reader_.status() == transferReader::Status::refused && !done) refuse(reader_.refusal());
    if (done && answeredUs_ < 0 && !replyWaits_) answeredUs_ = platform::theClock().microseconds();
}

void RLreceiveConn::deQueue() {
    auto hold = keep();
    if (!myQ) return;
    RLconn::deQueue();
    if (pace_) pace_->stop();
    expected_.reset();
    // Ended before the end line: the partial message goes, with its bundle.
    if (!done) deleteBundle();
}

void RLreceiveConn::refuse(const QString& text) {
    log(5, "refused: " + text);
    deleteBundle();
    returnError(text);
}

// ---------------------------------------------------------------- pairs

void RLreceiveConn::transferPair(const QByteArray& key, const QByteArray& value) {
    if (transferCodec::isStreamedKey(key)) {
        // A bundle sent as a line: its escaped text is the file's content.
        if (!openBundle()) return;
        writeToStream(CRLFstuff::CRLFdecoder(value));
        if (!closeBundle()) return;
    } else {
        msg->decodeAndSet(QString::fromUtf8(key), value);
    }
    pairDone(key, value);
}

void RLreceiveConn::transferStreamStart(const QByteArray&, qint64) { openBundle(); }

void RLreceiveConn::transferStreamChunk(const QByteArray& bytes) { writeToStream(bytes); }

void RLreceiveConn::transferStreamEnd() {
    if (!closeBundle()) return;
    pairDone(kEncs.toUtf8(), QByteArray());
}

void RLreceiveConn::pairDone(const QByteArray& key, const QByteArray& value) {
    ++pairsRead;
    const QString v = QString::fromUtf8(value);
    switch (pairsRead) {
        case 3: platform = v; return;
        case 4: version = v; return;
        case 5: flags = v; return;
        case 6: senderName_ = v; return;
        default: return;
    }
}

// Only a complete transfer the node accepted tells who sent it, and a
// goodbye never announces its sender as on line.
void RLreceiveConn::registerSender() {
    if (!replied_ || refused_ || pairsRead < kLeadingPairs) return;
    if (same(msg->get(QStringLiteral("type")).toString(), QStringLiteral("bye"))) return;
    RLdestinationRegistrar* list = node ? node->destinations() : nullptr;
    if (!list) return;
    list->addTransferSender(senderName_, conn ? conn->getAddress() : QString(), platform, version, flags, enciphered());
    list->save();
}

void RLreceiveConn::transferEnd() {
    dropForeignFiles();
    // The message, its envelope and the bundle's folder entry are synced
    // together before the reply says the message is here: on the loop, or
    // by the node's committer, which gathers messages arriving together
    // into one round of syncs.
    platform::syncGroup group;
    holdReply_ = true;
    const bool kept = node && node->handleMessage(*this, msg);
    holdReply_ = false;
    // A message already held is answered by the copy on the disk: its keeper
    // deleted the bundle sent again, and there is nothing of it to sync.
    if (kept && !refused_ && !bundlePath_.isEmpty() && QFileInfo::exists(bundlePath_)) {
        group.addFile(bundlePath_);
        group.addFolder(QFileInfo(bundlePath_).absolutePath());
    }
    done = true;
    if (!kept || refused_) deleteBundle();
    else bundlePath_.clear();  // the bundle now belongs to the message's keeper
    registerSender();
    const bool acknowledges = kept && !refused_;
    replyWaits_ = true;
    // The peer may close its sending side before the reply is written: the
    // endpoint keeps a way to write it, and the connection stays in its
    // registry until then (see endpointDisconnected). The call back holds
    // no reference: a connection aborted meanwhile is simply gone.
    if (conn) conn->holdForLateReply();
    platform::syncCommitter* committer = node ? node->syncCommitter() : nullptr;
    std::shared_ptr<replyOffLoop> early;
    if (const int fd = (committer && conn && !heldReply_.isEmpty()) ? conn->replyDescriptor() : -1; fd >= 0)
        early = std::make_shared<replyOffLoop>(fd, heldReply_, acknowledges ? unstoredReply() : heldReply_);
    std::function<void(bool)> atOnce;
    if (early) atOnce = [early](bool durable) { early->send(durable); };
    std::weak_ptr<RLconn> weak = weak_from_this();
    group.commitWith(
        committer,
        [weak, acknowledges, early](bool durable) {
            if (auto c = std::static_pointer_cast<RLreceiveConn>(weak.lock()))
                c->sendHeldReply(durable || !acknowledges, early ? early->sent() : 0);
        },
        std::move(atOnce));
}

void RLreceiveConn::endpointDisconnected(endpoint* e) {
    // Blocks still being opened were all received: they are read first, as
    // they would have been had they been opened on arrival.
    blocksOpened(true);
    if (replyWaits_) {
        // The sender ended its side after the end line; it still reads the
        // reply, which goes out once the message is on the disk.
        peerEnded_ = true;
        log(6, "sender ended its side, the reply waits for the disk");
        return;
    }
    RLconn::endpointDisconnected(e);
}

void RLreceiveConn::sendHeldReply(bool durable, qsizetype sentAlready) {
    QByteArray reply = std::exchange(heldReply_, {});
    // The sender's time to close starts when the reply leaves.
    replyWaits_ = false;
    answeredUs_ = platform::theClock().microseconds();
    if (!durable) {
        // Filed, but perhaps not on the disk: not acknowledged, so the
        // sender keeps it and tries again.
        RLstuff::RLNlog(3, nodeType, QStringLiteral("the received message could not be synced to the disk"));
        reply = unstoredReply();
    }
    reply.remove(0, sentAlready);
    if (conn && !reply.isEmpty()) conn->dowrite(reply);
    if (peerEnded_) deQueue();
}

RLencryptionPtr RLreceiveConn::transferCipher(const QString& type, QString& error) {
    if (!node) return nullptr;
    return node->getCrypter(type, error);
}

QString RLreceiveConn::transferAdmit(const transferCodec::transferOpening& opening) {
    if (!node) return QStringLiteral("transfer too old");
    return node->admitTransfer(opening, conn ? conn->getAddress() : QString());
}

// Only the bundle this connection streamed may be a file of the message.
void RLreceiveConn::dropForeignFiles() {
    QStringList foreign;
    for (int i = 0; i < msg->len(); ++i) {
        const QString key = msg->nthKey(i);
        auto file = msg->get(key).as<FileRef>();
        if (!file) continue;
        if (same(key, kEncs) && !bundlePath_.isEmpty() && file->path() == bundlePath_) continue;
        foreign << key;
    }
    for (const QString& key : foreign) {
        log(5, "dropped the file value of " + key);
        msg->delete_(key);
    }
}

// ---------------------------------------------------------------- bundle file

bool RLreceiveConn::openBundle() {
    if (bundleSeen_) {
        reader_.refuse(QStringLiteral("more than one attachment bundle"));
        return false;
    }
    bundleSeen_ = true;
    const QString path = attachmentsStuff::RLNmakeAttachmentsFile(node ? node->attachmentsFolder() : QString());
    if (path.isEmpty()) {
        RLstuff::RLNlog(3, nodeType, QStringLiteral("no attachment file could be made"));
        reader_.refuse(QStringLiteral("unable to store the attachment"));
        return false;
    }
    bundlePath_ = path;
    attachmentsStuff::markUnfinished(path);
    valStream_ = std::make_unique<QFile>(path);
    if (!valStream_->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        RLstuff::RLNlog(3, nodeType, "can't open " + path);
        valStream_.reset();
        reader_.refuse(QStringLiteral("unable to store the attachment"));
        return false;
    }
    // Its blocks come opened by the cipher workers, in buffers of theirs:
    // written off the loop, which goes on reading the socket meanwhile.
    if (reader_.enciphered()) writer_ = std::make_unique<bundleWriter>(valStream_->handle(), kWritebackStep);
    return true;
}

void RLreceiveConn::writeToStream(const QByteArray& data) {
    if (!valStream_ || data.isEmpty()) return;
    if (writer_) {
        if (!writer_->write(data)) {
            RLstuff::RLNlog(3, nodeType, "writing failed: " + bundlePath_);
            reader_.refuse(QStringLiteral("unable to store the attachment"));
        }
        return;
    }
    if (valStream_->write(data) != data.size()) {
        RLstuff::RLNlog(3, nodeType, "writing failed: " + valStream_->errorString());
        reader_.refuse(QStringLiteral("unable to store the attachment"));
        return;
    }
    // Start writing the bundle out while it arrives (off the loop), so
    // that the sync at its end has little left to do.
    unsyncedBundleBytes_ += data.size();
    if (unsyncedBundleBytes_ >= kWritebackStep && valStream_->flush()) {
        if (!writeback_) writeback_ = std::make_unique<platform::writebackStarter>(valStream_->handle());
        writeback_->nudge();
        unsyncedBundleBytes_ = 0;
    }
}

bool RLreceiveConn::closeBundle() {
    if (!valStream_) return false;
    // Its last bytes are on their way to the disk; the sync that makes the
    // bundle durable is the filing group's, before the reply.
    const bool written = !writer_ || writer_->finish();
    writer_.reset();
    const bool ok = written && valStream_->flush() && valStream_->error() == QFileDevice::NoError;
    writeback_.reset();
    valStream_->close();
    valStream_.reset();
    if (ok) attachmentsStuff::clearUnfinished(bundlePath_);
    if (!ok) {
        reader_.refuse(QStringLiteral("unable to store the attachment"));
        return false;
    }
    msg->set(kEncs, Value(std::make_shared<FileRef>(bundlePath_)));
    return true;
}

void RLreceiveConn::deleteBundle() {
    writer_.reset();
    writeback_.reset();
    if (valStream_) {
        valStream_->close();
        valStream_.reset();
    }
    if (bundlePath_.isEmpty()) return;
    if (msg) {
        auto file = msg->get(kEncs).as<FileRef>();
        if (file && file->path() == bundlePath_) msg->delete_(kEncs);
    }
    if (!QFile::remove(bundlePath_) && QFile::exists(bundlePath_))
        RLstuff::RLNlog(3, nodeType, "can't delete " + bundlePath_);
    attachmentsStuff::clearUnfinished(bundlePath_);
    bundlePath_.clear();
}
