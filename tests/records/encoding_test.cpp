// The message's wire element list, its byte count, decoding pairs and the
// stored form.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include "common/testutil.h"
#include "foundation/serializable.h"
#include "records/recordstest.h"
#include "records/rlmessage.h"

using recordstest::NodeScope;
using testutil::visible;

namespace {

// The value is also too large for a signed 32-bit integer, whose limit is 2147483647, so a
// narrowing on the way to the wire would show.
constexpr double kDate = 3850000000.4;  // written rounded to whole seconds

// A "msg" as the messenger builds it: constructor, id, body, extras, orig.
RLmessagePtr plainMessage(const RLnodeFacts& node, const QString& to = "bob") {
    auto m = std::make_shared<RLmessage>("msg", node, to, kDate);
    m->set("id", Value("123"));
    // Holds a line break and a backslash, the two things that need escaping: a raw line break
    // would end the value line early.
    m->set("text", Value(QStringLiteral("Hello\r\nWorld \\ done")));
    m->set("encoding", Value(int32_t(platform::encodings::UTF8)));
    m->set("KVtype", Value("mail"));
    m->set("orig", Value(node.myname()));
    return m;
}

// The eight pairs the constructor sets, each a key line and a value line. They carry no type
// letter, unlike pairs set later, and an empty value still takes its own empty line. The name
// "ann" is the one the test node starts with.
const QByteArray kLeading =
    "proto\r\nkavimo\r\n"
    "protoVers\r\n1\r\n"
    "plat\r\n\r\n"
    "vers\r\n5.0\r\n"
    "fromFlags\r\n\r\n"
    "from\r\nann\r\n"
    "type\r\nmsg\r\n"
    "date\r\n3850000000\r\n";

QByteArray textOf(const list& elements, int i) { return elements.get(i).textBytes(); }

// Writes a bundle file named by digits into the node's attachments folder.
std::shared_ptr<FileRef> makeBundle(const QString& folder, const QString& name, const QByteArray& bytes) {
    QDir().mkpath(folder);
    const QString path = QDir(folder).filePath(name);
    testutil::writeFile(path, bytes);
    return std::make_shared<FileRef>(path);
}

// The order of the entries is the order on the wire. The size entry says 10 whatever bundle it is
// paired with; tests with a 3-byte bundle rely on the message size coming from the file instead.
attachmentsCatalogPtr oneItemCatalog() {
    auto cat = std::make_shared<attachmentsCatalog>();
    cat->entries().set("count", Value("1"));
    cat->entries().set("name0", Value("YS50eHQ="));
    cat->entries().set("size0", Value("10"));
    return cat;
}

}  // namespace

TEST(MessageEncodingTest, PlainMsgIsOneGoldenTextElement) {
    NodeScope scope;
    auto m = plainMessage(scope.node);
    listPtr elements = m->buildEncodedMessage("mac-carb102", false);
    ASSERT_EQ(elements->len(), 1);
    // The value's first letter gives its type, s for text and i for an integer. In the text the
    // line break becomes a backslash and an n, and the single backslash is doubled. A line with
    // one dot ends the message.
    const QByteArray want = kLeading +
                            "to\r\nsbob\r\n"
                            "id\r\ns123\r\n"
                            "text\r\nsHello\\nWorld \\\\ done\r\n"
                            "encoding\r\ni134217984\r\n"
                            "KVtype\r\nsmail\r\n"
                            "orig\r\nsann\r\n"
                            ".\r\n";
    EXPECT_EQ(visible(textOf(*elements, 0)), visible(want));
    EXPECT_EQ(m->encodedMessageSize, want.size());

    // Building again, or for another platform, gives the same list.
    listPtr again = m->buildEncodedMessage("any", false);
    EXPECT_EQ(textOf(*again, 0), want);
    // The size is set anew by each build, not added to the previous one.
    EXPECT_EQ(m->encodedMessageSize, want.size());
}

