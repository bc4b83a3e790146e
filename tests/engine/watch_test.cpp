// The messenger's client for windows: callbacks reach every listener; a
// listener owned by a window goes with the window.
#include "engine/messengerwatch.h"
#include "messengerfixture.h"

namespace enginetest {

namespace {
struct Vetoing : RecordingClient {
    bool veto = false;
    int asked = 0;
    bool RLmessengerClientCancelAutoDelete(const QStringList&) override {
        ++asked;
        return veto;
    }
};
}  // namespace

TEST_F(MessengerTest, EveryListenerHearsTheMessengerUntilItsWindowGoes) {
    RLmessengerWatch watch;
    m = RLmessenger::make(data(), node.get(), &watch, false, data());
    Vetoing first, second;
    auto window = std::make_unique<QObject>();
    watch.addListener(&first);
    watch.addListener(&second, window.get());
    watch.addListener(&first);  // once only
    EXPECT_EQ(watch.listenerCount(), 2);

    ASSERT_EQ(receiverOf(*m).RLreceiverClientReceiveMessage(incoming("555"), "msg", false), "");
    EXPECT_TRUE(first.take().contains("new:555"));
    EXPECT_TRUE(second.take().contains("new:555"));

    // Every listener is asked; one cancel is enough.
    second.veto = true;
    EXPECT_TRUE(watch.RLmessengerClientCancelAutoDelete({"555"}));
    EXPECT_EQ(first.asked, 1);
    EXPECT_EQ(second.asked, 1);

    window.reset();  // the window closes: its listener goes
    EXPECT_EQ(watch.listenerCount(), 1);
    ASSERT_EQ(receiverOf(*m).RLreceiverClientReceiveMessage(incoming("556"), "msg", false), "");
    EXPECT_TRUE(first.take().contains("new:556"));
    EXPECT_TRUE(second.take().isEmpty());

    // A listener that leaves during a call is not called after it.
    RecordingClient last;
    watch.addListener(&last);
    first.onNew = [&](auto, auto) { watch.removeListener(&last); };
    ASSERT_EQ(receiverOf(*m).RLreceiverClientReceiveMessage(incoming("557"), "msg", false), "");
    EXPECT_TRUE(last.take().isEmpty());
    m.reset();
}

}  // namespace enginetest
