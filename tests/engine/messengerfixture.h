// A messenger on a temporary Data folder, over a node whose transfers go to
// endpoints the test answers by hand, with a recording client and a
// capturing network log, in virtual time.
#pragma once

#include <optional>
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <vector>

#include "common/testutil.h"
#include "engine/rlmessenger.h"
#include "foundation/logger.h"
#include "foundation/serializable.h"
#include "foundation/stringutilities.h"
#include "node/rldestinationlist.h"
#include "node/rlnode.h"
#include "node/rlstuff.h"
#include "platform/clock.h"
#include "platform/localnetwork.h"
#include "platform/task.h"
#include "records/nodefacts.h"
#include "transport/connfixture.h"

namespace enginetest {

// The messenger as the node sees it: its notices come through these.
inline RLreceiverClient& receiverOf(RLmessenger& m) { return m; }
inline RLnodeSenderClient& senderClientOf(RLmessenger& m) { return m; }
inline RLdestinationStatusClient& statusClientOf(RLmessenger& m) { return m; }

// A folder's items, hidden ones included, sorted by name.
inline QStringList itemsOf(const QString& folder) {
    QStringList l = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    l.sort();
    return l;
}

struct CaptureLog : logger {
    QStringList lines;   // "level|text" of the lines without a tag
    QStringList tagged;  // "level|tag|text" of the others
    void log(int32_t level, const QString& tag, const QString& text) override {
        if (tag.isEmpty()) lines << QString::number(level) + "|" + text;
        else tagged << QString::number(level) + "|" + tag + "|" + text;
    }
    int count(const QString& line) const { return int(lines.count(line)); }
    QStringList take() {
        QStringList l = lines;
        lines.clear();
        return l;
    }
};

struct FakeNodeClient : RLnodeClient {
    RLencryptionPtr RLnodeClientMakeCrypter(const QString&, QString& error) override {
        error = "unknown encryption type";
        return nullptr;
    }
    void RLnodeClientOwnNameChanged(const QString&) override {}
};

// A node whose transfers go to endpoints the test drives: each started
// transfer is a real send connection, answered by hand.
struct TestNode : RLnode {
    using RLnode::RLnode;
    struct Transfer {
        QString id, name;
        RLmessagePtr message;
        std::shared_ptr<conntest::FakeAddress> address;
        std::weak_ptr<RLsendConn> conn;
    };
    std::vector<Transfer> transfers;  // every transfer started, in order
    QStringList started;              // "id>name" per transfer
    QStringList skip;                 // names the node can start no transfer to

