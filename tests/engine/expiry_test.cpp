// The expiry queue in virtual time: due strictly before now, equal times in
// insertion order, release of delayed messages and return to the author.
#include <optional>

#include "expiryfixture.h"
#include "platform/files.h"

using namespace enginetest;

namespace {
QStringList order(const RLexpirationQueue& q) {
    QStringList ids;
    for (const auto& e : q.queue()) ids << e.messageID() + "@" + QString::number(e.expirationDate(), 'f', 0);
    return ids;
}
}  // namespace

TEST_F(ExpiryTest, QueueOrderDeletionAndTheTickSwitch) {
    openFull();
    RLexpirationQueue& q = *m->expirationQueue();
    EXPECT_FALSE(q.running());
    const double t = now() + 100;
    q.doInsert({"b", t, 0});
    EXPECT_TRUE(q.running());
    q.doInsert({"a", t, 0});
    q.doInsert({"c", t - 1, 0});
    q.doInsert({"d", t + 1000, 0});
    q.doInsert({"b", t + 1000, 0});
    const QString T = QString::number(t, 'f', 0), T1 = QString::number(t + 1000, 'f', 0),
                  Tm = QString::number(t - 1, 'f', 0);
    EXPECT_EQ(order(q), QStringList({"c@" + Tm, "b@" + T, "a@" + T, "d@" + T1, "b@" + T1}));
    // Only the first entry of an id goes.
    q.delete_("b");
    EXPECT_EQ(order(q), QStringList({"c@" + Tm, "a@" + T, "d@" + T1, "b@" + T1}));
    q.delete_("zzz");
    EXPECT_TRUE(q.running());
    for (const QString id : {"c", "a", "d", "b"}) q.delete_(id);
    EXPECT_TRUE(q.queue().empty());
    EXPECT_FALSE(q.running());
    // Nothing to do: no timer runs.
    EXPECT_EQ(clock.fake.activeTimers(), 0);
}

TEST_F(ExpiryTest, DueStrictlyBeforeNowInInsertionOrder) {
    openFull();
    RLexpirationQueue& q = *m->expirationQueue();
    const double t0 = now();
    // Ids that are not stored: their return only tells the client they left Sent.
    q.doInsert({"b", t0 + 30, 0});
    q.doInsert({"a", t0 + 30, 0});
    q.doInsert({"c", t0 + 29, 0});
    q.doInsert({"late", t0 + 45, 0});
    advanceSeconds(30);  // ticks at 15 and 30: at 30 "b" and "a" are due exactly now
    EXPECT_EQ(full.take(), QStringList({"deleted:c:2"}));
    advanceSeconds(15);  // at 45 "late" is due exactly now
    EXPECT_EQ(full.take(), QStringList({"deleted:b:2", "deleted:a:2"}));
    EXPECT_EQ(q.queue().size(), 1u);
    advanceSeconds(15);
    EXPECT_EQ(full.take(), QStringList({"deleted:late:2"}));
    EXPECT_FALSE(q.running());
    // A release of an id without a record does nothing.
    q.doInsert({"gone", t0, 1});
    advanceSeconds(15);
    EXPECT_TRUE(full.take().isEmpty());
    EXPECT_TRUE(q.queue().empty());
}

// Inserting every few seconds does not put the tick off.
TEST_F(ExpiryTest, FrequentInsertsDoNotDelayTheTick) {
    openFull();
    RLexpirationQueue& q = *m->expirationQueue();
    const double t0 = now();
    q.doInsert({"due", t0 + 1, 0});
    for (int i = 0; i < 4; ++i) {
        advanceSeconds(4);
        q.doInsert({"later" + QString::number(i), t0 + 1000, 0});
    }
    EXPECT_EQ(full.take(), QStringList({"deleted:due:2"}));  // at the tick of 15 s
    EXPECT_EQ(q.queue().size(), 4u);
}

