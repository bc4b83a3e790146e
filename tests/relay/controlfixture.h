// Control mail on the relay messenger: stores that record what they take,
// the node's users (adm trusted, srv and hub servers, bob, carl), and
// helpers that hand control mail in as a transfer would.
#pragma once

#include "foundation/serializable.h"
#include "relay/rlroutingtable.h"
#include "relayfixture.h"

namespace relaytest {

// A settings store that takes every pair but the ones it is told to refuse.
struct FakeKind : RLsettingsKind {
    aHashPtr store = std::make_shared<aHash>();
    QStringList refuse;
    QStringList applied;  // "key=value" per applied pair, "(replace)" before a replacement
    hashPtr contents() override { return store; }
    bool accepts(const QString& key, const Value&, QString& why) override {
        why = "not allowed";
        return !refuse.contains(key);
    }
    bool apply(hash& received, bool merge) override {
        if (!merge) applied << "(replace)";
        for (int i = 0; i < received.len(); ++i) {
            QString k;
            Value v;
            received.nthPair(i, k, v);
            store->set(k, v);
            applied << k + "=" + v.toString();
        }
        return true;
    }
    QStringList renames;
    void nameChange(const QString& oldName, const QString& newName) override { renames << oldName + ">" + newName; }
};

class ControlMailTest : public RelayTest {
protected:
    void SetUp() override {
        RelayTest::SetUp();
        openMessenger();
        r->setGeneralSettings(&prefs);
        r->setNetworkingSettings(&net);
        net.store->set("controlSenders", Value("adm; Other"));
        seen("adm", true);  // 10.0.0.2 (ann is 10.0.0.1's place)
        seen("srv", true, "s");
        seen("bob", true);
        seen("hub", true, "s");
        seen("carl", true);
        // srv and hub are the servers of the routing setting.
        r->setRoutingTable(std::make_shared<RLroutingTable>("zed:srv,yan:hub"));
        // The servers just met were asked for their lists.
        settle();
        sent();
    }
    QString ip(const QString& n) { return node->destinationList->dest(n)->TCPIPdest.ipAddr; }
    RLmessagePtr ctrl(const QString& kind, const QString& orig, const QString& from = QString()) {
        auto msg = std::make_shared<RLmessage>();
        msg->set("type", Value("msg"));
        msg->set("from", Value(from.isEmpty() ? orig : from));
        msg->set("date", Value("3850000000"));
        msg->set("to", Value("ann"));
        msg->set("id", Value(QString::number(++ids)));
        msg->set("text", Value(""));
        msg->set("orig", Value(orig));
        msg->set("KVtype", Value("ctrl"));
        msg->set("KVctrlType", Value(kind));
        return msg;
    }
    // The transfer from the "from" of the message, at its recorded address
    // unless another is given.
    QString receive(const RLmessagePtr& msg, const QString& peer = QString()) {
        const QString from = msg->get("from").toString();
        RLarrival a;
        auto d = node->destinationList->dest(from);
        a.senderKnown = bool(d);
        a.senderFlags = d ? d->flags : QString();
        a.senderAddress = d ? d->TCPIPdest.ipAddr : QString();
        a.peerAddress = peer.isEmpty() ? a.senderAddress : peer;
        return r->RLreceiverClientReceiveMessageFrom(msg, "msg", false, a);
    }
    QString local(const RLmessagePtr& msg) {
        RLarrival a;
        a.local = true;
        return r->RLreceiverClientReceiveMessageFrom(msg, "msg", true, a);
    }
    static QString encoded(hash& h) { return QString::fromUtf8(CRLFstuff::CRLFencoder(hashStuff::serializeHash(h))); }
    // Lets the sender tasks run.
    void settle() { testutil::pumpEvents(); }
    // The control mails handed to the node since the last call: "kind>recipient".
    QStringList sent() {
        QStringList out;
        for (const QString& s : node->takeStarted()) {
            const QString id = s.section('>', 0, 0);
            auto msg = m->getMessage(id);
            out << (msg ? msg->get("KVctrlType").toString() : QStringLiteral("?")) + ">" + s.section('>', 1);
            node->finish(id, s.section('>', 1));
        }
        return out;
    }
    // The pushes among them.
    QStringList pushes() {
        QStringList out;
        for (const QString& s : sent()) {
            if (s.startsWith("settings>")) out << s;
        }
        return out;
    }

    // The relay messenger; the product messenger's tests open theirs.
    virtual void openMessenger() { openRelay(); }

    FakeKind prefs, net;
    int ids = 500;
};

}  // namespace relaytest