TEST(MessageEncodingTest, ConstructorOnlyMessageIsEightPairs) {
    NodeScope scope;
    // An empty recipient leaves out the "to" pair altogether, so only the leading pairs and the
    // end line remain.
    RLmessage m("bye", scope.node, "", 100.0);
    listPtr elements = m.buildEncodedMessage("any", false);
    ASSERT_EQ(elements->len(), 1);
    QByteArray want = kLeading;
    // The keys are part of the search text, so each replacement can only hit its own pair.
    want.replace("type\r\nmsg", "type\r\nbye").replace("date\r\n3850000000", "date\r\n100");
    EXPECT_EQ(visible(textOf(*elements, 0)), visible(want + ".\r\n"));
}

TEST(MessageEncodingTest, OneBundleGivesThreeElementsAndExactSize) {
    NodeScope scope;
    auto m = std::make_shared<RLmessage>("msg", scope.node, "bob", kDate);
    m->set("id", Value("5"));
    RLattachments att(makeBundle(scope.node.folder, "4242", "0123456789"), oneItemCatalog());
    m->setAttachments(&att, false);
    // Set after the attachments on purpose: this puts a pair behind the bundle, so the text has to
    // resume in a third element.
    m->set("orig", Value("ann"));

    listPtr elements = m->buildEncodedMessage("any", false);
    ASSERT_EQ(elements->len(), 3);
    const QByteArray first = kLeading +
                             "to\r\nsbob\r\n"
                             "id\r\ns5\r\n"
                             "encsCat\r\ncount.1:name0.YS50eHQ=:size0.10\r\n"
                             "encs.10\r\n";
    const QByteArray last = "orig\r\nsann\r\n.\r\n";
    EXPECT_EQ(visible(textOf(*elements, 0)), visible(first));
    auto file = elements->get(1).as<FileRef>();
    ASSERT_NE(file, nullptr);
    // The list refers to the very same file object; the bundle is neither copied nor turned into
    // text.
    EXPECT_EQ(file, att.bundle);
    EXPECT_EQ(visible(textOf(*elements, 2)), visible(last));
    EXPECT_EQ(m->encodedMessageSize, first.size() + 10 + last.size());
    // The same sum in plain numbers, 195 in all. It would catch a slip in the expected texts,
    // which the line above takes its lengths from.
    EXPECT_EQ(m->encodedMessageSize, 170 + 10 + 15);
}

TEST(MessageEncodingTest, SizesCountBytesNotCharacters) {
    NodeScope scope;
    scope.node.name = QString::fromUtf8("J\xc3\xbcrgen");  // 6 characters, 7 bytes
    struct Case {
        QString body;
        int bodyBytes;
    } cases[] = {
        {QStringLiteral("abc"), 3},
        {QString::fromUtf8("h\xc3\xa9llo \xe2\x82\xac"), 10},  // é 2 bytes, € 3 bytes
        {QString::fromUtf8("\xf0\x9f\x98\x80"), 4},            // one emoji, two UTF-16 units
    };
    // A message without a body gives the base size, so the cases below measure just what the
    // "text" pair adds.
    RLmessage base("msg", scope.node, "", kDate);
    base.buildEncodedMessage("any", false);
    const int32_t baseSize = base.encodedMessageSize;
    EXPECT_EQ(baseSize, kLeading.size() + 4 + 3);  // the name is 4 bytes longer than "ann", then the end line
    for (const auto& c : cases) {
        RLmessage m("msg", scope.node, "", kDate);
        m.set("text", Value(c.body));
        listPtr elements = m.buildEncodedMessage("any", false);
        // The pair adds the key (4), its line break (2), the type letter (1), the body's bytes and
        // the last line break (2). "abc" adds 12. The second body adds 19, though it has only 7
        // characters.
        EXPECT_EQ(m.encodedMessageSize, baseSize + 4 + 2 + 1 + c.bodyBytes + 2) << c.body.toStdString();
        EXPECT_EQ(m.encodedMessageSize, textOf(*elements, 0).size());
    }
}

