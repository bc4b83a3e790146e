/*
 * Exercises the text helpers of stringUtilities: dictionaries split from and joined into text, the
 * link search, the opening of addresses, regular expressions, text encodings, dates and random
 * numbers. The link tests build on each other: a table fixes what findURL finds from a given
 * position, a loop then walks a text with it, and urlFinder must give the same walk. Two more
 * tests compare run times at two sizes, so that a walk or a long word can't turn quadratic. Fakes
 * of the desktop and the clock stand in where a helper would open an address or read the time.
 */
#include <gtest/gtest.h>

#include "common/testutil.h"

#include "foundation/errors.h"
#include "foundation/stringutilities.h"
#include "platform/alerts.h"
#include "platform/clock.h"

using namespace stringUtilities;

namespace {
// Keys in the dictionary's own order, so comparing the list checks order as well as content.
QStringList keys(const Dictionary& d) {
    QStringList out;
    for (const auto& e : d) out << e.key;
    return out;
}
QString joined(const Dictionary& d) { return joinDictionary(d, "=", "|"); }
}  // namespace

// Empty text gives one empty key but no pairs at all, and a trailing separator adds an empty key.
// Joining and splitting with the same separators must give the same text back.
TEST(Dictionaries, SplitKeysSplitPairsAndJoin) {
    EXPECT_EQ(keys(splitToDictionaryKeys("", ";")), QStringList{""});
    EXPECT_EQ(keys(splitToDictionaryKeys("a;b;", ";")), (QStringList{"a", "b", ""}));
    // A repeated key keeps its first place and isn't listed twice.
    EXPECT_EQ(keys(splitToDictionaryKeys("a;b;a", ";")), (QStringList{"a", "b"}));

    // A piece without the inner separator is dropped, and a pair is cut at its first separator:
    // "nodot" vanishes, while "k2.v.2" becomes k2 with the value "v.2".
    Dictionary d = splitToDictionary("k1.v1:nodot:k2.v.2", ".", ":");
    EXPECT_EQ(d.size(), 2);
    EXPECT_EQ(d.value("k2").toString(), "v.2");
    EXPECT_EQ(splitToDictionary("", ".", ":").size(), 0);
    // With a duplicate key the later value wins.
    EXPECT_EQ(splitToDictionary("a.1:a.2", ".", ":").value("a").toString(), "2");

    Dictionary one;
    one.set("x", Value(int32_t(1)));
    EXPECT_EQ(joined(one), "x=1");
    one.set("y", Value("z"));
    EXPECT_EQ(joined(one), "x=1|y=z");
    EXPECT_EQ(joined(Dictionary()), "");
    EXPECT_EQ(joined(splitToDictionary(joined(one), "=", "|")), "x=1|y=z");

    // The outputs start with a known text to show that a failed split leaves the key alone. A
    // successful one cuts at the first "=", so "=val=more" has an empty key and keeps the second
    // "=" in its value.
    QString k = "keep", v = "keep";
    EXPECT_FALSE(splitPair("nosep", k, v, "="));
    EXPECT_EQ(k, "keep");
    EXPECT_TRUE(splitPair("=val=more", k, v, "="));
    EXPECT_EQ(k, "");
    EXPECT_EQ(v, "val=more");
}

TEST(FindURL, Table) {
    struct Case {
        QString text;
        int start;
        bool found;
        int atChar, length;
    } cases[] = {
        {"see http://example.com/page. Next", 0, true, 4, 23},
        {"ftp://files.example.org, then", 0, true, 0, 23},
        {"visit www.example.com, now", 0, true, 6, 15},
        {"www.site.org123!", 0, true, 0, 12},
        {"mail bob@example.com.", 0, true, 5, 15},
        {"mailto:ann@ex.co here", 0, true, 0, 16},
        {"bob@ex.com then http://x.org", 0, true, 0, 10},    // the earlier match wins
        {"http://www.x.com", 0, true, 0, 16},                // web link beats the www word inside it
        {"Grüße – siehe http://x.de", 0, true, 14, 11},      // positions count characters
        {"😀 www.smile.com", 0, true, 2, 13},                 // a character outside the BMP counts once
        {"a http://x.org b http://y.org", 3, true, 17, 12},  // searching on from a position
        {"http://x.org", 5, false, 5, 0},
        {"nothing here", 0, false, 0, 0},
    };
    for (const auto& c : cases) {
        int start = c.start, length = 0;
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(findURL(c.text, start, length), c.found);
        EXPECT_EQ(start, c.atChar);
        EXPECT_EQ(length, c.length);
    }
}

