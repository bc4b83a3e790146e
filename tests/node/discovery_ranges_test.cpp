// Range checks with their alerts, the scan range's one-line text, and the
// addresses of the configured ranges.
#include <gtest/gtest.h>

#include "node/iputilities.h"
#include "platform/alerts.h"

using namespace IPutilities;

namespace {
// The fake desktop records an alert as one string, and the tests compare it whole, so the "2:" in
// front and the punctuation have to match what the checks raise character for character.
const QString kPortAlert = "2:Invalid Port Number";
const QString kAddressAlert = "2:Invalid IP address";
const QString kRangeAlert = "2:The IP range number must be between 0 and 255";
const QString kOrderAlert = "2:The beginning IP number is less than the ending number!";
}  // namespace

TEST(IPutilities, PortAndAddressChecksWithTheirAlerts) {
    struct Case {
        const char* what;
        std::function<bool(bool)> check;
        bool valid;
        QString alert;
    };
    // Each check is wrapped in a function of the alert flag, so ports and addresses can share one
    // table. The port rows sit on both edges of the accepted span: 1024 and 65535 pass, 1023 and
    // 65536 do not. The group with 23 digits is larger than a 64-bit integer and must be refused,
    // not wrapped round into a small number.
    const std::vector<Case> cases = {
        {"port 1023", [](bool a) { return IPutilsValidatePort(1023, a); }, false, kPortAlert},
        {"port 1024", [](bool a) { return IPutilsValidatePort(1024, a); }, true, ""},
        {"port 65535", [](bool a) { return IPutilsValidatePort(65535, a); }, true, ""},
        {"port 65536", [](bool a) { return IPutilsValidatePort(65536, a); }, false, kPortAlert},
        {"192.168.1.1", [](bool a) { return IPutilsValidateIPAddress("192.168.1.1", a); }, true, ""},
        {"192.168.1.256", [](bool a) { return IPutilsValidateIPAddress("192.168.1.256", a); }, false, kAddressAlert},
        {"1.2.3", [](bool a) { return IPutilsValidateIPAddress("1.2.3", a); }, false, kAddressAlert},
        {"blanks around", [](bool a) { return IPutilsValidateIPAddress("  10.0.0.1 ", a); }, true, ""},
        {"1.2.3.4.5", [](bool a) { return IPutilsValidateIPAddress("1.2.3.4.5", a); }, true, ""},
        {"300.1.2.3.4", [](bool a) { return IPutilsValidateIPAddress("300.1.2.3.4", a); }, false, kAddressAlert},
        {"leading zeros", [](bool a) { return IPutilsValidateIPAddress("010.001.000.255", a); }, true, ""},
        {"huge group", [](bool a) { return IPutilsValidateIPAddress("99999999999999999999999.1.1.1", a); }, false,
         kAddressAlert},
        {"empty", [](bool a) { return IPutilsValidateIPAddress("", a); }, false, kAddressAlert},
    };
    for (const auto& c : cases) {
        // The result has to be the same with alerts off and on; the flag decides only whether the
        // user is told.
        for (bool showAlert : {false, true}) {
            // A new fake desktop for each round starts with an empty alert list, so an alert from
            // the round before can't be counted here.
            platform::ScopedFakeDesktop desk;
            EXPECT_EQ(c.check(showAlert), c.valid) << c.what;
            const QStringList expected = (showAlert && !c.alert.isEmpty()) ? QStringList{c.alert} : QStringList{};
            EXPECT_EQ(desk.fake.alerts, expected) << c.what << " alert " << showAlert;
        }
    }
}

