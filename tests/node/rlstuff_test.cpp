/*
 * Checks the RLstuff helpers for logging, colours, flags, subnets, names and stored records,
 * mostly with tables of input and expected answer. Tests that need the colour table or the record
 * factories call RLNinitializeNetworking first, and the fixture's scoped registry drops those
 * registrations when the test ends. The subnet and name checks run without the fixture.
 */
#include "node/rlstuff.h"
#include "records/attachmentscatalog.h"
#include "records/rlmessage.h"

#include <gtest/gtest.h>

#include "foundation/logger.h"
#include "foundation/serializable.h"
#include "node/rldestination.h"

namespace {

struct RecordingLog : logger {
    void log(int32_t level, const QString& tag, const QString& text) override {
        // Joining the three parts with bars lets one list comparison check level, tag, text and
        // the order of the calls.
        lines << QString::number(level) + "|" + tag + "|" + text;
    }
    QStringList lines;
};

class RLstuffTest : public ::testing::Test {
protected:
    // Registrations made while the test runs end with it.
    SerializableStuff::ScopedRegistry serializers;
};

}  // namespace

TEST_F(RLstuffTest, SizesColoursAndTheNetworkLogOfTheServices) {
    RecordingLog log;
    RLstuff::RLNlog(3, "RLserver", "before");  // no network log: no effect, no failure
    {
        RLstuff::ScopedNetworkLog scope(&log);
        RLstuff::RLNlog(6, "RLserver", "listening\tnow");
    }
    RLstuff::RLNlog(6, "RLserver", "after");  // the scope ended
    // The exact list shows that the calls before and after the scope left nothing, and that a tab
    // is written as a backslash and a t.
    EXPECT_EQ(log.lines, QStringList{"6|RLserver|listening\\tnow"});

    RLstuff::RLNinitializeNetworking();
    EXPECT_EQ(RLstuff::RLNbufferSendSize, 64000);
    EXPECT_EQ(RLstuff::RLNbufferReceiveSize, 65000);
    EXPECT_EQ(RLstuff::RLNplatform, QString());
    EXPECT_FALSE(RLstuff::RLNbadLocalIP);

    const auto& t = RLstuff::userColorTable;
    ASSERT_EQ(t.size(), 21u);
    EXPECT_EQ(t[0], (Colour{127, 0, 0}));
    EXPECT_EQ(t[12], (Colour{0, 127, 255}));
    EXPECT_EQ(t[18], (Colour{0, 190, 63}));
    EXPECT_EQ(t[20], (Colour{0, 63, 190}));
    EXPECT_EQ(t[9], t[11]);   // entries 10 and 12
    EXPECT_EQ(t[10], t[13]);  // entries 11 and 14
}

TEST_F(RLstuffTest, ColourDependsOnlyOnTheName) {
    RLstuff::RLNinitializeNetworking();
    // entry counts from 1, while userColorTable counts from 0: the empty name gives 19 and so the
    // colour at index 18, {0, 190, 63}.
    struct Case {
        QString name;
        int entry;
    } cases[] = {{"", 19}, {"abc", 16}, {"Bob", 15}};
    for (const auto& c : cases) {
        EXPECT_EQ(RLstuff::RLNuserColorIndex(c.name), c.entry) << c.name.toStdString();
        EXPECT_EQ(RLstuff::RLNuserColorPickRandom(c.name), RLstuff::userColorTable[size_t(c.entry - 1)]);
    }
    EXPECT_EQ(RLstuff::RLNuserColorPickRandom(""), (Colour{0, 190, 63}));
    EXPECT_EQ(RLstuff::RLNuserColorPickRandom("abc"), (Colour{190, 63, 0}));
    // Characters beyond the basic plane count as one code point each.
    const QString wide = QString::fromUcs4(U"\U0001F600z");
    EXPECT_EQ(RLstuff::RLNuserColorIndex(wide), RLstuff::RLNuserColorIndex(wide));
    // With 1 taken off, a value from 1 to 21 stays inside the table.
    EXPECT_GE(RLstuff::RLNuserColorIndex(wide), 1);
    EXPECT_LE(RLstuff::RLNuserColorIndex(wide), 21);
}

