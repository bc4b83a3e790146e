// The envelope: stored lines and icon text, subjects, flags, the All-folder
// rule and the shared icon picture table.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "common/testutil.h"
#include "records/icontable.h"
#include "records/recordstest.h"
#include "records/rlenvelope.h"
#include "records/rlmessage.h"

using namespace RLmessengerStuff;
using testutil::visible;

namespace {

// A distinct icon text for each number: 256 pixels of one colour.
QString iconTextOf(int n) {
    // Texts differ for 0 to 0xFFFFFF: each of the three low bytes becomes two hex digits, so
    // 0x102030 gives "102030". Higher bits are masked off, so a larger n would repeat an earlier
    // text.
    const QString pixel = QStringLiteral("%1%2%3")
                              .arg((n >> 16) & 255, 2, 16, QLatin1Char('0'))
                              .arg((n >> 8) & 255, 2, 16, QLatin1Char('0'))
                              .arg(n & 255, 2, 16, QLatin1Char('0'))
                              .toUpper();
    // Six digits for each of 256 pixels make 1536 characters; the table test shows that a longer
    // or shorter text is refused.
    return pixel.repeated(256);
}

using TableScope = ScopedPictureTable;

// Each line is a type letter, the value and CR LF. Tests make variants with replace(), which
// changes every match, so a line to be swapped, such as "s0" with its line end, must occur only
// once here.
const QByteArray kNineLines =
    "s42\r\n"          // id
    "f3850000000\r\n"  // date
    "i1\r\n"           // folderID
    "sHi there\r\n"    // subject
    "sbob\r\n"         // who
    "s0\r\n"           // status
    "bf\r\n"           // sentByMe
    "i-1\r\n"          // enclosures
    "s1t\r\n";         // flags

}  // namespace

TEST(EnvelopeTest, NineLinesRoundTrip) {
    TableScope table;
    // The .4 does not survive: the date is written as "f3850000000", which is why the envelope
    // read back is compared with a whole number.
    RLenvelope e("42", "bob", 3850000000.4, "Hi there", RLenvelope::folderIn, false);
    e.enclosures = -1;
    // Flags are kept in the order they are set, so "1" and then "t" must give the ninth line
    // "s1t".
    e.setFlag("1");
    e.setFlag("t");
    EXPECT_EQ(e.status, deliveryStatus::unread);
    EXPECT_EQ(visible(e.serialize()), visible(kNineLines));

    RLenvelope back;
    EXPECT_TRUE(back.unserialize(kNineLines));
    EXPECT_EQ(back.id, "42");
    EXPECT_EQ(back.date, 3850000000.0);
    EXPECT_EQ(back.folderID, 1);
    EXPECT_EQ(back.subject, "Hi there");
    EXPECT_EQ(back.who, "bob");
    EXPECT_EQ(back.status, deliveryStatus::unread);
    EXPECT_FALSE(back.sentByMe);
    EXPECT_EQ(back.enclosures, -1);
    EXPECT_EQ(back.flags, "1t");
    // Nothing follows the ninth line, so no picture is looked up and the index stays at -1, the
    // value for no icon.
    EXPECT_EQ(back.iconIndex, -1);
    EXPECT_EQ(back.serialize(), kNineLines);
}

TEST(EnvelopeTest, EveryStatusTextReadsAndWritesBackAsItWas) {
    TableScope table;
    struct Case {
        QByteArray text;
        deliveryStatus status;
    } cases[] = {
        {"0", deliveryStatus::unread},
        {"1", deliveryStatus::starred},
        {"2", deliveryStatus::urgent},
        {"3", deliveryStatus::checked},
        {"4", deliveryStatus::question},
        {"5", deliveryStatus::replied},
        {"6", deliveryStatus::read},
        {"7", deliveryStatus::none},
        {"10", deliveryStatus::sending},
        {"11", deliveryStatus::delivered},
        {"12", deliveryStatus::receiptRead},
        {"13", deliveryStatus::delayed},
        // Texts this program does not know are kept, not lost.
        {"8", deliveryStatus::other},
        {"14", deliveryStatus::other},
        {"06", deliveryStatus::other},
        {" 6", deliveryStatus::other},
        {"Read", deliveryStatus::other},
        {"", deliveryStatus::other},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        QByteArray stored = kNineLines;
        // Only the sixth line changes. The empty text leaves a bare "s" line, which must still
        // count as a line or the ones after it would move up.
        stored.replace("s0\r\n", "s" + c.text + "\r\n");
        RLenvelope e;
        ASSERT_TRUE(e.unserialize(stored));
        EXPECT_EQ(e.status, c.status);
        // The text comes back character for character, also for "06" and " 6": neither is trimmed
        // or read as the number 6, which would turn it into another status when written.
        EXPECT_EQ(e.statusText(), QString::fromLatin1(c.text));
        EXPECT_EQ(visible(e.serialize()), visible(stored));
        // Many texts share the status other, so it has no single text of its own; the two free
        // conversion functions are compared for the known statuses alone.
        if (c.status != deliveryStatus::other) {
            EXPECT_EQ(deliveryStatusText(c.status), QString::fromLatin1(c.text));
            EXPECT_EQ(deliveryStatusFromText(QString::fromLatin1(c.text)), c.status);
        }
    }
}