// The caller must step past each link by its length, or the next call would find the same one
// again. Cutting with mid works here because the text is plain ASCII: findURL counts a character
// outside the BMP once, whereas QString holds it as two units.
TEST(FindURL, CallerWalksEveryLink) {
    const QString text = "a@b.co, www.one.com and https://two.net/x";
    QStringList found;
    int start = 0, length = 0;
    while (findURL(text, start, length)) {
        found << text.mid(start, length);
        start += length;
    }
    EXPECT_EQ(found, (QStringList{"a@b.co", "www.one.com", "https://two.net/x"}));
}

// No positions are written down here; findURL's own answers are the reference. The texts put links
// right against each other, against characters outside the BMP and inside runs of "w", where a
// finder that carries on could part from a fresh search.
TEST(FindURL, TheWalkerFindsWhatFindURLFindsFromEachStart) {
    const QString texts[] = {
        "a@b.co, www.one.com and https://two.net/x",
        "a@b.cowww.x.com then http://a.b/x@c.de mailto:z@y.org",
        QString::fromUtf8("\xF0\x9F\x98\x80 www.a.com \xF0\x9F\x98\x80x@y.com\xF0\x9F\x98\x80 ftp://f.g"),
        "wwwww.a.com www.b.org.www.c.net ab@cd.ef@gh.ij",
        "no links at all",
        "",
    };
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        QList<QPair<int, int>> one, walked;
        int start = 0, length = 0;
        while (findURL(text, start, length)) {
            one << qMakePair(start, length);
            start += length;
        }
        // One finder serves the whole text, with start moved on by the caller just as in the loop
        // above.
        urlFinder finder(text);
        start = 0;
        while (finder.next(start, length)) {
            walked << qMakePair(start, length);
            start += length;
        }
        EXPECT_EQ(walked, one);
    }
}

TEST(FindURL, ManyLinksAreWalkedInOnePass) {
    auto walk = [](int links) {
        QString text;
        // Mail and web links alternate, so neither kind is missing for the rest of the text.
        for (int i = 0; i < links; ++i) text += i % 2 ? "www.a.com " : "x@y.org ";
        urlFinder finder(text);
        int start = 0, length = 0, n = 0;
        while (finder.next(start, length)) {
            start += length;
            ++n;
        }
        EXPECT_EQ(n, links);
    };
    // Ten times the links: about ten times the time in one pass, a hundred
    // when the walk starts over from the top for each link.
    EXPECT_LT(testutil::growth(walk, 2000, 20000), 40);
}

TEST(FindURL, ALongWordAfterAnAtSignEndsQuickly) {
    // One address-like word of half a million letters: no link, found in linear time.
    auto look = [](int letters) {
        const QString text = "a@" + QString(letters, 'b');
        int start = 0, length = 0;
        EXPECT_FALSE(findURL(text, start, length));
    };
    // Eight times the letters take about eight times as long (sixty-four if
    // each letter started a new pass); both sizes well past the caches.
    EXPECT_LT(testutil::growth(look, 1000000, 8000000), 32);
    // Long words must still be found when they do form an address: it begins after "x " at 2 and
    // runs 1000 + 1 + 1000 + 4 = 2005 characters.
    int start = 0, length = 0;
    EXPECT_TRUE(findURL("x " + QString(1000, 'b') + "@" + QString(1000, 'c') + ".org", start, length));
    EXPECT_EQ(start, 2);
    EXPECT_EQ(length, 2005);
}

TEST(ShowURL, BareAddressGetsMailto) {
    platform::ScopedFakeDesktop d;
    stringUtilitiesShowURL("bob@example.com");
    stringUtilitiesShowURL("http://example.com");
    stringUtilitiesShowURL("mailto:bob@example.com");
    EXPECT_EQ(d.fake.urls, (QStringList{"mailto:bob@example.com", "http://example.com", "mailto:bob@example.com"}));
}

