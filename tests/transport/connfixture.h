// Fixtures of the connection tests: a node that records what the
// connections tell it and answers messages as a test asks, an endpoint that
// the test drives by hand, and a capturing network log.
#pragma once

#include <QDir>
#include <QStringList>
#include <QTemporaryDir>
#include <fcntl.h>
#include <functional>

#include "foundation/logger.h"
#include "platform/files.h"
#include "records/nodefacts.h"
#include "records/rlmessage.h"
#include "transport/address.h"
#include "transport/hellopacket.h"
#include "transport/rlconn.h"
#include "transport/rlreceiveconn.h"
#include "transport/rlsendconn.h"

namespace conntest {

struct CaptureLog : logger {
    QStringList lines;
    void log(int32_t level, const QString& tag, const QString& text) override {
        lines << QString::number(level) + "|" + tag + "|" + text;
    }
    int count(const QString& part) const { return int(lines.filter(part).size()); }
};

struct ScopedLog {
    CaptureLog log;
    RLstuff::ScopedNetworkLog scope{&log};
};

// Identity facts for building messages.
struct Facts : RLnodeFacts {
    QString name = QStringLiteral("ann");
    QString folder;
    QString myname() const override { return name; }
    QString version() const override { return QStringLiteral("5.0"); }
    QString myFlags() const override { return QStringLiteral("s"); }
    QString attachmentsFolder() const override { return folder; }
    bool useCompression() const override { return false; }
};

// How the fake node answers a complete message.
struct Answer {
    enum Kind { accept, refuse, none } kind = accept;
    QByteArray text;   // accepted reply text
    QString error;     // refusal text
    bool keep = true;  // the message (and its bundle) is kept
};

struct FakeNode : RLconnNode, RLdestinationRegistrar {
    QTemporaryDir dir;
    RLconnRegistryPtr queue = std::make_shared<RLconnRegistry>();
    RLencryptionPtr cipher;                                // this node's own cipher
    QString passPhrase = QStringLiteral("office secret");  // for a cipher made on demand
    bool hasDestinations = true;
    Answer answer;
    std::vector<RLmessagePtr> handled;
    QStringList registrations;  // "name|ip|available|platform|version|flags"
    QStringList unavailable;
    int saves = 0;

    RLconnRegistryPtr sendQ() override { return queue; }
    RLencryptionPtr crypter() override { return cipher; }
    RLencryptionPtr getCrypter(const QString& type, QString& error) override {
        if (cipher) return cipher;
        if (type.compare("std", Qt::CaseInsensitive) == 0) return std::make_shared<RLencryptionStandard>(passPhrase);
        error = QStringLiteral("unknown encryption type");
        return nullptr;
    }
    // Admits every enciphered transfer unless told otherwise.
    QString admitRefusal;
    std::vector<transferCodec::transferOpening> openings;
    QString admitTransfer(const transferCodec::transferOpening& o, const QString&) override {
        openings.push_back(o);
        return admitRefusal;
    }
    RLdestinationRegistrar* destinations() override { return hasDestinations ? this : nullptr; }
    QString attachmentsFolder() override { return dir.filePath("attachments"); }
    // Set: the syncs of a filed message go to it, off the loop.
    platform::syncCommitter* committer = nullptr;
    platform::syncCommitter* syncCommitter() override { return committer; }
    // Called inside handleMessage (the test's stand-in for filing the message).
    std::function<void()> onFile;
    bool handleMessage(RLreceiveConn& conn, const RLmessagePtr& msg) override {
        handled.push_back(msg);
        if (onFile) onFile();
        if (answer.kind == Answer::accept) conn.returnResult(answer.text);
        else if (answer.kind == Answer::refuse) conn.returnError(answer.error);
        return answer.keep;
    }

    void addTCPIP(const QString& name, const QString& ip, bool available, const QString& platform,
                  const QString& version, const QString& flags, bool) override {
        registrations << QStringList{name, ip, available ? "1" : "0", platform, version, flags}.join('|');
    }
    void addTCPIP(const helloPacket& p, const QString& ip, bool available) override {
        addTCPIP(p.name, ip, available, p.platform, p.version, p.flags, true);
    }
    void setUnavailable(const QString& name) override { unavailable << name; }
    void save() override { ++saves; }