TEST(IPutilities, RangeCheckHandsOutPrefixAndFirstNumber) {
    struct Case {
        QString start, end;
        bool valid;
        QString alert;
        QString prefix;
        int first;
    };
    // An empty end is accepted, and so is one equal to the start. The end "-1" is outside 0 to 255
    // and also below 10, and it gets the range alert, so the limits are checked before the order.
    // The end "12.5" passes against the start 10.
    const std::vector<Case> cases = {
        {"192.168.1.10", "", true, "", "192.168.1.", 10},
        {"192.168.1.10", "10", true, "", "192.168.1.", 10},
        {"192.168.1.10", "254", true, "", "192.168.1.", 10},
        {"192.168.1.10", "5", false, kOrderAlert, "192.168.1.", 10},
        {"192.168.1.10", "300", false, kRangeAlert, "192.168.1.", 10},
        {"192.168.1.10", "-1", false, kRangeAlert, "192.168.1.", 10},
        {"192.168.1.10", "abc", false, kOrderAlert, "192.168.1.", 10},  // reads as 0
        {"192.168.1.10", "12.5", true, "", "192.168.1.", 10},
        {" x10.0.0.3y", "", true, "", "10.0.0.", 3},
        {"192.168.1", "20", false, "", "untouched", -7},  // no alert, outs untouched
    };
    for (const auto& c : cases) {
        platform::ScopedFakeDesktop desk;
        // The two starting values can't come from any start address in the table, so the last row
        // shows that an unreadable start leaves both outputs alone.
        QString prefix = "untouched";
        int32_t first = -7;
        EXPECT_EQ(IPutilsValidateIPrange(c.start, c.end, true, prefix, first), c.valid)
            << qPrintable(c.start + " " + c.end);
        EXPECT_EQ(prefix, c.prefix) << qPrintable(c.start + " " + c.end);
        EXPECT_EQ(first, c.first) << qPrintable(c.start + " " + c.end);
        EXPECT_EQ(desk.fake.alerts, c.alert.isEmpty() ? QStringList{} : QStringList{c.alert}) << qPrintable(c.end);
    }
}

namespace {
// The arguments stand in the order in which the one-line text writes them: prefix, start, end,
// port, active letter, comment.
IPscanRange range(const QString& prefix, int start, int end, int port, bool active, const QString& comment) {
    IPscanRange r;
    r.prefix = prefix;
    r.ipstart = start;
    r.ipend = end;
    r.port = port;
    r.active = active;
    r.userComment = comment;
    return r;
}
}  // namespace

TEST(IPscanRangeTest, OneLineFormReadAndWritten) {
    EXPECT_EQ(range("192.168.1.", 1, 254, 3762, true, "Office").serialize(), "192.168.1.1-254:3762:t=Office");

    struct Case {
        QString line;
        bool reads;
        QString prefix;
        int start, end, port;
        bool active;
        QString comment;
    };
    // Text ahead of the address is skipped, and an empty end reads as 0. The comment is all that
    // follows the first "=", so it may itself hold colons, dashes, equals signs and line breaks. A
    // letter other than t or f refuses the line even though its address and numbers are readable.
    const std::vector<Case> cases = {
        {"192.168.1.1-254:3762:t=Office", true, "192.168.1.", 1, 254, 3762, true, "Office"},
        {"10.0.0.5-:3762:f=", true, "10.0.0.", 5, 0, 3762, false, ""},
        {" 10.0.0.5-9:4000:t=a:b=c-d\r\nline two", true, "10.0.0.", 5, 9, 4000, true, "a:b=c-d\r\nline two"},
        {"junk before 1.2.3.4-5:6:f=x", true, "1.2.3.", 4, 5, 6, false, "x"},
        {"no range here", false, "keep.", 1, 2, 3, true, "kept"},
        {"1.2.3.4-5:6:x=bad letter", false, "keep.", 1, 2, 3, true, "kept"},
    };
    for (const auto& c : cases) {
        // The range starts out filled, so a refused line that had already changed a field would
        // show up in the checks below.
        IPscanRange got = range("keep.", 1, 2, 3, true, "kept");
        EXPECT_EQ(got.unserialize(c.line), c.reads) << qPrintable(c.line);
        EXPECT_EQ(got.prefix, c.prefix) << qPrintable(c.line);
        EXPECT_EQ(got.ipstart, c.start) << qPrintable(c.line);
        EXPECT_EQ(got.ipend, c.end) << qPrintable(c.line);
        EXPECT_EQ(got.port, c.port) << qPrintable(c.line);
        EXPECT_EQ(got.active, c.active) << qPrintable(c.line);
        EXPECT_EQ(got.userComment, c.comment) << qPrintable(c.line);
        // The two written forms are compared with each other and not with the input line, which
        // may carry text in front that is not kept.
        if (c.reads) {  // round trip
            IPscanRange again;
            ASSERT_TRUE(again.unserialize(got.serialize()));
            EXPECT_EQ(again.serialize(), got.serialize());
        }
    }
}

