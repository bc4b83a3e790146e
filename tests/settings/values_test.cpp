/*
 * Checks that notification settings, text styles and the startup state survive the way to text and
 * back. serialize() gives a line per value, with a letter for its type in front: "b" for a flag,
 * "i" for a number, "s" for a string. SerializableStuff then packs such a record into a single
 * settings line that starts with "o" and a type name, and from that name the right object is
 * rebuilt inside a Value. The tests that take this second step run under SettingsTest, the others
 * need no fixture.
 */
#include <gtest/gtest.h>

#include "settingsfixture.h"
#include "settings/notifyparams.h"
#include "settings/startupitems.h"
#include "settings/textattributes.h"

using settingstest::SettingsTest;
using testutil::visible;

namespace {

// Compares field by field, so a failure shows which field was lost. A field added to
// TextAttributes needs a line here, or the round trip will not notice it.
void expectSameStyle(const TextAttributes& a, const TextAttributes& b) {
    EXPECT_EQ(a.size, b.size);
    EXPECT_EQ(a.font, b.font);
    EXPECT_EQ(a.theColor, b.theColor);
    EXPECT_EQ(a.italic, b.italic);
    EXPECT_EQ(a.bold, b.bold);
    EXPECT_EQ(a.underlined, b.underlined);
    EXPECT_EQ(a.boldFlags, b.boldFlags);
    EXPECT_EQ(a.fontFlags, b.fontFlags);
    EXPECT_EQ(a.italicFlags, b.italicFlags);
    EXPECT_EQ(a.sizeFlags, b.sizeFlags);
    EXPECT_EQ(a.colorFlags, b.colorFlags);
    EXPECT_EQ(a.underlinedFlags, b.underlinedFlags);
}

}  // namespace

TEST(NotifyParams, TextFormInItsOwnLineOrder) {
    notifyParams alert(true, true, false, true, "Kavimo Bing!", 90);
    const QByteArray text = alert.serialize();
    EXPECT_EQ(visible(text), visible("bt\r\nbt\r\nbf\r\nbt\r\nsKavimo Bing!\r\ni90\r\n"));

    // Field order differs from line order: a record with every field distinct reads back whole.
    notifyParams odd(false, true, true, false, "x", 7);
    // Starts with all flags false and the volume 0, so the true flags, the name and the 7 must
    // come from the text.
    notifyParams back;
    EXPECT_TRUE(back.unserialize(odd.serialize()));
    EXPECT_FALSE(back.alert);
    EXPECT_TRUE(back.icon);
    EXPECT_TRUE(back.open);
    EXPECT_FALSE(back.soundActive);
    EXPECT_EQ(back.sound, "x");
    EXPECT_EQ(back.volume, 7);

    notifyParams copy(alert);
    EXPECT_EQ(copy.serialize(), text);
    EXPECT_EQ(notifyParams().serialize(), QByteArray("bf\r\nbf\r\nbf\r\nbf\r\ns\r\ni0\r\n"));
}

TEST_F(SettingsTest, NotifyParamsSoundNameWithLineBreakAndBackslash) {
    const QString name = QStringLiteral("Bell\r\nTwo\\Three");
    auto n = std::make_shared<notifyParams>(false, true, false, true, name, 75);
    // Inside a record a line break would end the value early, so it is written as a backslash and
    // "n", and a backslash is doubled.
    EXPECT_EQ(n->serialize(), QByteArray("bf\r\nbt\r\nbf\r\nbt\r\nsBell\\nTwo\\\\Three\r\ni75\r\n"));

    // Through a settings line and back, by way of the factory.
    const QByteArray line = SerializableStuff::serializeToString(Value(n));
    // The whole record is escaped once more to fit on one line. The single backslash in the name
    // is two in the record and four here, and the record's own line ends become a backslash and
    // "n". Reading has to undo the two levels in the opposite order.
    EXPECT_EQ(line, QByteArray("onotifyParams.bf\\nbt\\nbf\\nbt\\nsBell\\\\nTwo\\\\\\\\Three\\ni75\\n\r\n"));
    QByteArray rest = line;
    Value v;
    SerializableStuff::unserializeFromString(rest, v, true);
    auto back = v.as<notifyParams>();
    ASSERT_TRUE(back);
    EXPECT_EQ(back->sound, name);
    EXPECT_EQ(back->volume, 75);
    EXPECT_TRUE(back->icon);
}

