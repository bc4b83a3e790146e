/*
 * Tables of cases for the functions that place and size windows: bringing a stored place within
 * reach, choosing a first size, fitting a stored rectangle and centring one window on another.
 * Each function takes the screens as a plain argument, so the desks are made up and no display is
 * needed. With no screens, a stored place or rectangle comes back unchanged.
 */
#include <gtest/gtest.h>

#include "platform/screens.h"

namespace {

// A main screen with a panel of 24 pixels at its top and a dock of 40 at its
// bottom, and a smaller second screen to its right, lower down.
std::vector<platform::ScreenInfo> desk() {
    // Each entry is the whole screen, then its free part. The main screen's free part ends at 24 +
    // 936 = 960, where the dock begins.
    return {{QRect(0, 0, 1600, 1000), QRect(0, 24, 1600, 936)},
            {QRect(1600, 200, 1024, 768), QRect(1600, 200, 1024, 768)}};
}

}  // namespace

TEST(ReachablePlace, APlaceComesBackWhereTheUserCanReachItsTitleBar) {
    struct row {
        const char* what;
        QPoint stored, expected;
    };
    // A place on no screen goes to 5,51 on the main one. Otherwise it is held at least 64 from the
    // right and 27 from the bottom of the free part: 300,1000 becomes 300,933. Edges count as on
    // the screen, and 1600,500, where the two screens meet, belongs to the main one.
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
    // Width and height are judged separately, two thirds rounded down: 2560x600 gives 1706 and
    // 400, and 400 is raised to the least, 454.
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

TEST(FittedPlace, AWindowTooBigForItsScreenIsCutAndMovedIntoItAndOneThatFitsStays) {
    // A rectangle changes only if its width or height exceeds the room, but then it is fitted both
    // ways: 1500x700 at 1700,300 is cut to 1014 wide, and its top moves to 963 - 700 = 263
    // although the height fits.
    struct row {
        const char* what;
        QRect stored, expected;
    };
    // The main screen's room for a content area: 5..1595 across, 24+27..960-5 down.
    const row rows[]{
        {"fits the main screen", QRect(60, 100, 800, 600), QRect(60, 100, 800, 600)},
        {"fits, partly behind the dock: the place is the user's", QRect(60, 700, 800, 600), QRect(60, 700, 800, 600)},
        {"twice the size at another scale", QRect(60, 60, 2132, 1332), QRect(5, 51, 1590, 904)},
        {"too tall only: the width and left stay", QRect(300, 100, 800, 1200), QRect(300, 51, 800, 904)},
        {"too wide, near the right edge", QRect(1200, 300, 1700, 400), QRect(5, 300, 1590, 400)},
        {"too big for the second screen", QRect(1700, 300, 1500, 700), QRect(1605, 263, 1014, 700)},
        {"too big, on no screen: judged on the main one", QRect(-4000, 50, 3000, 500), QRect(5, 51, 1590, 500)},
    };
    for (const row& r : rows) EXPECT_EQ(platform::fittedPlace(r.stored, desk()), r.expected) << r.what;
    EXPECT_EQ(platform::fittedPlace(QRect(0, 0, 9000, 9000), {}), QRect(0, 0, 9000, 9000)) << "no screens";
}

TEST(CentredPlace, AWindowIsCentredOnTheFrameItBelongsToAndKeptOnThatScreen) {
    // Left, top, right, bottom: a frame is 2 wider and 21 taller than its content.
    const QMargins frame(1, 20, 1, 1);
    struct row {
        const char* what;
        QSize size;
        QRect over;
        QPoint expected;
    };
    // In the second row -600 + (1000 - 402) / 2 = -301 is held at 0. In the third the frame is 521
    // high, so its top is held at 960 - 521 = 439, above the dock. Halves go up: 100 + 239.5 gives
    // 340.
    const row rows[]{
        // A 400x300 content in a 402x321 frame over a 1000x800 frame at 100,100;
        // the places are the frame's.
        {"on the main window", QSize(400, 300), QRect(100, 100, 1000, 800), QPoint(399, 340)},
        {"on a main window near the left edge: kept on the screen", QSize(400, 300), QRect(-600, 100, 1000, 800),
         QPoint(0, 340)},
        {"bigger than the main window, near the dock", QSize(600, 500), QRect(200, 600, 300, 300),
         QPoint(49, 24 + 936 - 521)},
        {"on the second screen", QSize(200, 100), QRect(1700, 300, 400, 400), QPoint(1799, 440)},
    };
    for (const row& r : rows) EXPECT_EQ(platform::centredPlace(r.size, frame, r.over, desk()), r.expected) << r.what;
    EXPECT_EQ(platform::centredPlace(QSize(400, 300), frame, QRect(0, 0, 1000, 800), {}), QPoint(299, 240))
        << "no screens";
}
