// The product messenger: read receipts, the four product settings kinds,
// the administrator's push by label, and renames in groups and templates.
#include <gtest/gtest.h>

#include "controlfixture.h"
#include "relay/kavimomessenger.h"

namespace relaytest {
namespace {

// Keeps the calls in one list in the order they came, so a test can check their number, their
// order and that no other call was made.
struct FakeView : RLmessengerView {
    QStringList calls;
    void updateMessage(const QString& id) override { calls << "row:" + id; }
    void playSendSound() override { calls << "sound"; }
};

class KavimoTest : public ControlMailTest {
protected:
    // Puts a messenger with the product part in place of the fixture's plain relay, so that the
    // inherited helpers for sending and receiving run through it.
    void openMessenger() override {
        // The old relay is stopped before a new one is made over the same node and data folder.
        stopRelay();
        r = RLmessenger::make<RLmessengerServer>(data(), node.get(), &client, false, data(), random);
        // Both pointers hold the same messenger; the tests read messages and deliveries through m.
        m = r;
        // The product part is added to the relay before its stores and the view are set, since
        // they are handed to it or used with it.
        k = &KavimoMessenger::addTo(*r);
        k->setGroups(&groups);
        k->setFlickbacks(&flickbacks);
        k->setTemplates(&templates);
        k->setAutoReplies(&autoReplies);
        r->setView(&view);
    }
    // Starts from a control message for its sender and addressing, then takes the control type
    // away: a receipt is a message type of its own, "rr", and "KVrrID" names the message that was
    // read.
    RLmessagePtr receipt(const QString& reader, const QString& id) {
        auto msg = ctrl("", reader);
        msg->delete_("KVctrlType");
        msg->set("KVtype", Value("rr"));
        msg->set("KVrrID", Value(id));
        return msg;
    }
    // Mail from us to bob and carl, delivered.
    QString mailToBobAndCarl() {
        Dictionary extras;
        extras.set("KVtype", Value("mail"));
        // The id that send() returns is used from here on, not the "9000" that was asked for.
        const QString id = send("9000", {"bob", "carl"}, extras, 2);
        // Both transfers are finished, so the delivery already holds a line for each recipient
        // before a receipt comes.
        node->finish(id, "bob");
        node->finish(id, "carl");
        // Empties the list of started transfers, so that a later look at it shows only what the
        // test itself started.
        node->takeStarted();
        return id;
    }

