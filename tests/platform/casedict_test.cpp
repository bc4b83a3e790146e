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
