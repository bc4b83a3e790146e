// The message record: key order, leading pairs, refused keys, clones,
// addresses, attachments, the body's encoding and the registry entry.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "common/testutil.h"
#include "foundation/serializable.h"
#include "records/recordstest.h"
#include "records/rlmessage.h"

using recordstest::NodeScope;

namespace {

// The key order is a list of its own beside the values, so tests compare it directly; a right
// value under a wrongly placed key would otherwise pass.
QStringList orderOf(const RLmessage& m) { return listUtilities::toStrings(*m.order); }

}  // namespace

TEST(RLmessageTest, ConstructorSetsLeadingPairsInOrder) {
    NodeScope scope;
    // The flags are set before the message is built, because the constructor copies them into
    // "fromFlags".
    scope.node.flags = "s";
    RLmessage m("ping", scope.node, "", 3850000000.0);
    EXPECT_EQ(orderOf(m), (QStringList{RLmessage::reservedKey1, RLmessage::reservedKey2, "plat", "vers", "fromFlags",
                                       "from", "type", "date"}));
    // An empty recipient text leaves the key out altogether; it is not stored as an empty value.
    EXPECT_FALSE(m.defined("to"));
    EXPECT_EQ(m.get("plat").toString(), RLstuff::RLNplatform);
    EXPECT_EQ(m.get("vers").toString(), "5.0");
    EXPECT_EQ(m.get("fromFlags").toString(), "s");
    EXPECT_EQ(m.get("from").toString(), "ann");
    EXPECT_EQ(m.get("type").toString(), "ping");
    // The date stays a number and is not turned into text on the way in.
    EXPECT_EQ(m.get("date").kind(), Value::Double);

    RLmessage withTo("msg", scope.node, "bob;cyd", 1.0);
    EXPECT_EQ(orderOf(withTo).last(), "to");
    EXPECT_EQ(withTo.getTo(), "bob;cyd");
}

TEST(RLmessageTest, ReservedKeysAreSafeAsLeadingPairs) {
    // The first key opens the stream: it can't start with "~" (the cipher
    // header's mark), contain "." (a counted pair) or be empty (skipped).
    for (const QString& key : {RLmessage::reservedKey1, RLmessage::reservedKey2}) {
        EXPECT_FALSE(key.isEmpty());
        EXPECT_FALSE(key.startsWith('~'));
        EXPECT_FALSE(key.contains('.'));
    }
    // Keys are matched without regard to case, so two names that differed only in case would be
    // one key: the second set would overwrite the first and one leading pair would be missing.
    EXPECT_NE(RLmessage::reservedKey1.toLower(), RLmessage::reservedKey2.toLower());
}

TEST(RLmessageTest, SetKeepsFirstPlaceAndDeleteMovesToEnd) {
    RLmessage m;
    m.set("a", Value(1));
    m.set("b", Value(2));
    // The new value goes into the existing entry: "a" keeps its spelling and its first place and
    // now holds 3.
    m.set("A", Value(3));  // same key, other case
    EXPECT_EQ(orderOf(m), (QStringList{"a", "b"}));
    EXPECT_EQ(m.get("a").toInt(), 3);

    m.delete_("a");
    // After a delete the key counts as new, so it goes behind "b". Deleting and setting again is
    // how a key is moved to the end.
    m.set("a", Value(4));
    EXPECT_EQ(orderOf(m), (QStringList{"b", "a"}));

    // Deleting a key that is not there changes neither the order nor the count.
    m.delete_("zz");
    EXPECT_EQ(orderOf(m), (QStringList{"b", "a"}));
    EXPECT_EQ(m.len(), 2);

    m.clear();
    // Had clear() left the old order behind, "a" would still be listed here without a value.
    m.set("b", Value(5));
    EXPECT_EQ(orderOf(m), (QStringList{"b"}));
}

