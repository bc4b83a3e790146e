/*
 * Checks the read-only questions put to a user list, such as names by flag, availability, sorting,
 * public copies and subnets, mostly against one fixed set of eight users. SetUp enters them anew
 * for each test, so a test may delete or clear without touching the others. Order is part of most
 * answers, so the order of entry in SetUp matters as much as the data. The last test changes the
 * list from inside its own walks, through a hook run when a walk yields.
 */
#include "listfixture.h"

namespace {
QStringList strings(const listPtr& l) { return l ? listUtilities::toStrings(*l) : QStringList{"<none>"}; }
}  // namespace

// A fixed list, in key order: Ann (server, available), Bob (available),
// Carl (server, known only through a server's list: never seen), Me (this
// node), Dee (off line, 10.0.0.2), Eli (off line, 10.0.0.7), Fay (off line,
// no address), Gus (off line, 10.0.0.7).
class QueriesTest : public ListTest {
protected:
    // The base SetUp has to come first, as it provides the list filled here. Moving a line changes
    // the key order the tests expect; "Me" enters through setDefault, between Carl and Dee.
    void SetUp() override {
        ListTest::SetUp();
        hello("Ann", "10.0.0.1", true, "s");
        hello("Bob", "10.0.0.9", true, "");
        // The last argument says whether this node saw the user itself. With false, Carl has the
        // available flag set and still does not count as available.
        l->addTCPIP("Carl", "10.0.0.3", true, "", "5.0", "s", false);
        l->setDefault(true);
        hello("Dee", "10.0.0.2", false);
        hello("Eli", "10.0.0.7", false);
        hello("Fay", "", false);
        hello("Gus", "10.0.0.7", false);
        client.take();
    }
};

