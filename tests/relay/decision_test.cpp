// The relay decision over a filled destination list and a seeded source.
#include <QHash>

#include "relay/relayfixture.h"

using namespace relaytest;

namespace {

// One known user: seen here ("seen") or known only through a server ("learned").
struct User {
    // The name stands in the recipient list, in the next hops and in the forward text alike, so it
    // must match those to the letter.
    QString name;
    // Picks the fixture call that enters the user: true goes through seen(), false through
    // learned(), which takes a server but no availability.
    bool seen;
    bool available;
    // The text "s" marks the user as a server that others can be reached through; empty marks an
    // ordinary user.
    QString flags;
    QString server;  // data "s" of a learned user
};

struct DecisionCase {
    const char* what;
    std::vector<User> users;
    // Sets the node's own server flag before the decision, which is separate from the server flags
    // of the users in the list.
    bool iAmServer;
    bool directToServer;
    // May name a recipient twice or one the list lacks; both are cases of their own.
    QStringList to;
    // Compared as an ordered list, so a case fixes the order of the next hops as well as their
    // names.
    QStringList hops;
    // Entries are parted by "/", a server from its recipients by ":", and recipients by ";", as in
    // "S:a;b".
    QString forward;  // "-": no table
};

// Cases are named by what they show.
void PrintTo(const DecisionCase& c, std::ostream* os) { *os << c.what; }

// Makes a server that was seen here. An unavailable one still matters, because it can be chosen
// when no server is up.
User S(const QString& n, bool available) { return {n, true, available, "s", {}}; }
User seenUser(const QString& n, bool available) { return {n, true, available, {}, {}}; }
// Never seen here and therefore never available; an empty server means that no route was recorded
// for the user.
User learnedUser(const QString& n, const QString& server) { return {n, false, false, {}, server}; }

// Joins the relay fixture with the case parameter, so that each case starts with a user list of
// its own.
class Decision : public RelayTest, public ::testing::WithParamInterface<DecisionCase> {};

TEST_P(Decision, NextHopsAndForwardTable) {
    const DecisionCase& c = GetParam();
    openRelay();
    // Must come before the decision. With the flag set, users seen here go directly even when they
    // are down and direct-to-server is on.
    if (c.iAmServer) node->myFlagsSet("s");
    r->setDirectToServer(c.directToServer);
    // Everyone in the list is entered before deciding, since the choice of a server depends on the
    // whole list, not just on the recipient.
    for (const User& u : c.users) {
        if (u.seen) seen(u.name, u.available, u.flags);
        else learned(u.name, u.server, u.flags);
    }
    const auto [hops, forward] = decide(c.to);
    // Direct recipients stand before the server here: for a, c, a, c with a down and c up, the
    // hops are c, S although a was named first.
    EXPECT_EQ(hops, c.hops) << c.what;
    // A server can be a next hop without a table, when it is itself the recipient. Checking the
    // hops alone would miss recipients left out of the server's entry.
    EXPECT_EQ(forward, c.forward) << c.what;
}

// No case leaves a free choice between servers: where two are known, either just one is up or the
// recorded one is. The results therefore don't depend on the random source. To read one: with S
// and a up and b down, a goes directly and b through S, giving the hops a, S and the table "S:b".
const DecisionCase kDecisionCases[] = {
    {"no recipients", {}, false, false, {}, {}, "-"},
    {"a recipient the list does not hold goes directly", {S("S", true)}, false, false, {"x"}, {"x"}, "-"},
    {"a server sends every user it has seen directly",
     {S("S", true), seenUser("a", false), seenUser("b", true)},
     true,
     true,
     {"a", "b"},
     {"a", "b"},
     "-"},
    {"direct to server sends seen users through the one server, available or not",
     {S("S", true), seenUser("a", true), seenUser("b", false)},
     false,
     true,
     {"a", "b"},
     {"S"},
     "S:a;b"},
    {"an available user goes directly, an unavailable one through the server",
     {S("S", true), seenUser("a", true), seenUser("b", false)},
     false,
     false,
     {"a", "b"},
     {"a", "S"},
     "S:b"},
    {"with no server known both go directly",
     {seenUser("a", true), seenUser("b", false)},
     false,
     false,
     {"a", "b"},
     {"a", "b"},
     "-"},
    {"the recorded server is used while down when no server is up, also on a server",
     {S("S", false), learnedUser("c", "S")},
     true,
     false,
     {"c"},
     {"S"},
     "S:c"},
    {"a user never seen and with no server goes through the known server",
     {S("S", true), learnedUser("c", "")},
     false,
     false,
     {"c"},
     {"S"},
     "S:c"},
    {"a user never seen goes directly when no server is known",
     {learnedUser("c", "")},
     false,
     false,
     {"c"},
     {"c"},
     "-"},
    {"with no server known a recorded name that is no server becomes the next hop",
     {seenUser("z", true), learnedUser("c", "z")},
     false,
     false,
     {"c"},
     {"z"},
     "z:c"},
    {"with no server known a recorded name the list lacks becomes the next hop",
     {learnedUser("c", "ghost")},
     false,
     false,
     {"c"},
     {"ghost"},
     "ghost:c"},
    {"a recorded server that is this node sends directly", {learnedUser("c", "ann")}, true, false, {"c"}, {"c"}, "-"},
    {"an available recipient that is also the chosen server gets one copy and its own name",
     {S("S", true), seenUser("a", false), seenUser("b", false)},
     false,
     false,
     {"S", "a", "b"},
     {"S"},
     "S:a;b;S"},
    {"a recipient named twice is one next hop, and twice in its server's list",
     {S("S", true), seenUser("a", false), seenUser("c", true)},
     false,
     false,
     {"a", "c", "a", "c"},
     {"c", "S"},
     "S:a;a"},
    {"a down recorded server gives way to an available one",
     {S("S", false), S("T", true), learnedUser("c", "S")},
     false,
     false,
     {"c"},
     {"T"},
     "T:c"},
    {"the available recorded server is kept beside another available one",
     {S("S", true), S("T", true), learnedUser("c", "S")},
     false,
     false,
     {"c"},
     {"S"},
     "S:c"},
    {"an unavailable seen user goes through the server that is up",
     {S("S", false), S("T", true), seenUser("a", false)},
     false,
     false,
     {"a"},
     {"T"},
     "T:a"},
    {"a recipient whose name can't stand in a table goes directly",
     {S("S", true), learnedUser("c_1", "S")},
     false,
     false,
     {"c_1"},
     {"c_1"},
     "-"},
    {"a server whose name can't stand in a table is not written into one",
     {S("S_1", true), learnedUser("c", "S_1")},
     false,
     false,
     {"c"},
     {"c"},
     "-"},
};

INSTANTIATE_TEST_SUITE_P(Relay, Decision, ::testing::ValuesIn(kDecisionCases));

// The flag is changed on the node after the relay was opened, which shows that amServer() asks the
// node each time instead of keeping an answer from the start.
TEST_F(RelayTest, AmServerFollowsTheNodeFlag) {
    openRelay();
    EXPECT_FALSE(r->amServer());
    node->myFlagsSet("s");
    EXPECT_TRUE(r->amServer());
    node->myFlagsClear("s");
    EXPECT_FALSE(r->amServer());
}

// Over 30,000 draws each of three servers takes a third, within 500 (more
// than five standard deviations of 82); a server that is down takes none.
TEST_F(RelayTest, RecipientsSpreadEvenlyOverTheServersThatAreUp) {
    openRelay();
    seen("S1", true, "s");
    seen("S2", true, "s");
    seen("S3", true, "s");
    // With no server recorded for c, nothing is preferred and each decision has to draw among the
    // servers that are up.
    learned("c", "");
    auto spread = [&] {
        QHash<QString, int> count;
        // A decision without a hop would be counted under the empty name, which makes a fourth key
        // and fails the size check below.
        for (int i = 0; i < 30000; ++i) ++count[decide({"c"}).first.value(0)];
        return count;
    };
    const QHash<QString, int> all = spread();
    EXPECT_EQ(all.size(), 3);
    for (const char* s : {"S1", "S2", "S3"}) EXPECT_NEAR(all.value(s), 10000, 500) << s;

    // Only the availability changes; S3 stays in the list as a server, so the second run shows
    // that being up is what counts.
    setAvailable("S3", false);
    const QHash<QString, int> two = spread();
    // A name that was never drawn isn't in the hash, and value() then gives 0.
    EXPECT_EQ(two.value("S3"), 0);
    // With two servers the standard deviation is the root of 30000 * 1/2 * 1/2, about 87, so 500
    // is still more than five of them.
    EXPECT_NEAR(two.value("S1"), 15000, 500);
    EXPECT_NEAR(two.value("S2"), 15000, 500);
}

// The server is drawn for each recipient, not once for each message; a single draw would send all
// twelve the same way.
TEST_F(RelayTest, OneMessageSpreadsItsRecipientsOverSeveralServers) {
    openRelay();
    seen("S1", true, "s");
    seen("S2", true, "s");
    seen("S3", true, "s");
    QStringList to;
    for (int i = 0; i < 12; ++i) {
        // An empty server leaves each of the twelve free to go through S1, S2 or S3.
        learned("u" + QString::number(i), "");
        to << "u" + QString::number(i);
    }
    const auto [hops, forward] = decide(to);
    // Twelve independent draws among three servers all agree about once in 177,000 times.
    EXPECT_GT(hops.size(), 1);
    int forwarded = 0;
    // For an entry "S1:u0;u3", the part after the first ":" is "u0;u3", which splits into two
    // names. Summed over the entries this shows a recipient that was lost or written twice.
    for (const QString& entry : forward.split('/')) forwarded += int(entry.section(':', 1).split(';').size());
    EXPECT_EQ(forwarded, 12);
}
}  // namespace
