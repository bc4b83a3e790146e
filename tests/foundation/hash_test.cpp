/*
 * Checks a map from text keys to Values and its text form. The map can be read by key or by index,
 * and the index calls must agree with one another. serializeHash writes each entry as a key line
 * and a value line, both ended by CR LF, and unserializeHash merges such pairs into a map that may
 * already hold entries. Copying and list box filling go through virtual calls, so small subclasses
 * can count them.
 */
#include <gtest/gtest.h>

#include "common/testutil.h"
#include "foundation/errors.h"
#include "foundation/hash.h"
#include "foundation/serializable.h"
#include "testrecords.h"

TEST(aHash, GetSetDefinedDelete) {
    aHash h;
    EXPECT_TRUE(h.get("absent").isNil());
    EXPECT_FALSE(h.defined("absent"));
    // A stored nil still occupies its key. get returns nil for it and for an absent key alike, so
    // only defined tells them apart.
    h.set("nil", Value());
    EXPECT_TRUE(h.get("nil").isNil());
    EXPECT_TRUE(h.defined("nil"));
    h.delete_("absent");  // no error
    h.set("k", Value(int32_t(1)));
    h.set("K", Value(int32_t(2)));  // keys ignore case
    // The two entries are "nil" and one shared by "k" and "K", whose second set replaced the value
    // 1 with 2.
    EXPECT_EQ(h.len(), 2);
    EXPECT_EQ(h.get("k").toInt(), 2);
    h.delete_("k");
    EXPECT_FALSE(h.defined("K"));
    EXPECT_THROW(h.nthKey(5), OutOfBoundsException);
    EXPECT_THROW(h.nthKey(-1), OutOfBoundsException);
    h.clear();
    EXPECT_EQ(h.len(), 0);
}

TEST(aHash, EnumerationIsStableAndPairsAgree) {
    aHash h;
    for (const char* k : {"b", "a", "c"}) h.set(k, Value(QString(k).toUpper()));
    list keys;
    // The list starts with an item to show that keysAsStringList appends without clearing, so key
    // i is found at i + 1 below.
    keys.append(Value("already"));
    h.keysAsStringList(keys);
    ASSERT_EQ(keys.len(), 4);
    EXPECT_EQ(keys.get(0).toString(), "already");
    // No particular order is expected, only that every index-based call uses the same one.
    for (int i = 0; i < h.len(); ++i) {
        QString k;
        Value v;
        h.nthPair(i, k, v);
        EXPECT_EQ(k, h.nthKey(i));
        EXPECT_EQ(k, keys.get(i + 1).toString());
        EXPECT_EQ(v.toString(), h.nthValue(i).toString());
        EXPECT_EQ(v.toString(), k.toUpper());
    }
}

TEST(aHash, CloneIsShallowInMemoryCopy) {
    auto geo = std::make_shared<GeoRecord>();
    aHash h;
    h.set("geo", Value(geo));
    h.set("n", Value(int32_t(3)));
    hashPtr c = h.clone();
    EXPECT_EQ(c->len(), 2);
    // The clone holds the same shared object, so a change made through it is seen in the original,
    // whereas replacing an entry, as with "n" below, affects the clone alone.
    c->get("geo").as<GeoRecord>()->top = 99;
    EXPECT_EQ(geo->top, 99);
    c->set("n", Value(int32_t(4)));
    EXPECT_EQ(h.get("n").toInt(), 3);
}