TEST(MessageEncodingTest, ValueClassesOnTheWire) {
    NodeScope scope;
    // Built without a node, so there are no leading pairs and the list holds just what is set
    // here.
    RLmessage m;
    m.set("date", Value(12.5));
    m.set("", Value("left out"));
    m.set("stray", Value(std::make_shared<FileRef>("/tmp/1")));  // a file under another key has no form
    m.set("n", Value(int32_t(-7)));
    m.set("flag", Value(true));
    m.set("d", Value(2.5));  // whole seconds, rounded
    listPtr elements = m.buildEncodedMessage("any", false);
    ASSERT_EQ(elements->len(), 1);
    // The pairs with an empty key and with the stray file are gone. Halves round up: 12.5 becomes
    // 13 and 2.5 becomes 3, where rounding to even would give 12 and 2. The date alone has no type
    // letter.
    EXPECT_EQ(visible(textOf(*elements, 0)), visible("date\r\n13\r\nn\r\ni-7\r\nflag\r\nbt\r\nd\r\nf3\r\n.\r\n"));

    RLmessage received;
    received.decodeAndSet("date", "13");
    // Without a type letter nothing marks the date as a number, so it stays text on the receiving
    // side.
    EXPECT_EQ(received.get("date").kind(), Value::Text);
    EXPECT_EQ(received.get("date").toString(), "13");
}

TEST(MessageEncodingTest, DecodingFromPeers) {
    NodeScope scope;
    RLmessage m;
    // "from" and "plat" are taken whole, without a type letter. For the other keys the first
    // letter has to name a known type, so "zzz" and the empty value set nothing.
    struct Case {
        const char* key;
        QByteArray value;
        bool set;
    } cases[] = {
        {"from", "bob", true},
        {"plat", "x y", true},
        {"hopCount", "i3", true},
        {"name", "sbob", true},
        {"bad", "zzz", false},
        {"empty", "", false},
        {"encsMac", "/a/b/12", false},  // a peer can't point us at a
                                        // bundle of ours
        {"encs", "77", false},
    };
    for (const auto& c : cases) {
        m.decodeAndSet(c.key, c.value);
        EXPECT_EQ(m.defined(c.key), c.set) << c.key;
    }
    EXPECT_EQ(m.get("hopCount").kind(), Value::Integer);
    EXPECT_EQ(m.get("plat").toString(), "x y");

    // The piece without a dot has no key and value to split, so it is dropped and the rest is
    // kept. The size of 2 below counts the entries count and name0; it isn't the announced count.
    m.decodeAndSet("encsCat", "count.2:name0.YQ==:bogus");
    auto cat = m.get("encsCat").as<attachmentsCatalog>();
    ASSERT_NE(cat, nullptr);
    EXPECT_EQ(cat->size(), 2);
    EXPECT_EQ(cat->entries().value("name0").toString(), "YQ==");
}

TEST(MessageEncodingTest, StoredFormFindsBundleAfterFolderMoved) {
    NodeScope scope;
    auto m = plainMessage(scope.node);
    RLattachments att(makeBundle(scope.node.folder, "98765", "abc"), oneItemCatalog());
    // Attachments come last here, so the path is the final pair and the check on the end of the
    // stored text holds.
    m->setAttachments(&att, false);

    const QByteArray stored = m->serialize();
    // Storing writes its own text and leaves no wire list behind on the message.
    EXPECT_EQ(m->encodedMessage, nullptr);
    // On disk the bundle is kept as an absolute path on a value line of its own, not as a byte
    // count followed by the file's bytes.
    const QByteArray pathLine = "encs\r\n" + QDir(scope.node.folder).absoluteFilePath("98765").toUtf8() + "\r\n";
    EXPECT_TRUE(stored.contains(pathLine)) << visible(stored).toStdString();
    EXPECT_TRUE(stored.endsWith(pathLine + ".\r\n"));

    // The attachments folder moved: the bundle is found by its digits in the new one.
    scope.node.folder = scope.dir.filePath("moved/attachments");
    RLmessage back;
    // Has to be set before reading, because the folder that the digits are looked up in comes from
    // here.
    back.nodeFacts = &scope.node;  // read from that node's store
    EXPECT_TRUE(back.unserialize(stored));
    auto file = back.get("encs").as<FileRef>();
    ASSERT_NE(file, nullptr);
    // No file was ever written to the new folder, so the path is put together from folder and
    // digits without asking whether the file exists.
    EXPECT_EQ(file->path(), QDir(scope.node.folder).filePath("98765"));
    // Equal key order matters because pairs are written in that order; the comparison of the
    // rewritten form below depends on it.
    EXPECT_EQ(listUtilities::toStrings(*back.order), listUtilities::toStrings(*m->order));
    EXPECT_EQ(back.get("text").toString(), QStringLiteral("Hello\r\nWorld \\ done"));
    EXPECT_EQ(back.get("text").textEncoding(), platform::encodings::UTF8);
    // The date comes back as text in whole seconds; the fraction of kDate was lost when it was
    // written.
    EXPECT_EQ(back.get("date").toString(), "3850000000");
    EXPECT_EQ(back.get("encsCat").as<attachmentsCatalog>()->size(), 3);

    // The stored form read back writes the same stored form (with the new folder).
    QByteArray again = back.serialize();
    // Once the old folder is swapped for the new one the bytes must be equal, so reading and
    // writing a message again doesn't change it further.
    EXPECT_EQ(again, QByteArray(stored).replace(QDir(scope.dir.filePath("attachments")).absolutePath().toUtf8(),
                                                QDir(scope.node.folder).absolutePath().toUtf8()));
}