TEST(EnvelopeTest, AKnownStatusSetOverAnUnknownOneIsWhatIsWritten) {
    TableScope table;
    QByteArray stored = kNineLines;
    stored.replace("s0\r\n", "s99\r\n");
    RLenvelope e;
    ASSERT_TRUE(e.unserialize(stored));
    // Assigning status is enough, with no second call to drop the text that was read. statusText()
    // goes by the current status: "6" for read, and the kept "99" only while the status is other.
    e.status = deliveryStatus::read;
    EXPECT_EQ(e.statusText(), "6");
    QByteArray expected = kNineLines;
    expected.replace("s0\r\n", "s6\r\n");
    EXPECT_EQ(visible(e.serialize()), visible(expected));
    // A failed store puts the old status back: the text read is still there.
    e.status = deliveryStatus::other;
    EXPECT_EQ(e.statusText(), "99");
}

TEST(EnvelopeTest, IconTextFollowsTheNinthLine) {
    TableScope table;
    const QString icon = iconTextOf(0x102030);
    RLenvelope e("42", "bob", 3850000000.0, "Hi there", 1, false);
    e.enclosures = -1;
    e.flags = "1t";
    e.setIconText(icon);
    EXPECT_EQ(e.iconIndex, 0);
    const QByteArray stored = e.serialize();
    // The icon text is added as it is, with no type letter before it and no line end after it.
    // Whatever follows the ninth line end is the icon.
    EXPECT_EQ(stored, kNineLines + icon.toUtf8());

    RLenvelope back;
    back.unserialize(stored);
    // Reading the same icon again finds its existing place rather than taking a new one; the count
    // of 2 at the end of this test depends on that.
    EXPECT_EQ(back.iconIndex, 0);
    EXPECT_EQ(back.serialize(), stored);
    // Any pixel would do, since all 256 have one colour. The hex pairs are red, green and blue in
    // that order.
    EXPECT_EQ(RLMpicture(0).pixel(5, 7), qRgb(0x10, 0x20, 0x30));

    // A lower-case text is the same icon; a second icon gets the next index.
    EXPECT_EQ(RLMpictureStore(icon.toLower()), 0);
    EXPECT_EQ(RLMpictureStore(iconTextOf(7)), 1);
    EXPECT_EQ(RLMpictureText(0), icon);
    EXPECT_EQ(RLMpictureCount(), 2);
}

// Envelopes are decoded on the read-ahead workers too: icons stored from
// several threads at once each get one place, and every place reads back.
TEST(EnvelopeTest, IconsStoredFromSeveralThreadsAtOnceEachGetOnePlace) {
    TableScope table;
    const int icons = 200;
    std::vector<QString> texts;
    // The largest number is 199 * 977 = 194423, well below 0xFFFFFF, so all 200 texts differ.
    for (int i = 0; i < icons; ++i) texts.push_back(iconTextOf(i * 977));
    std::vector<std::thread> threads;
    // Each thread writes only to its own inner vector, so the results need no lock. The starting
    // -1 is also what a refused store returns, so a slot never filled fails the check below.
    std::vector<std::vector<int32_t>> got(6, std::vector<int32_t>(size_t(icons), -1));
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&, t] {
            for (int k = 0; k < icons; ++k) {
                // 37 and 200 share no factor, so k * 37 % 200 meets every icon once. The threads
                // start at 0, 29, 58, 87, 116 and 145, so they store different new icons at the
                // same time and also meet icons that another thread has stored.
                const int i = (k * 37 + t * 29) % icons;  // every icon, each thread from another place
                got[size_t(t)][size_t(i)] = RLMpictureStore(texts[size_t(i)]);
            }
        });
    for (std::thread& t : threads) t.join();
    // 1200 stores of 200 different texts must leave 200 entries; a lookup and insert that were not
    // one step could leave more.
    ASSERT_EQ(RLMpictureCount(), icons);
    for (int i = 0; i < icons; ++i) {
        // Which icon gets which index depends on how the threads run, so the other threads are
        // compared with thread 0 and not with i.
        const int32_t at = got[0][size_t(i)];
        ASSERT_GE(at, 0);
        for (int t = 1; t < 6; ++t) EXPECT_EQ(got[size_t(t)][size_t(i)], at) << i;
        EXPECT_EQ(RLMpictureText(at), texts[size_t(i)]);
        EXPECT_FALSE(RLMpicture(at).isNull());
    }
}

