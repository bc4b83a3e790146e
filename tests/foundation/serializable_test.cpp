/*
 * Fixes the text form in which values are stored: a type letter and a payload on one line, with
 * backslashes and CR LF pairs escaped so that a value cannot break its line. Values are written
 * with variantToTypedString and read with typedStringToVariant, and the escape routines and the
 * functions that work on a whole buffer are tested beside them. Object lines also carry a tag that
 * is looked up among registered factories. That registry is shared between tests, so the one that
 * replaces a factory registers the usual one again.
 */
#include <gtest/gtest.h>

#include "common/testutil.h"
#include "foundation/serializable.h"
#include "foundation/stringutilities.h"
#include "platform/alerts.h"
#include "testrecords.h"

using namespace SerializableStuff;

namespace {
QByteArray line(const Value& v) {
    // Starts from a marker, so that a refused value also shows whether the output was touched.
    QByteArray l = "untouched";
    if (!variantToTypedString(v, l)) return "<false:" + l + ">";
    return l;
}
}  // namespace

TEST(TypedLine, WritesEveryTag) {
    auto geo = std::make_shared<GeoRecord>();
    geo->top = 10, geo->left = 20, geo->height = 300, geo->width = 400, geo->visible = true;
    // Doubles are written without decimals, so 2.4 gives f2. Only a CR followed by LF is escaped,
    // and either one alone passes through. A backslash is doubled, which keeps a typed backslash
    // and n apart from an escaped line end. Nil and file references have no typed form and are
    // refused.
    struct Case {
        Value v;
        QByteArray expected;
    } cases[] = {
        {Value(int32_t(-42)), "i-42"},
        {Value(int32_t(0)), "i0"},
        {Value(3.0), "f3"},
        {Value(0.0), "f0"},
        {Value(2.4), "f2"},
        {Value(-7.0), "f-7"},
        {Value(3263788800.0), "f3263788800"},
        {Value(""), "s"},
        {Value("a\\b"), "sa\\\\b"},
        {Value("x\r\ny"), "sx\\ny"},
        {Value("cr\ronly lf\nonly"), "scr\ronly lf\nonly"},
        {Value("back\\n"), "sback\\\\n"},
        {Value(true), "bt"},
        {Value(false), "bf"},
        {Value(Colour{255, 0, 7}), "c255.0.7"},
        {Value(geo), "owindowState.i10\\ni20\\ni300\\ni400\\nbt\\n"},
        {Value(), "<false:untouched>"},
        {Value(std::make_shared<FileRef>("/tmp/x")), "<false:untouched>"},
    };
    for (const auto& c : cases) EXPECT_EQ(line(c.v), c.expected) << testutil::visible(c.expected).toStdString();
}

TEST(TypedLine, RecordTextAndSerializeToString) {
    GeoRecord geo;
    geo.top = 10, geo.left = 20, geo.height = 300, geo.width = 400, geo.visible = true;
    // The text of a record is one typed line for each field, with real line ends. These are
    // escaped only when the record is placed inside an object line.
    EXPECT_EQ(geo.serialize(), QByteArray("i10\r\ni20\r\ni300\r\ni400\r\nbt\r\n"));
    EXPECT_EQ(serializeToString(Value(int32_t(5))), QByteArray("i5\r\n"));
    // The line end is added even when the value has no typed form, so nil becomes an empty line.
    EXPECT_EQ(serializeToString(Value()), QByteArray("\r\n"));
}

TEST(TypedLine, NestedObjectEscapesTwice) {
    // A text with a backslash inside a record inside an object line.
    QByteArray inner;
    variantToTypedString(Value("a\\b\r\n"), inner);
    EXPECT_EQ(inner, QByteArray("sa\\\\b\\n"));
    // The inner line holds three backslashes, which double to six, and the line end added here
    // brings a seventh. One pass of the decoder removes exactly one layer.
    const QByteArray outer = CRLFstuff::CRLFencoder(inner + "\r\n");
    EXPECT_EQ(outer, QByteArray("sa\\\\\\\\b\\\\n\\n"));
    EXPECT_EQ(CRLFstuff::CRLFdecoder(outer), inner + "\r\n");
}