TEST(MessageEncodingTest, StoredPathWithoutDigitsLeavesKeyUnset) {
    NodeScope scope;
    RLmessage m;
    // The last part of the path must be digits throughout: "bundle" has none and "12a" is mixed.
    // Both pairs are skipped without ending the read, so the id after them still arrives.
    m.unserialize("encs\r\n/somewhere/bundle\r\nencsMac\r\n/x/12a\r\nid\r\ns1\r\n.\r\n");
    EXPECT_FALSE(m.defined("encs"));
    EXPECT_FALSE(m.defined("encsMac"));
    EXPECT_TRUE(m.defined("id"));
    EXPECT_FALSE(QFile::exists(QDir(QCoreApplication::applicationDirPath()).filePath("__x")));
}

TEST(MessageEncodingTest, StoredTextWithoutEndLine) {
    RLmessage m;
    // The end line may be missing, but each value needs its own line break. The last value has
    // none, so "c" stays unset while the pairs before it are kept.
    EXPECT_TRUE(m.unserialize("a\r\nsx\r\nb\r\ni2\r\nc\r\nsno value line"));
    EXPECT_EQ(m.get("a").toString(), "x");
    EXPECT_EQ(m.get("b").toInt(), 2);
    EXPECT_FALSE(m.defined("c"));

    RLmessage stops;
    // Reading stops at the dot line, and whatever follows it is ignored.
    EXPECT_TRUE(stops.unserialize("a\r\nsx\r\n.\r\nb\r\nsy\r\n"));
    EXPECT_TRUE(stops.defined("a"));
    EXPECT_FALSE(stops.defined("b"));

    RLmessage empty;
    // An empty text counts as a successful read of a message with no pairs.
    EXPECT_TRUE(empty.unserialize(""));
    EXPECT_EQ(empty.len(), 0);
}

TEST(MessageEncodingTest, StoredMessageAsObjectLine) {
    NodeScope scope;
    SerializableStuff::ScopedRegistry serializers;
    auto factory = RLserializableFactory::create();
    auto m = plainMessage(scope.node);
    QByteArray line;
    ASSERT_TRUE(SerializableStuff::variantToTypedString(Value(m), line));
    EXPECT_TRUE(line.startsWith("oRLme."));
    // The stored form is full of line breaks, so they must be escaped here for the object to fit
    // on one line.
    EXPECT_FALSE(line.contains("\r\n"));
    Value back;
    ASSERT_TRUE(SerializableStuff::typedStringToVariant(line, back));
    auto msg = back.as<RLmessage>();
    ASSERT_NE(msg, nullptr);
    EXPECT_EQ(msg->get("id").toString(), "123");
}

