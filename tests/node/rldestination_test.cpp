#include "node/rldestination.h"

#include <gtest/gtest.h>

#include "common/testutil.h"

namespace {

RLdestinationPtr sample() {
    auto d = std::make_shared<RLdestination>("Ann Lee", "lin", "5.0.1", "s", 3900000100.0);
    d->nickname = "annie";
    d->userComments = "desk by the window";
    d->TCPIPdest.ipAddr = "192.168.1.20";
    d->TCPIPdest.available = true;
    d->displayColor = Colour{190, 63, 0};
    d->lastTimeSeenByMe = 3900000000.0;
    d->setData("s", "Hub");
    d->setData("+d", "3900000050");
    return d;
}

}  // namespace

TEST(RLdestination, StoredLineGoldenTextAndRoundTrip) {
    auto d = sample();
    const QByteArray line = d->serialize();
    EXPECT_EQ(testutil::visible(line),
              testutil::visible("Ann Lee\tannie\tdesk by the window\t192.168.1.20\t190\t63\t0\tlin\t5.0.1\t"
                                "3900000000\ts\ts=Hub|+d=3900000050\t1\t3900000100"));
    EXPECT_EQ(line.count('\t'), 13);

    RLdestination r("", "", "", "", 0);
    ASSERT_TRUE(r.unserialize(line));
    EXPECT_EQ(r.serialize(), line);
    EXPECT_EQ(r.getData("+d"), "3900000050");
    EXPECT_TRUE(r.isAvailable());
}

TEST(RLdestination, FreshRecordHasEmptyLastField) {
    RLdestination d("Bob", "", "", "", 0);
    EXPECT_EQ(testutil::visible(d.serialize()), testutil::visible("Bob\t\t\t\t0\t0\t0\t\t\t0\t\t\t0\t"));
    // The empty rest after the last TAB is no field: a record from the factory
    // reads back 0, one that had a time keeps it.
    RLdestination r("", "", "", "", 0);
    ASSERT_TRUE(r.unserialize(d.serialize()));
    EXPECT_EQ(r.lastTimeSeenByAnyone, 0);
    EXPECT_FALSE(r.data.has_value());
    RLdestination kept("", "", "", "", 77);
    ASSERT_TRUE(kept.unserialize(d.serialize()));
    EXPECT_EQ(kept.lastTimeSeenByAnyone, 77);
}

TEST(RLdestination, ShortLines) {
    // 11 fields: valid, no data, not available, last-seen-by-anyone untouched.
    RLdestination r11("", "", "", "", 55);
    r11.TCPIPdest.available = true;
    ASSERT_TRUE(r11.unserialize("Cher\tc\tnote\t10.0.0.3\t1\t2\t3\tp\tv\t120\tx"));
    EXPECT_EQ(r11.name, "Cher");
    EXPECT_EQ(r11.displayColor, (Colour{1, 2, 3}));
    EXPECT_EQ(r11.lastTimeSeenByMe, 120);
    EXPECT_EQ(r11.flags, "x");
    EXPECT_FALSE(r11.data.has_value());
    EXPECT_TRUE(r11.TCPIPdest.available);  // field 12 absent: left as it was
    EXPECT_EQ(r11.lastTimeSeenByAnyone, 55);
    // A record from the factory reads the same line as not available and
    // writes it back whole.
    RLdestination f11("", "", "", "", 0);
    ASSERT_TRUE(f11.unserialize("Cher\tc\tnote\t10.0.0.3\t1\t2\t3\tp\tv\t120\tx"));
    EXPECT_FALSE(f11.TCPIPdest.available);
    EXPECT_FALSE(f11.isAvailable());
    EXPECT_EQ(testutil::visible(f11.serialize()),
              testutil::visible("Cher\tc\tnote\t10.0.0.3\t1\t2\t3\tp\tv\t120\tx\t\t0\t"));

    // 12 fields: data read; an empty address field leaves the address as it was.
    RLdestination r12("", "", "", "", 0);
    r12.TCPIPdest.ipAddr = "10.9.9.9";
    ASSERT_TRUE(r12.unserialize("Cher\t\t\t\t1\t2\t3\tp\tv\t120\tx\tk=a=b|bare|s=Hub"));
    EXPECT_EQ(r12.TCPIPdest.ipAddr, "10.9.9.9");
    EXPECT_EQ(r12.getData("k"), "a=b");  // split at the first "="
    EXPECT_EQ(r12.getData("s"), "Hub");
    EXPECT_EQ(r12.data->size(), 2);  // the piece without "=" is skipped
    EXPECT_EQ(testutil::visible(r12.serialize()),
              testutil::visible("Cher\t\t\t10.9.9.9\t1\t2\t3\tp\tv\t120\tx\tk=a=b|s=Hub\t0\t"));

    // Fewer than 11 fields: refused, record unchanged.
    RLdestination r10("Keep", "", "", "", 0);
    EXPECT_FALSE(r10.unserialize("a\tb\tc\td\te\tf\tg\th\ti\tj"));
    EXPECT_EQ(r10.name, "Keep");

    // Numbers read from their leading digits; junk reads as 0; colours stay in range.
    RLdestination rn("", "", "", "", 0);
    ASSERT_TRUE(rn.unserialize("N\t\t\t\t300x\tabc\t-5\t\t\t12.7s\t\t\t1\tjunk"));
    EXPECT_EQ(rn.displayColor, (Colour{255, 0, 0}));
    EXPECT_EQ(rn.lastTimeSeenByMe, 12.7);
    EXPECT_EQ(rn.lastTimeSeenByAnyone, 0);
    EXPECT_TRUE(rn.TCPIPdest.available);

    // A colour of more digits than any whole number holds is the largest.
    RLdestination rh("", "", "", "", 0);
    ASSERT_TRUE(rh.unserialize("N\t\t\t\t3850000000000\t1e9\t" + QByteArray(30, '9') + "\t\t\t0\t\t\t1"));
    EXPECT_EQ(rh.displayColor, (Colour{255, 1, 255}));
}