TEST(RLmessageTest, KeysThatCannotTravelAsLinesAreRefused) {
    NodeScope scope;
    RLmessage m;
    // A dot is refused anywhere in a key, even alone, and so is a carriage return or a line feed
    // by itself, not just the pair.
    for (const char* key : {"a.b", ".", "x\r\ny", "cr\r", "lf\n"}) {
        m.set(key, Value("v"));
        EXPECT_FALSE(m.defined(key)) << key;
    }
    // A refused key must leave no trace in the order list either, or the list and the values would
    // no longer agree.
    EXPECT_EQ(m.order->len(), 0);
    EXPECT_EQ(m.len(), 0);
    // One log line for each of the five refused keys. This is an ASSERT because the next line
    // reads the first entry.
    ASSERT_EQ(scope.log.lines.size(), 5);
    EXPECT_TRUE(scope.log.lines[0].startsWith("3|RLmessage.set|refused key a.b"));
}

TEST(RLmessageTest, CloneIsIndependentAndKeepsOrder) {
    NodeScope scope;
    RLmessage m("msg", scope.node, "bob", 1.0);
    m.set("id", Value("9"));
    m.delete_("vers");
    // Moving "vers" to the end gives an order the constructor would not produce, so a clone that
    // merely rebuilt the leading pairs would be caught.
    m.set("vers", Value("6"));  // now last
    auto cat = std::make_shared<attachmentsCatalog>();
    cat->entries().set("count", Value("0"));
    m.set("encsCat", Value(cat));

    auto copy = m.cloneMessage();
    EXPECT_EQ(orderOf(*copy), orderOf(m));
    for (const QString& key : orderOf(m)) {
        // The catalog is left out because the clone has one of its own, so the two values are not
        // expected to be the same; its independence is checked below.
        if (key == "encsCat") continue;
        EXPECT_TRUE(copy->get(key).same(m.get(key))) << key.toStdString();
    }
    copy->set("id", Value("10"));
    copy->set("extra", Value(true));
    // This changes the catalog object inside the copy, not the key. If both messages shared one
    // catalog, the original's count would become 5 too.
    copy->get("encsCat").as<attachmentsCatalog>()->entries().set("count", Value("5"));
    EXPECT_EQ(m.get("id").toString(), "9");
    EXPECT_FALSE(m.defined("extra"));
    EXPECT_EQ(cat->entries().value("count").toString(), "0");
    EXPECT_EQ(copy->buildEncodedMessage("any", false)->len(), 1);
}

// What the reading pane shows of a message is made once and follows every
// change: a key set, deleted, or the whole message cleared.
TEST(RLmessageTest, ReadingTextsFollowEachChange) {
    RLmessage m;
    m.set("orig", Value("ann"));
    m.set("to", Value("bob;cyd"));
    m.set("ccDestNames", Value("cyd"));
    m.set("text", Value("Hello"));
    m.set("date", Value(1000.0));
    // The pointer is used only until the next set(); after that each check calls reading() again,
    // since a change makes the texts anew.
    const RLmessage::readingTexts* r = &m.reading();
    // No "from" key is set in this message, so the sender shown is taken from "orig".
    EXPECT_EQ(r->from, "ann");
    // "cyd" is among the recipients in "to" but is also named as Cc, so it is shown there and
    // taken out of this text.
    EXPECT_EQ(r->to, "bob");
    EXPECT_EQ(r->cc, "cyd");
    EXPECT_EQ(r->body, "Hello");
    EXPECT_EQ(r->date, 1000.0);
    EXPECT_TRUE(r->kind.isEmpty());
    m.set("text", Value("Changed"));
    EXPECT_EQ(m.reading().body, "Changed");
    m.set("KVtype", Value("mail"));
    m.set("attachmentNames", Value("a.txt"));
    EXPECT_EQ(m.reading().kind, "mail");
    EXPECT_EQ(m.reading().attachmentNames, "a.txt");
    m.delete_("ccDestNames");
    // With the Cc names gone "cyd" is an ordinary recipient again, so deleting one key changes two
    // of the texts.
    EXPECT_EQ(m.reading().to, "bob;cyd");
    EXPECT_TRUE(m.reading().cc.isEmpty());
    m.clear();
    EXPECT_TRUE(m.reading().from.isEmpty());
    EXPECT_EQ(m.reading().date, 0.0);
}