// The escapes of a line, wherever they fall: at either end, side by side,
// a CR without its LF, a backslash before anything else.
TEST(TypedLine, EscapesAndTheirReading) {
    // Each pair is checked in both directions: the text must encode to the second column, and that
    // must decode to the text again.
    struct Case {
        QByteArray text, encoded;
    } cases[] = {
        {"", ""},
        {"plain words", "plain words"},
        {"\\r\r\n", "\\\\r\\n"},
        {"\r\nend", "\\nend"},
        {"a\r\nb\r\n", "a\\nb\\n"},
        {"\\", "\\\\"},
        {"lone\rcr\r", "lone\rcr\r"},
        {"\n alone", "\n alone"},
        {"\\\r\n\\", "\\\\\\n\\\\"},
        {"\r\r\n", "\r\\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CRLFstuff::CRLFencoder(c.text), c.encoded) << c.text.toStdString();
        EXPECT_EQ(CRLFstuff::CRLFdecoder(c.encoded), c.text) << c.encoded.toStdString();
    }
    // What no encoder writes still reads: a backslash before another byte,
    // or at the end, stands for itself.
    EXPECT_EQ(CRLFstuff::CRLFdecoder("a\\xb\\"), QByteArray("a\\xb\\"));
    // Three backslashes are read as a pair, which gives one, and a last one that stands for
    // itself, which makes two.
    EXPECT_EQ(CRLFstuff::CRLFdecoder("\\\\\\"), QByteArray("\\\\"));
}

TEST(TypedLine, ReadsLines) {
    // The factory is kept so that it can be told to refuse its payload after the table.
    auto factory = registerGeoFactory();
    // Numbers are read as far as they go: i12abc gives 12, a bare i gives 0, and a value too large
    // stops at 2147483647. Only a lone t is true, so btrue is false. A colour needs exactly three
    // parts, or it becomes black. An object line with no dot gives true and nil, and one with an
    // unknown tag gives false and nil.
    struct Case {
        QByteArray line;
        bool result;
        Value::Kind kind;
        QString text;  // the value's text form, or record fields
    } cases[] = {
        {"i-42", true, Value::Integer, "-42"},
        {"i", true, Value::Integer, "0"},
        {"i12abc", true, Value::Integer, "12"},
        {"i99999999999", true, Value::Integer, "2147483647"},
        {"f3", true, Value::Double, "3"},
        {"f", true, Value::Double, "0"},
        {"f-2.5", true, Value::Double, "-2.5"},
        {"s", true, Value::Text, ""},
        {"sx\\ny", true, Value::Text, "x\r\ny"},
        {"sa\\\\b", true, Value::Text, "a\\b"},
        {"sends\\", true, Value::Text, "ends\\"},
        {"sa\\qb", true, Value::Text, "a\\qb"},
        {"bt", true, Value::Boolean, "True"},
        {"b", true, Value::Boolean, "False"},
        {"bx", true, Value::Boolean, "False"},
        {"btrue", true, Value::Boolean, "False"},
        {"c1.2.3", true, Value::ColourKind, "&H010203"},
        {"c1.2", true, Value::ColourKind, "&H000000"},
        {"c1.2.3.4", true, Value::ColourKind, "&H000000"},
        {"owindowState.i1\\ni2\\ni3\\ni4\\nbf\\n", true, Value::ObjectKind, "1,2,3,4,0"},
        {"onodot", true, Value::Nil, ""},
        {"ounknownTag.i1\\n", false, Value::Nil, ""},
        {"okvWinState.i1\\n", false, Value::Nil, ""},
        {"", false, Value::Text, "before"},
        {"x12", false, Value::Text, "before"},
    };
    for (const auto& c : cases) {
        // Starting from a known text shows which lines leave the value alone: after the empty line
        // and the unknown letter it is still there.
        Value v("before");
        const bool r = typedStringToVariant(c.line, v);
        SCOPED_TRACE(c.line.toStdString());
        EXPECT_EQ(r, c.result);
        EXPECT_EQ(v.kind(), c.kind);
        if (c.kind == Value::ObjectKind) {
            auto g = v.as<GeoRecord>();
            ASSERT_TRUE(g);
            EXPECT_EQ(QStringLiteral("%1,%2,%3,%4,%5")
                          .arg(g->top)
                          .arg(g->left)
                          .arg(g->height)
                          .arg(g->width)
                          .arg(int(g->visible)),
                      c.text);
        } else {
            EXPECT_EQ(v.toString(), c.text);
        }
    }
    // A record that refuses its payload gives true and nil.
    factory->refuse = true;
    Value v("before");
    EXPECT_TRUE(typedStringToVariant("owindowState.i1\\n", v));
    EXPECT_TRUE(v.isNil());
}

TEST(TypedLine, TextRoundTripsByteForByte) {
    const QByteArray samples[] = {"",   "plain", "a\r\nb",        "lone\rcr",    "lone\nlf",
                                  "\\", "\\n",   "\\\\n\r\n\r\n", "\xff\x00\x01"};
    for (const auto& s : samples) {
        QByteArray l;
        ASSERT_TRUE(variantToTypedString(Value::fromBytes(s), l));
        // A reader takes the first CR LF as the end of the line, so one left inside would cut the
        // value short.
        EXPECT_FALSE(l.contains("\r\n"));
        Value back;
        ASSERT_TRUE(typedStringToVariant(l, back));
        // Compared as bytes because \xff is not valid UTF-8 and would not survive being turned
        // into a QString.
        EXPECT_EQ(back.textBytes(), s);
    }
}

TEST(UnserializeFromString, LengthConsumeAndMissingLineEnd) {
    QByteArray text = "i7\r\nsnext\r\n";
    Value v;
    // The result is the length of the line with its CR LF, so i7 counts as 4. With false the
    // buffer stays whole; with true the same call also removes those bytes.
    EXPECT_EQ(unserializeFromString(text, v, false), 4);
    EXPECT_EQ(text, QByteArray("i7\r\nsnext\r\n"));
    EXPECT_EQ(v.toInt(), 7);
    EXPECT_EQ(unserializeFromString(text, v, true), 4);
    EXPECT_EQ(text, QByteArray("snext\r\n"));
    EXPECT_EQ(unserializeFromString(text, v, true), 7);
    EXPECT_EQ(v.toString(), "next");
    EXPECT_TRUE(text.isEmpty());

    QByteArray noEnd = "i9";
    Value keep("kept");
    // Without a line end nothing is consumed, the value is kept and the result is 0. An empty line
    // gives 2 instead, so the two cases can be told apart.
    EXPECT_EQ(unserializeFromString(noEnd, keep, true), 0);
    EXPECT_EQ(noEnd, QByteArray("i9"));
    EXPECT_EQ(keep.toString(), "kept");

    QByteArray empty = "\r\nrest";
    EXPECT_EQ(unserializeFromString(empty, keep, true), 2);
    EXPECT_EQ(keep.toString(), "kept");  // an empty line leaves the value
}

TEST(Registry, LaterRegistrationReplacesEarlier) {
    // Counts its calls to show which factory was asked, and returns a real record so that the
    // payload can still be read.
    struct Other : serializableFactory {
        int calls = 0;
        SerializablePtr serializableFactoryNew(const QString&) override {
            ++calls;
            return std::make_shared<GeoRecord>();
        }
    };
    registerGeoFactory();
    auto other = std::make_shared<Other>();
    RegisterSerializableFactory("windowState", other);
    Value v;
    EXPECT_TRUE(typedStringToVariant("owindowState.i1\\ni2\\ni3\\ni4\\nbt\\n", v));
    EXPECT_EQ(other->calls, 1);
    // The replacement would otherwise stay registered for tests that run later in the same
    // process.
    registerGeoFactory();
}

TEST(Registry, MissingRegistryIsAProgramError) {
    // The fake desktop comes first, so that the error box and the quit are recorded instead of
    // reaching the user and ending the test run.
    platform::ScopedFakeDesktop desk;
    SerializableStuff::ScopedRegistry serializers;
    EXPECT_EQ(NewSerializableObject("windowState"), nullptr);
    ASSERT_EQ(desk.fake.boxes.size(), 1);
    EXPECT_EQ(desk.fake.boxes[0], "NilObjectException in SerializableStuff.NewSerializableObject:  ");
    EXPECT_EQ(desk.fake.quits, 1);
}

TEST(NumberFormats, IntegerAndDouble) {
    EXPECT_EQ(stringUtilities::integerToString(0), "0");
    // Written as a subtraction because 2147483648 does not fit an int, and the minus sign would be
    // applied only after the literal is read.
    EXPECT_EQ(stringUtilities::integerToString(-2147483647 - 1), "-2147483648");
    EXPECT_EQ(stringUtilities::integerToString(1234567), "1234567");
    EXPECT_EQ(stringUtilities::doubleToString(2.0), "2");
    EXPECT_EQ(stringUtilities::doubleToString(2.4), "2");
    // Rounding -0.2 gives zero, and the sign must go with the fraction: 0 and not -0.
    EXPECT_EQ(stringUtilities::doubleToString(-0.2), "0");
    // Large values are written out in full digits, with no exponent.
    EXPECT_EQ(stringUtilities::doubleToString(1e15), "1000000000000000");
}