TEST(ShowURL, OnlyExplicitWebFtpAndMailAddressesOpen) {
    const struct {
        const char* text;
        const char* opens;
    } cases[] = {
        {"www.example.com/a", "http://www.example.com/a"},
        {"WWW.example.com", "http://WWW.example.com"},
        {"bob@example.com", "mailto:bob@example.com"},
        {"https://example.com/x?y=1", "https://example.com/x?y=1"},
        {"FTP://files.example.com", "FTP://files.example.com"},
        {"mailto:bob@example.com", "mailto:bob@example.com"},
        {"file:///etc/passwd", ""},
        {"/usr/bin/xterm", ""},
        {"javascript:alert(1)", ""},
        {"http://", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(urlToOpen(c.text), QString(c.opens));
    }
    // The refusal must also hold in the call that opens addresses, not just in urlToOpen.
    platform::ScopedFakeDesktop d;
    stringUtilitiesShowURL("file:///etc/passwd");
    EXPECT_TRUE(d.fake.urls.isEmpty());
}

// A bad pattern is treated differently by the two calls: REsearch answers as if nothing matched,
// REreplace throws.
TEST(RegEx, SearchAndReplace) {
    // The dot matches line ends too, so ".*" takes both lines.
    auto m = RegExStuff::REsearch("one\r\ntwo", ".*");
    ASSERT_TRUE(m);
    EXPECT_EQ((*m)[0], "one\r\ntwo");
    EXPECT_FALSE(RegExStuff::REsearch("abc", "(unclosed"));
    EXPECT_FALSE(RegExStuff::REsearch("abc", "x"));
    auto g = RegExStuff::REsearch("key=val", "(\\w+)=(\\w+)");
    ASSERT_TRUE(g);
    EXPECT_EQ((*g)[2], "val");

    QString ip = "192.168.1.20";
    // The greedy group runs to the last dot, so "\\1" keeps "192.168.1." and drops the 20.
    RegExStuff::REreplace(ip, "^(.*\\.).*$", "\\1");
    EXPECT_EQ(ip, "192.168.1.");
    QString twice = "aXbXc";
    // Only the first match is replaced; the second X stays.
    RegExStuff::REreplace(twice, "X", "-");
    EXPECT_EQ(twice, "a-bXc");
    EXPECT_THROW(RegExStuff::REreplace(twice, "(", ""), RegExException);
}

TEST(Texts, CloneAndUTF8) {
    const QString s = "shared text";
    QString c = stringClone(s);
    EXPECT_EQ(c, s);
    // A plain QString copy shares its buffer with the source, so differing data pointers show that
    // the clone has its own.
    EXPECT_NE(c.constData(), s.constData());

    // Bytes without a declared encoding are only relabelled as UTF-8 and stay as they are.
    // Declared Latin-1 is converted, e4 becoming c3 a4, and text already in UTF-8 isn't encoded a
    // second time.
    Value undeclared = Value::fromBytes("\xe4", platform::encodings::None);
    stringToUTF8(undeclared);
    EXPECT_EQ(undeclared.textBytes(), QByteArray("\xe4"));
    EXPECT_EQ(undeclared.textEncoding(), platform::encodings::UTF8);
    Value latin = Value::fromBytes("\xe4", platform::encodings::ISOLatin1);
    stringToUTF8(latin);
    EXPECT_EQ(latin.textBytes(), QByteArray("\xc3\xa4"));
    Value utf = Value("ä");
    stringToUTF8(utf);
    EXPECT_EQ(utf.textBytes(), QByteArray("\xc3\xa4"));
}

TEST(Dates, ZeroMeansNowAndBothFormsCarryTheLongTime) {
    // The fake clock gives the call and the expected text the same moment; with the real one a
    // second could pass between them.
    platform::ScopedFakeClock sc;
    const QString now = dateUtilities::dateToString(0, false);
    const QLocale loc;
    EXPECT_EQ(now, loc.toString(sc.fake.now().date(), QLocale::ShortFormat) + " " +
                       loc.toString(sc.fake.now().time(), QLocale::LongFormat));
    const double t = platform::totalSecondsOf(QDateTime(QDate(2020, 2, 3), QTime(4, 5, 6)));
    // The flag picks the long date instead of the short one, while the time is long in both.
    // Checking just the start and end leaves open what joins them.
    EXPECT_TRUE(dateUtilities::dateToString(t, true).startsWith(loc.toString(QDate(2020, 2, 3), QLocale::LongFormat)));
    EXPECT_TRUE(dateUtilities::dateToString(t, true).endsWith(loc.toString(QTime(4, 5, 6), QLocale::LongFormat)));
}

TEST(Random, StaysWithinBounds) {
    randomGetter r;
    for (int i = 0; i < 200; ++i) {
        // The larger bound is passed first, and both bounds are allowed results.
        const int n = r.getRandom(5, 2);
        EXPECT_GE(n, 2);
        EXPECT_LE(n, 5);
    }
}
