// One incoming transfer: reads the stream (plain or enciphered) with the
// transfer reader, builds a new message from its pairs, streams the bundle
// into a new file of the attachments folder, hands the finished message to
// the node, writes the reply the node chooses and, when the node accepted the
// message, registers its sender.
//
// A connection holds one of the few slots the listener serves, so it must
// keep moving: its leading pairs (through the sender's name) within
// kLeadingPairsMs of the connect, then at least kMinRate bytes a second
// averaged over kRateWindowMs (RLstuff::timeouts), or it is closed. Once
// answered it waits kLeadingPairsMs at most for the sender to close.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <memory>
#include <vector>

#include "platform/files.h"
#include "records/rlmessage.h"
#include "transport/rlconn.h"
#include "transport/transfercodec.h"

class bundleWriter;

class RLreceiveConn : public RLconn, private transferSink {
public:
    // How often the pace of the transfer is looked at.
    static constexpr int64_t kPaceCheckMs = 2000;
    // The pairs that lead a transfer: type, id, platform, version, flags, sender.
    static constexpr int kLeadingPairs = 6;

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
    void endpointDisconnected(endpoint* e) override;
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
    // The reply given was a refusal.
    bool refusedReply() const { return refused_; }
    // The transfer came with an accepted cipher header.
    bool enciphered() const { return reader_.enciphered(); }
    // How far the transfer is from its end at its pace: the seconds the bytes
    // it announced would take at the rate it has kept since it began, with a
    // second's worth at the least rate for what it has not announced yet.
    // Infinite for a connection that has sent nothing.
    double secondsToFinish(int64_t nowUs) const;
    // Filed, with its reply waiting for the disk: the sender is not to blame.
    bool filing() const { return replyWaits_; }
    // When the reply went out (microseconds); negative before.
    int64_t answeredAtUs() const { return answeredUs_; }
    int64_t startedAtUs() const { return startUs_; }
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
    QString transferAdmit(const transferCodec::transferOpening& opening) override;

    bool openBundle();
    void writeToStream(const QByteArray& data);
    bool closeBundle();
    void deleteBundle();
    void pairDone(const QByteArray& key, const QByteArray& value);
    void registerSender();
    void refuse(const QString& text);
    void dropForeignFiles();
    void checkPace();
    void closeForPace(const QString& why);
    // Writes the reply, less what the committer's thread already wrote.
    void sendHeldReply(bool durable, qsizetype sentAlready = 0);
    // Reads what the cipher workers have opened (all of it, waiting, when all is true).
    void blocksOpened(bool all);
    void afterReading();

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
    bool replyWaits_ = false;  // filed, the reply waits for the sync
    bool peerEnded_ = false;   // the sender closed its side while the reply waited
    int64_t unsyncedBundleBytes_ = 0;
    std::unique_ptr<platform::writebackStarter> writeback_;
    // An enciphered transfer's bundle is written on a thread of its own.
    std::unique_ptr<bundleWriter> writer_;
    std::unique_ptr<platform::syncCommitter::expectation> expected_;
    // The sender named at pair 6, registered once the message is accepted.
    QString senderName_;
    // The pace: when the connection began and was answered (microseconds),
    // and the bytes received in each check period of the rate window.
    std::unique_ptr<platform::Timer> pace_;
    int64_t startUs_ = 0;
    int64_t answeredUs_ = -1;
    std::vector<qint64> periodBytes_;
    qint64 received_ = 0;
    qint64 receivedInAll_ = 0;
};