TEST(RLmessageTest, AddressesForDisplayAndReplyAll) {
    // A null pointer means the key is not set at all and "" that it is set but empty; both must
    // read as no names. In the "ANN" case the name matches without regard to case and is shown as
    // "to" spells it.
    struct Case {
        const char *to, *cc, *bcc;
        QString wantTo, wantCc, wantBcc;
    } cases[] = {
        {"ann;bob;cyd", "bob", "cyd", "ann", "bob", "cyd"},
        {nullptr, nullptr, nullptr, "", "", ""},
        {"ann;bob", "bob;zed", "bob", "ann", "bob", ""},  // Cc wins; names not among recipients not shown
        {"ann;bob", nullptr, "ANN", "bob", "", "ann"},
        {"ann;;bob;", nullptr, nullptr, "ann;;bob", "", ""},  // names as they stand, a final separator dropped
        {";ann", "", "", ";ann", "", ""},
    };
    for (const auto& c : cases) {
        RLmessage m;
        if (c.to) m.set("to", Value(c.to));
        if (c.cc) m.set("ccDestNames", Value(c.cc));
        if (c.bcc) m.set("bccDestNames", Value(c.bcc));
        QString to, cc, bcc;
        m.fillDestNameStrings(to, cc, bcc);
        EXPECT_EQ(to, c.wantTo);
        EXPECT_EQ(cc, c.wantCc);
        EXPECT_EQ(bcc, c.wantBcc);
    }

    RLmessage m;
    m.set("to", Value("ann;bob;cyd"));
    m.set("ccDestNames", Value("bob"));
    m.set("bccDestNames", Value("cyd"));
    list toList;
    listPtr ccList = std::make_shared<list>(list{Value("old")});
    // Names in "ccDestNames" take the place of what the list held, so "old" is gone. The Bcc name
    // "cyd" appears in neither list.
    m.getToCCDestNames(toList, ccList);
    EXPECT_EQ(listUtilities::toStrings(toList), QStringList{"ann"});
    EXPECT_EQ(listUtilities::toStrings(*ccList), QStringList{"bob"});

    RLmessage noCc;
    noCc.set("to", Value("ann;old"));
    listPtr keep = std::make_shared<list>(list{Value("old")});
    list toList2;
    // Without "ccDestNames" the caller's list is left as it is, and its names still count as Cc:
    // "old" is taken out of "ann;old", leaving "ann".
    noCc.getToCCDestNames(toList2, keep);
    EXPECT_EQ(listUtilities::toStrings(*keep), QStringList{"old"});
    EXPECT_EQ(listUtilities::toStrings(toList2), QStringList{"ann"});
}

TEST(RLmessageTest, AttachmentsAndTheirBundle) {
    NodeScope scope;
    QDir().mkpath(scope.node.folder);
    const QString bundlePath = QDir(scope.node.folder).filePath("777");
    testutil::writeFile(bundlePath, "bundle");
    // The extraction folder is the bundle's path with "f" added; deleteAttachments() finds it by
    // that name, as the message refers to the bundle only.
    const QString folder = bundlePath + "f";
    QDir().mkpath(folder + "/inner");
    testutil::writeFile(folder + "/a.txt", "a");
    testutil::writeFile(folder + "/inner/b.txt", "b");
    // Links inside the extraction folder go, what they point at stays.
    const QString outside = scope.dir.filePath("outside");
    QDir().mkpath(outside);
    testutil::writeFile(outside + "/keep.txt", "keep");
    // An ASSERT, because without the link the check on keep.txt at the end would prove nothing.
    ASSERT_TRUE(QFile::link(outside, folder + "/link"));

    auto cat = std::make_shared<attachmentsCatalog>();
    RLattachments att(std::make_shared<FileRef>(bundlePath), cat);
    RLmessage m;
    m.setAttachments(&att, false);
    EXPECT_TRUE(m.hasAttachments());
    EXPECT_EQ(orderOf(m), (QStringList{"encsCat", "encs"}));

    // A set whose bundle file is gone gives its catalog only.
    RLattachments gone(std::make_shared<FileRef>(bundlePath + "9"), cat);
    RLmessage m2;
    m2.setAttachments(&gone, false);
    EXPECT_TRUE(m2.defined("encsCat"));
    // hasAttachments() goes by the bundle and not by the catalog, so a message can list
    // attachments and still answer false.
    EXPECT_FALSE(m2.hasAttachments());
    RLmessage m3;
    // A null set is allowed and adds no keys.
    m3.setAttachments(nullptr, false);
    EXPECT_EQ(m3.len(), 0);

    m.deleteAttachments();
    EXPECT_FALSE(QFile::exists(bundlePath));
    EXPECT_FALSE(QFile::exists(folder));
    EXPECT_TRUE(QFile::exists(outside + "/keep.txt"));
    // Only the files are removed. The key stays, so a defined "encs" does not prove that the
    // bundle still exists.
    EXPECT_TRUE(m.defined("encs"));
}