TEST_F(ExpiryTest, UndeliveredMailReturnsToItsAuthorAfterThreeDays) {
    openFull();
    user("bob", false);
    user("cat", true);
    user("dan", false);
    Dictionary extras;
    extras.set("KVtype", Value("mail"));
    extras.set("priority", Value("2"));
    const double sent = now();
    const QString id = send("100", {"bob", "cat", "dan"}, extras);
    ASSERT_TRUE(node->finish(id, "cat"));
    ASSERT_EQ(m->expirationQueue()->queue().size(), 1u);
    EXPECT_EQ(m->expirationQueue()->queue()[0].expirationDate(), sent + 259200);
    full.take();
    // The tick at exactly three days finds it due now, not before: it stays.
    advanceSeconds(259200);
    EXPECT_EQ(m->getMessage(id)->get("KVtype").toString(), "mail");
    advanceSeconds(15);
    auto msg = m->getMessage(id);
    ASSERT_TRUE(msg);
    EXPECT_EQ(msg->get("KVtype").toString(), "ret");
    EXPECT_EQ(msg->get("text").toString(),
              "Delivery Failed\rMessage to bob, dan returned: Delivery period expired\rOriginal message:\rHello");
    EXPECT_EQ(msg->get("to").toString(), "ann");
    EXPECT_EQ(msg->get("orig").toString(), "ann");
    EXPECT_EQ(msg->get("from").toString(), "ann");
    EXPECT_EQ(msg->get("date").toDouble(), sent + 259215);
    EXPECT_EQ(msg->get("priority").toString(), "2");
    EXPECT_EQ(msg->get("id").toString(), id);
    auto d = m->getDelivery(id);
    EXPECT_EQ(d->status, deliveryStatus::sending);
    EXPECT_EQ(d->who, "ann");
    EXPECT_EQ(d->state->len(), 1);
    EXPECT_NE(state(id, "ann"), -1);
    EXPECT_EQ(full.take(), QStringList({"deleted:" + id + ":2", "deleted:" + id + ":2", "added:" + id + ":2"}));
    // A fresh delivery period from the time of return.
    ASSERT_EQ(m->expirationQueue()->queue().size(), 1u);
    EXPECT_EQ(m->expirationQueue()->queue()[0].expirationDate(), sent + 259215 + 259200);
    EXPECT_TRUE(node->live(id, "ann"));
}

TEST_F(ExpiryTest, DelayedMessageIsReleasedAndLaterReturned) {
    openFull();
    user("bob", true);
    Dictionary extras;
    extras.set("KVtype", Value("alert"));
    const double at = now() + 3600;
    extras.set("Mdelay", Value(at));
    const QString id = send("100", {"bob"}, extras);
    EXPECT_TRUE(node->takeStarted().isEmpty());
    full.take();
    advanceSeconds(3600);
    EXPECT_EQ(m->getDelivery(id)->status, deliveryStatus::delayed);
    advanceSeconds(15);
    auto d = m->getDelivery(id);
    EXPECT_EQ(d->status, deliveryStatus::sending);
    EXPECT_EQ(d->delay, 0);
    EXPECT_EQ(node->takeStarted(), QStringList({id + ">bob"}));
    EXPECT_TRUE(full.take().isEmpty());  // the client is not told of the release
    ASSERT_EQ(m->expirationQueue()->queue().size(), 1u);
    EXPECT_EQ(m->expirationQueue()->queue()[0].action(), RLmessageExpiration::actionReturn);
    EXPECT_EQ(m->expirationQueue()->queue()[0].expirationDate(), at + 259200);
    // The release is on disk.
    EXPECT_TRUE(testutil::readFile(envelopeFile(id)).contains("10"));
    // bob can't be reached; the message comes back after its period.
    ASSERT_TRUE(node->unreachable(id, "bob"));
    advanceSeconds(259200);
    auto msg = m->getMessage(id);
    ASSERT_TRUE(msg);
    EXPECT_EQ(msg->get("KVtype").toString(), "ret");
    EXPECT_FALSE(msg->defined("Mdelay"));
    EXPECT_EQ(m->getDelivery(id)->status, deliveryStatus::sending);
    EXPECT_TRUE(node->live(id, "ann"));
}

// A delayed message whose time and period both passed while the program was
// not running: released and returned in one tick, and it reaches its author
// (the returned message is not delayed again, so it is not deleted as a
// timed-out return in the same tick).
TEST_F(ExpiryTest, DelayedMessageExpiredAtStartUpComesBackToItsAuthor) {
    openFull();
    user("bob", false);
    Dictionary extras;
    extras.set("KVtype", Value("mail"));
    extras.set("Mdelay", Value(now() + 100));
    const QString id = send("100", {"bob"}, extras);
    stop();
    advanceSeconds(4 * 86400);
    openFull();
    ASSERT_EQ(m->expirationQueue()->queue().size(), 1u);
    EXPECT_EQ(m->expirationQueue()->queue()[0].action(), RLmessageExpiration::actionRelease);
    log.tagged.clear();
    advanceSeconds(15);
    auto msg = m->getMessage(id);
    ASSERT_TRUE(msg);
    EXPECT_EQ(msg->get("KVtype").toString(), "ret");
    EXPECT_FALSE(msg->defined("Mdelay"));
    auto d = m->getDelivery(id);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->status, deliveryStatus::sending);
    EXPECT_EQ(d->delay, 0);
    EXPECT_TRUE(log.tagged.filter("timed out").isEmpty());
    ASSERT_EQ(m->expirationQueue()->queue().size(), 1u);
    EXPECT_EQ(m->expirationQueue()->queue()[0].expirationDate(), msg->get("date").toDouble() + 259200);
}