TEST(RLdestination, CommentsKeepLineBreaksAndBackslashes) {
    RLdestination d("Dee", "", "", "", 0);
    d.userComments = "a\tb\r\nc:\\path\\\\x\\n";
    const QByteArray line = d.serialize();
    EXPECT_EQ(line.count('\t'), 13);
    EXPECT_FALSE(line.contains("\r\n"));
    EXPECT_TRUE(line.startsWith("Dee\t\ta    b\\nc:\\\\path\\\\\\\\x\\\\n\t"));
    RLdestination r("", "", "", "", 0);
    ASSERT_TRUE(r.unserialize(line));
    EXPECT_EQ(r.userComments, "a    b\r\nc:\\path\\\\x\\n");
}

TEST(RLdestination, FieldsCannotBreakTheLine) {
    RLdestination d("Eve", "p\tq", "v", "s", 0);
    d.nickname = "n\tm";
    EXPECT_FALSE(d.setData("a=b", "x"));
    EXPECT_FALSE(d.setData("a|b", "x"));
    EXPECT_FALSE(d.setData("k", "x|y"));
    EXPECT_FALSE(d.setData("k", "x\ty"));
    EXPECT_FALSE(d.data.has_value());
    EXPECT_TRUE(d.setData("k", "x=y"));
    const QByteArray line = d.serialize();
    EXPECT_EQ(line.count('\t'), 13);
    RLdestination r("", "", "", "", 0);
    ASSERT_TRUE(r.unserialize(line));
    EXPECT_EQ(r.platform, "p q");
    EXPECT_EQ(r.version, "v");
    EXPECT_EQ(r.getData("k"), "x=y");

    struct Case {
        const char* name;
        bool ok;
    } names[] = {{"Ann", true},   {"Ann Lee", true}, {"", false},   {"a\tb", false},
                 {"a\rb", false}, {"a\nb", false},   {"a;b", false}};
    for (const auto& c : names) EXPECT_EQ(RLdestination::isValidName(c.name), c.ok) << c.name;
}

TEST(RLdestination, AvailabilityStatusAndAddress) {
    RLdestination d("Fay", "", "", "", 0);
    EXPECT_EQ(d.getStatus(), "2");
    EXPECT_EQ(d.makeAddress(3762), nullptr);
    d.TCPIPdest.available = true;
    d.TCPIPdest.ipAddr = "10.0.0.5";
    // Flag set but never seen by this node: status on line, an address, yet not available.
    EXPECT_EQ(d.getStatus(), "1");
    EXPECT_FALSE(d.isAvailable());
    auto a = d.makeAddress(3762);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->address, "10.0.0.5");
    EXPECT_EQ(a->port, 3762);
    EXPECT_EQ(a->name, "Fay");
    d.touch(500);
    EXPECT_EQ(d.lastTimeSeenByMe, 500);
    EXPECT_EQ(d.lastTimeSeenByAnyone, 500);
    EXPECT_TRUE(d.isAvailable());
    d.TCPIPdest.ipAddr.clear();
    EXPECT_FALSE(d.isAvailable());
}

TEST(RLdestination, DataAccessAndCopies) {
    RLdestination d("Gus", "p", "v", "f", 9);
    EXPECT_EQ(d.getData("missing"), "");
    d.setData("empty", "");
    EXPECT_EQ(d.getData("empty"), "");
    EXPECT_TRUE(d.data->contains("empty"));
    d.removeData("empty");
    d.removeData("never");
    EXPECT_EQ(d.data->size(), 0);
    d.clearData();
    EXPECT_FALSE(d.data.has_value());

    // A copy of a record without data has an empty dictionary and the same line.
    d.index = 4;
    d.TCPIPdest.ipAddr = "10.1.1.1";
    RLdestination c(d);
    ASSERT_TRUE(c.data.has_value());
    EXPECT_EQ(c.serialize(), d.serialize());
    EXPECT_EQ(c.index, 0);

    // Copies do not share data.
    d.setData("a", "1");
    RLdestination c2(d);
    c2.setData("a", "2");
    c2.TCPIPdest.ipAddr = "10.2.2.2";
    EXPECT_EQ(d.getData("a"), "1");
    EXPECT_EQ(d.TCPIPdest.ipAddr, "10.1.1.1");
}
