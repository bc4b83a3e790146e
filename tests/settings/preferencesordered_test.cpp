/*
 * Tests the ordered store that keeps its items next to a TAB-separated list of names under the key
 * "_". A small subclass with two default items stands in for a real one, and helpers turn the
 * order and the items into short strings, so that each can be checked apart from the other. The
 * tests cover replacing the list from editor rows, reading odd order texts, merging incoming
 * changes, and which defaults return when the file is opened again.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "common/testutil.h"
#include "foundation/storetestutil.h"
#include "settings/preferencesordered.h"
#include "settingstestutil.h"

using settingstest::Rows;

namespace {
class Numbers : public preferencesOrdered {
public:
    void getDefaults(hash& d) override {
        d.set("One", Value("1"));
        d.set("Two", Value("2"));
        d.set(orderKey, Value("One\tTwo"));
    }
};

std::shared_ptr<Numbers> open(const QTemporaryDir& dir) {
    return preferencesOrdered::make<Numbers>(dir.path(), "numbers");
}

QString orderOf(preferencesOrdered& p) {
    const listPtr o = p.getOrder();
    return o ? listUtilities::joinList(*o, "|") : QStringLiteral("<none>");
}

// Every item with its value, in store order ("_" left out).
QString itemsOf(preferencesOrdered& p) {
    // Walks the store itself and not the order, so items that the order does not name show up as
    // well.
    QStringList out;
    for (int i = 0; i < p.len(); ++i)
        if (p.nthKey(i) != "_") out << p.nthKey(i) + "=" + p.get(p.nthKey(i)).toString();
    return out.join(",");
}

hashPtr changes(std::initializer_list<std::pair<const char*, const char*>> pairs) {
    auto h = std::make_shared<aHash>();
    for (const auto& [k, v] : pairs) h->set(k, Value(v));
    return h;
}
}  // namespace

TEST(PreferencesOrdered, FirstUseWritesTheDefaultsThenTheEditorListReplacesThem) {
    QTemporaryDir dir;
    storetest::WriteCounter writes;
    auto p = open(dir);
    EXPECT_EQ(p->file, dir.filePath("numbers"));
    EXPECT_EQ(writes.count(p->file), 1);
    EXPECT_EQ(testutil::visible(testutil::readFile(p->file)),
              testutil::visible("One\r\ns1\r\nTwo\r\ns2\r\n_\r\nsOne\tTwo\r\n"));
    EXPECT_EQ(p->get("").toString(), "1");

    // One row: the order holds just its name, and get("") gives that item.
    EXPECT_TRUE(p->loadFromListBox(Rows{{"Only", "just me"}}));
    EXPECT_EQ(orderOf(*p), "Only");
    EXPECT_EQ(p->get("").toString(), "just me");
    EXPECT_EQ(itemsOf(*p), "Only=just me");
    EXPECT_EQ(writes.count(p->file), 2);

    // Two rows of one name: the later value wins, the name is listed twice.
    EXPECT_TRUE(p->loadFromListBox(Rows{{"A", "first"}, {"B", "b"}, {"A", "second"}}));
    EXPECT_EQ(orderOf(*p), "A|B|A");
    EXPECT_EQ(p->get("A").toString(), "second");

    // No rows: an empty store, saved, no order; the defaults come back at the next start.
    EXPECT_TRUE(p->loadFromListBox(Rows{}));
    // The fourth write: one for the defaults and one for each of the three lists loaded. An empty
    // list is saved like any other, which leaves an empty file.
    EXPECT_EQ(writes.count(p->file), 4);
    EXPECT_EQ(orderOf(*p), "<none>");
    EXPECT_TRUE(p->get("").isNil());
    EXPECT_EQ(p->len(), 0);
    EXPECT_TRUE(testutil::readFile(p->file).isEmpty());
    auto again = open(dir);
    EXPECT_EQ(orderOf(*again), "One|Two");
    EXPECT_EQ(itemsOf(*again), "One=1,Two=2");
}

TEST(PreferencesOrdered, OrderKeyEdgeCases) {
    QTemporaryDir dir;
    auto p = open(dir);
    struct Case {
        const char* order;
        const char* expected;
        const char* first;
    } cases[] = {
        {"One\tTwo\t", "One|Two", "1"},   // a final TAB gives no empty name
        {"One\t\tTwo", "One||Two", "1"},  // two TABs give an empty name between
        {"Two", "Two", "2"},
        {"", "", ""},
        {"\tOne", "|One", ""},  // an empty first name names no item
    };
    for (const Case& c : cases) {
        p->set("_", Value(c.order));
        EXPECT_EQ(orderOf(*p), c.expected) << c.order;
        EXPECT_EQ(p->get("").toString(), c.first) << c.order;
    }
    p->delete_("_");
    EXPECT_EQ(orderOf(*p), "<none>");
    EXPECT_TRUE(p->get("").isNil());
}

TEST(PreferencesOrdered, ApplyChangesMergesAWholeList) {
    // An incoming item counts only if the incoming order names it and the item itself is there.
    // Those come first, in that order; the store's other listed items follow in their old order
    // with their old values. For "B\tA" with only A sent along, B is not moved up, so the result
    // is A, B, Hold and not B, A, Hold. Names that differ only in case are the same name, so "b"
    // after "B" adds nothing.
    struct Case {
        const char* what;
        hashPtr incoming;
        const char* order;
        const char* items;
        int writes = 1;  // a merge that leaves the file's list as it was writes nothing
    } cases[] = {
        {"incoming first, the rest after in their order", changes({{"_", "Hold\tX"}, {"Hold", "H2"}, {"X", "x"}}),
         "Hold|X|A|B", "Hold=H2,X=x,A=a,B=b"},
        {"no order in the changes keeps the list", changes({{"A", "ignored"}}), "A|B|Hold", "A=a,B=b,Hold=h", 0},
        {"items the incoming order does not name are ignored", changes({{"_", "B"}, {"B", "b2"}, {"Z", "z"}}),
         "B|A|Hold", "B=b2,A=a,Hold=h"},
        {"a name without its item is left out", changes({{"_", "Ghost\tA"}, {"A", "a2"}}), "A|B|Hold",
         "A=a2,B=b,Hold=h"},
        {"a kept name without an incoming item keeps its value", changes({{"_", "B\tA"}, {"A", "a2"}}), "A|B|Hold",
         "A=a2,B=b,Hold=h"},
        {"a repeated incoming name is listed once", changes({{"_", "B\tHold\tb\tB"}, {"B", "b2"}, {"Hold", "h2"}}),
         "B|Hold|A", "B=b2,Hold=h2,A=a"},
        {"empty names and the order key are no items", changes({{"_", "\t_\tA"}, {"A", "a2"}}), "A|B|Hold",
         "A=a2,B=b,Hold=h"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        storetest::WriteCounter writes;
        auto p = open(dir);
        EXPECT_TRUE(p->loadFromListBox(Rows{{"A", "a"}, {"B", "b"}, {"Hold", "h"}}));
        // Put in memory only, so the file never holds it. That is why the case without an incoming
        // order can drop it and still expect no write.
        p->set("Stray", Value("outside the order"));
        const int before = writes.count(p->file);
        EXPECT_TRUE(p->applyChanges(*c.incoming));
        EXPECT_EQ(writes.count(p->file), before + c.writes);
        EXPECT_EQ(orderOf(*p), c.order);
        EXPECT_EQ(itemsOf(*p), c.items);
        // Looks for Stray alone, because opening again also adds the defaults One and Two, which
        // the loaded list had replaced.
        EXPECT_EQ(itemsOf(*open(dir)).contains("Stray"), false);
    }
}

TEST(PreferencesOrdered, BothOrdersEmptyStoreAnEmptyOrderAndDefaultsReturnOutsideIt) {
    QTemporaryDir dir;
    auto p = open(dir);
    EXPECT_TRUE(p->loadFromListBox(Rows{}));
    // Neither side has an order, yet the merge stores one, as empty text. From here on the order
    // key exists, unlike after loading no rows.
    EXPECT_TRUE(p->applyChanges(*changes({})));
    EXPECT_TRUE(p->defined("_"));
    EXPECT_EQ(p->get("_").toString(), "");
    ASSERT_TRUE(p->getOrder());
    EXPECT_EQ(p->getOrder()->len(), 0);

    // Each default is added back only if its own key is missing. The empty order is present in the
    // file, so it stays, and One and Two return without being listed.
    auto again = open(dir);
    EXPECT_EQ(orderOf(*again), "");
    EXPECT_EQ(itemsOf(*again), "One=1,Two=2");  // back, but outside the order
    EXPECT_TRUE(again->get("").isNil());
    // The next editor OK drops them again.
    EXPECT_TRUE(again->loadFromListBox(Rows{{"Three", "3"}}));
    EXPECT_EQ(itemsOf(*again), "Three=3");
}