// Kinds that can't be returned are deleted when they expire; a returned
// message that expires too is deleted with a line.
TEST_F(ExpiryTest, ExpiredKindsThatCannotReturnAreDeleted) {
    openFull();
    user("bob", false);
    struct Case {
        QString kind;
        bool logged;
    };
    const std::vector<Case> cases = {{"rr", false}, {"ctrl", false}};
    QStringList ids;
    int n = 100;
    for (const Case& c : cases) {
        Dictionary extras;
        extras.set("KVtype", Value(c.kind));
        ids << send(QString::number(n++), {"bob"}, extras);
    }
    Dictionary mail;
    mail.set("KVtype", Value("mail"));
    const QString ret = send("200", {"bob"}, mail);
    log.tagged.clear();
    advanceSeconds(259200 + 15);
    for (const QString& id : ids) {
        EXPECT_FALSE(QFileInfo::exists(messageFile(id)));
        EXPECT_FALSE(QFileInfo::exists(envelopeFile(id)));
    }
    EXPECT_TRUE(log.tagged.filter("|RLmessenger|").isEmpty());
    // The returned mail goes to ann; suppose ann never takes it.
    ASSERT_EQ(m->getMessage(ret)->get("KVtype").toString(), "ret");
    node->clearSendQueue(0);
    m->getDelivery(ret)->clearInProgress();
    advanceSeconds(259200 + 15);
    EXPECT_FALSE(QFileInfo::exists(messageFile(ret)));
    EXPECT_EQ(log.tagged.filter("|RLmessenger|"),
              QStringList({"3|RLmessenger|A message that was waiting to be returned to ann has timed out and is "
                           "being deleted"}));
}

// Returning a message ends its transfers first; results that come later for
// names the returned record does not target change nothing.
TEST_F(ExpiryTest, ReturnAbortsTransfersAndIgnoresLateResults) {
    openFull();
    user("bob", true);
    user("cat", true);
    Dictionary extras;
    extras.set("KVtype", Value("mail"));
    const QString id = send("100", {"bob", "cat"}, extras);
    ASSERT_TRUE(node->live(id, "bob"));
    ASSERT_TRUE(node->connect(id, "cat"));
    m->returnMessageToSender(id, "gone");
    EXPECT_FALSE(node->live(id, "bob"));
    EXPECT_FALSE(node->live(id, "cat"));
    EXPECT_TRUE(node->live(id, "ann"));
    auto d = m->getDelivery(id);
    EXPECT_EQ(m->getMessage(id)->get("text").toString(),
              "Delivery Failed\rMessage to bob, cat returned: gone\rOriginal message:\rHello");
    senderClientOf(*m).RLsenderClientFinishedWithoutConnection(id, "cat", "");
    senderClientOf(*m).RLsenderClientFinishedWithoutConnection(id, "bob", "refused");
    d = m->getDelivery(id);
    EXPECT_EQ(state(id, "cat"), -1);
    EXPECT_EQ(state(id, "bob"), -1);
    EXPECT_EQ(d->status, deliveryStatus::sending);
    EXPECT_TRUE(QFileInfo::exists(messageFile(id)));
    // The author's own result still counts: the returned message is done.
    ASSERT_TRUE(node->finish(id, "ann"));
    EXPECT_FALSE(QFileInfo::exists(messageFile(id)));
}

// The release of a delayed message is stored before the message goes: while
// the envelope store refuses writes (a read-only folder; the tests may run as
// root, whom permissions don't stop, so the refusal comes through the atomic
// write hook), the failure is logged at level 3, nothing is sent and the
// record in memory is what the disk holds; the next tick after the store
// takes writes again sends it once, and a restart does not send it again.
TEST_F(ExpiryTest, AReleaseThatCannotBeStoredIsNotSentAndNothingGoesTwiceAfterARestart) {
    openFull();
    user("bob", true);
    Dictionary extras;
    extras.set("Mdelay", Value(now() + 3600));
    const QString id = send("100", {"bob"}, extras);
    const QString envelopes = data() + "/envelopes/";
    bool readOnly = true;
    std::optional<platform::ScopedAtomicWriteHook> refusing;
    refusing.emplace([&](const QString& path) { return !(readOnly && path.startsWith(envelopes)); });
    advanceSeconds(3600 + 15);
    EXPECT_TRUE(node->takeStarted().isEmpty());
    EXPECT_TRUE(log.tagged.contains("3|RLmessenger|cannot store the delivery record of " + id))
        << log.tagged.join("\n").toStdString();
    auto d = m->getDelivery(id);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->status, deliveryStatus::delayed);  // what is on disk
    EXPECT_GT(d->delay, 0);

    readOnly = false;
    advanceSeconds(15);
    EXPECT_EQ(node->takeStarted(), QStringList({id + ">bob"}));
    EXPECT_EQ(m->getDelivery(id)->status, deliveryStatus::sending);
    refusing.reset();

    ASSERT_TRUE(node->finish(id, "bob"));

    openFull();  // a restart: delivered and on disk, nothing goes again
    advanceSeconds(3600 + 15);
    EXPECT_TRUE(node->takeStarted().isEmpty());
    EXPECT_FALSE(m->getDelivery(id) && m->getDelivery(id)->isMessageNotDelvered());
}
