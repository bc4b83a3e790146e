// Queueing with the hop limit, arrival at a relay, delivery records,
// re-queueing and return, with the real engine over a hand-answered node.
#include "relay/relayfixture.h"
#include "relay/rlroutingtable.h"

using namespace relaytest;

namespace {

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A message from another node as the node's dispatch hands it over.
RLmessagePtr arriving(const QString& id, const QString& from, const QString& orig, const QString& forward) {
    auto msg = std::make_shared<RLmessage>();
    msg->set("type", Value("msg"));
    msg->set("from", Value(from));
    msg->set("date", Value("3850000000"));
    msg->set("to", Value("c;d"));
    msg->set("id", Value(id));
    msg->set("text", Value("Minutes"));
    msg->set("orig", Value(orig));
    msg->set("KVtype", Value("mail"));
    if (!forward.isNull()) {
        msg->set("forward", Value(forward));
        msg->set("hopCount", Value(int32_t(0)));
    }
    return msg;
}

TEST_F(RelayTest, AMessageToUsersSeenDirectlyCarriesNoRelayKeys) {
    openRelay();
    seen("a", true);
    seen("b", true);
    ASSERT_FALSE(send("1", {"a", "b"}).isEmpty());
    EXPECT_EQ(key("1", "forward"), "(none)");
    EXPECT_EQ(key("1", "hopCount"), "(none)");
    EXPECT_EQ(key("1", "Mreceived"), "(none)");
    EXPECT_EQ(node->takeStarted(), QStringList({"1>a", "1>b"}));
}

TEST_F(RelayTest, AMessageThroughAServerIsStoredWithItsRouteAndShowsItsRecipients) {
    openRelay();
    seen("S", true, "s");
    learned("a", "S");
    learned("b", "S");
    ASSERT_FALSE(send("1", {"a", "b"}).isEmpty());
    EXPECT_EQ(key("1", "forward"), "S:a;b");
    EXPECT_EQ(key("1", "hopCount"), "0");
    EXPECT_EQ(key("1", "Mreceived"), "");
    auto d = m->getDelivery("1");
    ASSERT_TRUE(d);
    EXPECT_EQ(states("1"), QStringList({"S=3"}));  // under way
    EXPECT_EQ(d->who, "a, b");
    EXPECT_EQ(node->takeStarted(), QStringList({"1>S"}));

    // The server took it: the line names whom it carries it for.
    ASSERT_TRUE(node->finish("1", "S"));
    const QString line = m->getDelivery("1") ? m->getDelivery("1")->delivery->get("S").toString() : QString();
    EXPECT_TRUE(line.startsWith("Forwarded to S for delivery to a;b on ")) << line.toStdString();
}

TEST_F(RelayTest, DirectRecipientsGetTheEnginesLineBesideTheServersLine) {
    openRelay();
    seen("S", true, "s");
    seen("c", true);
    learned("a", "S");
    send("1", {"a", "c"});
    ASSERT_TRUE(node->finish("1", "c"));
    auto d = m->getDelivery("1");
    ASSERT_TRUE(d);
    EXPECT_TRUE(d->delivery->get("c").toString().startsWith("Delivered to c on "));
}

// The hop limit against the count a message arrives with at a relay that
// hands it on to a further server ("ann" relays for c, known only through T).
struct HopCase {
    const char* what;
    int32_t limit;
    std::optional<Value> arriving;  // none: no "hopCount"
    bool furtherServer;             // c through T, else c seen here and direct
    bool returned;
};

// Cases are named by what they show.
void PrintTo(const HopCase& c, std::ostream* os) { *os << c.what; }

class HopLimit : public RelayTest, public ::testing::WithParamInterface<HopCase> {};

TEST_P(HopLimit, OverTheLimitGoesBackToTheWriter) {
    const HopCase& c = GetParam();
    openRelay();
    r->setMaxHopCount(c.limit);
    seen("zed", true);
    seen("T", true, "s");
    if (c.furtherServer) learned("c", "T");
    else seen("c", true);
    auto msg = arriving("1", "zed", "zed", "ann:c");
    msg->set("to", Value("c"));
    msg->delete_("hopCount");
    if (c.arriving) msg->set("hopCount", *c.arriving);
    FakeReply reply;
    reply.peer = "10.0.0.1";
    node->handleMessage(reply, msg);
    EXPECT_FALSE(reply.refused) << c.what;
    const QStringList started = node->takeStarted();
    auto stored = m->getMessage("1");
    ASSERT_TRUE(stored) << c.what;
    if (c.returned) {
        EXPECT_EQ(started, QStringList({"1>zed"})) << c.what;
        EXPECT_EQ(stored->get("KVtype").toString(), "ret") << c.what;
        EXPECT_EQ(stored->get("to").toString(), "zed");
        const QString hop = c.furtherServer ? "T" : "c";
        EXPECT_TRUE(stored->get("text").toString().startsWith(
            "Delivery Failed\rMessage to " + hop +
            " returned: hop count exceeded when forwarding message originally to c, to " + hop +
            "\rOriginal message:\rMinutes"))
            << c.what << " " << stored->get("text").toString().toStdString();
        EXPECT_FALSE(stored->defined("hopCount"));
        EXPECT_FALSE(stored->defined("forward"));
    } else {
        EXPECT_EQ(started, QStringList({c.furtherServer ? "1>T" : "1>c"})) << c.what;
        EXPECT_EQ(stored->get("KVtype").toString(), "mail") << c.what;
    }
}

const HopCase kHopCases[] = {
    {"limit 5, arriving 4, written 5: sent", 5, Value(int32_t(4)), true, false},
    {"limit 5, arriving 5, written 6: returned", 5, Value(int32_t(5)), true, true},
    {"limit 5, arriving 5, delivered directly: sent", 5, Value(int32_t(5)), false, false},
    {"limit 5, arriving 6, delivered directly: returned", 5, Value(int32_t(6)), false, true},
    {"limit 0, arriving 0, delivered directly: sent", 0, Value(int32_t(0)), false, false},
    {"limit 0, arriving 0, written 1: returned", 0, Value(int32_t(0)), true, true},
    {"negative limit, arriving 0, delivered directly: returned", -1, Value(int32_t(0)), false, true},
    {"no count is never stopped", -1, std::nullopt, false, false},
    {"a negative count is over the limit", 5, Value(int32_t(-1)), false, true},
    {"the text -1 is over the limit", 5, Value("-1"), false, true},
    {"a count that is no number is over the limit", 5, Value("x"), false, true},
    {"the top count at the top limit: sent", 2147483647, Value(int32_t(2147483647)), true, false},
    {"the top count at limit 5: returned", 5, Value(int32_t(2147483647)), false, true},
};

INSTANTIATE_TEST_SUITE_P(Relay, HopLimit, ::testing::ValuesIn(kHopCases));

TEST_F(RelayTest, TheWritersFirstQueueingThroughAServerSendsEvenAtLimitZero) {
    openRelay();
    r->setMaxHopCount(0);
    seen("S", true, "s");
    learned("a", "S");
    send("1", {"a"});
    EXPECT_EQ(node->takeStarted(), QStringList({"1>S"}));
}

TEST_F(RelayTest, ARelayCarriesTheMessageOnAsItsOwn) {
    openRelay();
    seen("bob", true, "s");
    seen("c", true);
    seen("d", true);
    auto msg = arriving("77", "bob", "zed", "ann:c;d/T:e");
    FakeReply reply;
    reply.peer = "10.0.0.1";
    EXPECT_TRUE(node->handleMessage(reply, msg));
    EXPECT_FALSE(reply.refused);
    EXPECT_EQ(reply.result, "");
    EXPECT_TRUE(log.lines.contains("5|Arrival from zed for forwarding to c;d")) << log.lines.join("\n").toStdString();
    EXPECT_EQ(node->takeStarted(), QStringList({"77>c", "77>d"}));
    auto stored = m->getMessage("77");
    ASSERT_TRUE(stored);
    EXPECT_FALSE(stored->defined("forward"));
    EXPECT_FALSE(stored->defined("Mreceived"));
    EXPECT_EQ(stored->get("from").toString(), "ann");
    EXPECT_EQ(stored->get("orig").toString(), "zed");
    EXPECT_EQ(stored->get("vers").toString(), "5.0");
    EXPECT_EQ(stored->get("hopCount").toInt(), 0);
    auto d = m->getDelivery("77");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->who, "c, d");
    EXPECT_EQ(d->folderID, RLenvelope::folderSent);
    // Not filed for the local user.
    EXPECT_FALSE(client.calls.join(" ").contains("new:77"));
}