TEST(hashStuff, WholeMapTextRoundTrip) {
    registerGeoFactory();
    auto geo = std::make_shared<GeoRecord>();
    geo->top = 10, geo->left = 20, geo->height = 300, geo->width = 400, geo->visible = true;
    aHash h;
    h.set("int", Value(int32_t(-5)));
    h.set("dbl", Value(7.0));
    h.set("txt", Value("line\r\nback\\slash"));
    h.set("flag", Value(true));
    h.set("col", Value(Colour{1, 2, 3}));
    h.set("geo", Value(geo));
    const QByteArray text = hashStuff::serializeHash(h);
    // The first character of a value line gives its type. A CR LF inside text becomes the escape
    // \n and a backslash is doubled, which keeps each value on one line. The object carries its
    // type name, a dot, and its fields in order, each closed by an escaped \n: top 10, left 20,
    // height 300, width 400, visible.
    EXPECT_EQ(text,
              QByteArray("int\r\ni-5\r\ndbl\r\nf7\r\ntxt\r\nsline\\nback\\\\slash\r\nflag\r\nbt\r\ncol\r\nc1.2.3\r\n"
                         "geo\r\nowindowState.i10\\ni20\\ni300\\ni400\\nbt\\n\r\n"));
    aHash back;
    hashStuff::unserializeHash(back, text);
    ASSERT_EQ(back.len(), 6);
    // "geo" is left out because it comes back as a new object; its fields are compared instead.
    for (const char* k : {"int", "dbl", "txt", "flag", "col"}) EXPECT_TRUE(back.get(k).same(h.get(k))) << k;
    auto g = back.get("geo").as<GeoRecord>();
    ASSERT_TRUE(g);
    EXPECT_EQ(g->width, 400);
    EXPECT_TRUE(g->visible);
}

TEST(hashStuff, NilEntriesTrailingEntriesAndMerge) {
    aHash h;
    h.set("a", Value());
    h.set("b", Value(int32_t(1)));
    const QByteArray text = hashStuff::serializeHash(h);
    EXPECT_EQ(text, QByteArray("a\r\n\r\nb\r\ni1\r\n"));

    aHash target;
    target.set("keep", Value("me"));
    target.set("b", Value(int32_t(0)));
    // Reading merges: the empty value for "a" defines nothing, "b" goes from 0 to 1, and the later
    // "dup" wins. The unreadable value "x" is skipped, and "tail" is dropped because its last line
    // has no CR LF. With "keep" that leaves three entries.
    hashStuff::unserializeHash(target, text + "dup\r\ni1\r\ndup\r\ni2\r\nbad\r\nx\r\ntail\r\ni5");
    EXPECT_FALSE(target.defined("a"));
    EXPECT_EQ(target.get("b").toInt(), 1);
    EXPECT_EQ(target.get("keep").toString(), "me");
    EXPECT_EQ(target.get("dup").toInt(), 2);
    EXPECT_FALSE(target.defined("bad"));
    EXPECT_FALSE(target.defined("tail"));
    EXPECT_EQ(target.len(), 3);

    aHash empty;
    EXPECT_TRUE(hashStuff::serializeHash(empty).isEmpty());
    hashStuff::unserializeHash(empty, QByteArray());
    EXPECT_EQ(empty.len(), 0);
}

TEST(hashStuff, CopyGoesThroughTargetSetAndListBoxIsSorted) {
    struct Counting : aHash {
        int sets = 0;
        void set(const QString& k, const Value& v) override {
            ++sets;
            aHash::set(k, v);
        }
    };
    aHash src;
    for (const char* k : {"b", "a", "c"}) src.set(k, Value(int32_t(1)));
    Counting dst;
    dst.set("other", Value(int32_t(0)));
    hashStuff::copyHash(src, dst);
    // One call is the test's own and three come from copyHash, so the copy uses the overridable
    // set and leaves "other" in place.
    EXPECT_EQ(dst.sets, 4);
    EXPECT_EQ(dst.len(), 4);

    struct Rows : listBoxRows {
        QStringList rows;
        int sorts = 0;
        void addRow(const QString& t) override { rows << t; }
        void sortRows() override { ++sorts; }
    } rows;
    hashStuff::addHashKeysToListBox(src, rows);
    EXPECT_EQ(rows.rows, (QStringList{"a", "b", "c"}));
    EXPECT_EQ(rows.sorts, 1);
}
