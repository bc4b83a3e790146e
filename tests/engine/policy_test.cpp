// A policy handed to the messenger makes its choices of route, re-queue
// and records; the messenger does the rest as usual.
#include "messengerfixture.h"

using namespace enginetest;

namespace {

// Sends everything through "hub", holds back messages marked "held",
// consumes arrivals of kind "probe", and writes its own hand-over line.
struct HubPolicy : MessengerPolicy {
    RLmessenger* m = nullptr;
    QStringList calls;
    void route(RLmessagePtr message, const list& recipients, RLtransferProgressInterface* progress,
               int32_t folderAfterSend) override {
        calls << "route:" + listUtilities::joinList(recipients, ";");
        const list hub{Value(QStringLiteral("hub"))};
        auto delivery =
            std::make_shared<RLenvelopeDelivery>(*message, "s", hub, recipients, m->getReturnAfterDelta(*message));
        delivery->folderAfterSend = folderAfterSend;
        m->queueNewMessage(delivery, message, hub, progress);
    }
    bool mayGoOut(RLenvelopeDelivery&, RLmessage& message, const list&) override { return !message.defined("held"); }
    std::optional<QString> take(RLmessagePtr message, bool) override {
        if (message->get("KVtype").toString() != "probe") return std::nullopt;
        return QStringLiteral("- probed");
    }
    listPtr requeue(RLmessagePtr, RLenvelopeDelivery& delivery) override {
        calls << "requeue:" + delivery.id;
        return delivery.getUndeliveredList();
    }
    bool keepHandedOn(RLenvelopeDelivery& delivery, const QString& name, RLmessage*) override {
        delivery.deliveredTo(name, "Carried by $1 on $2");
        return true;
    }
    double keepFor(RLmessage&, double usual) override { return usual * 2; }
    void forgetRoute(RLmessage& message) override { message.delete_("route"); }
};

}  // namespace

TEST_F(MessengerTest, APolicyRoutesKeepsAndTakesArrivals) {
    open();
    HubPolicy policy;
    policy.m = m.get();
    m->setPolicy(&policy);
    user("hub", true);
    user("bob", false);
    const QString id = send("100", {"bob"});
    ASSERT_FALSE(id.isEmpty());
    EXPECT_EQ(policy.calls, QStringList({"route:bob"}));
    EXPECT_EQ(node->takeStarted(), QStringList({id + ">hub"}));
    auto d = m->getDelivery(id);
    EXPECT_EQ(d->delay, 0);
    ASSERT_TRUE(node->finish(id, "hub"));
    d = m->getDelivery(id);
    EXPECT_TRUE(d->delivery->get("hub").toString().startsWith("Carried by hub on "))
        << d->delivery->get("hub").toString().toStdString();
    EXPECT_EQ(d->status, deliveryStatus::delivered);

    // Held back: stored, nothing goes out.
    Dictionary held;
    held.set("held", Value("1"));
    const QString second = send("101", {"bob"}, held);
    EXPECT_TRUE(node->takeStarted().isEmpty());
    EXPECT_TRUE(m->getDelivery(second) != nullptr);

    // Arrivals: the policy's kind is answered by it and not filed; mail is filed.
    auto probe = incoming("555");
    probe->set("KVtype", Value("probe"));
    EXPECT_EQ(receiverOf(*m).RLreceiverClientReceiveMessage(probe, "msg", false), "- probed");
    EXPECT_FALSE(m->messages()->defined("555"));
    EXPECT_EQ(receiverOf(*m).RLreceiverClientReceiveMessage(incoming("556"), "msg", false), "");
    EXPECT_TRUE(m->messages()->defined("556"));

    // The return delay, and the route dropped from a returned message.
    RLmessage plain;
    EXPECT_EQ(m->getReturnAfterDelta(plain), 2 * m->returnAfterDelta());
    RLmessage back;
    back.set("orig", Value("cat"));
    back.set("route", Value("hub"));
    EXPECT_EQ(m->returnMessageResetKeys(back, nullptr, "gone"), "cat");
    EXPECT_FALSE(back.defined("route"));

    // Re-queueing asks the policy for the names.
    m->reQueueMessages();
    EXPECT_TRUE(policy.calls.contains("requeue:" + second));
    m->setPolicy(nullptr);
}
