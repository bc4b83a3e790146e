/*
 * Checks how the default route's interface is read from a Linux routing table given as text, and
 * how a scoped fake stands in for the system's network facts until it is destroyed.
 */
#include "platform/localnetwork.h"

#include <gtest/gtest.h>

TEST(LocalNetwork, DefaultRouteInterfaceFromTheRoutingTable) {
    // Addresses are hex with the lowest byte first, so 0010A8C0 is 192.168.16.0. The default route
    // is the row with destination 0, here the second one.
    const QString table =
        "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
        "eth1\t0010A8C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n"
        "eth0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n";
    EXPECT_EQ(platform::SystemLocalNetwork::defaultRouteInterface(table), "eth0");
    // A default route that is down does not count; no table gives nothing.
    QString down = table;
    // Flag 1 means up: 0003 becomes 0002, still a gateway but down.
    down.replace("0003", "0002");
    EXPECT_EQ(platform::SystemLocalNetwork::defaultRouteInterface(down), "");
    EXPECT_EQ(platform::SystemLocalNetwork::defaultRouteInterface(""), "");
}

TEST(LocalNetwork, InstalledFactsReplaceTheSystemsAndAreRestored) {
    {
        platform::ScopedFakeLocalNetwork net;
        net.fake.mask = "255.255.0.0";
        EXPECT_EQ(platform::localNetwork().subnetMask(), "255.255.0.0");
        EXPECT_EQ(platform::localNetwork().defaultAddress(), "192.168.1.10");
        // The fake's facts are independent: the new mask does not turn this into 192.168.255.255.
        EXPECT_EQ(platform::localNetwork().broadcastAddress(), "192.168.1.255");
    }
    // The system's facts: whatever they are, a known address comes with a mask.
    const auto& sys = platform::localNetwork();
    EXPECT_EQ(dynamic_cast<const platform::SystemLocalNetwork*>(&sys) != nullptr, true);
    if (!sys.defaultAddress().isEmpty()) {
        EXPECT_FALSE(sys.subnetMask().isEmpty());
    }
}
