// A node on temporary files in virtual time, with the answer side of a
// received transfer faked, and recording clients.
#pragma once

#include <optional>
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "common/testutil.h"
#include "foundation/logger.h"
#include "foundation/serializable.h"
#include "node/rlnode.h"
#include "node/rlstuff.h"
#include "platform/clock.h"
#include "platform/localnetwork.h"
#include "transport/encryption.h"

// The answers given on one received transfer, and what the node's list said
// about one user at the moment of the answer.
struct FakeReply : RLreplyChannel {
    // Stands in for the channel back to the sender: "+" marks a result and "-" an error, so one
    // list keeps both kinds in the order they were given.
    explicit FakeReply(QString ip = "10.0.0.5") : ip(std::move(ip)) {}
    void returnResult(const QString& text) override { answer("+" + text); }
    void returnError(const QString& text) override { answer("-" + text); }
    QString peerAddress() override { return ip; }
    void answer(const QString& a) {
        answers << a;
        // Runs after the answer is stored, so the hook already finds it in answers. The check is
        // needed because calling an empty std::function throws.
        if (onAnswer) onAnswer();
    }
    QString ip;
    QStringList answers;
    std::function<void()> onAnswer;
};

struct FakeNodeClient : RLnodeClient {
    // Accepts "std" in any letter case and makes a new crypter with the current netPass on each
    // call. Any other type gives null, with an error text unless silent is set. made counts
    // refused requests too.
    RLencryptionPtr RLnodeClientMakeCrypter(const QString& type, QString& error) override {
        ++made;
        if (type.compare("std", Qt::CaseInsensitive) == 0) return std::make_shared<RLencryptionStandard>(netPass);
        if (!silent) error = "unknown encryption type";
        return nullptr;
    }
    void RLnodeClientOwnNameChanged(const QString& newName) override { identityName = newName; }
    QString netPass = "office pass";
    // When set, an unknown type gives null and error stays as the caller passed it, the case of a
    // refusal without a reason.
    bool silent = false;
    int made = 0;
    QString identityName;
};

struct RecordingReceiver : RLreceiverClient {
    explicit RecordingReceiver(QString reply = {}) : reply(std::move(reply)) {}
    // Keeps the shared pointer, not a copy, so a later change to the message shows in messages
    // too. A "msg" from the network is noted as "msg:net", and each call returns the same reply.
    QString RLreceiverClientReceiveMessage(const RLmessagePtr& m, const QString& type, bool isLocal) override {
        messages.push_back(m);
        calls << type + (isLocal ? ":local" : ":net");
        return reply;
    }
    QString reply;
    std::vector<RLmessagePtr> messages;
    QStringList calls;
};

struct RecordingSender : RLnodeSenderClient {
    // The first part tells which callback ran: "conn" here, "none" when the send ended without a
    // connection. Filling all parts in one arg call keeps a "%1" inside a name or error from being
    // taken for a placeholder.
    void RLsenderClientFinished(RLsendConn& c, const QString& id, const QString& name, const QString& error) override {
        finished << QString("conn|%1|%2|%3").arg(id, name, error);
        (void)c;
    }
    void RLsenderClientStarting(RLsendConn&, const QString& id, const QString& name) override {
        starting << id + "|" + name;
    }
    void RLsenderClientFinishedWithoutConnection(const QString& id, const QString& name,
                                                 const QString& error) override {
        finished << QString("none|%1|%2|%3").arg(id, name, error);
    }
    QStringList finished, starting;
};

struct RecordingLogger : logger {
    void log(int32_t level, const QString& tag, const QString& text) override {
        lines << QString("%1 %2: %3").arg(level).arg(tag, text);
    }
    // Searches the formatted line, so part may reach across the tag and the text: "net: lost" is
    // found in "1 net: lost".
    bool has(const QString& part) const {
        return std::any_of(lines.begin(), lines.end(), [&](const QString& l) { return l.contains(part); });
    }
    QStringList lines;
};

// Members are destroyed in reverse order, so node, declared last, would go before the client, log,
// folder and fakes declared above it. netLog is declared before log and would outlive it, which is
// why TearDown ends it by hand.
class NodeTest : public ::testing::Test {
protected:
    // Registrations made while the test runs end with it.
    SerializableStuff::ScopedRegistry serializers;
    // The network log of this test, in force from SetUp to TearDown.
    std::optional<RLstuff::ScopedNetworkLog> netLog;
    void SetUp() override {
        // A failure here leaves SetUp before a node exists, hence the null check in TearDown.
        ASSERT_TRUE(dir.isValid());
        RLstuff::RLNinitializeNetworking();
        netLog.emplace(&log);
        // The fake address and mask are set before makeNode, so the node finds them from its
        // start.
        net.fake.address = "192.168.1.20";
        net.fake.mask = "255.255.255.0";
        makeNode();
    }
    void TearDown() override {
        if (node) node->close();
        node.reset();
        netLog.reset();
    }
    // Every call builds the same paths inside dir, so a node made a second time in one test gets
    // the files of the first.
    RLnodeParameters params(const QString& name = "Me") const {
        RLnodeParameters p(name, "5.0");
        p.destListFile = QDir(dir.path()).filePath("users");
        p.deletedNameFile = QDir(dir.path()).filePath("deleted names");
        p.privateNotesFile = QDir(dir.path()).filePath("notes");
        p.attachmentsFolder = QDir(dir.path()).filePath("attachments");
        p.port = 3762;
        return p;
    }
    // The old node is closed first because both use the same files and port; its object is
    // released only by the assignment, after the new node has been made.
    void makeNode(bool realSendToSelf = false) {
        if (node) node->close();
        auto p = params();
        p.realSendToSelf = realSendToSelf;
        node = RLnode::make(p, &nodeClient);
    }
    // A known user as its own node announces itself.
    void known(const QString& name, const QString& ip, bool available = true, const QString& flags = "",
               const QString& plat = "") {
        // The final true counts the user as seen by this node, without which the available flag
        // alone does not make a user available. The platform comes before the version here, though
        // known takes it last.
        node->destinationList->addTCPIP(name, ip, available, plat, "5.0", flags, true);
    }
    RLmessagePtr message(const QString& type, const QString& from) {
        auto m = std::make_shared<RLmessage>();
        m->set("from", Value(from));
        // An empty type leaves the key out, which lets a test build a message without any type.
        if (!type.isEmpty()) m->set("type", Value(type));
        return m;
    }
    double now() const { return platform::theClock().totalSeconds(); }

    platform::ScopedFakeClock clock;
    platform::ScopedFakeLocalNetwork net;
    QTemporaryDir dir;
    RecordingLogger log;
    FakeNodeClient nodeClient;
    RLnodePtr node;
};
