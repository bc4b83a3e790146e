#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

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

// Removing entries keeps every other key found, at the place it had less
// one for each entry before it removed, whatever runs of the table the
// removed keys sat in: random sets and removes checked against a plain list,
// in small tables (full runs that wrap around the end) and a larger one.
TEST(CaseDict, RemovingKeepsTheRestFoundInOrder) {
    struct sizes {
        int keys;
        int steps;
        int checkEvery;
    };
    // The last holds more than a thousand keys, where removals are marked and
    // taken out together: between those the lookups still answer at once.
    for (const sizes& c : {sizes{6, 3000, 1}, sizes{12, 3000, 1}, sizes{300, 20000, 97}, sizes{4000, 40000, 1999}}) {
        SCOPED_TRACE(c.keys);
        std::vector<QString> spelt, upper, probes;
        for (int k = 0; k < c.keys; ++k) {
            spelt.push_back("Key" + QString::number(k));
            upper.push_back(spelt.back().toUpper());
            probes.push_back("kEY" + QString::number(k));
        }
        CaseDict<int> d;
        std::vector<std::pair<int, int>> plain;  // key number and value, in order
        std::mt19937 random(uint32_t(c.keys));
        const auto placeOf = [&](int k) {
            const auto at = std::find_if(plain.begin(), plain.end(), [k](const auto& e) { return e.first == k; });
            return at == plain.end() ? -1 : int(at - plain.begin());
        };
        for (int step = 0; step < c.steps; ++step) {
            const int k = int(random() % uint32_t(c.keys));
            const int at = placeOf(k);
            if (random() % 2) {
                d.set(step % 3 ? spelt[size_t(k)] : upper[size_t(k)], step);
                if (at < 0) plain.emplace_back(k, step);
                else plain[size_t(at)].second = step;
            } else {
                ASSERT_EQ(d.remove(spelt[size_t(k)]), at >= 0) << step;
                if (at >= 0) plain.erase(plain.begin() + at);
            }
            ASSERT_EQ(d.size(), int(plain.size())) << step;
            const int probe = int(random() % uint32_t(c.keys)), probeAt = placeOf(probe);
            ASSERT_EQ(d.contains(probes[size_t(probe)]), probeAt >= 0) << step;
            if (probeAt >= 0) {
                ASSERT_EQ(*d.find(probes[size_t(probe)]), plain[size_t(probeAt)].second) << step;
            }
            if (step % c.checkEvery) continue;
            // A walk sees the keys in order, the removed ones gone.
            std::vector<int> walked;
            for (const auto& e : d) walked.push_back(e.value);
            ASSERT_EQ(walked.size(), plain.size()) << step;
            for (size_t i = 0; i < walked.size(); ++i) ASSERT_EQ(walked[i], plain[i].second) << step;
            for (int i = 0; i < c.keys; ++i) {
                const int index = placeOf(i);
                ASSERT_EQ(d.indexOf(probes[size_t(i)]), index) << "step " << step << ", key " << i;
                if (index >= 0) {
                    ASSERT_EQ(d.valueAt(index), plain[size_t(index)].second);
                }
            }
        }
    }
}