TEST_F(RelayTest, AMessageWhoseTableNamesOtherServersOnlyIsFiledHere) {
    openRelay();
    seen("bob", true, "s");
    auto msg = arriving("5", "bob", "zed", "T:ann;c");
    FakeReply reply;
    reply.peer = "10.0.0.1";
    node->handleMessage(reply, msg);
    EXPECT_TRUE(client.calls.contains("new:5"));
    EXPECT_TRUE(node->takeStarted().isEmpty());
}

// The chain of hops is extended only when the previous hop is bound to the
// address the transfer came from, as this node knew it before the transfer:
// the writer, or a server this node's settings name (here: its configured
// server, the single server of "routing") after a chain that
// starts with the writer.
struct ChainCase {
    const char* what;
    QString fromFlags;  // the previous hop's flags in the list ("-": not in the list)
    bool configured;    // the previous hop is the configured server, known at 10.0.0.2
    QString peer;       // where the transfer came from (the hop is known at 10.0.0.2)
    QString orig;
    QString chain;  // "(none)": dropped
};

// Cases are named by what they show.
void PrintTo(const ChainCase& c, std::ostream* os) { *os << c.what; }

class Chain : public RelayTest, public ::testing::WithParamInterface<ChainCase> {};

TEST_P(Chain, KeptOrDropped) {
    const ChainCase& c = GetParam();
    openRelay();
    if (c.fromFlags != "-") seen("Q", true, c.fromFlags);
    if (c.configured) r->setRoutingTable(std::make_shared<RLroutingTable>("Q"));
    seen("c", true);
    auto msg = arriving("9", "Q", c.orig, "ann:c");
    msg->set("Mreceived", Value("zed"));
    FakeReply reply;
    reply.peer = c.peer;
    node->handleMessage(reply, msg);
    EXPECT_EQ(key("9", "Mreceived"), c.chain) << c.what;
}

