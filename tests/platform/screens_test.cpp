#include <gtest/gtest.h>

#include "platform/screens.h"

namespace {

// A main screen with a panel of 24 pixels at its top and a dock of 40 at its
// bottom, and a smaller second screen to its right, lower down.
std::vector<platform::ScreenInfo> desk() {
    return {{QRect(0, 0, 1600, 1000), QRect(0, 24, 1600, 936)},
            {QRect(1600, 200, 1024, 768), QRect(1600, 200, 1024, 768)}};
}

}  // namespace

TEST(ReachablePlace, APlaceComesBackWhereTheUserCanReachItsTitleBar) {
    struct row {
        const char* what;
        QPoint stored, expected;
    };
    const row rows[]{
        {"well inside the main screen", QPoint(60, 100), QPoint(60, 100)},
        {"well inside the second screen", QPoint(1700, 300), QPoint(1700, 300)},
        {"right of every screen", QPoint(5000, 100), QPoint(5, 24 + 27)},
        {"below every screen", QPoint(100, 3000), QPoint(5, 24 + 27)},
        {"left of every screen", QPoint(-3000, 100), QPoint(5, 24 + 27)},
        {"above the second screen, right of the main one", QPoint(1800, 100), QPoint(5, 24 + 27)},
        {"on the main screen's bottom edge, behind its dock", QPoint(300, 1000), QPoint(300, 24 + 936 - 27)},
        {"on the main screen's right edge", QPoint(1600, 500), QPoint(1600 - 64, 500)},
        {"in the second screen's bottom-right corner", QPoint(2624, 968), QPoint(2624 - 64, 968 - 27)},
        {"just leaving the title bar's room", QPoint(1600 - 64, 960 - 27), QPoint(1600 - 64, 960 - 27)},
    };
    for (const row& r : rows) EXPECT_EQ(platform::reachablePlace(r.stored, desk()), r.expected) << r.what;
    EXPECT_EQ(platform::reachablePlace(QPoint(-7, 9000), {}), QPoint(-7, 9000)) << "no screens";
}

TEST(FirstRunSize, TwoThirdsOfTheMainScreenNeverBelowTheWindowsLeast) {
    const QSize least(700, 454);
    struct row {
        const char* what;
        QRect available;
        QSize expected;
    };
    const row rows[]{
        {"a roomy screen", QRect(0, 24, 1600, 976), QSize(1066, 650)},
        {"a screen too small for two thirds", QRect(0, 0, 1024, 600), least},
        {"a wide, low screen", QRect(0, 0, 2560, 600), QSize(1706, 454)},
    };
    for (const row& r : rows)
        EXPECT_EQ(platform::firstRunSize(least, {{QRect(QPoint(0, 0), r.available.size()), r.available}}), r.expected)
            << r.what;
    EXPECT_EQ(platform::firstRunSize(least, {}), least) << "no screens";
}