TEST(IPscanRangeTest, TheStoredRangeListGivesItsRanges) {
    IPscanSettings s;
    EXPECT_FALSE(s.getIPscanningRanges().has_value());  // no list stored
    // Entries are separated by commas. The unreadable one is passed over without spoiling the
    // others, and the inactive one is still listed, unlike in the address list below.
    s.IPscanningRangeList = "10.0.0.3-5:3762:t=a,garbage,10.0.1.1-3:3762:f=off";
    const auto ranges = s.getIPscanningRanges();
    ASSERT_TRUE(ranges.has_value());
    ASSERT_EQ(ranges->size(), 2u);
    EXPECT_EQ((*ranges)[0].serialize(), "10.0.0.3-5:3762:t=a");
    EXPECT_EQ((*ranges)[1].serialize(), "10.0.1.1-3:3762:f=off");
}

TEST(IPscanRangeTest, ActiveRangesBecomeAddressesInFirstSeenOrder) {
    IPscanSettings s;
    EXPECT_FALSE(s.getScanningRangesIPlist(100).has_value());  // no list stored
    // The first range gives 3, 4 and 5. The second repeats 4 and 5 and adds just 6. The inactive
    // range and the unreadable entry give nothing, nor does the last one, whose empty end reads as
    // 0 and so lies below its start 9.
    s.IPscanningRangeList = "10.0.0.3-5:3762:t=a,10.0.0.4-6:3762:t=b,10.0.1.1-3:3762:f=off,garbage,10.0.2.9-:1:t=";
    auto d = s.getScanningRangesIPlist(100);
    ASSERT_TRUE(d.has_value());
    QStringList keys;
    for (const auto& e : *d) keys << e.key + "=" + QString::number(e.value.toInt());
    EXPECT_EQ(keys, (QStringList{"10.0.0.3=0", "10.0.0.4=1", "10.0.0.5=2", "10.0.0.6=3"}));

    // Host numbers beyond 255 name no address, and the count is capped.
    s.IPscanningRangeList = "10.0.0.250-99999999:3762:t=";
    // 250 to 255 makes six addresses, however large the end number is.
    EXPECT_EQ(s.getScanningRangesIPlist(100)->size(), 6);
    s.IPscanningRangeList = "10.0.0.0-255:3762:t=,10.0.1.0-255:3762:t=";
    // The two ranges hold 512 different addresses. The limit counts them together, so 256 come
    // from the first and 44 from the second.
    EXPECT_EQ(s.getScanningRangesIPlist(300)->size(), 300);

    // Address groups beyond 255 name no address either.
    s.IPscanningRangeList = "300.1.1.1-3:3762:t=,10.256.0.1-2:3762:t=,10.0.0.0001-1:3762:t=,10.0.0.7-7:3762:t=";
    // Two entries drop out for a group of 300 and one of 256. The host number 0001 is written back
    // without its zeros, as 10.0.0.1.
    d = s.getScanningRangesIPlist(100);
    ASSERT_TRUE(d.has_value());
    ASSERT_EQ(d->size(), 2);
    EXPECT_EQ(d->keyAt(0), "10.0.0.1");
    EXPECT_EQ(d->keyAt(1), "10.0.0.7");
}