TEST(RLmessageTest, OnlyEncsMacMeansNoBundleToDetach) {
    NodeScope scope;
    RLmessage m;
    m.set("encsMac", Value(std::make_shared<FileRef>(scope.dir.filePath("12"))));
    // "encsMac" does not stand in for "encs": the message reports no attachments, and asking for
    // "encs" gives nil.
    EXPECT_FALSE(m.hasAttachments());
    EXPECT_TRUE(m.get("encs").isNil());
}

TEST(RLmessageTest, BodyEncodingFixUp) {
    // A received body carries no encoding: it gets the one "encoding" names.
    RLmessage received;
    // The first character is the type letter, "s" for text, and the rest are the raw bytes of the
    // value.
    received.decodeAndSet("text", "s\xe9t\xe9");
    received.decodeAndSet("encoding", "i0");  // MacRoman
    // Called once both keys are set, since it reads "encoding" to treat "text". The bytes stay E9
    // 74 E9 and only their encoding is named; converting them here would spoil the body.
    received.setMesssageTextEncoding();
    EXPECT_EQ(received.get("text").textBytes(), QByteArray("\xe9t\xe9"));
    EXPECT_EQ(received.get("text").textEncoding(), platform::encodings::MacRoman);
    EXPECT_EQ(received.get("text").toString(), QString::fromUtf8("\xc3\x88t\xc3\x88"));  // MacRoman E9 is E grave

    // No "encoding": the body stays as it is.
    RLmessage plain;
    plain.set("text", Value("abc"));
    plain.setMesssageTextEncoding();
    EXPECT_EQ(plain.get("text").textEncoding(), platform::encodings::UTF8);

    // A body in another encoding is converted.
    RLmessage local;
    local.set("text", Value(QString::fromUtf8("\xc3\xa9")));
    local.set("encoding", Value(int32_t(platform::encodings::ISOLatin1)));
    // Unlike the received body, this one already has an encoding, so its bytes change: C3 A9 in
    // UTF-8 becomes the single byte E9 in ISO Latin-1.
    local.setMesssageTextEncoding();
    EXPECT_EQ(local.get("text").textBytes(), QByteArray("\xe9"));
    EXPECT_EQ(local.get("text").textEncoding(), platform::encodings::ISOLatin1);
}

TEST(RLmessageTest, FactoryMakesItsThreeTags) {
    SerializableStuff::ScopedRegistry serializers;
    EXPECT_EQ(RLserializableFactory().serializableFactoryNew("RLdest"), nullptr);  // without a maker
    // create() also enters the factory in the registry, which is why the tags can be made by name
    // straight after it.
    auto factory = RLserializableFactory::create([] { return std::make_shared<attachmentsCatalog>(); });
    EXPECT_NE(SerializableStuff::NewSerializableObject("RLdest"), nullptr);
    EXPECT_EQ(SerializableStuff::NewSerializableObject("attachmentsCatalog")->type(), "attachmentsCatalog");
    auto m = SerializableStuff::NewSerializableObject("RLme");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->type(), "RLme");
    // A tag the factory does not make gives null and no substitute object, so callers have to
    // check the result.
    EXPECT_EQ(factory->serializableFactoryNew("RLen"), nullptr);
    EXPECT_EQ(factory->serializableFactoryNew("other"), nullptr);
}
