#include <gtest/gtest.h>

#include "platform/casedict.h"

using platform::CaseDict;

TEST(CaseDict, KeysIgnoreCaseAndKeepFirstSpellingAndOrder) {
    CaseDict<int> d;
    d.set("Bob", 1);
    d.set("ann", 2);
    d.set("BOB", 3);
    d.set("Über", 4);
    ASSERT_EQ(d.size(), 3);
    EXPECT_EQ(d.keyAt(0), "Bob");
    EXPECT_EQ(d.valueAt(0), 3);
    EXPECT_EQ(d.keyAt(1), "ann");
    EXPECT_TRUE(d.contains("über"));
    EXPECT_EQ(d.value("ANN"), 2);
    EXPECT_TRUE(d.remove("bob"));
    EXPECT_FALSE(d.remove("bob"));
    EXPECT_EQ(d.keyAt(0), "ann");
    EXPECT_EQ(d.indexOf("ÜBER"), 1);
    d.clear();
    EXPECT_TRUE(d.isEmpty());
}

// Letters outside ASCII that fold onto ASCII ones (the Kelvin sign, the long
// s) find the same entry as their ASCII spelling, and the index stays right
// while the table grows and entries are removed.
TEST(CaseDict, FoldingOutsideAsciiAndManyKeys) {
    CaseDict<int> d;
    d.set(QString::fromUtf8("\u212Aey"), 1);  // KELVIN SIGN
    EXPECT_EQ(d.indexOf("key"), 0);
    EXPECT_EQ(d.indexOf("KEY"), 0);
    d.set(QString::fromUtf8("\u017Fize"), 2);  // LATIN SMALL LETTER LONG S
    EXPECT_EQ(d.value("SIZE"), 2);
    EXPECT_FALSE(d.contains("keys"));
    d.clear();
    EXPECT_EQ(d.indexOf("key"), -1);

    const int n = 5000;
    d.reserve(100);  // grows past it
    for (int i = 0; i < n; ++i) d.set("name" + QString::number(i), i);
    for (int i = 0; i < n; ++i) d.set("Name" + QString::number(i), i + 1);
    ASSERT_EQ(d.size(), n);
    ASSERT_TRUE(d.remove("NAME17"));
    ASSERT_EQ(d.size(), n - 1);
    for (int i = 0; i < n; ++i) {
        const QString key = "nAmE" + QString::number(i);
        if (i == 17) {
            EXPECT_FALSE(d.contains(key));
            continue;
        }
        ASSERT_EQ(d.indexOf(key), i < 17 ? i : i - 1) << i;
        EXPECT_EQ(d.value(key), i + 1);
        EXPECT_EQ(d.keyAt(d.indexOf(key)), "name" + QString::number(i)) << "the first spelling stays";
    }
}