TEST_F(QueriesTest, FlagNames) {
    struct Case {
        const char* what;
        const char* flag;
        bool availableOnly, notSelf, seenOnly;
        const char* except;
        QStringList names;
    } cases[] = {
        {"every server, reverse key order", "s", false, false, false, "", {"Carl", "Ann"}},
        {"empty flag", "", false, false, false, "", {}},
        {"seen only", "s", false, false, true, "", {"Ann"}},
        {"available only", "s", true, false, false, "", {"Ann"}},
        {"except a name", "s", false, false, false, "ann", {"Carl"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(strings(l->getFlagNamesList(c.flag, c.availableOnly, c.notSelf, c.seenOnly, c.except)), c.names)
            << c.what;

    // The six users without the flag, again from the last key to the first.
    EXPECT_EQ(strings(l->getNotFlagNamesList("s", false, false, false, "")),
              (QStringList{"Gus", "Fay", "Eli", "Dee", "Me", "Bob"}));
    // Ann, Bob and Me are available; Ann has the flag, Me is dropped as this node and Bob by name,
    // so nobody is left.
    EXPECT_EQ(strings(l->getNotFlagNamesList("s", true, true, false, "Bob")), QStringList{});
    // An empty flag gives no names in the negated query either, not all eight.
    EXPECT_EQ(strings(l->getNotFlagNamesList("", false, false, false, "")), QStringList{});

    node.flags = "s";
    l->setDefault(true);  // own entry keeps empty flags
    EXPECT_EQ(strings(l->getFlagNamesList("s", false, true, false, "")), (QStringList{"Carl", "Ann"}));
}

TEST_F(QueriesTest, AvailabilityQueries) {
    listPtr avail;
    l->getAvailableList(avail);
    ASSERT_TRUE(avail);
    QStringList names;
    for (const Value& v : avail->a) names << v.as<RLdestination>()->name;
    EXPECT_EQ(names, (QStringList{"Ann", "Bob", "Me"}));
    EXPECT_EQ(avail->get(0).as<RLdestination>(), l->dest("Ann"));  // the records themselves

    EXPECT_TRUE(l->isAvailable("bob"));
    EXPECT_FALSE(l->isAvailable("Carl"));  // never seen by this node
    EXPECT_FALSE(l->isAvailable("Dee"));
    EXPECT_FALSE(l->isAvailable("Nobody"));

    // A list passed in is added to, not replaced. Of the available Ann, Bob and Me, the "s" drops
    // Ann and the true drops this node, which leaves Bob behind "kept".
    listPtr an = std::make_shared<list>(list{Value("kept")});
    l->getAvailableNamesList(an, "", "s", true);
    EXPECT_EQ(strings(an), (QStringList{"kept", "Bob"}));
    // A null list is created by the call. Here an empty flag drops nobody, so only Bob is missing,
    // by name.
    listPtr all;
    l->getAvailableNamesList(all, "Bob", "", false);
    EXPECT_EQ(strings(all), (QStringList{"Ann", "Me"}));
}

TEST_F(QueriesTest, RecentAddressesAreNumberedInOrderOfEntry) {
    l->delete_("Carl", now(), false);  // never seen, so off line: it would add its address too
    std::optional<Dictionary> addrs = Dictionary();
    addrs->set("10.0.0.1", Value(int32_t(0)));
    addrs->set("10.0.0.2", Value(int32_t(1)));
    l->getRecentIPList(addrs);
    ASSERT_EQ(addrs->size(), 3);
    EXPECT_EQ(addrs->value("10.0.0.2").toInt(), 1);  // kept
    EXPECT_EQ(addrs->value("10.0.0.7").toInt(), 2);  // added once for two users
    EXPECT_FALSE(addrs->contains("10.0.0.9"));       // an available user

    // An optional without a dictionary gets one, and numbering starts at 0: Dee's address is 0,
    // Eli's is 1.
    std::optional<Dictionary> none;
    l->getRecentIPList(none);
    ASSERT_TRUE(none.has_value());
    EXPECT_EQ(none->size(), 2);
    EXPECT_EQ(none->keyAt(0), "10.0.0.2");
    EXPECT_EQ(none->value("10.0.0.7").toInt(), 1);
}

TEST_F(QueriesTest, SortedNames) {
    // Clearing keeps the own entry, so "Me" is still there: the first sort leaves it out through
    // its last argument, the second lists it.
    l->clearList();
    for (const char* n : {"Ann Lee", "Bob Adams", "Cher", "50% Off", "Smithe", "Smith", " Smith", "smith, john"})
        hello(n, "10.0.1.1");
    QStringList plain;
    // Sorts by the whole name without regard to letter case, which puts "smith, john" between
    // "Smith" and "Smithe".
    l->getSortedDestinationList(plain, false, true);
    EXPECT_EQ(plain,
              (QStringList{" Smith", "50% Off", "Ann Lee", "Bob Adams", "Cher", "Smith", "smith, john", "Smithe"}));

    // A name already in the list is sorted in with the others, not left in front. What comes back
    // are the names, not the keys they were sorted by.
    QStringList byLast{"Zed Zulu"};
    l->getSortedDestinationList(byLast, true, false);
    // Keys: Adams%Bob, Cher, Lee%Ann, Me, Off%50%, Smith, Smith%, smith, john, Smithe, Zulu%Zed.
    EXPECT_EQ(byLast, (QStringList{"Bob Adams", "Cher", "Ann Lee", "Me", "50% Off", "Smith", " Smith", "smith, john",
                                   "Smithe", "Zed Zulu"}));

    // The key is split at the last space that has text after it, with the last name first and "%"
    // between the parts. A trailing space stays with the last name, and a name with a comma is
    // taken as already turned round and kept.
    struct Key {
        const char *name, *key;
    } keys[] = {{"Mary Ann Smith", "Smith%Mary Ann"},
                {" Smith", "Smith%"},
                {"Smith, John", "Smith, John"},
                {"Smith ", "Smith "},
                {"Smith", "Smith"},
                {"Ann Lee ", "Lee %Ann"}};
    for (const auto& k : keys) EXPECT_EQ(RLdestinationList::lastNameKey(k.name), k.key) << k.name;
}

TEST_F(QueriesTest, PublicCopiesAndClients) {
    l->changeDataNoRefreshSave("Bob", "secret", "x", "");
    l->changeDataNoRefreshSave("Bob", "dept", "ops", "");
    // The key is made private after its value was set, so hiding takes place when the copy is
    // made, not when data is stored.
    l->addPrivateKey("secret");
    // A private key that no record holds must not disturb the copying.
    l->addPrivateKey("absent");
    auto pub = l->getPublicDest("Bob");
    ASSERT_TRUE(pub);
    EXPECT_NE(pub, l->dest("Bob"));
    EXPECT_EQ(pub->getData("secret"), "");
    EXPECT_EQ(pub->getData("dept"), "ops");
    EXPECT_EQ(l->dest("Bob")->getData("secret"), "x");
    EXPECT_EQ(l->getPublicDest("Nobody"), nullptr);

    // The public list keeps every entry and the order; only private data is missing from its
    // copies.
    aHashPtr all = l->getPublicList();
    EXPECT_EQ(all->len(), l->len());
    EXPECT_EQ(all->nthKey(0), "Ann");
    EXPECT_EQ(all->get("Bob").as<RLdestination>()->getData("secret"), "");

    EXPECT_TRUE(l->isMyClient("Bob"));
    EXPECT_FALSE(l->isMyClient("Ann"));   // a server
    EXPECT_FALSE(l->isMyClient("Carl"));  // never seen
    EXPECT_FALSE(l->isMyClient("Nobody"));
    aHashPtr mine = l->getMyClientsDestHash();
    list keys;
    mine->keysAsStringList(keys);
    // Users that are off line count as clients too, and so does this node: what matters is having
    // been seen and not being a server.
    EXPECT_EQ(listUtilities::toStrings(keys), (QStringList{"Bob", "Me", "Dee", "Eli", "Fay", "Gus"}));
    // Unlike the public list, this one holds the records themselves, private data included, so a
    // change made through it reaches the list.
    EXPECT_EQ(mine->get("Bob").as<RLdestination>(), l->dest("Bob"));
}

TEST_F(QueriesTest, NamesAndServers) {
    // The name to leave out is matched without regard to letter case; an empty one leaves out
    // nobody.
    EXPECT_EQ(strings(l->getAllNamesAsList("me")), (QStringList{"Ann", "Bob", "Carl", "Dee", "Eli", "Fay", "Gus"}));
    EXPECT_EQ(l->getAllNamesAsList("")->len(), 8);
    EXPECT_FALSE(l->noServerOnList());
    // A value that is no record has to be passed over by the search for servers, which still meets
    // it after Ann and Carl are gone.
    l->set("odd", Value("not a record"));
    l->delete_("Ann", now(), false);
    l->delete_("Carl", now(), false);
    EXPECT_TRUE(l->noServerOnList());
    l->clear();
    EXPECT_TRUE(l->noServerOnList());
}

TEST_F(QueriesTest, SubnetUsesTheDefaultInterfaceMask) {
    EXPECT_TRUE(l->areAddressesOnSameSubnet("192.168.1.5", "192.168.1.200"));
    EXPECT_FALSE(l->areAddressesOnSameSubnet("192.168.10.5", "192.168.1.20"));
    // An address with only three numbers is on no subnet with another.
    EXPECT_FALSE(l->areAddressesOnSameSubnet("192.168.1.5", "192.168.1"));
    net.fake.mask = "255.255.0.0";
    EXPECT_TRUE(l->areAddressesOnSameSubnet("192.168.10.5", "192.168.1.20"));
}

TEST_F(QueriesTest, WalksSkipEntriesRemovedWhileTheyYield) {
    int steps = 0;
    {
        // Bob and Carl go at the first yield, before the walk has finished. It must neither list
        // them nor, as later entries move up, jump over Me or Dee. The block ends the hook before
        // the list is used again.
        platform::ScopedYieldHook deleting([&] {
            if (++steps == 1) {
                l->delete_("Bob", now(), false);
                l->delete_("Carl", now(), false);
            }
        });
        EXPECT_EQ(strings(l->getAllNamesAsList("")), (QStringList{"Ann", "Me", "Dee", "Eli", "Fay", "Gus"}));
    }
    hello("Bob", "10.0.0.9");  // deleted a moment ago, seen now: back
    // Both hooks count in the same variable, so it starts again for the second walk.
    steps = 0;
    listPtr avail;
    {
        platform::ScopedYieldHook clearing([&] {
            if (++steps == 2) l->clearList();
        });
        l->getAvailableList(avail);
    }
    ASSERT_EQ(avail->len(), 2);  // the own entry outlives the clearing
    // Ann was collected before the clearing; the answer shares her record, so it stays readable
    // after the list has dropped it. Bob, entered again at the end, was not reached in time.
    EXPECT_EQ(avail->get(0).as<RLdestination>()->name, "Ann");
    EXPECT_EQ(avail->get(1).as<RLdestination>()->name, "Me");
}