const ChainCase kChainCases[] = {
    {"the configured server at its recorded address", "s", true, "10.0.0.2", "zed", "zed;Q"},
    {"the writer at its recorded address", "", false, "10.0.0.2", "Q", "zed;Q"},
    {"a server by its own flag only", "s", false, "10.0.0.2", "zed", "(none)"},
    {"the configured server from another address", "s", true, "10.0.0.9", "zed", "(none)"},
    {"the configured server without the server flag", "", true, "10.0.0.2", "zed", "(none)"},
    {"a chain that does not start with its writer", "s", true, "10.0.0.2", "yan", "(none)"},
    {"a relay not recorded as a server", "", false, "10.0.0.2", "zed", "(none)"},
    {"a sender this node does not know", "-", false, "10.0.0.1", "zed", "(none)"},
};

INSTANTIATE_TEST_SUITE_P(Relay, Chain, ::testing::ValuesIn(kChainCases));

TEST_F(RelayTest, TheChainIsJudgedOnTheRecordBeforeTheTransfer) {
    openRelay();
    seen("Q", true, "s");  // at 10.0.0.2
    r->setRoutingTable(std::make_shared<RLroutingTable>("Q"));
    seen("c", true);
    // A transfer from Q at a new address: its sender is registered only after
    // the message is handled, so the record held before it counts.
    auto msg = arriving("9", "Q", "zed", "ann:c");
    msg->set("Mreceived", Value("P"));
    FakeReply reply;
    reply.peer = "10.0.0.9";
    node->handleMessage(reply, msg);
    EXPECT_EQ(key("9", "Mreceived"), "(none)");
}

TEST_F(RelayTest, ALocalDeliveryKeepsTheChain) {
    openRelay();
    seen("c", true);
    auto msg = arriving("9", "ann", "ann", "ann:c");
    msg->set("Mreceived", Value(""));
    EXPECT_EQ(static_cast<RLreceiverClient&>(*r).RLreceiverClientReceiveMessage(msg, "msg", true), "");
    EXPECT_EQ(key("9", "Mreceived"), ";ann");
}

TEST_F(RelayTest, WhereARelayedCopyStays) {
    openRelay();
    struct C {
        bool autoDelete;
        const char* type;
        int32_t folder;
    } cases[] = {
        {true, "mail", 0},   {true, "alert", 0}, {true, "ctrl", 0}, {false, "mail", 2},
        {false, "alert", 2}, {false, "ctrl", 0}, {false, "rr", 0},  {false, "ret", 0},
    };
    for (const C& c : cases) {
        r->setDeleteServerMailAfterDelivery(c.autoDelete);
        RLmessage msg;
        msg.set("KVtype", Value(c.type));
        EXPECT_EQ(r->getFolderAfterSendingServerMail(msg), c.folder) << c.type << c.autoDelete;
    }
}

