// The hello text and peer addresses.
#include <gtest/gtest.h>

#include "transport/address.h"
#include "transport/hellopacket.h"
#include "transport/pf5endpoint.h"

namespace {

// Checks two small transport pieces without sending anything: the hello text, built from a node's
// fields and parsed back out of bytes, and the peer addresses, which make endpoints or print
// themselves. Node answers with one distinct letter per field, so each can be recognised by its
// place in the text.
struct Node : helloSource {
    QString helloName() const override { return "N"; }
    QString helloVersion() const override { return "V"; }
    QString helloFlags() const override { return "F"; }
};

TEST(helloPacket, BuildsSixLinesFromTheNode) {
    helloPacket h{Node()};
    // N is the third line, V the fifth and F the sixth; the first, second and fourth stay empty.
    EXPECT_EQ(h.packet, "\r\n\r\nN\r\n\r\nV\r\nF\r\n");
    EXPECT_FALSE(h.isValid);
    EXPECT_TRUE(h.name.isEmpty());
}

TEST(helloPacket, ParsesReceivedTexts) {
    struct Case {
        QByteArray text;
        bool valid;
        QString name, flags;
    };
    // The sixth line may be empty or unterminated but must be there. The CR LF that ends line five
    // does not start a sixth, and then even the name that was present is not filled in.
    const std::vector<Case> cases = {
        {"\r\n\r\nN\r\nP\r\nV\r\nF\r\n", true, "N", "F"},
        {"\r\n\r\nN\r\nP\r\nV\r\nF", true, "N", "F"},           // no final CR LF
        {"\r\n\r\nN\r\nP\r\nV\r\n\r\n", true, "N", ""},         // empty sixth line
        {"\r\n\r\nN\r\nP\r\nV\r\nF\r\n.\r\n", true, "N", "F"},  // a ping answer
        {"r1\r\nr2\r\nN\r\nP\r\nV\r\n", false, "", ""},         // five lines
        {"", false, "", ""},
    };
    for (const auto& c : cases) {
        helloPacket h(c.text);
        EXPECT_EQ(h.isValid, c.valid) << c.text.toStdString();
        EXPECT_EQ(h.name, c.name);
        EXPECT_EQ(h.flags, c.flags);
        EXPECT_EQ(h.packet, c.text);
    }
    helloPacket h(QByteArray("r1\r\nr2\r\nN\r\nP\r\nV\r\nF\r\n"));
    EXPECT_EQ(h.reserved1, "r1");
    EXPECT_EQ(h.reserved2, "r2");
    EXPECT_EQ(h.platform, "P");
    EXPECT_EQ(h.version, "V");
}

TEST(TCPIPaddress, MakesANewUnopenedEndpointEachTime) {
    TCPIPaddress a("127.0.0.1", 3762);
    EXPECT_TRUE(a.name.isEmpty());
    endpointPtr e1 = a.makeEndpoint(nullptr, 2048, 2048);
    endpointPtr e2 = a.makeEndpoint(nullptr, 1024, 64000);
    ASSERT_TRUE(e1 && e2);
    EXPECT_NE(e1, e2);
    // The address keeps the endpoint made last, so the second call replaces the first one here
    // while e1 stays alive through the test's own pointer.
    EXPECT_EQ(a.e, e2);
    EXPECT_EQ(e2->getAddress(), "127.0.0.1");
    EXPECT_EQ(e2->getSpaceInOutputBuffer(), 128000 + 64);  // one sealed, framed piece
    EXPECT_EQ(e2->getMaxSendSize(), 128000);
    const int label = static_cast<PF5endpoint*>(e1.get())->label.toInt();
    EXPECT_GE(label, 0);
    EXPECT_LE(label, 1000);
}

TEST(RLaddress, TheBasesMakeNothing) {
    RLaddress base;
    EXPECT_EQ(base.makeEndpoint(nullptr, 0, 0), nullptr);
    RLdestInfo info;
    EXPECT_EQ(info.getPrintableAddress(), "");
    TCPIPdestInfo tcp;
    EXPECT_EQ(tcp.getPrintableAddress(), "");
    tcp.ipAddr = "10.0.0.7";
    EXPECT_EQ(tcp.getPrintableAddress(), "10.0.0.7");
}

}  // namespace