TEST(TextAttributes, Constructors) {
    TextAttributes d;
    EXPECT_EQ(d.font, "Geneva");
    EXPECT_EQ(d.size, 11);
    EXPECT_EQ(d.theColor, (Colour{0, 0, 0}));
    EXPECT_FALSE(d.bold || d.italic || d.underlined);
    // The flags are joined with a bitwise or, so a single one that is not 0 makes the check fail.
    EXPECT_EQ(d.boldFlags | d.fontFlags | d.italicFlags | d.sizeFlags | d.colorFlags | d.underlinedFlags, 0);

    // An empty font and a size of 0 count as not given, and the defaults, Geneva and 11, stay in
    // place.
    TextAttributes empty(QString(), 0);
    expectSameStyle(empty, d);
    TextAttributes set("Courier", 14);
    EXPECT_EQ(set.font, "Courier");
    EXPECT_EQ(set.size, 14);

    // The copy goes through the (font, size) rule, then copies the rest.
    TextAttributes odd;
    // An empty font and size 0 cannot be copied as they are: the copy gets Geneva and 11, while
    // colour, styles and flags come over unchanged.
    odd.font.clear();
    odd.size = 0;
    odd.theColor = Colour{1, 2, 3};
    odd.bold = odd.underlined = true;
    odd.boldFlags = 2;
    odd.colorFlags = 1;
    odd.underlinedFlags = 5;
    TextAttributes copy(odd);
    EXPECT_EQ(copy.font, "Geneva");
    EXPECT_EQ(copy.size, 11);
    EXPECT_EQ(copy.theColor, (Colour{1, 2, 3}));
    EXPECT_TRUE(copy.bold && copy.underlined && !copy.italic);
    EXPECT_EQ(copy.boldFlags, 2);
    EXPECT_EQ(copy.colorFlags, 1);
    EXPECT_EQ(copy.underlinedFlags, 5);
}

TEST(TextAttributes, SetAllFlags) {
    TextAttributes s;
    s.setAllFlags(1);
    // After 1 and then 2, the bold, italic and underlined flags hold 2, while font, size and
    // colour remain at 1. A 0 clears all six.
    s.setAllFlags(2);
    EXPECT_EQ(s.boldFlags, 2);
    EXPECT_EQ(s.italicFlags, 2);
    EXPECT_EQ(s.underlinedFlags, 2);
    EXPECT_EQ(s.fontFlags, 1);
    EXPECT_EQ(s.sizeFlags, 1);
    EXPECT_EQ(s.colorFlags, 1);
    s.setAllFlags(0);
    EXPECT_EQ(s.fontFlags | s.sizeFlags | s.colorFlags | s.boldFlags | s.italicFlags | s.underlinedFlags, 0);
}

TEST(TextAttributes, TwelveFieldRoundTrip) {
    TextAttributes s("Helvetica Neue", 13);
    s.theColor = Colour{10, 200, 30};
    s.italic = true;
    s.underlined = true;
    // The six values all differ, so two flags swapped in writing or reading would show. They are
    // written in the order bold, font, italic, size, colour, underlined.
    s.boldFlags = 2;
    s.fontFlags = 1;
    s.italicFlags = 3;
    s.sizeFlags = 4;
    s.colorFlags = 5;
    s.underlinedFlags = 6;
    const QByteArray text = s.serialize();
    // Twelve fields give fourteen lines, because the colour takes three, one per component.
    EXPECT_EQ(visible(text), visible("sHelvetica Neue\r\ni13\r\ni10\r\ni200\r\ni30\r\nbf\r\nbt\r\nbt\r\n"
                                     "i2\r\ni1\r\ni3\r\ni4\r\ni5\r\ni6\r\n"));
    TextAttributes back;
    EXPECT_TRUE(back.unserialize(text));
    expectSameStyle(back, s);
    EXPECT_EQ(back.type(), "TextAttributes");
}

TEST(TextAttributes, ColourComponentsStayInRange) {
    TextAttributes back;
    // Components are held to 0 to 255: 300 becomes 255, -4 becomes 0 and 7 stays. The text ends
    // after the colour.
    back.unserialize("sGeneva\r\ni11\r\ni300\r\ni-4\r\ni7\r\n");
    EXPECT_EQ(back.theColor, (Colour{255, 0, 7}));
    EXPECT_FALSE(back.bold);  // lines that are not there leave their fields alone
}

TEST_F(SettingsTest, StartupStateLines) {
    EXPECT_EQ(startupItemsState().serialize(), QByteArray("bf\r\nbf\r\n"));
    EXPECT_EQ(startupItemsState(true, false).serialize(), QByteArray("bt\r\nbf\r\n"));
    // Both flags start true, so reading false for each proves that the lines replaced them.
    startupItemsState back(true, true);
    EXPECT_TRUE(back.unserialize("bf\r\nbf\r\n"));
    EXPECT_FALSE(back.launch);
    EXPECT_FALSE(back.inBackground);

    const QByteArray line =
        SerializableStuff::serializeToString(Value(std::make_shared<startupItemsState>(false, true)));
    // The type name in the line is "stus", not the class name as with notifyParams. Lines already
    // stored depend on it, so renaming it would leave them unreadable.
    EXPECT_EQ(line, QByteArray("ostus.bf\\nbt\\n\r\n"));
    QByteArray rest = line;
    Value v;
    SerializableStuff::unserializeFromString(rest, v, true);
    auto s = v.as<startupItemsState>();
    ASSERT_TRUE(s);
    EXPECT_FALSE(s->launch);
    EXPECT_TRUE(s->inBackground);
}
