// Double clicks told from single clicks: the interval and the 5-pixel square
// in virtual time, and the interval the desktop gives.
#include <gtest/gtest.h>

#include <vector>

#include "controls/doubleclickutilities.h"
#include "platform/clock.h"

TEST(DoubleClick, Cases) {
    struct click {
        int64_t afterTicks;  // since the previous click
        int x, y;
        bool expected;
    };
    struct row {
        const char* name;
        std::vector<click> clicks;
    };
    // Distance is measured from the preceding click: a move of 4 and 5 pixels still pairs, 6 does
    // not, and a rejected click becomes the reference for the next one. In the last row the third
    // click comes 11 ticks after the second but 31 after the first, so the interval in a run is
    // counted from the first click.
    const row rows[] = {
        {"first click of the run", {{0, 100, 100, false}}},
        {"within 5 px and the interval", {{0, 100, 100, false}, {10, 104, 95, true}}},
        {"6 px away, then near the second", {{0, 100, 100, false}, {5, 106, 100, false}, {5, 106, 101, true}}},
        {"exactly one interval", {{0, 100, 100, false}, {30, 100, 100, true}}},
        {"one tick over", {{0, 100, 100, false}, {31, 100, 100, false}}},
        {"three in place", {{0, 50, 50, false}, {10, 50, 50, true}, {10, 50, 50, true}}},
        {"third past the first's interval", {{0, 50, 50, false}, {20, 50, 50, true}, {11, 50, 50, false}}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        platform::ScopedFakeClock clock;
        clock.fake.advance(3600 * 1000);  // long after the system started
        doubleClickUtilities d(clock.fake, [] { return 30; });
        int64_t tick = clock.fake.ticks();
        for (const click& c : r.clicks) {
            tick += c.afterTicks;
            // Rounds up to the first microsecond that belongs to the tick, at 60 ticks a second:
            // tick 1 needs 16667, since 16666 would still fall in tick 0.
            clock.fake.advanceUs((tick * 1000000 + 59) / 60 - clock.fake.microseconds());
            ASSERT_EQ(clock.fake.ticks(), tick);
            EXPECT_EQ(d.isDoubleClick(c.x, c.y), c.expected);
        }
        EXPECT_EQ(d.DBLCLK_doubleClickTime, 30);
    }
}

TEST(DoubleClick, TheIntervalComesFromTheDesktopInTicks) {
    platform::ScopedFakeClock clock;
    doubleClickUtilities d(clock.fake);
    const int ticks = d.getDoubleClickTime();
    // Only loose bounds are possible because the value depends on the machine: above zero and at
    // most 120 ticks, two seconds.
    EXPECT_GT(ticks, 0);
    EXPECT_LE(ticks, 120);
}
