// The forward table's text form and lookups, the hop count, and the routing table.
#include "relay/relayfixture.h"
#include "relay/rlroutingtable.h"

using namespace relaytest;

namespace {

Dictionary table(std::initializer_list<std::pair<QString, QString>> entries) {
    Dictionary d;
    for (const auto& [k, v] : entries) d.set(k, Value(v));
    return d;
}

// Tells no table ("nil") from a table without entries (empty text), which the parsing cases depend
// on.
QString text(const std::optional<Dictionary>& d) {
    return d ? stringUtilities::joinDictionary(*d, ":", "/") : QStringLiteral("nil");
}

TEST_F(RelayTest, WritingTheTableCountsEveryWriting) {
    openRelay();
    // The message is this node's own and has no count yet, which are the two conditions for
    // starting the chain of hops.
    auto msg = own("1", {"a", "b"});
    r->setMessageForwarding(*msg, table({{"S", "a;b"}}));
    EXPECT_EQ(msg->get("forward").toString(), "S:a;b");
    // The kind is checked apart from the number because a count can also arrive as text; what the
    // relay writes is an integer.
    EXPECT_EQ(msg->get("hopCount").kind(), Value::Integer);
    // The first table counts as 0, so the count is the number of writings after the first: three
    // tables give 0, 1, 2.
    EXPECT_EQ(msg->get("hopCount").toInt(), 0);
    // The writer starts the chain of hops, empty.
    ASSERT_TRUE(msg->defined("Mreceived"));
    EXPECT_EQ(msg->get("Mreceived").toString(), "");

    // The new table replaces the old one whole; S is gone and not merged with T and U.
    r->setMessageForwarding(*msg, table({{"T", "a"}, {"U", "b"}}));
    EXPECT_EQ(msg->get("forward").toString(), "T:a/U:b");
    EXPECT_EQ(msg->get("hopCount").toInt(), 1);
    r->setMessageForwarding(*msg, table({{"T", "a"}}));
    EXPECT_EQ(msg->get("hopCount").toInt(), 2);

    // An empty table writes nothing and leaves the count.
    r->setMessageForwarding(*msg, Dictionary());
    EXPECT_EQ(msg->get("forward").toString(), "T:a");
    EXPECT_EQ(msg->get("hopCount").toInt(), 2);
}

TEST_F(RelayTest, OnlyTheWritersFirstTableStartsTheChain) {
    openRelay();
    auto other = own("1", {"a"});
    // Another writer makes this a message in passing. Its missing chain must stay missing, since
    // an empty one would claim that the message starts here.
    other->set("orig", Value("zed"));
    r->setMessageForwarding(*other, table({{"S", "a"}}));
    EXPECT_FALSE(other->defined("Mreceived"));

    auto relayed = own("2", {"a"});
    // A count of 0 is a count: a table was written before, so this writing gives 1 and starts no
    // chain.
    relayed->set("hopCount", Value(int32_t(0)));
    r->setMessageForwarding(*relayed, table({{"S", "a"}}));
    EXPECT_FALSE(relayed->defined("Mreceived"));
    EXPECT_EQ(relayed->get("hopCount").toInt(), 1);
}

// One more than 2147483647 doesn't fit an int32_t, so the count stops there. A bad count is
// written back as it came, because starting again at 0 would free the message from the hop limit,
// which treats bad counts as exceeded.
TEST_F(RelayTest, HopCountsPastTheTopStayAtTheTopAndBadCountsStayBad) {
    openRelay();
    struct C {
        Value arriving;
        QString written;  // the count after one more writing
    } cases[] = {
        {Value(int32_t(2147483647)), "2147483647"},
        {Value(int32_t(2147483646)), "2147483647"},
        {Value("7"), "8"},
        {Value("99999999999999999999"), "2147483647"},
        {Value("x"), "x"},
        {Value(int32_t(-1)), "-1"},
    };
    for (const C& c : cases) {
        auto msg = own("1", {"a"});
        msg->set("hopCount", c.arriving);
        r->setMessageForwarding(*msg, table({{"S", "a"}}));
        // Compared as text so that one column can hold both numbers and counts that are not
        // numbers.
        EXPECT_EQ(msg->get("hopCount").toString(), c.written) << c.arriving.toString().toStdString();
    }
}

// A server entry is dropped when it has no ":", no recipients or a server name that can't stand in
// a table, while the entries beside it are kept. Of two entries for one server the later wins:
// "S1:a/S1:b" leaves "S1:b".
TEST_F(RelayTest, ParsingTheForwardText) {
    openRelay();
    struct C {
        const char* forward;
        QString table;
    } cases[] = {
        {"S1:a;b/S2:c", "S1:a;b/S2:c"},
        // Everything after the first ":" is the recipients' text; a name in
        // it that no user may have stays, for the relay to return.
        {"S1:a:b/S2:c", "S1:a:b/S2:c"},
        {"S1/S2:c", "S2:c"},
        {"S1:a/S1:b", "S1:b"},
        {"", ""},
        {"/", ""},
        {"S1:", ""},
        {"S_1:a/S2:b", "S2:b"},
        {"S1:a;b_c", "S1:a;b_c"},
        {"S1:a;;b", "S1:a;;b"},
        {"North Desk:o'Neil;St. Clair-Smith,Jr", "North Desk:o'Neil;St. Clair-Smith,Jr"},
    };
    for (const C& c : cases) {
        auto msg = own("1", {"a"});
        msg->set("forward", Value(c.forward));
        EXPECT_EQ(text(r->getForwarding(msg.get())), c.table) << c.forward;
    }
    auto plain = own("2", {"a"});
    // A message without "forward" has no table at all, unlike one with an empty "forward", which
    // has an empty table.
    EXPECT_EQ(text(r->getForwarding(plain.get())), "nil");
    EXPECT_EQ(text(r->getForwarding(static_cast<RLmessage*>(nullptr))), "nil");
    // Counted over all the cases together. More entries than two vanish above, so not every
    // dropped entry leaves a line in the log.
    EXPECT_EQ(log.tagged.filter("skipped the forward entry").size(), 2);
}

TEST_F(RelayTest, LookupsByServerAndByStoredMessage) {
    openRelay();
    const Dictionary t = table({{"S1", "a;b"}, {"S2", "c"}});
    EXPECT_EQ(r->getForwarding(t, "S2"), "c");
    // Server names are matched without regard to case, so "s1" finds the entry of "S1".
    EXPECT_EQ(r->getForwarding(t, "s1"), "a;b");
    EXPECT_EQ(r->getForwarding(t, "S3"), "");

    // S1 is down, yet it is the only server known, so the message for the unavailable user a still
    // gets a table that names it.
    seen("S1", false, "s");
    seen("a", false);
    auto msg = own("100", {"a"});
    r->queueNewMessage(msg, *listUtilities::fromStrings({"a"}), nullptr, 2);
    // This form takes a message id and reads the table of the stored message, so the message must
    // be queued first.
    EXPECT_EQ(r->getForwarding(QString("100"), QString("S1")), "a");
    EXPECT_EQ(r->getForwarding(QString("100"), QString("S2")), "");
    // An unknown id gives the same empty text as a server without an entry; a caller can't tell
    // the two apart.
    EXPECT_EQ(r->getForwarding(QString("404"), QString("S1")), "");
    auto direct = own("101", {"S1"});
    // Now that S1 is up and is itself the recipient, the message goes directly and no table is
    // written.
    setAvailable("S1", true);
    r->queueNewMessage(direct, *listUtilities::fromStrings({"S1"}), nullptr, 2);
    EXPECT_EQ(key("101", "forward"), "(none)");
    EXPECT_EQ(r->getForwarding(QString("101"), QString("S1")), "");
}

TEST(HopCount, WholeNonNegativeNumbersOnly) {
    struct C {
        Value v;
        // No value means that the text or number is not a count, which differs from a count of 0.
        std::optional<int32_t> count;
    } cases[] = {
        {Value(int32_t(0)), 0},
        {Value(int32_t(4)), 4},
        {Value(int32_t(-1)), std::nullopt},
        {Value("-1"), std::nullopt},
        {Value("x"), std::nullopt},
        {Value("12"), 12},
        {Value(""), std::nullopt},
        {Value(2.5), std::nullopt},
        {Value(3.0), 3},
        {Value(int32_t(2147483647)), 2147483647},
        {Value("2147483648"), 2147483647},
    };
    for (const C& c : cases) {
        RLmessage m;
        m.set("hopCount", c.v);
        // A number with a fraction is refused, not rounded: 2.5 gives no count but 3.0 gives 3.
        // Text too large for an int32_t, such as "2147483648", is still a count and is cut to the
        // top.
        EXPECT_EQ(RLmessengerServer::hopCountOf(m), c.count) << c.v.toString().toStdString();
    }
}

TEST(RoutingTable, SingleServerAndPairs) {
    // Text without ":" names one server for everything. Such a table has no hash, so callers have
    // to ask for the single server first or test the hash.
    RLroutingTable single("S");
    EXPECT_EQ(single.singleServer(), "S");
    EXPECT_FALSE(single.theHash().has_value());
    EXPECT_EQ(single.serialize(), "S");

    RLroutingTable pairs("a:s1,b:s2");
    // With pairs the single server is empty; the two forms exclude each other.
    EXPECT_EQ(pairs.singleServer(), "");
    ASSERT_TRUE(pairs.theHash().has_value());
    EXPECT_EQ(pairs.theHash()->size(), 2);
    EXPECT_EQ(pairs.theHash()->value("a").toString(), "s1");
    EXPECT_EQ(pairs.theHash()->value("b").toString(), "s2");
    EXPECT_EQ(pairs.serialize(), "a:s1,b:s2");

    // Entries without ":" go, a destination named twice keeps the later
    // server, a bare name beside pairs is skipped, ":" alone is an empty pair.
    EXPECT_EQ(RLroutingTable("a:s1,junk,a:s3").serialize(), "a:s3");
    // The bare S doesn't become a single server beside the pair; once there is a pair, the table
    // has the pair form.
    EXPECT_EQ(RLroutingTable("S,b:t").serialize(), "b:t");
    EXPECT_EQ(RLroutingTable(":").serialize(), ":");
    // A destination holding "," can't be said: the text splits there.
    EXPECT_EQ(RLroutingTable("Smith, J:s1").serialize(), " J:s1");
    EXPECT_EQ(RLroutingTable("").serialize(), "");
}

TEST(RoutingTable, RenamesTouchOnlyTheSingleServer) {
    RLroutingTable single("S");
    EXPECT_FALSE(single.serverNameChange("X", "T"));
    EXPECT_EQ(single.serialize(), "S");
    // The result tells whether the table changed, so a name that doesn't match gives false and
    // leaves the text alone.
    EXPECT_TRUE(single.serverNameChange("S", "T"));
    EXPECT_EQ(single.serialize(), "T");

    // S stands here both as a server and as a destination, so a rename on either side of a pair
    // would show.
    RLroutingTable pairs("a:S,S:b");
    EXPECT_FALSE(pairs.serverNameChange("S", "T"));
    EXPECT_FALSE(pairs.serverNameChange("a", "T"));
    EXPECT_EQ(pairs.serialize(), "a:S,S:b");

    RLroutingTable empty("");
    // The single server of an empty table is the empty text, which equals the old name given here.
    // The rename must still be refused, or a table without a server would gain T.
    EXPECT_FALSE(empty.serverNameChange("", "T"));
}

}  // namespace
