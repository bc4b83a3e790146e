// Control mail on the relay messenger: the settings value on the wire,
// return delays and subjects, who may do what (the claimed writer bound to
// the transfer), the user-list push spacing and the merge and replace rules.
#include <gtest/gtest.h>

#include <QRegularExpression>

#include "foundation/serializable.h"
#include "controlfixture.h"

namespace relaytest {
namespace {

// Checks both directions of the settings encoding. The fixture's encoded() serializes the store
// and then escapes the result, and makeSettingsHandlerHashes has to undo both steps. The text
// under test holds a line break and a backslash, the characters the escaping has to rewrite.
TEST_F(ControlMailTest, aSettingsValueIsTheEncodedStoreOnOneLine) {
    aHash store;
    store.set("note", Value("one\r\ntwo \\ three"));
    store.set("count", Value(int32_t(7)));
    const QString value = encoded(store);
    EXPECT_FALSE(value.contains("\r\n"));
    // Keys and values alternate, and a value starts with its type letter: s for a string, i for a
    // 32-bit integer. Text is escaped twice, by the serializer and again by CRLFencoder. A line
    // break in the note becomes \n and then \\n, and its one backslash becomes two and then four.
    // The separators between items are escaped once and stay \n.
    EXPECT_EQ(value.toStdString(), "note\\nsone\\\\ntwo \\\\\\\\ three\\ncount\\ni7\\n");
    // A received value decodes to the same pairs.
    auto msg = ctrl("settings", "adm");
    msg->set("KVprefs", Value(value));
    Dictionary handlers;
    // Two keys are asked for but the message carries KVprefs alone, so one handler entry is
    // expected: an absent key must not produce an empty store.
    r->makeSettingsHandlerHashes(handlers, *msg, {"KVprefs", "KVnet"});
    ASSERT_EQ(handlers.size(), 1);
    auto back = handlers.value("KVprefs").as<hash>();
    ASSERT_TRUE(back);
    EXPECT_EQ(back->get("note").toString(), "one\r\ntwo \\ three");
    EXPECT_EQ(back->get("count").toInt(), 7);
}

// Sets the messenger's own delay first and then reads the delay chosen for a message, to show
// which kinds override it. The kind counts for control mail; ordinary mail keeps the messenger's
// delay and its own subject.
TEST_F(ControlMailTest, returnDelaysAndSubjectsFollowTheKind) {
    struct Case {
        QString type, kind;
        double messengerDelay, delay;
        QString subject;
    };
    // With a messenger delay of 259200, settings and reqSettings still give 300. The three kinds
    // that change something are tried on both sides of 259200: 60 is raised to it for
    // settingsAdmin and chgName, while the larger 400000 is kept for delName.
    const QList<Case> cases = {
        {"ctrl", "settings", 259200, 300, "< control message >"},
        {"ctrl", "reqSettings", 259200, 300, "< control message >"},
        {"ctrl", "settingsAdmin", 60, 259200, "< control message >"},
        {"ctrl", "chgName", 60, 259200, "< control message >"},
        {"ctrl", "delName", 400000, 400000, "< control message >"},
        {"mail", "", 60, 60, "Hello"},
    };
    for (const Case& c : cases) {
        r->setReturnAfterDelta(c.messengerDelay);
        auto msg = own("1", {"bob"});
        msg->set("KVtype", Value(c.type));
        // Ordinary mail has no KVctrlType at all, so the key is left undefined rather than set to
        // an empty string.
        if (!c.kind.isEmpty()) msg->set("KVctrlType", Value(c.kind));
        EXPECT_EQ(r->getReturnAfterDelta(*msg), c.delay) << c.kind.toStdString();
        EXPECT_EQ(r->createEnvelopeSubject(*msg), c.subject) << c.kind.toStdString();
    }
}

// One call that deletes two names must create two separate mails, and a user whose name is being
// deleted must not receive the mail about himself. The other name's mail still goes to him.
TEST_F(ControlMailTest, oneCallsTwoDeleteMailsGetTwoIdsAndEachSparesItsName) {
    r->sendControlMailToAllDeleteName(*listUtilities::fromStrings({"bob", "carl"}));
    settle();
    const QStringList started = node->takeStarted();
    QStringList ids, toBob, toCarl;
    for (const QString& s : started) {
        // A started entry reads "id>recipient". A mail with several recipients appears once for
        // each of them, so ids are collected without duplicates while the names are sorted by
        // recipient.
        const QString id = s.section('>', 0, 0);
        if (!ids.contains(id)) ids << id;
        auto msg = m->getMessage(id);
        ASSERT_TRUE(msg);
        EXPECT_EQ(msg->get("KVctrlType").toString(), "delName");
        // A date may be missing here, but if the key is defined it must hold something.
        EXPECT_FALSE(msg->defined("date") && msg->get("date").toString().isEmpty());
        if (s.endsWith(">bob")) toBob << msg->get("name").toString();
        if (s.endsWith(">carl")) toCarl << msg->get("name").toString();
    }
    EXPECT_EQ(ids.size(), 2);
    // Exact list comparison covers both halves of the rule: bob is told about carl, once, and is
    // told nothing about bob.
    EXPECT_EQ(toBob, QStringList{"carl"});
    EXPECT_EQ(toCarl, QStringList{"bob"});
    EXPECT_EQ(m->getDelivery(ids[0])->subject, "< control message >");
}

// {trusted, server, renamed user, anyone} x {direct, via a chain, unbound, forged address}.
TEST_F(ControlMailTest, onlyAWriterBoundToTheTransferMayChangeAnything) {
    // The ways differ in "from", "Mreceived" and the peer address. Direct: the writer is also the
    // sender. Chain: hub sends and Mreceived names the writer. Unbound: hub sends, but nothing
    // ties the writer to the transfer. Forged: the sender is the writer, but the connection comes
    // from an address other than the recorded one.
    enum Way { direct, chain, unbound, forged };
    struct Case {
        QString who;  // adm: trusted, srv: server, bob: renames himself, carl: anyone
        Way way;
        bool applied;
    };
    // The first three writers succeed in the same two ways and fail in the same two, so the
    // binding is judged apart from the right to act. carl fails even when properly bound, because
    // he has no right to replace the list.
    const QList<Case> cases = {
        {"adm", direct, true},   {"adm", chain, true},   {"adm", unbound, false},  {"adm", forged, false},
        {"srv", direct, true},   {"srv", chain, true},   {"srv", unbound, false},  {"srv", forged, false},
        {"bob", direct, true},   {"bob", chain, true},   {"bob", unbound, false},  {"bob", forged, false},
        {"carl", direct, false}, {"carl", chain, false}, {"carl", unbound, false}, {"carl", forged, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.who + " way " + QString::number(c.way)).toStdString());
        // What each may do: trusted sets a setting, a server deletes a user,
        // bob renames himself, anyone tries to replace the user list.
        RLmessagePtr msg;
        if (c.who == "adm") {
            msg = ctrl("settingsAdmin", c.who);
            aHash p;
            p.set("logLevel", Value(int32_t(3)));
            msg->set("KVprefs", Value(encoded(p)));
        } else if (c.who == "srv") {
            // The user has to exist before each attempt, since an applied delete removes it and
            // the check below looks for its absence.
            seen("gone", true);
            msg = ctrl("delName", c.who);
            msg->set("name", Value("gone"));
        } else if (c.who == "bob") {
            msg = ctrl("chgName", "bob");
            msg->set("name", Value("bob"));
            msg->set("nameNew", Value("bobby"));
        } else {
            msg = ctrl("settings", c.who);
            // An empty KVnameList without "KVnameList+" is a replacement that clears the list. If
            // it were accepted from carl, adm would vanish, which is what the check for this
            // writer looks at.
            msg->set("KVnameList", Value(QString()));
        }
        QString peer;
        if (c.way == chain || c.way == unbound) msg->set("from", Value("hub"));
        if (c.way == chain) msg->set("Mreceived", Value(";" + c.who));
        if (c.way == forged) peer = "10.9.9.9";
        log.tagged.clear();
        // The result is empty for refused mail as well as for applied mail, so a refusal has to be
        // read from the unchanged state and from the log.
        EXPECT_EQ(receive(msg, peer), "");
        bool applied = false;
        if (c.who == "adm") applied = !prefs.applied.isEmpty();
        else if (c.who == "srv") applied = !node->destinationList->dest("gone");
        else if (c.who == "bob") applied = bool(node->destinationList->dest("bobby"));
        else applied = !node->destinationList->dest("adm");
        EXPECT_EQ(applied, c.applied);
        if (!applied) {
            // The log entry must name the claimed writer, not the sender: in the unbound case hub
            // sends, yet the entry has to say from "adm". The address part matches the fixture's
            // addresses as well as the forged 10.9.9.9.
            EXPECT_TRUE(
                log.tagged
                    .filter(QRegularExpression("^4\\|RLmessengerServer\\|refused .*from \"" + c.who + "\" at 10\\."))
                    .size() > 0)
                << log.tagged.join("\n").toStdString();
        }
        // Back to the start.
        prefs.applied.clear();
        // The cases share one node, so a rename that went through is reversed and the record of
        // deleted names emptied. Otherwise the next case would start from the result of this one.
        if (auto d = node->destinationList->dest("bobby")) node->doChangeName("bobby", "bob", 0);
        if (node->destinationList->dest("gone")) node->doDeleteName("gone", 0);
        node->destinationList->deletedNames->clear();
        // Control mail must not be announced to the client as new mail, whether it was applied or
        // refused.
        EXPECT_TRUE(client.take().filter("new:").isEmpty());
    }
}

TEST_F(ControlMailTest, receivedNetworkingKeepsTheMachinesOwnKeysAndRefusedKeys) {
    // The fake store refuses maxHops and would take any other key. The remaining keys that fail to
    // arrive must therefore have been held back by the messenger before the store was asked to
    // apply them.
    net.refuse = {"maxHops"};
    auto msg = ctrl("settingsAdmin", "adm");
    aHash n;
    for (const char* k : {"routing", "listenPort", "server", "controlSenders", "maxHops", "useCompression"})
        n.set(k, Value(QString("x")));
    msg->set("KVnet", Value(encoded(n)));
    receive(msg);
    // The exact list also shows that the settings were merged: FakeKind::apply would have put
    // "(replace)" in front of the pair for a replacement.
    EXPECT_EQ(net.applied, QStringList{"useCompression=x"});
    EXPECT_EQ(log.tagged.filter("\"maxHops\"").size(), 1);
    // A refused key may be named in the log, but its value must not be written there, since
    // settings can hold passwords. Each test value is "x", so "=x" would give it away.
    EXPECT_TRUE(log.tagged.filter("=x").isEmpty());
}

// Asks for settings as an ordinary user and as the trusted one. Nothing but the name list is given
// to bob. adm gets preferences and networking, though the network password stays out of the reply.
TEST_F(ControlMailTest, aSettingsRequestIsAnsweredAsTheSenderMay) {
    net.store->set("netPass", Value("secret"));
    net.store->set("maxHops", Value(int32_t(4)));
    struct Case {
        QString orig, kinds;
        QStringList keys;  // of the reply; none: no reply
    };
    // A request for "KVnameList+" is answered with the list itself and the merge mark. Without
    // that mark the receiver would treat the answer as a replacement of its own list.
    const QList<Case> cases = {
        {"bob", "KVnameList+", {"KVnameList", "KVnameList+"}},
        {"bob", "KVprefsKVnet", {}},
        {"adm", "KVprefs;KVnet", {"KVprefs", "KVnet"}},
    };
    for (const Case& c : cases) {
        auto req = ctrl("reqSettings", c.orig);
        req->set("KVreqSettings", Value(c.kinds));
        // The id must come back in the reply, so that the asker can match the answer to the
        // request.
        req->set("KVreqSettingsID", Value("77"));
        receive(req);
        settle();
        const QStringList started = node->takeStarted();
        // The comparison on the right yields 0 or 1, so this demands exactly one refusal entry for
        // bob's request for preferences and networking and none for the other two cases.
        EXPECT_EQ(log.tagged.filter("refused the settings asked for").size(),
                  c.orig == "bob" && c.kinds != "KVnameList+");
        log.tagged.clear();
        if (c.keys.isEmpty()) {
            // A refused request gets no reply at all, not even an empty one.
            EXPECT_TRUE(started.isEmpty());
            continue;
        }
        ASSERT_EQ(started.size(), 1);
        EXPECT_TRUE(started[0].endsWith(">" + c.orig));
        auto reply = m->getMessage(started[0].section('>', 0, 0));
        EXPECT_EQ(reply->get("KVctrlType").toString(), "settings");
        EXPECT_EQ(reply->get("KVreqSettingsID").toString(), "77");
        // Tests absence as well as presence: a key the sender did not ask for must not slip into
        // the reply.
        for (const QString k : {"KVnameList", "KVnameList+", "KVprefs", "KVnet"})
            EXPECT_EQ(reply->defined(k), c.keys.contains(k)) << k.toStdString();
        if (reply->defined("KVnet")) {
            // Together these show that the password alone was taken out and the networking store
            // was not simply left empty.
            EXPECT_FALSE(reply->get("KVnet").toString().contains("netPass"));
            EXPECT_TRUE(reply->get("KVnet").toString().contains("maxHops"));
        }
    }
}

TEST_F(ControlMailTest, renamesAreRefusedForOurselvesBadNamesAndOthersNames) {
    struct Case {
        QString name, nameNew;
        bool applied;
    };
    // The cases run on one node and build on each other. After the first, the user is stored as
    // "Bob", and the later cases still address him as "bob", so lookups must ignore case.
    const QList<Case> cases = {
        {"bob", "Bob", true},     // a case-only change
        {"bob", "bo\tb", false},  // not a user name
        {"bob", "bob:x", false},  // fails the character rule
        {"bob", "carl", false},   // a known user elsewhere
        {"ann", "anna", false},   // our own user is ours to rename
    };
    for (const Case& c : cases) {
        auto msg = ctrl("chgName", c.name);
        msg->set("name", Value(c.name));
        msg->set("nameNew", Value(c.nameNew));
        if (c.name == "ann") msg->set("from", Value("bob"));  // claimed from elsewhere
        receive(msg);
        auto renamed = node->destinationList->dest(c.nameNew);
        auto old = node->destinationList->dest(c.name);
        // Finding the new name is not enough. For bob to carl the lookup succeeds, as carl is a
        // known user, but bob's record still exists beside it, so no rename took place. For bob to
        // Bob both lookups return the same record, which counts as renamed.
        EXPECT_EQ(renamed && renamed->name == c.nameNew && (!old || old == renamed), c.applied)
            << c.nameNew.toStdString();
    }
    EXPECT_EQ(node->myname(), "ann");
    // The new name already announced from the sender's address passes.
    node->destinationList->addTCPIP("bobby", ip("Bob"), true, "", "5.0", "", true);
    auto msg = ctrl("chgName", "Bob");
    msg->set("name", Value("Bob"));
    msg->set("nameNew", Value("bobby"));
    receive(msg);
    // "bobby" was known beforehand at the same address, so unlike carl it does not block the
    // rename, and the old entry has to go.
    EXPECT_FALSE(node->destinationList->dest("Bob"));
}

TEST_F(ControlMailTest, ownDeleteFromThisMachineIsAppliedWithTheEarlierDate) {
    auto msg = ctrl("delName", "ann");
    msg->set("name", Value("carl"));
    // The local hand-over carries no sender or peer address. Being marked local is what lets our
    // own user's name count as the writer here.
    local(msg);
    EXPECT_FALSE(node->destinationList->dest("carl"));
    // The same claim from another machine is nobody's.
    auto forged = ctrl("delName", "ann");
    forged->set("name", Value("bob"));
    // The message names our own user, but it arrives as a transfer from an address that is not the
    // one recorded for ann, so the name alone earns nothing.
    receive(forged, "10.0.0.99");
    EXPECT_TRUE(node->destinationList->dest("bob"));
}

TEST_F(ControlMailTest, pushesAreSpacedAMinuteApart) {
    // The "s" flag makes this node a server, and the pushes under test are a server's job.
    node->myFlagsSet("s");
    // The first goes out at once (our ticks start with the program).
    r->destinationStatusChanged("bob", "1");
    settle();
    // One push for each of the five other users the fixture sets up. pushes() also empties the
    // node's list, so the later counts start from zero.
    EXPECT_EQ(pushes().size(), 5);
    clock.fake.advance(10000);
    r->destinationStatusChanged("bob", "2");
    settle();
    EXPECT_TRUE(pushes().isEmpty());
    // A change that comes too early is not dropped: the timer holds it until the push is due.
    EXPECT_TRUE(r->settingsPushTimer().isActive());
    clock.fake.advance(30000);
    r->destinationStatusChanged("carl", "2");  // does not move the timer
    // The timer was started by the change at 10000 and runs for 60000, so it is due at 70000. This
    // step reaches 10000 + 30000 + 29999 = 69999, one short. Had carl's change at 40000 restarted
    // the timer, the push would not come before 100000.
    clock.fake.advance(29999);
    settle();
    EXPECT_TRUE(pushes().isEmpty());
    clock.fake.advance(1);
    settle();
    EXPECT_EQ(pushes().size(), 5);
    // Nothing has changed since the push, so the timer must rest and not repeat.
    EXPECT_FALSE(r->settingsPushTimer().isActive());
}

TEST_F(ControlMailTest, aLostServerTakesItsUsersAlongAndTheListHoldsOnlyKnownNames) {
    // dora is reachable through srv, not directly. When srv goes away she must go with it, while
    // bob, who is known directly, stays available.
    learned("dora", "srv");
    setAvailable("dora", true);
    r->destinationStatusChanged("srv", "2");
    EXPECT_FALSE(node->destinationList->dest("dora")->TCPIPdest.available);
    EXPECT_TRUE(node->destinationList->dest("bob")->TCPIPdest.available);
    // One user's entry goes to every available user; an unknown name sends nothing.
    r->sendNameListByName("nobody");
    settle();
    // Nothing has been taken from the node since the setup, so this also shows that losing srv
    // caused no mail from a node that is not a server itself.
    EXPECT_TRUE(sent().isEmpty());
    // Private notes on a user stay here.
    node->destinationList->addPrivateKey("note");
    node->destinationList->changePrivateData("bob", "note", "owes me lunch");
    // Proves the note is really stored, as the checks for its absence below would otherwise pass
    // for nothing.
    ASSERT_EQ(node->destinationList->dest("bob")->getData("note"), "owes me lunch");
    r->sendNameListByName("bob");
    settle();
    const QStringList started = node->takeStarted();
    // Six other users are known by now and dora is no longer available, which leaves five
    // recipients.
    ASSERT_EQ(started.size(), 5);
    const QString list = m->getMessage(started[0].section('>', 0, 0))->get("KVnameList").toString();
    EXPECT_TRUE(list.contains("bob"));
    EXPECT_FALSE(list.contains("owes me lunch"));
    // The whole list goes out by a different call than a single entry does, so the private note is
    // checked again on this path.
    r->sendEntireNameList(false, QString());
    settle();
    const QStringList pushed = node->takeStarted();
    ASSERT_FALSE(pushed.isEmpty());
    EXPECT_FALSE(m->getMessage(pushed[0].section('>', 0, 0))->get("KVnameList").toString().contains("owes me lunch"));
}

TEST_F(ControlMailTest, aMergeTakesTheServersViewByTheThirtySecondRule) {
    struct Case {
        bool amServer;
        double mine, theirs;  // lastTimeSeenByMe
        bool takes;
    };
    // An entry must be more than 30 newer than ours: against 1000, 1031 is taken and 1030 is not.
    // A time of 0 takes effect on an ordinary node but not on a server, which keeps its own view
    // of the user.
    const QList<Case> cases = {
        {false, 1000, 1031, true}, {false, 1000, 1030, false}, {false, 1000, 0, true},
        {true, 1000, 1031, true},  {true, 1000, 1030, false},  {true, 1000, 0, false},
    };
    for (const Case& c : cases) {
        if (c.amServer) node->myFlagsSet("s");
        else node->myFlagsClear("s");
        // The same record serves all cases, so availability, address and time are set again in
        // each round.
        auto x = node->destinationList->dest("carl");
        x->TCPIPdest.available = false;
        x->TCPIPdest.ipAddr = "10.0.0.6";
        x->lastTimeSeenByMe = c.mine;
        // A copy, so that changing the incoming entry leaves our own record as it was.
        auto in = std::make_shared<RLdestination>(*x);
        in->TCPIPdest.available = true;
        in->lastTimeSeenByMe = c.theirs;
        aHash list;
        list.set("carl", Value(in));
        auto msg = ctrl("settings", "srv");
        msg->set("KVnameList", Value(encoded(list)));
        msg->set("KVnameList+", Value(true));
        receive(msg);
        EXPECT_EQ(x->TCPIPdest.available, c.takes) << c.amServer << " " << c.theirs;
        EXPECT_EQ(x->getData("s"), c.takes ? "srv" : "");
        // A user reached through a server has no address of its own here. Taking the server's view
        // therefore empties the address and stores the server's name under "s".
        EXPECT_EQ(x->TCPIPdest.ipAddr.isEmpty(), c.takes);
        x->removeData("s");
    }
}

TEST_F(ControlMailTest, aMergeAddsUnknownUsersAndFollowsALostServerFlag) {
    learned("dora", "hub");
    auto hubIn = std::make_shared<RLdestination>(*node->destinationList->dest("hub"));
    hubIn->flags = "";
    hubIn->TCPIPdest.available = false;
    // 100 newer than our record, which clears the 30 margin, so the lost flag is taken over.
    hubIn->lastTimeSeenByMe = node->destinationList->dest("hub")->lastTimeSeenByMe + 100;
    auto eve = std::make_shared<RLdestination>("eve", "", "5.0", "", 100);
    eve->TCPIPdest.available = true;
    // The list also describes our own user with a different version. It must not overwrite our
    // entry, which the last check reads back as 5.0.
    auto me = std::make_shared<RLdestination>("ann", "", "9.9", "", 100);
    aHash list;
    list.set("hub", Value(hubIn));
    list.set("eve", Value(eve));
    list.set("ann", Value(me));
    auto msg = ctrl("settings", "srv");
    msg->set("KVnameList", Value(encoded(list)));
    msg->set("KVnameList+", Value(true));
    receive(msg);
    auto e = node->destinationList->dest("eve");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->getData("s"), "srv");
    EXPECT_TRUE(e->TCPIPdest.available);
    EXPECT_EQ(node->destinationList->dest("hub")->flags, "");
    // dora was routed through hub. Once hub is no longer a server that route must be dropped, even
    // though the list does not mention dora.
    EXPECT_EQ(node->destinationList->dest("dora")->getData("s"), "");
    EXPECT_EQ(node->destinationList->dest("ann")->version, "5.0");
}

