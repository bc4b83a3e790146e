/*
 * Fixes the rules of the Value list and of the text helpers built on it: which end each call works
 * on, how sizes and bounds count, and how text is split, joined, searched and compared. Most of
 * the tests are tables of cases with a short loop after them. The text helpers ignore case when
 * they match, and read items that are not text as text.
 */
#include <gtest/gtest.h>

#include "foundation/errors.h"
#include "foundation/list.h"

using namespace listUtilities;

namespace {
QStringList texts(const list& l) { return toStrings(l); }
}  // namespace

// push adds at the front and append at the back, while pop takes from the front and shift from the
// back. Pushing 1 then 2 gives the order 2, 1, so pop returns 2 and shift returns 1.
TEST(list, FrontAndBackRules) {
    struct Case {
        const char* name;
        std::function<void(list&)> fill;
        std::function<Value(list&)> take;
        int expected;
    } cases[] = {
        {"push push pop",
         [](list& l) {
             l.push(Value(1));
             l.push(Value(2));
         },
         [](list& l) { return l.pop(); }, 2},
        {"append append pop",
         [](list& l) {
             l.append(Value(1));
             l.append(Value(2));
         },
         [](list& l) { return l.pop(); }, 1},
        {"append append shift",
         [](list& l) {
             l.append(Value(1));
             l.append(Value(2));
         },
         [](list& l) { return l.shift(); }, 2},
        {"push push shift",
         [](list& l) {
             l.push(Value(1));
             l.push(Value(2));
         },
         [](list& l) { return l.shift(); }, 1},
    };
    for (auto& c : cases) {
        list l;
        c.fill(l);
        EXPECT_EQ(c.take(l).toInt(), c.expected) << c.name;
        EXPECT_EQ(l.len(), 1) << c.name;
    }
    list empty;
    EXPECT_TRUE(empty.pop().isNil());
    EXPECT_TRUE(empty.shift().isNil());
    // The last index is the length minus one, hence -1 for an empty list.
    EXPECT_EQ(empty.ubound(), -1);
}

TEST(list, SetSizeTakesALastIndex) {
    list l{Value("x")};
    // The argument is the last index wanted, not a count: 2 gives three items, the added ones nil,
    // 0 keeps one item, and -1 empties the list.
    l.setSize(2);
    ASSERT_EQ(l.len(), 3);
    EXPECT_TRUE(l.get(1).isNil());
    EXPECT_TRUE(l.get(2).isNil());
    l.setSize(0);
    EXPECT_EQ(l.len(), 1);
    EXPECT_EQ(l.get(0).toString(), "x");
    l.setSize(-1);
    EXPECT_EQ(l.len(), 0);
}

TEST(list, BoundsAreChecked) {
    list l{Value(1), Value(2)};
    l.insert(2, Value(3));  // index len appends
    EXPECT_EQ(l.get(2).toInt(), 3);
    // After the insert above the length is 3, so index 3 would still append and 4 is the first one
    // refused.
    EXPECT_THROW(l.insert(4, Value(9)), OutOfBoundsException);
    EXPECT_THROW(l.get(3), OutOfBoundsException);
    EXPECT_THROW(l.set(-1, Value(0)), OutOfBoundsException);
    EXPECT_THROW(l.remove(3), OutOfBoundsException);
    EXPECT_EQ(l.len(), 3);
    // Only the items present at the start may be copied; a loop that ran to the growing length
    // would never end.
    l.appendList(l);  // appending a list to itself doubles it
    EXPECT_EQ(texts(l), (QStringList{"1", "2", "3", "1", "2", "3"}));
}

TEST(listUtilities, SplitAndJoin) {
    // An empty piece is kept at the start or in the middle but dropped after a final separator. So
    // ";" gives one empty piece, the one before it, and empty text gives none.
    struct Case {
        QString text, sep;
        QStringList pieces;
    } cases[] = {
        {"a;;b", ";", {"a", "", "b"}},
        {"a;b;", ";", {"a", "b"}},
        {";a", ";", {"", "a"}},
        {";", ";", {""}},
        {"", ";", {}},
        {"abc", ";", {"abc"}},
        {"aXyb", "xY", {"a", "b"}},  // separator letters ignore case
        {"one\r\ntwo", "\r\n", {"one", "two"}},
    };
    for (const auto& c : cases) EXPECT_EQ(texts(*splitList(c.text, c.sep)), c.pieces) << c.text.toStdString();
    EXPECT_EQ(joinList(*fromStrings({"a", "b"}), ", "), "a, b");
    EXPECT_EQ(joinList(*fromStrings({"a"}), ", "), "a");
    EXPECT_EQ(joinList(list(), ", "), "");
    EXPECT_EQ(joinList(nullptr, ", "), "");
    // Because of the dropped last piece, splitting and joining does not restore a final separator.
    EXPECT_EQ(joinList(*splitList("a;b;", ";"), ";"), "a;b");
}

TEST(listUtilities, SearchRemoveDuplicatesSimilar) {
    list names{Value("Ann"), Value("BOB"), Value("bob"), Value()};
    EXPECT_EQ(findInStringList("bob", names), 1);
    // The nil item reads as empty text, so searching for "" finds it at index 3.
    EXPECT_EQ(findInStringList("", names), 3);
    EXPECT_EQ(findInStringList("cy", names), -1);
    EXPECT_TRUE(removeFromStringList("BOB", names));
    // Only the first match, "BOB", is removed; "bob" stays although it matches too.
    EXPECT_EQ(texts(names), (QStringList{"Ann", "bob", ""}));
    EXPECT_FALSE(removeFromStringList("zed", names));

    list dups{Value("Bob"), Value("ann"), Value("BOB"), Value("Ann"), Value("cy"), Value(int32_t(7))};
    stringListRemoveDuplicates(dups);
    // The first spelling met is the one kept, in its old place. The number 7 has become text, as
    // the next check confirms.
    EXPECT_EQ(texts(dups), (QStringList{"Bob", "ann", "cy", "7"}));
    EXPECT_TRUE(dups.get(3).isText());
    list none;
    stringListRemoveDuplicates(none);
    EXPECT_EQ(none.len(), 0);

    struct Case {
        // Similar means equal length and each item of a found somewhere in b. Repeats are not
        // counted, so the result depends on the direction: x,x against x,y passes, but x,y against
        // x,x fails because y is not found.
        QStringList a, b;
        bool similar;
    } cases[] = {
        {{"a", "b"}, {"B", "A"}, true},
        {{"x", "x"}, {"x", "y"}, true},
        {{"x", "y"}, {"x", "x"}, false},
        {{"a"}, {"a", "b"}, false},
        {{}, {}, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(listsSimilar(*fromStrings(c.a), *fromStrings(c.b)), c.similar) << c.a.join(",").toStdString();
}