TEST(MessageEncodingTest, BccStaysBlindPerRecipient) {
    NodeScope scope;
    // "to" names all four recipients, the blind ones included. The two pairs below say which of
    // them are Cc and Bcc, and a build for one person has to filter "to" as well.
    auto m = plainMessage(scope.node, "ann;bob;cyd;dan");
    m->set("ccDestNames", Value("bob"));
    m->set("bccDestNames", Value("cyd;dan"));
    RLattachments att(makeBundle(scope.node.folder, "55", "xyz"), oneItemCatalog());
    m->setAttachments(&att, false);

    // The size is read right after each build, because the next build on the same message
    // overwrites it.
    auto build = [&](const QStringList& forWhom) {
        listPtr l = m->buildEncodedMessage("any", false, forWhom);
        return std::make_pair(l, m->encodedMessageSize);
    };
    auto [forCyd, sizeCyd] = build({"cyd"});
    auto [forAnn, sizeAnn] = build({"ann"});
    // Names match whatever their case, and the copy shows "dan" as the sender wrote it.
    auto [forDan, sizeDan] = build({"DAN"});
    ASSERT_EQ(forCyd->len(), 3);
    ASSERT_EQ(forAnn->len(), 3);
    EXPECT_EQ(forCyd->get(1).as<FileRef>(), forAnn->get(1).as<FileRef>());  // one shared bundle

    // Elements 0 and 2 are the text around the bundle, which sits at 1.
    const QByteArray cydText = textOf(*forCyd, 0) + textOf(*forCyd, 2);
    const QByteArray annText = textOf(*forAnn, 0) + textOf(*forAnn, 2);
    const QByteArray danText = textOf(*forDan, 0) + textOf(*forDan, 2);
    EXPECT_TRUE(cydText.contains("to\r\nsann;bob;cyd\r\n"));
    EXPECT_TRUE(cydText.contains("bccDestNames\r\nscyd\r\n"));
    EXPECT_TRUE(danText.contains("to\r\nsann;bob;dan\r\n"));
    EXPECT_TRUE(danText.contains("bccDestNames\r\nsdan\r\n"));
    EXPECT_TRUE(annText.contains("to\r\nsann;bob\r\n"));
    // A visible recipient gets no Bcc pair at all. Even an empty one would reveal that there were
    // blind recipients.
    EXPECT_FALSE(annText.contains("bccDestNames"));
    EXPECT_FALSE(annText.contains("cyd"));
    EXPECT_FALSE(annText.contains("dan"));

    // Apart from the pairs that name Bcc recipients, the copies are the same bytes.
    auto withoutBccPairs = [](QByteArray t) {
        // Replacing a pair that isn't there does nothing, so one list serves all three copies.
        for (const char* pair : {"to\r\nsann;bob;cyd\r\n", "to\r\nsann;bob;dan\r\n", "to\r\nsann;bob\r\n",
                                 "bccDestNames\r\nscyd\r\n", "bccDestNames\r\nsdan\r\n"})
            t.replace(pair, "");
        return t;
    };
    EXPECT_EQ(visible(withoutBccPairs(cydText)), visible(withoutBccPairs(annText)));
    EXPECT_EQ(withoutBccPairs(cydText), withoutBccPairs(danText));
    // The blind copy is longer by ";cyd" (4 bytes) and by its own Bcc pair (20 bytes), 24 in all.
    EXPECT_EQ(sizeCyd - sizeAnn, QByteArray(";cyd").size() + QByteArray("bccDestNames\r\nscyd\r\n").size());
    // The bundle adds the 3 bytes of "xyz", not the 10 its catalog entry claims.
    EXPECT_EQ(sizeCyd, cydText.size() + 3);

    // The stored copy at the sender keeps every recipient.
    const QByteArray stored = m->serialize();
    // Stored after three filtered builds, so this also shows that filtering works on the copies
    // and leaves the message as it was.
    EXPECT_TRUE(stored.contains("to\r\nsann;bob;cyd;dan\r\n"));
    EXPECT_TRUE(stored.contains("bccDestNames\r\nscyd;dan\r\n"));
    listPtr all = m->buildEncodedMessage("any", false);
    // Without a list of recipients nothing is filtered, so a build meant for one person must name
    // that person.
    EXPECT_TRUE(textOf(*all, 0).contains("to\r\nsann;bob;cyd;dan\r\n"));
}