TEST_F(ControlMailTest, aReplaceKeepsOurEntryAndOnlyAnEmptyTextClears) {
    auto eve = std::make_shared<RLdestination>("eve", "", "5.0", "", 100);
    // Route, address and time describe how the sender sees eve and mean nothing on this machine.
    // They are filled in so that the test can see a replacement wipe them.
    eve->setData("s", "x");
    eve->TCPIPdest.ipAddr = "10.1.1.1";
    eve->lastTimeSeenByMe = 50;
    auto me = std::make_shared<RLdestination>("ann", "", "9.9", "", 100);
    aHash list;
    list.set("eve", Value(eve));
    // The different spelling checks that our own entry is recognized regardless of case, and
    // neither duplicated nor replaced.
    list.set("ANN", Value(me));
    auto msg = ctrl("settings", "adm");
    msg->set("KVnameList", Value(encoded(list)));
    receive(msg);
    QStringList names;
    for (int i = 0; i < node->destinationList->len(); ++i) names << node->destinationList->nthKey(i);
    names.sort();
    // The message has no "KVnameList+", so users missing from it are dropped, including adm, who
    // sent it.
    EXPECT_EQ(names, (QStringList{"ann", "eve"}));
    auto e = node->destinationList->dest("eve");
    EXPECT_EQ(e->getData("s"), "");
    EXPECT_EQ(e->TCPIPdest.ipAddr, "");
    EXPECT_EQ(e->lastTimeSeenByMe, 0);
    EXPECT_EQ(node->destinationList->dest("ann")->version, "5.0");
    // A text that reads as no list is ignored; an empty one clears (from
    // this node's own user, trusted here, as adm is no longer known).
    net.store->set("controlSenders", Value("ann"));
    auto junk = ctrl("settings", "ann");
    junk->set("KVnameList", Value("garbage without pairs"));
    local(junk);
    EXPECT_TRUE(node->destinationList->dest("eve"));
    auto empty = ctrl("settings", "ann");
    empty->set("KVnameList", Value(QString()));
    local(empty);
    EXPECT_FALSE(node->destinationList->dest("eve"));
    EXPECT_TRUE(node->destinationList->dest("ann"));
}