    // The bundle files of the attachments folder (markers of unfinished bundles aside).
    QStringList bundleFiles() const {
        QStringList files = QDir(dir.filePath("attachments")).entryList(QDir::Files | QDir::Hidden);
        files.removeIf([](const QString& f) { return f.endsWith(QLatin1String(".part")); });
        return files;
    }
    QStringList unfinishedMarkers() const {
        return QDir(dir.filePath("attachments")).entryList(QStringList{QStringLiteral("*.part")}, QDir::Files);
    }
};

// An endpoint driven by the test: bytes pushed into `inbox` are read by the
// client; what the client writes is kept piece by piece.
struct FakeEndpoint : endpoint {
    QByteArray inbox;
    std::vector<QByteArray> written;
    endpointClient* client = nullptr;
    bool opened = false, closed = false, aborted = false;
    QString address = QStringLiteral("127.0.0.9");
    // Bytes written and not yet taken by the "system"; -1: the endpoint
    // doesn't tell, and gets one piece per send-complete.
    qint64 waiting = -1;

    QByteArray Read(int32_t n) override {
        QByteArray b = inbox.left(n);
        inbox.remove(0, b.size());
        return b;
    }
    QByteArray ReadAll() override { return std::exchange(inbox, QByteArray()); }
    void dowrite(const QByteArray& d) override {
        written.push_back(d);
        if (waiting >= 0) waiting += d.size();
    }
    qint64 bytesWaitingToSend() override { return waiting; }
    // The "system" takes everything handed to it at once.
    bool takesAll = false;
    void sendNow() override {
        if (takesAll && waiting > 0) waiting = 0;
    }
    void open() override { opened = true; }
    QString getPrintableAddress() override { return address; }
    int32_t getSpaceInOutputBuffer() override { return 128000; }
    int32_t getAvailableDataLength() override { return int32_t(inbox.size()); }
    void closeConnection() override { closed = true; }
    void setClient(endpointClient* c) override { client = c; }
    QString getAddress() override { return address; }
    int32_t getMaxSendSize() override { return 128000; }
    void abortConnection() override { aborted = true; }
    QString getLabel() override { return QStringLiteral("7"); }
    // Set: an accepted connection's descriptor, duplicated for its reply.
    int replyFd = -1;
    int replyDescriptor() override { return replyFd >= 0 ? ::fcntl(replyFd, F_DUPFD_CLOEXEC, 0) : -1; }

    // Delivers bytes as one read.
    void deliver(const QByteArray& bytes) {
        inbox += bytes;
        if (client) client->endpointDataAvailable(this);
    }
    QByteArray allWritten() const {
        QByteArray all;
        for (const auto& w : written) all += w;
        return all;
    }
};

// An address whose endpoint is a FakeEndpoint.
struct FakeAddress : RLaddress {
    std::shared_ptr<FakeEndpoint> e = std::make_shared<FakeEndpoint>();
    endpointPtr makeEndpoint(endpointClient* c, int32_t, int32_t) override {
        e->client = c;
        return e;
    }
};

struct Finished {
    QString id, name, error;
    RLsendOutcome outcome;
};

struct RecordingSender : RLsenderClient {
    std::vector<Finished> finished;
    QStringList starting;
    void RLsenderClientFinished(RLsendConn& c, const QString& id, const QString& name, const QString& error) override {
        finished.push_back({id, name, error, c.outcome});
    }
    void RLsenderClientStarting(RLsendConn&, const QString& id, const QString& name) override {
        starting << id + "|" + name;
    }
};

// A "msg" from ann to bob as the messenger makes it, optionally with a bundle.
inline RLmessagePtr makeMessage(const Facts& facts, const QString& text, const QString& bundlePath = {}) {
    auto m = std::make_shared<RLmessage>("msg", facts, "bob", 3850000000.0);
    m->set("id", Value("m1"));
    m->set("text", Value(text));
    m->set("KVtype", Value("mail"));
    if (!bundlePath.isEmpty()) {
        auto cat = std::make_shared<attachmentsCatalog>();
        cat->entries().set("count", Value("1"));
        m->set("encsCat", Value(cat));
        m->set("encs", Value(std::make_shared<FileRef>(bundlePath)));
    }
    m->set("orig", Value(facts.myname()));
    return m;
}

// The bytes a sender puts on the wire for the message (plain, or with the cipher).
inline QByteArray wireBytes(RLmessage& m, RLencryptionPtr cipher = nullptr) {
    listPtr wire = m.buildEncodedMessage(QString(), false, {"bob"});
    std::vector<transferElement> elements;
    QByteArray last;
    for (const Value& v : wire->a) {
        if (v.isText()) elements.push_back(transferElement::text(last = v.textBytes()));
        else elements.push_back(transferElement::file(v.as<FileRef>()->path(), -1));
    }
    transferWriter w(std::move(elements), cipher,
                     transferCodec::transferOpening::fresh(platform::theClock().now().toSecsSinceEpoch()));
    QByteArray out;
    QString error;
    while (auto p = w.nextPiece(error)) out += *p;
    return out;
}

}  // namespace conntest