TEST(EnvelopeTest, PictureTableRefusesNonIconsAndStopsAtItsLimit) {
    TableScope table;
    // In turn: a null text, one too short, one of the right length with a digit that is not hex,
    // and one of 1537 characters.
    for (const QString& bad : {QString(), QStringLiteral("ABC"), iconTextOf(1).replace(0, 1, "G"), iconTextOf(1) + "0"})
        EXPECT_EQ(RLMpictureStore(bad), -1);
    EXPECT_EQ(RLMpictureCount(), 0);

    // New icons take indexes in the order they are stored, from 0 without gaps, so the index
    // equals i until the table is full.
    for (int i = 0; i < RLMpictureLimit; ++i) ASSERT_EQ(RLMpictureStore(iconTextOf(i)), i);
    EXPECT_EQ(RLMpictureStore(iconTextOf(RLMpictureLimit)), -1);
    EXPECT_EQ(RLMpictureStore(iconTextOf(3)), 3);  // known icons still resolve
    EXPECT_EQ(RLMpictureCount(), RLMpictureLimit);

    // An envelope whose icon no longer fits keeps its text in the stored form.
    RLenvelope e("1", "bob", 0, "s", 1, false);
    // This colour was not stored above, so it would need a new place and the full table has none.
    e.setIconText(iconTextOf(RLMpictureLimit + 1));
    EXPECT_EQ(e.iconIndex, -1);
    RLenvelope back;
    back.unserialize(e.serialize());
    // The text cannot come from the table here, as the index is -1; the envelope itself has to
    // carry it through serialize() and unserialize().
    EXPECT_EQ(back.iconText(), iconTextOf(RLMpictureLimit + 1));

    // Text that is no icon is not kept.
    RLenvelope junk("1", "bob", 0, "s", 1, false);
    junk.setIconText("not an icon");
    // Kept icon text would stand after the ninth line end, so a stored form that ends in CR LF has
    // none.
    EXPECT_TRUE(junk.serialize().endsWith("\r\n"));
}

TEST(EnvelopeTest, LegacyBooleanFlagsLine) {
    TableScope table;
    QByteArray withTrue = kNineLines;
    // The ninth line may hold a boolean in place of the flags text. True reads as the single flag
    // "t".
    withTrue.replace("s1t\r\n", "bt\r\n");
    QByteArray withFalse = kNineLines;
    withFalse.replace("s1t\r\n", "bf\r\n");

    RLenvelope fresh;
    fresh.unserialize(withTrue);
    EXPECT_EQ(fresh.flags, "t");
    RLenvelope fresh2;
    fresh2.unserialize(withFalse);
    EXPECT_EQ(fresh2.flags, "");
    RLenvelope kept;
    kept.flags = "2";
    kept.unserialize(withFalse);
    // False does not clear anything: flags set before the read stay, while a new envelope simply
    // keeps its empty flags.
    EXPECT_EQ(kept.flags, "2");
}

TEST(EnvelopeTest, ShortStoredTextSetsWhatItHolds) {
    TableScope table;
    RLenvelope e;
    // The last piece, "sSub", has no line end, so it is not taken as a value and the subject stays
    // empty. The read still reports success with three lines out of nine.
    EXPECT_TRUE(e.unserialize("s7\r\nf12\r\ni3\r\nsSub"));
    EXPECT_EQ(e.id, "7");
    EXPECT_EQ(e.date, 12.0);
    EXPECT_EQ(e.folderID, 3);
    EXPECT_EQ(e.subject, "");
    EXPECT_EQ(e.iconIndex, -1);
}

