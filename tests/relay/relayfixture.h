// A relay messenger (node "ann") on a temporary Data folder over the engine
// tests' node, whose transfers the test answers by hand, with a seeded
// random source and helpers that fill the destination list.
#pragma once

#include "engine/messengerfixture.h"
#include "relay/rlmessengerserver.h"

namespace relaytest {

class RelayTest : public enginetest::MessengerTest {
protected:
    void SetUp() override {
        MessengerTest::SetUp();
        random.theRandom.seed(20261217);
    }
    void TearDown() override {
        // Sends still waiting for their task (a server met asks for its
        // user list) run while the node is there.
        testutil::pumpEvents();
        stopRelay();
        MessengerTest::TearDown();
    }
    void openRelay() {
        stopRelay();
        r = RLmessenger::make<RLmessengerServer>(data(), node.get(), &client, false, data(), random);
        m = r;
    }
    void stopRelay() {
        stop();
        r.reset();
    }
    // A user this node has seen at 10.0.0.n (n = its place in the list).
    void seen(const QString& n, bool available, const QString& flags = QString()) {
        node->destinationList->addTCPIP(n, "10.0.0." + QString::number(node->destinationList->len() + 1), available, "",
                                        "5.0", flags, true);
    }
    // A user known only through a server (never seen here), with its server.
    void learned(const QString& n, const QString& server, const QString& flags = QString()) {
        RLdestinationPtr d;
        node->destinationList->makeIfNotDefined(n, d, "", "5.0", flags, 0);
        ASSERT_TRUE(d);
        if (!server.isEmpty()) d->setData("s", server);
    }
    void setAvailable(const QString& n, bool available) {
        auto d = node->destinationList->dest(n);
        ASSERT_TRUE(d);
        d->TCPIPdest.available = available;
    }
    // The decision for the recipients: next hops and the forward text
    // ("-" when there is no table).
    std::pair<QStringList, QString> decide(const QStringList& to) {
        std::optional<Dictionary> forward;
        listPtr hops = r->shouldForward(nullptr, *listUtilities::fromStrings(to), forward);
        return {listUtilities::toStrings(*hops),
                forward ? stringUtilities::joinDictionary(*forward, ":", "/") : QStringLiteral("-")};
    }
    // A message of this node's own, not yet queued.
    RLmessagePtr own(const QString& id, const QStringList& to) {
        auto msg = node->makeIDMessage(id, *listUtilities::fromStrings(to), Value("Hello"), nullptr);
        msg->set("orig", Value("ann"));
        msg->set("KVtype", Value("mail"));
        return msg;
    }
    QString key(const QString& id, const QString& k) {
        auto msg = m->getMessage(id);
        return msg && msg->defined(k) ? msg->get(k).toString() : QStringLiteral("(none)");
    }

    // The delivery record's states, "name=state" in the record's order.
    QStringList states(const QString& id) {
        QStringList out;
        auto d = m->getDelivery(id);
        for (int i = 0; d && i < d->state->len(); ++i)
            out << d->state->nthKey(i) + "=" + d->state->get(d->state->nthKey(i)).toString();
        return out;
    }

    randomGetter random;
    std::shared_ptr<RLmessengerServer> r;
};

// The answer side of a transfer, as the node's dispatch sees it.
struct FakeReply : RLreplyChannel {
    QString peer;
    QString result;
    bool refused = false;
    void returnResult(const QString& text) override { result = text; }
    void returnError(const QString& text) override {
        refused = true;
        result = text;
    }
    QString peerAddress() override { return peer; }
};

}  // namespace relaytest