TEST_F(RLstuffTest, NodeFlagTest) {
    // Case is ignored on both sides. An empty flag counts as absent, though a plain substring
    // search would find it in "s".
    struct Case {
        const char* flags;
        const char* flag;
        bool has;
    } cases[] = {{"s", "s", true}, {"S", "s", true},  {"xs", "S", true},
                 {"", "s", false}, {"x", "s", false}, {"s", "", false}};
    for (const auto& c : cases) EXPECT_EQ(RLstuff::RLNhasNodeFlag(c.flags, c.flag), c.has) << c.flags << "/" << c.flag;
}

TEST_F(RLstuffTest, StoredDestinationReadsBackThroughTheRegisteredFactory) {
    RLstuff::RLNinitializeNetworking();
    auto d = std::make_shared<RLdestination>("Ann Lee", "", "5.0", "s", 3900000000.0);
    d->TCPIPdest.ipAddr = "10.0.0.7";
    const QByteArray line = SerializableStuff::serializeToString(Value(d));
    EXPECT_TRUE(line.startsWith("oRLdest.Ann Lee\t"));
    Value back;
    // The factory registered for RLdest is needed here, so the set-up call must come first. The
    // last two bytes are cut off before the line is parsed.
    ASSERT_TRUE(SerializableStuff::typedStringToVariant(line.chopped(2), back));
    auto r = back.as<RLdestination>();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->name, "Ann Lee");
    EXPECT_EQ(r->TCPIPdest.ipAddr, "10.0.0.7");
    EXPECT_EQ(r->flags, "s");
    EXPECT_EQ(r->lastTimeSeenByAnyone, 3900000000.0);
}

TEST(sameSubnet, WholeOctetMasksAgreeWithTheTextualRule) {
    struct Case {
        const char *mask, *ip1, *ip2;
        bool same;
    } cases[] = {
        {"255.255.255.0", "192.168.1.5", "192.168.1.200", true},
        {"255.255.255.0", "192.168.10.5", "192.168.1.20", false},
        {"255.255.255.0", "192.168.1.5", "192.168.1", false},  // fewer than three dots: no subnet
        {"255.255.255.0", "192.168.1.5", "", false},
        {"255.255.0.0", "192.168.1.5", "192.168.77.9", true},
        {"255.255.0.0", "192.168.1.5", "192.169.1.5", false},
        {"255.0.0.0", "10.1.2.3", "10.200.0.1", true},
        // Masks that are not whole octets follow their bits.
        {"255.255.240.0", "10.0.16.1", "10.0.31.254", true},
        {"255.255.240.0", "10.0.16.1", "10.0.32.1", false},
        {"255.255.255.128", "10.0.0.1", "10.0.0.127", true},
        {"255.255.255.128", "10.0.0.1", "10.0.0.128", false},
        // No mask known: only the same address.
        {"", "10.0.0.1", "10.0.0.1", true},
        {"", "10.0.0.1", "10.0.0.2", false},
        {"255.255.255.0", "garbage", "10.0.0.2", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RLstuff::sameSubnet(c.ip1, c.ip2, c.mask), c.same) << c.mask << " " << c.ip1 << " " << c.ip2;
}

TEST_F(RLstuffTest, SetUpRegistersEveryNetworkingRecord) {
    RLstuff::RLNinitializeNetworking();
    // The cast gives null for an object of another type, so a name registered for the wrong class
    // fails too.
    EXPECT_TRUE(std::dynamic_pointer_cast<RLdestination>(SerializableStuff::NewSerializableObject("RLdest")));
    EXPECT_TRUE(std::dynamic_pointer_cast<RLmessage>(SerializableStuff::NewSerializableObject("RLme")));
    EXPECT_TRUE(
        std::dynamic_pointer_cast<attachmentsCatalog>(SerializableStuff::NewSerializableObject("attachmentsCatalog")));
}

// The second row uses all five marks: apostrophe, comma, blank, full stop and hyphen. Only ASCII
// letters pass, so an accented one is refused.
TEST(RLNnameCharactersValid, LettersDigitsAndFivePunctuationMarksOnly) {
    const struct {
        QString name;
        bool valid;
    } cases[] = {
        {"North Desk", true},
        {"o'Neil, St. Clair-Smith 2", true},
        {"", true},  // the empty name passes; callers test for it
        {QString::fromUtf8("Jos\xC3\xA9"), false},
        {"a;b", false},
        {"a_b", false},
        {"a:b", false},
        {"a/b", false},
        {"a\tb", false},
    };
    for (const auto& c : cases) EXPECT_EQ(RLstuff::RLNnameCharactersValid(c.name), c.valid) << c.name.toStdString();
}