// A peer's own server flag gives it no say here: control mail counts from a
// server only when this node's settings name it (srv and hub, of the routing
// setting); a relayed administrator's mail counts only through such servers.
// A list from a trusted sender that is no server only adds users.
TEST_F(ControlMailTest, aServerFlagAloneGivesNoSayAndAChainHoldsOnlyThroughTrustedServers) {
    seen("rogue", true, "s");  // answered a ping with the flag before anyone else; named nowhere
    const QString hubAt = ip("hub");
    // addedOnly lies between the other two: the sender is trusted, so there is no refusal, but as
    // it is no server its list may bring in new users and may not reroute known ones.
    enum Outcome { refused, applied, addedOnly };
    struct Case {
        const char* what;
        QString kind;  // "delName" of "gone"; "list": a merge that adds dora and reroutes bob; "admin": a setting
        QString orig, from, chain;
        QString hubMovedTo;  // hub's record moved there (its old address stopped answering as hub)
        Outcome outcome;
    };
    // Mreceived starts with the writer and then names the relays, while "from" is the last hop.
    // ";adm;srv" from hub passes because both relays are configured servers. ";adm;rogue" from hub
    // fails on rogue, although hub itself is trusted.
    const QList<Case> cases = {
        {"a flagged peer deletes", "delName", "rogue", "", "", "", refused},
        {"a flagged peer pushes a list", "list", "rogue", "", "", "", refused},
        {"a flagged peer relays the administrator", "admin", "adm", "rogue", ";adm", "", refused},
        {"a chain through a flagged peer", "admin", "adm", "hub", ";adm;rogue", "", refused},
        {"a chain that does not start with the administrator", "admin", "adm", "hub", ";rogue", "", refused},
        {"a configured server from the address it moved to", "delName", "hub", "", "", "10.0.0.99", applied},
        {"a configured server relays the administrator", "admin", "adm", "hub", ";adm", "", applied},
        {"a configured server relays through another", "admin", "adm", "hub", ";adm;srv", "", applied},
        {"a configured server deletes", "delName", "hub", "", "", "", applied},
        {"another server of the routing setting deletes", "delName", "srv", "", "", "", applied},
        {"a configured server pushes a list", "list", "hub", "", "", "", applied},
        {"the administrator, no server, pushes a list", "list", "adm", "", "", "", addedOnly},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        seen("gone", true);
        auto bob = node->destinationList->dest("bob");
        const QString bobAt = bob->TCPIPdest.ipAddr;
        RLmessagePtr msg;
        if (c.kind == "admin") {
            msg = ctrl("settingsAdmin", c.orig, c.from);
            aHash p;
            p.set("logLevel", Value(int32_t(3)));
            msg->set("KVprefs", Value(encoded(p)));
        } else if (c.kind == "delName") {
            msg = ctrl("delName", c.orig, c.from);
            msg->set("name", Value("gone"));
        } else {
            auto in = std::make_shared<RLdestination>(*bob);
            in->TCPIPdest.available = false;
            // The margin of 100 makes the entry new enough to be taken, so if bob stays unchanged
            // it is because of who sent the list and not because of its age.
            in->lastTimeSeenByMe = bob->lastTimeSeenByMe + 100;
            auto dora = std::make_shared<RLdestination>("dora", "", "5.0", "", 100);
            dora->TCPIPdest.available = true;
            aHash list;
            list.set("bob", Value(in));
            list.set("dora", Value(dora));
            msg = ctrl("settings", c.orig, c.from);
            msg->set("KVnameList", Value(encoded(list)));
            msg->set("KVnameList+", Value(true));
        }
        if (!c.chain.isEmpty()) msg->set("Mreceived", Value(c.chain));
        // receive() reads the recorded address as it stands, so the transfer then comes from the
        // new place and matches the record. A configured server is known by its name in the
        // routing setting and not by one fixed address.
        if (!c.hubMovedTo.isEmpty()) node->destinationList->dest("hub")->TCPIPdest.ipAddr = c.hubMovedTo;
        log.tagged.clear();
        EXPECT_EQ(receive(msg), "");
        bool took = false;
        // For a list, a changed address is the sign that it was taken, because rerouting bob
        // through the sender empties his address.
        if (c.kind == "admin") took = !prefs.applied.isEmpty();
        else if (c.kind == "delName") took = !node->destinationList->dest("gone");
        else took = bob->TCPIPdest.ipAddr != bobAt;
        EXPECT_EQ(took, c.outcome == applied);
        const int refusals = log.tagged.filter(QRegularExpression("^4\\|RLmessengerServer\\|refused ")).size();
        // Exactly one entry for a refusal, and none when the mail was applied or merely added
        // users.
        EXPECT_EQ(refusals, c.outcome == refused ? 1 : 0) << log.tagged.join("\n").toStdString();
        if (c.kind == "list") {
            // Nobody is routed through a peer that is no trusted server.
            auto dora = node->destinationList->dest("dora");
            EXPECT_EQ(bool(dora), c.outcome != refused);
            if (dora) {
                // From a configured server dora is routed through the sender. From the
                // administrator she is added without a route.
                EXPECT_EQ(dora->getData("s"), c.outcome == applied ? c.orig : QString());
            }
            if (c.outcome != applied) {
                EXPECT_EQ(bob->getData("s"), "");
                EXPECT_TRUE(bob->TCPIPdest.available);
            }
        }
        // Back to the start.
        prefs.applied.clear();
        node->destinationList->dest("hub")->TCPIPdest.ipAddr = hubAt;
        bob->TCPIPdest.ipAddr = bobAt;
        bob->TCPIPdest.available = true;
        bob->removeData("s");
        for (const QString n : {"gone", "dora"})
            if (node->destinationList->dest(n)) node->doDeleteName(n, 0);
        node->destinationList->deletedNames->clear();
    }
}