    // Null until openMessenger() has run, and set anew each time it runs.
    KavimoMessenger* k = nullptr;
    FakeKind groups, flickbacks, templates, autoReplies;
    FakeView view;
};

TEST_F(KavimoTest, eachRecipientsReceiptAddsItsNoteAndMarksTheMessageRead) {
    const QString id = mailToBobAndCarl();
    EXPECT_EQ(receive(receipt("bob", id)), "");
    EXPECT_EQ(receive(receipt("carl", id)), "");
    auto d = m->getDelivery(id);
    EXPECT_EQ(d->status, deliveryStatus::receiptRead);
    for (const QString reader : {"bob", "carl"}) {
        // Notes are kept under the recipient's name, so the receipts of bob and carl don't
        // overwrite each other.
        const QString notes = d->delivery->get(reader).toString();
        EXPECT_TRUE(notes.contains(reader + " read this message ")) << notes.toStdString();
        EXPECT_TRUE(notes.endsWith("\r"));
    }
    // Each receipt refreshes the row of the original message, not of the receipt, and plays no
    // sound.
    EXPECT_EQ(view.calls, (QStringList{"row:" + id, "row:" + id}));
    // A receipt is used up on arrival: the client is never told of a new message.
    EXPECT_TRUE(client.take().filter("new:").isEmpty());
}

TEST_F(KavimoTest, aReceiptFromNoReaderChangesNothing) {
    const QString id = mailToBobAndCarl();
    struct Case {
        QString reader, id, peer;
    };
    // Each case breaks one condition and keeps the others: the message must exist, the reader must
    // be one of its recipients, and the receipt must come from the reader's own address. An empty
    // peer leaves the address to the fixture.
    const QList<Case> cases = {
        {"bob", "4242", ""},       // no such message
        {"adm", id, ""},           // not a recipient
        {"bob", id, "10.0.0.77"},  // bob's name from elsewhere
    };
    for (const Case& c : cases) {
        // A receipt without effect is still answered with the empty result, like one that counts,
        // so the sender sees no error.
        EXPECT_EQ(receive(receipt(c.reader, c.id), c.peer), "");
        EXPECT_NE(m->getDelivery(id)->status, deliveryStatus::receiptRead) << c.reader.toStdString();
    }
    EXPECT_TRUE(view.calls.isEmpty());
    EXPECT_TRUE(client.take().filter("new:").isEmpty());
}

TEST_F(KavimoTest, aReceiptNamesTheWritersIdAfterTwoRenumberings) {
    // A message renumbered by a relay arrives here under an id in use.
    send("555", {"bob"});
    auto msg = incoming("555", "bob");
    msg->set("idorig", Value("111"));
    // Gives the message a free id because "555" is taken. An "idorig" that is already there must
    // stay, since it holds the first id, the only one the writer knows.
    m->filing().ensureUniqueMessageID(*msg);
    EXPECT_NE(msg->get("id").toString(), "555");
    EXPECT_EQ(msg->get("idorig").toString(), "111");
    // A receipt for a filed message names "idorig".
    auto filed = incoming("777", "bob");
    filed->set("idorig", Value("111"));
    receive(filed);
    node->takeStarted();
    // Called with the local id "777", but the receipt has to carry "111", or the writer could not
    // find the message it belongs to.
    k->sendReadReceipt("777");
    // The receipt is sent asynchronously; without this wait the list of started transfers would
    // still be empty.
    settle();
    const QStringList started = node->takeStarted();
    ASSERT_EQ(started.size(), 1);
    // A started transfer reads "id>recipient", so the part before ">" is the id of the stored
    // receipt.
    auto rr = m->getMessage(started[0].section('>', 0, 0));
    EXPECT_TRUE(started[0].endsWith(">bob"));
    EXPECT_EQ(rr->get("KVtype").toString(), "rr");
    EXPECT_EQ(rr->get("KVrrID").toString(), "111");
    EXPECT_EQ(m->getDelivery(rr->get("id").toString())->subject, "< return-reciept >");
}

TEST_F(KavimoTest, sendSettingsPutsTheLabelsStoreAndFlag) {
    // The send sound depends on this preference; the check for "sound" below needs it on.
    prefs.store->set("sendSoundActive", Value(true));
    struct Case {
        QString label;
        // The "+" key, which asks the receiver to add instead of replace, is put only when both
        // are true. Groups with true and false sends "KVgroups" alone, as does a kind without
        // adding, such as Networking, even with both true.
        bool addEnabled, addChosen;
        QStringList keys;
    };
    // Labels are matched without regard to case, as "GROUPS" and "autoreplies" show. A label
    // without a store, such as "Sounds", sends nothing.
    const QList<Case> cases = {
        {"Groups", true, false, {"KVgroups"}},
        {"GROUPS", true, true, {"KVgroups", "KVgroups+"}},
        {"Templates", false, true, {"KVtemplates"}},
        {"Networking", true, true, {"KVnet"}},
        {"Preferences", true, true, {"KVprefs"}},
        {"User list", true, true, {"KVnameList"}},
        {"autoreplies", true, true, {"KVautoReplies", "KVautoReplies+"}},
        {"Flickbacks", true, true, {"KVflickbacks", "KVflickbacks+"}},
        {"Sounds", true, true, {}},
    };
    // Lists the keys that could be sent, so that each case also proves the absence of those it
    // doesn't expect.
    const QStringList all = {"KVgroups",      "KVgroups+",      "KVtemplates",  "KVtemplates+",
                             "KVnet",         "KVprefs",        "KVnameList",   "KVnameList+",
                             "KVautoReplies", "KVautoReplies+", "KVflickbacks", "KVflickbacks+"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label.toStdString());
        view.calls.clear();
        k->sendSettings(c.label, c.addEnabled, c.addChosen, *listUtilities::fromStrings({"bob"}));
        settle();
        const QStringList started = node->takeStarted();
        if (c.keys.isEmpty()) {
            // With nothing to send there must be no transfer and no sound either.
            EXPECT_TRUE(started.isEmpty());
            EXPECT_TRUE(view.calls.isEmpty());
            continue;
        }
        ASSERT_EQ(started.size(), 1);
        auto msg = m->getMessage(started[0].section('>', 0, 0));
        EXPECT_EQ(msg->get("KVctrlType").toString(), "settingsAdmin");
        for (const QString& key : all) EXPECT_EQ(msg->defined(key), c.keys.contains(key)) << key.toStdString();
        EXPECT_EQ(view.calls, QStringList{"sound"});
    }
}

TEST_F(KavimoTest, productSettingsFromATrustedSenderReplaceOrAdd) {
    aHash g;
    g.set("Team", Value("bob;carl"));
    struct Case {
        QString orig;
        bool merge;
        // The fake store notes "(replace)" before the pairs when its old content is to go; without
        // that mark the pairs were added.
        QStringList applied;
    };
    const QList<Case> cases = {
        {"adm", false, {"(replace)", "Team=bob;carl"}},
        {"adm", true, {"Team=bob;carl"}},
        {"bob", false, {}},
    };
    for (const Case& c : cases) {
        // The fake store keeps its notes across cases, so they are cleared before each one.
        groups.applied.clear();
        auto msg = ctrl("settingsAdmin", c.orig);
        msg->set("KVgroups", Value(encoded(g)));
        // The key's presence turns replacing into adding; without it the sender's store takes the
        // place of the one here.
        if (c.merge) msg->set("KVgroups+", Value(true));
        receive(msg);
        EXPECT_EQ(groups.applied, c.applied) << c.orig.toStdString();
    }
    // A store whose every pair is refused is not emptied.
    groups.refuse = {"Team"};
    groups.applied.clear();
    // Sent by the trusted "adm" without the "+" key, so it would replace. As its only pair is
    // refused, not even "(replace)" may be noted, or the user would lose the groups and get
    // nothing for them.
    auto msg = ctrl("settingsAdmin", "adm");
    msg->set("KVgroups", Value(encoded(g)));
    receive(msg);
    EXPECT_TRUE(groups.applied.isEmpty());
}

TEST_F(KavimoTest, aTrustedRequestGetsTheProductKindsItNames) {
    auto req = ctrl("reqSettings", "adm");
    // The "+" belongs to the groups and also parts the two names: the reply has "KVgroups+" but no
    // "KVflickbacks+", because no "+" follows the second name.
    req->set("KVreqSettings", Value("KVgroups+KVflickbacks"));
    receive(req);
    settle();
    const QStringList started = node->takeStarted();
    // Both kinds travel in one reply, not in one message each.
    ASSERT_EQ(started.size(), 1);
    auto reply = m->getMessage(started[0].section('>', 0, 0));
    EXPECT_TRUE(reply->defined("KVgroups"));
    EXPECT_TRUE(reply->defined("KVgroups+"));
    EXPECT_TRUE(reply->defined("KVflickbacks"));
    EXPECT_FALSE(reply->defined("KVflickbacks+"));
    EXPECT_FALSE(reply->defined("KVtemplates"));
}

TEST_F(KavimoTest, aRenameReachesGroupsAndTemplatesOnly) {
    auto msg = ctrl("chgName", "bob");
    // The message comes from bob and names bob as the old name, so it is a user's report of his
    // own rename.
    msg->set("name", Value("bob"));
    msg->set("nameNew", Value("bobby"));
    receive(msg);
    // Each store is told exactly once, with the old name before the new one.
    EXPECT_EQ(groups.renames, QStringList{"bob>bobby"});
    EXPECT_EQ(templates.renames, QStringList{"bob>bobby"});
    EXPECT_TRUE(flickbacks.renames.isEmpty());
    EXPECT_TRUE(autoReplies.renames.isEmpty());
}

}  // namespace
}  // namespace relaytest
