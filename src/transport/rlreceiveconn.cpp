#include "transport/rlreceiveconn.h"

#include <QFileInfo>
#include <fcntl.h>
#include <unistd.h>

#include "foundation/betastuff.h"
#include "foundation/serializable.h"
#include "foundation/stringutilities.h"
#include "platform/files.h"
#include "records/attachmentsstuff.h"
#include "transport/netconstants.h"

namespace {
const QString kEncs = QStringLiteral("encs");
bool same(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }
}  // namespace

std::shared_ptr<RLreceiveConn> RLreceiveConn::create(endpointPtr e, RLconnRegistryPtr registry, RLconnNode& node) {
    std::shared_ptr<RLreceiveConn> c(new RLreceiveConn);
    c->label = QString::number(RLstuff::labelRandom().getRandom(1000, 0));
    c->node = &node;
    if (e) e->setClient(c.get());
    c->msg = std::make_shared<RLmessage>();
    c->enqueue(QStringLiteral("RLreceiveConn"), std::move(e), std::move(registry));
    RLreceiveConn* self = c.get();
    c->idle_ = std::make_unique<connWatchdog>(kIdleLimitMs, [self] {
        auto hold = self->keep();
        self->log(6, QStringLiteral("nothing received for 120 seconds, closing"));
        self->RLconn::abort();
    });
    return c;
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

void RLreceiveConn::returnOK() {
    returnResult(QByteArray());
}

// ---------------------------------------------------------------- events

void RLreceiveConn::endpointDataAvailable(endpoint* e) {
    auto hold = keep();
    if (!e) return;
    // Read in every case: unread bytes would only pile up in the socket's buffer.
    const QByteArray bytes = e->ReadAll();
    if (done || bytes.isEmpty()) return;
    if (idle_) idle_->activity();
    reader_.feed(bytes);
    if (reader_.status() == transferReader::Status::refused && !done) refuse(reader_.refusal());
}

void RLreceiveConn::deQueue() {
    auto hold = keep();
    if (!myQ) return;
    RLconn::deQueue();
    idle_.reset();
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

void RLreceiveConn::transferStreamStart(const QByteArray&, qint64) {
    openBundle();
}

void RLreceiveConn::transferStreamChunk(const QByteArray& bytes) {
    writeToStream(bytes);
}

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
        case 6:
            senderName_ = v;
            registrationPending_ = true;
            return;
        default: break;
    }
    // The sender is announced once the type shows that it is not saying goodbye.
    if (registrationPending_ && same(QString::fromUtf8(key), QStringLiteral("type"))) {
        if (same(v, QStringLiteral("bye"))) registrationPending_ = false;
        else registerSender();
    }
}

void RLreceiveConn::registerSender() {
    registrationPending_ = false;
    RLdestinationRegistrar* list = node ? node->destinations() : nullptr;
    if (!list) return;
    list->addTCPIP(senderName_, conn ? conn->getAddress() : QString(), true, platform, version, flags, true);
    list->save();
}

void RLreceiveConn::transferEnd() {
    dropForeignFiles();
    if (registrationPending_) {
        if (same(msg->get(QStringLiteral("type")).toString(), QStringLiteral("bye"))) registrationPending_ = false;
        else registerSender();
    }
    // The message, its envelope and the bundle's folder entry are synced
    // together before the reply says the message is here: on the loop, or
    // by the node's committer, which gathers messages arriving together
    // into one round of syncs.
    platform::syncGroup group;
    holdReply_ = true;
    const bool kept = node && node->handleMessage(*this, msg);
    holdReply_ = false;
    if (kept && !refused_ && !bundlePath_.isEmpty()) {
        group.addFile(bundlePath_);
        group.addFolder(QFileInfo(bundlePath_).absolutePath());
    }
    done = true;
    if (!kept || refused_) deleteBundle();
    else bundlePath_.clear();  // the bundle now belongs to the message's keeper
    const bool acknowledges = kept && !refused_;
    std::weak_ptr<RLconn> self = weak_from_this();
    group.commitWith(node ? node->syncCommitter() : nullptr, [self, acknowledges](bool durable) {
        auto c = std::static_pointer_cast<RLreceiveConn>(self.lock());
        if (c) c->sendHeldReply(durable || !acknowledges);
    });
}

void RLreceiveConn::sendHeldReply(bool durable) {
    QByteArray reply = std::exchange(heldReply_, {});
    if (!durable) {
        // Filed, but perhaps not on the disk: not acknowledged, so the
        // sender keeps it and tries again.
        RLstuff::RLNlog(3, nodeType, QStringLiteral("the received message could not be synced to the disk"));
        reply = transferCodec::refuseReply(QStringLiteral("unable to store the message"));
    }
    if (conn && !reply.isEmpty()) conn->dowrite(reply);
}

RLencryptionPtr RLreceiveConn::transferCipher(const QString& type, QString& error) {
    if (!node) return nullptr;
    return node->getCrypter(type, error);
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
    return true;
}

void RLreceiveConn::writeToStream(const QByteArray& data) {
    if (!valStream_ || data.isEmpty()) return;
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
    const bool ok = valStream_->flush() && valStream_->error() == QFileDevice::NoError;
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