TEST_F(RelayTest, AControlMailThatPassesIsCarriedOnNotFiled) {
    openRelay();
    seen("bob", true, "s");
    seen("c", true);
    auto msg = arriving("8", "bob", "zed", "ann:c");
    msg->set("KVtype", Value("ctrl"));
    FakeReply reply;
    reply.peer = "10.0.0.1";
    node->handleMessage(reply, msg);
    EXPECT_EQ(node->takeStarted(), QStringList({"8>c"}));
    EXPECT_FALSE(client.calls.contains("new:8"));
    // Handed on, the copy goes: control mail never stays in Sent.
    ASSERT_TRUE(node->finish("8", "c"));
    EXPECT_FALSE(m->getMessage("8"));
}

// ---- re-queueing --------------------------------------------------------------

class Requeue : public RelayTest {
protected:
    // "1" queued through S for a and b (both known only through S).
    void queuedThroughS() {
        openRelay();
        seen("S", true, "s");
        seen("T", true, "s");
        learned("a", "S");
        learned("b", "S");
        ASSERT_FALSE(send("1", {"a", "b"}).isEmpty());
        ASSERT_EQ(key("1", "forward"), "S:a;b");
        node->takeStarted();
    }
    // The stored files as a fresh start reads them.
    RLmessagePtr storedAfterRestart(const QString& id) {
        openRelay();
        return m->getMessage(id);
    }
};

TEST_F(Requeue, ANewRouteReplacesTheServerAndIsStored) {
    queuedThroughS();
    // a is on line here now; b's server is T.
    node->destinationList->addTCPIP("a", "10.0.0.20", true, "", "5.0", "", true);
    node->destinationList->dest("b")->setData("s", "T");
    node->abortMessageSend("1");
    r->reQueueMessages();
    EXPECT_EQ(states("1"), QStringList({"a=3", "T=3"}));
    EXPECT_EQ(node->takeStarted(), QStringList({"1>a", "1>T"}));
    auto stored = storedAfterRestart("1");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->get("forward").toString(), "T:b");
    EXPECT_EQ(stored->get("hopCount").toInt(), 1);
    EXPECT_TRUE(log.lines.contains("5|Message to a;b re-queued"));
}

TEST_F(Requeue, TheSameRouteAddsNoHopAndStoresNothing) {
    queuedThroughS();
    node->abortMessageSend("1");
    const QByteArray before = readFile(messageFile("1"));
    for (int i = 0; i < 8; ++i) {
        r->reQueueMessages();
        node->abortMessageSend("1");
    }
    EXPECT_EQ(states("1"), QStringList({"S=0"}));
    EXPECT_EQ(node->takeStarted().size(), 8);
    // What went out is what is stored: S still gets count 0, not 8.
    EXPECT_EQ(node->transfers.back().message->get("hopCount").toInt(), 0);
    EXPECT_EQ(readFile(messageFile("1")), before);
    auto stored = storedAfterRestart("1");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->get("forward").toString(), "S:a;b");
    EXPECT_EQ(stored->get("hopCount").toInt(), 0);
}

TEST_F(Requeue, AFailedServerIsRoutedAroundToTheOneThatIsUp) {
    queuedThroughS();
    send("2", {"a"});
    node->takeStarted();
    // The transfer to S can't connect: S is marked off line and the message re-routed.
    ASSERT_TRUE(node->unreachable("2", "S"));
    EXPECT_EQ(states("2"), QStringList({"T=3"}));
    EXPECT_EQ(node->takeStarted(), QStringList({"2>T"}));
    EXPECT_EQ(key("2", "forward"), "T:a");
    EXPECT_EQ(key("2", "hopCount"), "1");
    auto stored = storedAfterRestart("2");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->get("forward").toString(), "T:a");
}

TEST_F(Requeue, AMessageThatWentDirectlyGetsItsFirstTableWhenRerouted) {
    openRelay();
    seen("S", true, "s");
    seen("a", true);
    send("1", {"a"});
    EXPECT_EQ(key("1", "forward"), "(none)");
    node->takeStarted();
    node->abortMessageSend("1");
    setAvailable("a", false);
    r->reQueueMessages();
    EXPECT_EQ(states("1"), QStringList({"S=3"}));
    EXPECT_EQ(key("1", "forward"), "S:a");
    EXPECT_EQ(key("1", "hopCount"), "0");
    EXPECT_EQ(key("1", "Mreceived"), "");
}