TEST(EnvelopeTest, SubjectRules) {
    const QString long200 = QString(200, QLatin1Char('x'));
    // Three lines of 61 characters, 183 in all, so the cut at 127 falls five characters into the
    // third line. A line feed does not end a subject; a carriage return does.
    const QString lfLines = (QString(60, QLatin1Char('a')) + "\n").repeated(3);
    struct Case {
        QString text;
        QString subject;
    } cases[] = {
        {"Subject:   Lunch\rsecond line", "Lunch"},
        {"subject:   Lunch\rsecond line", "Lunch"},
        {"SUBJECT:Lunch", "Lunch"},
        {"  Subject: not a prefix\r", "  Subject: not a prefix"},
        {long200, long200.left(127)},
        {"\r" + long200, ("\r" + long200).left(127)},
        {lfLines, lfLines.left(127)},
        {"a\rb", "a"},
        {"", ""},
        {"Subject:", ""},
    };
    // The prefix counts only at the very start, in any case, and the spaces after it go too. A
    // carriage return as the first character does not end the subject: it is kept and counts as
    // one of the 127.
    for (const auto& c : cases) {
        RLmessage m;
        m.set("text", Value(c.text));
        EXPECT_EQ(RLenvelopeStuff::envelopeGetSubject(m), c.subject) << c.text.toStdString();
    }
    QString kept = "  Subject: x";
    RLenvelopeStuff::envelopeRemoveSubjectPrefix(kept);
    EXPECT_EQ(kept, "  Subject: x");
}

TEST(EnvelopeTest, FlagsFoldersAndControlMessages) {
    RLenvelope e;
    e.setFlag("t");
    e.setFlag("t");
    EXPECT_EQ(e.flags, "t");
    EXPECT_TRUE(e.hasFlag("T"));
    EXPECT_FALSE(e.hasFlag("1"));

    // Folder numbers without a name of their own, such as 17, appear in All as well; of the
    // folders tried here the trash alone is left out.
    for (int folder : {0, 1, 2, 4, 17}) EXPECT_TRUE(RLenvelopeStuff::doesFolderAppearInAll(folder)) << folder;
    EXPECT_FALSE(RLenvelopeStuff::doesFolderAppearInAll(RLenvelope::folderTrash));

    e.subject = "< CONTROL MESSAGE >";
    EXPECT_TRUE(e.isInternalMessage());
    // This text differs from the marker in case and in spaces, and it is not accepted as a near
    // match.
    e.subject = "<control message>";
    EXPECT_FALSE(e.isInternalMessage());
}

TEST(EnvelopeTest, FromAMessage) {
    TableScope table;
    recordstest::NodeScope scope;
    RLmessage m("msg", scope.node, "bob;cyd", 500.0);
    m.set("id", Value("77"));
    m.set("orig", Value("ann"));
    m.set("priority", Value("2"));
    m.set("Micon", Value(iconTextOf(9)));

    // The last argument decides who is named: false gives the sender, "ann", and true gives the
    // recipients, "bob;cyd", as in the sent envelope below.
    RLenvelope received(m, "subj", RLenvelope::folderIn, false);
    EXPECT_EQ(received.id, "77");
    EXPECT_EQ(received.who, "ann");
    EXPECT_EQ(received.date, 500.0);
    EXPECT_EQ(received.status, deliveryStatus::unread);
    // -1 stands for no attachments at all, which differs from the 0 expected below for a message
    // with "encs" but no catalog.
    EXPECT_EQ(received.enclosures, -1);
    EXPECT_EQ(received.iconIndex, 0);
    EXPECT_EQ(received.flags, "2");

    // A delayed message is dated by "Mdelay": the sent envelope gets 900, not the 500 given to the
    // constructor.
    m.set("Mdelay", Value(900.0));
    auto cat = std::make_shared<attachmentsCatalog>();
    cat->entries().set("count", Value("1"));
    cat->entries().set("name0", Value("YQ=="));
    m.set("encsCat", Value(cat));
    // This test writes no file at that path; the envelope is filled from the message's keys.
    m.set("encs", Value(std::make_shared<FileRef>(scope.dir.filePath("1"))));
    RLenvelope sent(m, "subj", RLenvelope::folderSent, true);
    EXPECT_EQ(sent.who, "bob;cyd");
    EXPECT_EQ(sent.date, 900.0);
    // The catalog's count is 1 and the expected value is 2, so enclosures must not be read as the
    // plain count.
    EXPECT_EQ(sent.enclosures, 2);

    // Only the catalog goes and "encs" stays, which gives 0 and not -1.
    m.delete_("encsCat");
    RLenvelope noCatalog(m, "subj", 1, false);
    EXPECT_EQ(noCatalog.enclosures, 0);
}