// Being a server that answered first, or the only one, earns nothing; nor
// does any server once the user has deleted the configured one, and
// trusting comes back only with the settings that name it.
TEST_F(ControlMailTest, noServerEarnsTrustByAnsweringOrByTakingAPlace) {
    // Tries the two things a trusted server may do, a delete and a list push, and returns true if
    // either worked. A false result therefore means that both failed. It cleans up after itself,
    // so calls can follow one another.
    auto tries = [&](const QString& who) {
        seen("gone", true);
        auto del = ctrl("delName", who);
        del->set("name", Value("gone"));
        receive(del);
        aHash list;
        list.set("dora", Value(std::make_shared<RLdestination>("dora", "", "5.0", "", 100)));
        auto push = ctrl("settings", who);
        push->set("KVnameList", Value(encoded(list)));
        push->set("KVnameList+", Value(true));
        receive(push);
        const bool deleted = !node->destinationList->dest("gone");
        auto dora = node->destinationList->dest("dora");
        // dora merely being added is not enough, since that needs no server. The route through the
        // sender is what shows it was treated as one.
        const bool routed = dora && dora->getData("s") == who;
        for (const QString n : {"gone", "dora"})
            if (node->destinationList->dest(n)) node->doDeleteName(n, 0);
        node->destinationList->deletedNames->clear();
        return deleted || routed;
    };
    seen("rogue", true, "s");
    EXPECT_FALSE(tries("rogue"));
    // The configured server deleted: nobody takes its place, rogue included.
    node->doDeleteName("hub", 0);
    EXPECT_FALSE(tries("rogue"));
    // It comes back under its name: its settings still name it.
    node->destinationList->deletedNames->clear();
    seen("hub", true, "s");
    EXPECT_TRUE(tries("hub"));
    // The administrator deletes the attacker, which comes back.
    node->doDeleteName("rogue", 0);
    node->destinationList->deletedNames->clear();
    seen("rogue", true, "s");
    EXPECT_FALSE(tries("rogue"));
    // No setting at all: no server counts.
    r->setRoutingTable(std::make_shared<RLroutingTable>(""));
    // Both still carry the server flag. With an empty routing table the flag alone must not count.
    EXPECT_FALSE(tries("hub"));
    EXPECT_FALSE(tries("srv"));
}