TEST_F(Requeue, NothingWaitingLeavesTheRouteAlone) {
    queuedThroughS();
    r->reQueueMessages();
    EXPECT_EQ(states("1"), QStringList({"S=3"}));
    EXPECT_TRUE(node->takeStarted().isEmpty());
    EXPECT_EQ(key("1", "forward"), "S:a;b");
    EXPECT_EQ(key("1", "hopCount"), "0");
}

// A server whose transfer is under way keeps its entry while another
// server's recipients are routed anew.
TEST_F(Requeue, AServerUnderWayKeepsItsEntry) {
    openRelay();
    seen("S", true, "s");
    seen("T", true, "s");
    seen("U", true, "s");
    learned("a", "S");
    learned("c", "T");
    send("1", {"a", "c"});
    ASSERT_EQ(key("1", "forward"), "S:a/T:c");
    // c is on line here now, and the transfer to T fails.
    node->destinationList->addTCPIP("c", "10.0.0.30", true, "", "5.0", "", true);
    ASSERT_TRUE(node->unreachable("1", "T"));
    EXPECT_EQ(states("1"), QStringList({"S=3", "c=3"}));
    EXPECT_EQ(key("1", "forward"), "S:a");
    EXPECT_EQ(key("1", "hopCount"), "1");
    // S fails too: what it carried was for a, who now goes through U.
    ASSERT_TRUE(node->unreachable("1", "S"));
    EXPECT_EQ(states("1"), QStringList({"c=3", "U=3"}));
    EXPECT_EQ(key("1", "forward"), "U:a");
    EXPECT_EQ(key("1", "hopCount"), "2");
}

TEST_F(Requeue, AReturnedMessageLosesItsRelayKeysAndTravelsAsNew) {
    queuedThroughS();
    Dictionary mail;
    mail.set("KVtype", Value("mail"));
    send("2", {"a", "b"}, mail);
    ASSERT_EQ(key("2", "Mreceived"), "");
    r->returnMessageToSender("2", "Delivery period expired");
    auto ret = m->getMessage("2");
    ASSERT_TRUE(ret);
    EXPECT_EQ(ret->get("KVtype").toString(), "ret");
    EXPECT_EQ(ret->get("to").toString(), "ann");
    EXPECT_FALSE(ret->defined("forward"));
    EXPECT_FALSE(ret->defined("hopCount"));
    EXPECT_FALSE(ret->defined("Mreceived"));
    EXPECT_TRUE(ret->get("text").toString().contains(" returned: Delivery period expired\rOriginal message:\rHello"))
        << ret->get("text").toString().toStdString();
}

}  // namespace

// The relay messenger applies the settings it owns; the routing table is
// made again only when its text changes, so a table in use stays.
TEST_F(RelayTest, ApplyTakesTheRelaySettingsAndMakesTheTableOnlyForNewText) {
    openRelay();
    networkSettings s;
    s.routing = "Hub";
    s.directToServer = true;
    s.maxHops = 9;
    s.serverAutoDelete = true;
    r->apply(s);
    EXPECT_TRUE(r->directToServer());
    EXPECT_EQ(r->maxHopCount(), 9);
    EXPECT_TRUE(r->deleteServerMailAfterDelivery());
    const ObjectPtr table = r->routingTable();
    ASSERT_TRUE(table);
    s.maxHops = 3;
    r->apply(s);
    EXPECT_EQ(r->routingTable(), table);
    EXPECT_EQ(r->maxHopCount(), 3);
    s.routing = "Hub2";
    r->apply(s);
    ASSERT_TRUE(r->routingTable());
    EXPECT_NE(r->routingTable(), table);
    s.routing.clear();
    r->apply(s);
    EXPECT_FALSE(r->routingTable());
}

// A send still waiting for its turn keeps the relay messenger past its node
// (as at the end of a run): the messenger's end, and the send's turn, leave
// the gone node alone.
TEST_F(RelayTest, AMessengerThatOutlivesItsNodeLeavesTheNodeAlone) {
    openRelay();
    seen("bob", true);
    r->sendAsync("9100", "Hello", *listUtilities::fromStrings({"bob"}), nullptr, nullptr, {}, 2);
    const std::weak_ptr<RLmessenger> messenger = r;
    r.reset();
    m.reset();
    ASSERT_FALSE(messenger.expired()) << "the waiting send holds it";
    node.reset();
    testutil::pumpEvents();
    EXPECT_TRUE(messenger.expired());
}
