#include <gtest/gtest.h>

#include <QSet>

#include "app/appsend.h"
#include "app/messagingports.h"
#include "arrivalfakes.h"
#include "common/testutil.h"
#include "relay/relayfixture.h"

using namespace arrivaltest;

class AppSendEngineTest : public relaytest::RelayTest {};

// Every send proposes the same tick count; the messenger keeps the ids apart.
TEST_F(AppSendEngineTest, ThousandSendsAndReceiptsInOneTickKeepDistinctIDs) {
    openRelay();
    seen("bob", false);
    settingsAndSounds s;
    s.prefs->set("sendSoundActive", Value(false));
    auto net = preferences::make(s.dir.path(), std::make_shared<aHash>(), "networking", "prefs", "");
    platform::FakeClock clock;
    relayMessengerPort port(*r, *node, nullptr);
    appSender sender(port, s.prefs, net, s.soundList, clock);
    constexpr int count = 500;  // 500 sends and 500 receipts
    Dictionary receipt;
    receipt.set("KVtype", Value(QString("rr")));
    receipt.set("KVrrID", Value(QString("1")));
    for (int i = 0; i < count; ++i) {
        sender.send(sendRequest{.kind = "mail", .text = "n" + QString::number(i), .recipients = {"bob"}});
        sender.sendReceipt("bob", receipt);
    }
    ASSERT_TRUE(testutil::waitFor([&] { return r->envelopesInFolder(0).size() >= 2 * count; }, 60000))
        << r->envelopesInFolder(0).size();
    const QStringList ids = r->envelopesInFolder(0);
    EXPECT_EQ(QSet<QString>(ids.begin(), ids.end()).size(), 2 * count);
    // The first one kept the proposed tick count.
    EXPECT_TRUE(ids.contains(QString::number(clock.ticks())));
    // Marking a stored message Replied goes through the port's store.
    sender.send(sendRequest{.kind = "mail", .text = "re", .inReplyTo = ids.first()});
    testutil::pumpEvents();  // lets the (empty) send task end
    ASSERT_TRUE(port.envelope(ids.first()));
    EXPECT_EQ(port.envelope(ids.first())->status, deliveryStatus::replied);
    EXPECT_FALSE(port.envelope("no such id"));
    EXPECT_FALSE(port.envelope("../x"));
}
