// One incoming transfer: reads the stream (plain or enciphered) with the
// transfer reader, builds a new message from its pairs, streams the bundle
// into a new file of the attachments folder, registers the sender, hands the
// finished message to the node and writes the reply the node chooses.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <memory>

#include "platform/files.h"
#include "records/rlmessage.h"
#include "transport/rlconn.h"
#include "transport/transfercodec.h"

class RLreceiveConn : public RLconn, private transferSink {
public:
    // A connection that receives nothing for this long is closed.
    static constexpr int64_t kIdleLimitMs = 120000;

    // Serves one accepted endpoint: becomes its client and enters the
    // registry, which keeps it alive until the transfer ends.
    static std::shared_ptr<RLreceiveConn> create(endpointPtr e, RLconnRegistryPtr registry, RLconnNode& node);
    ~RLreceiveConn() override;

    // The replies; the node answers every message through exactly one.
    // text is empty or CR LF-terminated lines.
    void returnResult(const QByteArray& text);
    void returnError(const QString& text);
    void returnOK();

    void deQueue() override;
    void endpointDataAvailable(endpoint* e) override;

    RLmessagePtr msg;
    bool done = false;
    int pairsRead = 0;
    QString platform, version, flags;
    QString label;
    RLconnNode* node = nullptr;

    // The bundle file being written or written by this connection; empty
    // when there is none or it now belongs to the message's keeper.
    QString valFile() const { return bundlePath_; }
    bool replied() const { return replied_; }
    // Bytes of the bundle written since writeback was last started.
    static constexpr int64_t kWritebackStep = 8 * 1024 * 1024;

private:
    RLreceiveConn() = default;

    void transferPair(const QByteArray& key, const QByteArray& value) override;
    void transferStreamStart(const QByteArray& key, qint64 length) override;
    void transferStreamChunk(const QByteArray& bytes) override;
    void transferStreamEnd() override;
    void transferEnd() override;
    RLencryptionPtr transferCipher(const QString& type, QString& error) override;

    bool openBundle();
    void writeToStream(const QByteArray& data);
    bool closeBundle();
    void deleteBundle();
    void pairDone(const QByteArray& key, const QByteArray& value);
    void registerSender();
    void refuse(const QString& text);
    void dropForeignFiles();
    void sendHeldReply(bool durable);

    transferReader reader_{*this};
    std::unique_ptr<QFile> valStream_;
    QString bundlePath_;
    bool bundleSeen_ = false;
    bool replied_ = false;
    bool refused_ = false;
    // While the message is being filed the reply waits here, so that it
    // goes out only once what it acknowledges is on the disk.
    bool holdReply_ = false;
    QByteArray heldReply_;
    int64_t unsyncedBundleBytes_ = 0;
    std::unique_ptr<platform::writebackStarter> writeback_;
    // The sender named at pair 6, registered once the message's type is known.
    bool registrationPending_ = false;
    QString senderName_;
    std::unique_ptr<connWatchdog> idle_;
};
