// A messenger on a temporary Data folder, over a fake node that records the
// transfers it is asked for and lets a test report their results, with a
// recording client and a capturing network log, in virtual time.
#pragma once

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
#include "node/rlstuff.h"
#include "platform/clock.h"
#include "platform/localnetwork.h"
#include "platform/task.h"
#include "records/nodefacts.h"
#include "transport/hellopacket.h"

namespace enginetest {

struct CaptureLog : logger {
    QStringList lines;  // "level|text" of the lines without a tag
    void log(int32_t level, const QString& tag, const QString& text) override {
        if (tag.isEmpty()) lines << QString::number(level) + "|" + text;
    }
    int count(const QString& line) const { return int(lines.count(line)); }
    QStringList take() {
        QStringList l = lines;
        lines.clear();
        return l;
    }
};

struct Transfer {
    QString id, name;
    RLmessagePtr message;
};

struct FakeNode : RLmessengerNode, RLnodeFacts, helloSource {
    QString name = "ann";
    QString flags;
    QString attachments;
    std::shared_ptr<RLdestinationList> known;
    RLreceiverClient* receiver = nullptr;
    QString receiverType;
    RLsenderClient* senderClient = nullptr;
    std::vector<Transfer> live;  // started, no result yet
    QStringList started;         // "id>name" per transfer, in order
    QStringList skip;            // names whose transfer never starts
    int abortCalls = 0;

    QString myname() const override { return name; }
    QString myFlags() const override { return flags; }
    QString version() const override { return "5.0"; }
    QString attachmentsFolder() const override { return attachments; }
    bool useCompression() const override { return false; }
    QString helloName() const override { return name; }
    QString helloVersion() const override { return "5.0"; }
    QString helloFlags() const override { return flags; }

    RLdestinationList* destinations() override { return known.get(); }
    void registerReceiverClient(RLreceiverClient* c, const QString& type) override {
        receiver = c;
        receiverType = type;
    }
    RLmessagePtr makeIDMessage(const QString& id, const list& recipients, const QString& text,
                               RLattacher*) override {
        auto m = std::make_shared<RLmessage>("msg", *this, listUtilities::joinList(recipients, ";"));
        m->set("id", Value(id));
        m->set("text", Value(text));
        return m;
    }
    void sendMessage(RLmessagePtr message, const list& names, RLtransferProgress*, RLsenderClient* c) override {
        senderClient = c;
        const QString id = message->get("id").toString();
        for (const Value& v : names.a) {
            const QString n = v.toString();
            if (!known->isAvailable(n) || skip.contains(n)) continue;
            live.push_back({id, n, message});
            started << id + ">" + n;
            if (c) c->RLsenderClientStarting(nullptr, id, n);
        }
    }
    void abortMessageSend(const QString& id) override {
        ++abortCalls;
        for (auto it = live.begin(); it != live.end(); ++it) {
            if (it->id != id) continue;
            const QString n = it->name;
            live.erase(it);
            if (senderClient) senderClient->RLsenderClientFinished(nullptr, id, n, RLmessenger::abortedText);
            return;
        }
    }
    // Reports the result of the live transfer of id to name.
    bool finish(const QString& id, const QString& n, const QString& error = {}) {
        for (auto it = live.begin(); it != live.end(); ++it) {
            if (it->id == id && it->name == n) {
                live.erase(it);
                senderClient->RLsenderClientFinished(nullptr, id, n, error);
                return true;
            }
        }
        return false;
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
        calls << "changed:" + e->id + ":" + e->status;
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
    void RLmessengerClientChangingMessageStatus(std::shared_ptr<RLenvelope>, const QString&) override {}
    QStringList take() {
        QStringList c = calls;
        calls.clear();
        return c;
    }
};

class MessengerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        RLstuff::RLNinitializeNetworking(&log);
        node.attachments = dir.filePath("Data/attachments");
        RLnodeFacts::setAppNode(&node);
        node.known = RLdestinationList::create(dir.filePath("users"), dir.filePath("deleted names"),
                                               dir.filePath("notes"), &node);
        node.known->setDefault(true);
    }
    void TearDown() override {
        platform::setYieldHook(nullptr);
        m.reset();
        node.known.reset();
        RLnodeFacts::setAppNode(nullptr);
        RLstuff::resetForTests();
        SerializableStuff::resetRegistryForTests();
    }
    // Opens (or re-opens, as a restart does) the messenger on the Data folder.
    void open(bool withClient = true) {
        m.reset();
        m = RLmessenger::make(data(), &node, withClient ? &client : nullptr, false, data());
    }
    QString data() const { return dir.filePath("Data"); }
    QString messageFile(const QString& id) const { return data() + "/messages/" + id; }
    QString envelopeFile(const QString& id) const { return data() + "/envelopes/" + id; }
    // A user as an announcement from its node makes it known.
    void user(const QString& n, bool available) {
        node.known->addTCPIP(n, "10.0.0." + QString::number(node.known->len() + 1), available, "", "5.0", "", true);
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
        msg->set("to", Value(node.name));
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
    FakeNode node;
    RecordingClient client;
    std::shared_ptr<RLmessenger> m;
};

}  // namespace enginetest