    void sendMessage(const RLmessagePtr& message, const list& names, RLtransferProgressInterface* progress,
                     RLnodeSenderClient* c) override {
        const QString id = message->get("id").toString();
        for (const Value& v : names.a) {
            const QString n = v.toString();
            if (skip.contains(n) || !destinationList->isAvailable(n)) {
                if (c) c->RLsenderClientFinishedWithoutConnection(id, n, kRecipientUnavailable);
                continue;
            }
            auto address = std::make_shared<conntest::FakeAddress>();
            address->name = n;
            auto conn = RLsendConn::create(*message, *address, QString(), *this, progress, c);
            transfers.push_back({id, n, message, address, conn});
            started << id + ">" + n;
        }
    }
    // The live transfer of id to name; none when there is none.
    std::shared_ptr<RLsendConn> live(const QString& id, const QString& n, conntest::FakeEndpoint** e = nullptr) {
        for (auto it = transfers.rbegin(); it != transfers.rend(); ++it) {
            auto c = it->conn.lock();
            if (it->id == id && it->name == n && c && c->myQ) {
                if (e) *e = it->address->e.get();
                return c;
            }
        }
        return nullptr;
    }
    int liveCount() {
        int count = 0;
        for (auto& t : transfers)
            if (auto c = t.conn.lock(); c && c->myQ) ++count;
        return count;
    }
    // Connects and writes the whole message.
    conntest::FakeEndpoint* connect(const QString& id, const QString& n) {
        conntest::FakeEndpoint* e = nullptr;
        if (!live(id, n, &e)) return nullptr;
        e->client->endpointConnected(e);
        size_t seen = 0;
        while (e->client && e->written.size() > seen) {
            seen = e->written.size();
            e->client->endpointSendComplete(e);
        }
        return e;
    }
    // Connects, writes the whole message and takes the reply.
    bool answer(const QString& id, const QString& n, const QByteArray& reply) {
        conntest::FakeEndpoint* e = connect(id, n);
        if (!e) return false;
        e->deliver(reply);
        if (e->client) e->client->endpointDisconnected(e);
        return true;
    }
    bool finish(const QString& id, const QString& n) { return answer(id, n, "+\r\n.\r\n"); }
    bool refuse(const QString& id, const QString& n, const QString& why) {
        return answer(id, n, "- " + why.toUtf8() + "\r\n.\r\n");
    }
    // The connection closes before it was made: its user is marked off line.
    bool unreachable(const QString& id, const QString& n) {
        conntest::FakeEndpoint* e = nullptr;
        if (!live(id, n, &e)) return false;
        e->client->endpointDisconnected(e);
        return true;
    }
    QStringList takeStarted() {
        QStringList s = started;
        started.clear();
        return s;
    }
};

struct RecordingClient : RLmessengerClient {
    QStringList calls;
    std::function<void(std::shared_ptr<RLmessage>, std::shared_ptr<RLenvelope>)> onNew;
    void RLmessengerClientNewMessage(std::shared_ptr<RLmessage> m, std::shared_ptr<RLenvelope> e) override {
        calls << "new:" + e->id;
        if (onNew) onNew(m, e);
    }
    void RLmessengerClientFolderChanged(int32_t f) override { calls << "folder:" + QString::number(f); }
    void RLmessengerClientMessageChanged(std::shared_ptr<RLenvelope> e) override {
        calls << "changed:" + e->id + ":" + e->statusText();
    }
    void RLmessengerClientMessageAddedToFolder(std::shared_ptr<RLenvelope> e) override {
        calls << "added:" + e->id + ":" + QString::number(e->folderID);
    }
    void RLmessengerClientMessageDeletedFromFolder(const QString& id, int32_t f) override {
        calls << "deleted:" + id + ":" + QString::number(f);
    }
    bool RLmessengerClientCancelAutoDelete(const QStringList&) override { return false; }
    void RLmessengerClientNetworkScanFinished() override {}
    void RLmessengerClientNetworkScanStarting() override {}
    void RLmessengerClientChangingMessageStatus(std::shared_ptr<RLenvelope>, deliveryStatus) override {}
    QStringList take() {
        QStringList c = calls;
        calls.clear();
        return c;
    }
};

class MessengerTest : public ::testing::Test {
protected:
    // Registrations made while the test runs end with it.
    SerializableStuff::ScopedRegistry serializers;
    // The network log of this test, in force from SetUp to TearDown.
    std::optional<RLstuff::ScopedNetworkLog> netLog;
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        RLstuff::RLNinitializeNetworking();
        netLog.emplace(&log);
        RLnodeParameters p("ann", "5.0");
        p.destListFile = dir.filePath("users");
        p.deletedNameFile = dir.filePath("deleted names");
        p.privateNotesFile = dir.filePath("notes");
        p.attachmentsFolder = dir.filePath("Data/attachments");
        node = RLnode::make<TestNode>(p, &nodeClient);
    }
    void TearDown() override {
        if (node) node->clearSendQueue(0);
        m.reset();
        node.reset();
        netLog.reset();
    }
    // Opens (or re-opens, as a restart does) the messenger on the Data folder.
    // A restart ends the transfers of the run before without a word.
    template <class T = RLmessenger>
    T& open(bool withClient = true) {
        stop();
        auto made = RLmessenger::make<T>(data(), node.get(), withClient ? &client : nullptr, false, data());
        m = made;
        return *made;
    }
    // Ends the messenger as the end of the program would: its transfers go
    // without a word.
    void stop() {
        if (!m) return;
        for (auto& t : node->transfers)
            if (auto c = t.conn.lock()) c->senderClient = nullptr;
        node->clearSendQueue(0);
        m.reset();
    }
    QString data() const { return dir.filePath("Data"); }
    QString attachments() const { return dir.filePath("Data/attachments"); }
    QString messageFile(const QString& id) const { return data() + "/messages/" + id; }
    QString envelopeFile(const QString& id) const { return data() + "/envelopes/" + id; }
    // A user as an announcement from its node makes it known.
    void user(const QString& n, bool available) {
        node->destinationList->addTCPIP(n, "10.0.0." + QString::number(node->destinationList->len() + 1), available, "",
                                        "5.0", "", true);
    }
    QString send(const QString& id, const QStringList& to, std::optional<Dictionary> extras = {},
                 int32_t folderAfterSend = 2) {
        return m->send(id, "Hello", *listUtilities::fromStrings(to), nullptr, nullptr, extras, folderAfterSend);
    }
    int state(const QString& id, const QString& n) {
        auto d = m->getDelivery(id);
        return d && d->state->defined(n) ? d->state->get(n).toInt() : -1;
    }
    // A received message as a peer's transfer hands it over.
    RLmessagePtr incoming(const QString& id, const QString& from = "bob") {
        auto msg = std::make_shared<RLmessage>();
        msg->set("type", Value("msg"));
        msg->set("from", Value(from));
        msg->set("date", Value("3850000000"));
        msg->set("to", Value("ann"));
        if (!id.isNull()) msg->set("id", Value(id));
        msg->set("text", Value("Hi there\rsecond line"));
        msg->set("orig", Value(from));
        msg->set("KVtype", Value("mail"));
        return msg;
    }

    platform::ScopedFakeClock clock;
    platform::ScopedFakeLocalNetwork net;
    QTemporaryDir dir;
    CaptureLog log;
    FakeNodeClient nodeClient;
    std::shared_ptr<TestNode> node;
    RecordingClient client;
    std::shared_ptr<RLmessenger> m;
};

}  // namespace enginetest
