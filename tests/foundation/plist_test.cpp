/*
 * Writes small property lists into a temporary folder, opens them with plistFile and compares the
 * values that come out. Most texts pass through plistText, which adds the XML prologue and the
 * outer plist element, and then through the fixture's write, which stores the bytes and returns
 * the path for the constructor. The tests go from single values to nested containers, then to
 * roots of other kinds, to a missing file and a second load, and last to content the constructor
 * must refuse.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "common/testutil.h"
#include "foundation/errors.h"
#include "foundation/plist.h"

namespace {
QByteArray plistText(const QByteArray& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">\n" +
           body + "\n</plist>\n";
}

struct PlistFixture : ::testing::Test {
    QTemporaryDir dir;
    // Each call writes the same path, so a later call changes the file beneath a plistFile built
    // earlier. The merge test depends on this: it rewrites the file and then calls Load on the
    // object it already has.
    QString write(const QByteArray& bytes) {
        const QString path = dir.filePath("test.plist");
        testutil::writeFile(path, bytes);
        return path;
    }
};
}  // namespace

TEST_F(PlistFixture, ConversionTable) {
    const plistFile f(write(plistText(R"(<dict>
  <key>text</key><string>caf&#233; &amp; more</string>
  <key>empty text</key><string/>
  <key>int</key><integer>42</integer>
  <key>negative</key><integer>-7</integer>
  <key>hex</key><integer>0x1F</integer>
  <key>wide</key><integer>4294967297</integer>
  <key>real</key><real>1.5</real>
  <key>whole real</key><real>2</real>
  <key>yes</key><true/>
  <key>no</key><false/>
  <key>when</key><date>2026-01-05T09:00:00Z</date>
  <key>blob</key><data>AAEC</data>
  <key>odd</key><weird>x</weird>
  <key>empty array</key><array/>
  <key>empty dict</key><dict/>
</dict>)")));
    struct Case {
        const char* key;
        Value::Kind kind;
        QString text;  // the value's text form
    };
    // Thirteen of the fifteen keys are listed; the two empty containers are checked after the
    // loop. Hex 0x1F is 16 + 15 = 31, and 4294967297 is 2^32 + 1, so its low 32 bits leave 1.
    const Case cases[] = {
        {"text", Value::Text, QString::fromUtf8("caf\xC3\xA9 & more")},
        {"empty text", Value::Text, ""},
        {"int", Value::Integer, "42"},
        {"negative", Value::Integer, "-7"},
        {"hex", Value::Integer, "31"},
        {"wide", Value::Integer, "1"},  // kept to 32 bits
        {"real", Value::Double, "1.5"},
        {"whole real", Value::Double, "2"},
        {"yes", Value::Boolean, ""},
        {"no", Value::Boolean, ""},
        {"when", Value::Nil, ""},
        {"blob", Value::Nil, ""},
        {"odd", Value::Nil, ""},
    };
    // An element with no matching kind keeps its key and reads as nil, so the date, the data and
    // the unknown element are counted too.
    EXPECT_EQ(f.count(), 15);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const Value v = f.value(c.key);
        EXPECT_EQ(v.kind(), c.kind);
        // The text column is compared for text and integers and parsed back to a number for
        // doubles. For booleans and nil it is filler that no check reads.
        if (c.kind == Value::Text || c.kind == Value::Integer) {
            EXPECT_EQ(v.toString(), c.text);
        }
        if (c.kind == Value::Double) {
            EXPECT_DOUBLE_EQ(v.toDouble(), c.text.toDouble());
        }
    }
    EXPECT_TRUE(f.value("yes").toBool());
    EXPECT_FALSE(f.value("no").toBool());
    auto a = f.value("empty array").as<list>();
    // ASSERT rather than EXPECT, because the next line dereferences the pointer and a null one
    // would crash the whole run.
    ASSERT_TRUE(a);
    EXPECT_EQ(a->len(), 0);
    auto d = f.value("empty dict").as<DictionaryObject>();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->d.size(), 0);
    // Keys keep the order of the document and count from 0, so with fifteen entries 14 is the last
    // valid index and 15 must throw.
    EXPECT_EQ(f.key(0), "text");
    EXPECT_EQ(f.key(14), "empty dict");
    EXPECT_THROW(f.key(15), OutOfBoundsException);
    EXPECT_THROW(f.value("absent"), KeyNotFoundException);
    // Keys are looked up ignoring case, as every dictionary does.
    EXPECT_EQ(f.value("INT").toInt(), 42);
}

TEST_F(PlistFixture, NestedFirewallSettings) {
    const plistFile f(write(plistText(R"(<dict>
  <key>state</key><true/>
  <key>firewall</key>
  <dict>
    <key>ssh</key><dict><key>enable</key><integer>1</integer>
      <key>port</key><array><string>22</string><string>2222</string></array></dict>
    <key>deep</key><dict><key>two</key><dict><key>three</key><dict><key>leaf</key><string>x</string></dict></dict></dict>
  </dict>
  <key>mixed</key><array><dict><key>k</key><integer>5</integer></dict><array><real>0.25</real></array><false/></array>
</dict>)")));
    EXPECT_TRUE(f.value("state").toBool());
    auto firewall = f.value("firewall").as<DictionaryObject>();
    ASSERT_TRUE(firewall);
    auto ssh = firewall->d.value("ssh").as<DictionaryObject>();
    ASSERT_TRUE(ssh);
    EXPECT_EQ(ssh->d.value("enable").kind(), Value::Integer);
    auto ports = ssh->d.value("port").as<list>();
    ASSERT_TRUE(ports);
    EXPECT_EQ(listUtilities::toStrings(*ports), (QStringList{"22", "2222"}));

    auto one = firewall->d.value("deep").as<DictionaryObject>();
    ASSERT_TRUE(one);
    auto two = one->d.value("two").as<DictionaryObject>();
    ASSERT_TRUE(two);
    auto three = two->d.value("three").as<DictionaryObject>();
    ASSERT_TRUE(three);
    EXPECT_EQ(three->d.value("leaf").toString(), "x");

    auto mixed = f.value("mixed").as<list>();
    ASSERT_TRUE(mixed);
    // Stops the test on a shorter list, before get(0) to get(2) are tried.
    ASSERT_EQ(mixed->len(), 3);
    EXPECT_EQ(mixed->get(0).as<DictionaryObject>()->d.value("k").toInt(), 5);
    EXPECT_DOUBLE_EQ(mixed->get(1).as<list>()->get(0).toDouble(), 0.25);
    EXPECT_EQ(mixed->get(2).kind(), Value::Boolean);
}

TEST_F(PlistFixture, RootsThatAreNotDictionaries) {
    for (const QByteArray& root : {QByteArray("<array><string>a</string></array>"), QByteArray("<string>s</string>"),
                                   QByteArray("<integer>3</integer>"), QByteArray("<true/>")}) {
        SCOPED_TRACE(root.constData());
        const plistFile f(write(plistText(root)));
        // A well-formed list whose root is an array, text, number or boolean is no error: the
        // object is built and holds nothing.
        EXPECT_EQ(f.count(), 0);
    }
    // Without the <plist> wrapper the first element is the root.
    const plistFile bare(write("<dict><key>a</key><integer>1</integer></dict>"));
    EXPECT_EQ(bare.count(), 1);
}

TEST_F(PlistFixture, MissingFileIsEmptyAndLoadMerges) {
    const plistFile missing(dir.filePath("nothing.plist"));
    EXPECT_EQ(missing.count(), 0);

    const QString path =
        write(plistText("<dict><key>a</key><integer>1</integer><key>b</key><integer>2</integer></dict>"));
    plistFile f(path);
    write(plistText("<dict><key>b</key><integer>20</integer><key>c</key><integer>3</integer></dict>"));
    // Load adds to what is already held instead of starting afresh: a stays 1, b goes from 2 to 20
    // and c is new, which makes three keys.
    f.Load();
    EXPECT_EQ(f.count(), 3);
    EXPECT_EQ(f.value("a").toInt(), 1);
    EXPECT_EQ(f.value("b").toInt(), 20);
    EXPECT_EQ(f.value("c").toInt(), 3);
}

TEST_F(PlistFixture, MalformedContentFails) {
    // The first entry is a file that exists with no bytes, which fails, whereas a path with no
    // file gives an empty object. A number that cannot be parsed also fails the whole load, unlike
    // an unknown element, which only becomes nil.
    const QByteArray bad[] = {
        "",
        "not xml at all",
        "bplist00\x01\x02",
        "<plist></plist>",
        "<plist><dict><key>a</key></dict></plist>",
        "<plist><dict><string>no key</string></dict></plist>",
        "<plist><dict><key>a</key><integer>x1</integer></dict></plist>",
        "<plist><dict><key>a</key><real>one</real></dict></plist>",
        "<plist><dict><key>a</key><string>unclosed</dict></plist>",
        "<plist><array><string>a</string>",
    };
    for (const QByteArray& b : bad) {
        SCOPED_TRACE(b.constData());
        // The object is built inside the macro because the constructor itself reads the file and
        // throws.
        EXPECT_THROW(plistFile f(write(b)), NilObjectException);
    }
    // Nesting beyond any real settings file is refused, not followed.
    EXPECT_THROW(
        plistFile f(write(plistText(QByteArray("<array>").repeated(1000) + QByteArray("</array>").repeated(1000)))),
        NilObjectException);
}