// The node's own "delname" is acted on from the senders a "delName" in
// control mail needs: a trusted sender, or a configured server.
TEST_F(ControlMailTest, theNodesDeleteFollowsTheSameTrust) {
    // Clears the authority first, so that the next check shows authorizeNodeDeletes installing the
    // messenger itself.
    node->setNameAuthority(nullptr);
    r->authorizeNodeDeletes();
    EXPECT_EQ(node->nameAuthority(), static_cast<RLnameAuthority*>(r.get()));
    seen("rogue", true, "s");
    // This path asks by name alone, with no message or transfer. adm counts through
    // controlSenders, hub and srv through the routing setting. The flagged rogue, an ordinary user
    // and an unknown name are turned down.
    const std::pair<const char*, bool> cases[] = {{"adm", true},    {"hub", true},  {"srv", true},
                                                  {"rogue", false}, {"bob", false}, {"nobody", false}};
    for (const auto& [who, may] : cases) EXPECT_EQ(r->mayDeleteNames(who), may) << who;
    // A routing setting may also be one bare server name. The new table takes effect at once: srv,
    // allowed a moment ago, loses its say.
    r->setRoutingTable(std::make_shared<RLroutingTable>("hub"));  // the single configured server
    EXPECT_TRUE(r->mayDeleteNames("hub"));
    EXPECT_FALSE(r->mayDeleteNames("srv"));
}

}  // namespace
}  // namespace relaytest
