/*
 * Drives the throbber on a fake clock and checks its level, its colour and the frame it paints
 * over a well. Time moves only through advance, and each 25 ms after start is one firing that
 * shifts pulseLevel by 25, from which frameColour takes its shade. The level tests pass no well;
 * the painting tests put a well in a window, grab the window and compare single pixels.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "widgets/throbber.h"
#include "widgets/wellwidgets.h"
#include "common/testutil.h"

TEST(Throbber, TheLevelWalksUpAndDownBetweenItsBounds) {
    platform::ScopedFakeClock clock;
    AttachmentThrobber t(clock.fake, nullptr);
    EXPECT_FALSE(t.isActive());
    EXPECT_EQ(t.period(), 25);
    EXPECT_EQ(t.pulseLevel, 0);
    t.start();
    struct Expect {
        // The level is clamped and the sign flips at either end: firing 10 gives 250, firing 11
        // would give 275 and stops at 255. Going down, firing 21 gives 5 and firing 22 would give
        // -20 but stops at 1, so the starting 0 doesn't come back.
        int firing, level, sign;
    } table[] = {{1, 25, 1}, {10, 250, 1}, {11, 255, -1}, {12, 230, -1}, {21, 5, -1},
                 {22, 1, 1}, {23, 26, 1},  {32, 251, 1},  {33, 255, -1}};
    int fired = 0;
    for (const Expect& e : table) {
        // The clock adds up, so only the difference is advanced: from firing 1 to 10 that is 225
        // ms. The table must therefore be in rising order.
        clock.fake.advance(25 * (e.firing - fired));
        fired = e.firing;
        EXPECT_EQ(t.pulseLevel, e.level) << "firing " << e.firing;
        EXPECT_EQ(t.sign, e.sign) << "firing " << e.firing;
    }
}

TEST(Throbber, StartAndStopTwiceChangeNothing) {
    platform::ScopedFakeClock clock;
    AttachmentThrobber t(clock.fake, nullptr);
    t.start();
    clock.fake.advance(20);
    t.start();  // keeps its rhythm
    // 20 + 5 ms completes the first period; had the second start begun a new one, the level would
    // still be 0 here.
    clock.fake.advance(5);
    EXPECT_EQ(t.pulseLevel, 25);
    t.stop();
    t.stop();
    EXPECT_FALSE(t.isActive());
    clock.fake.advance(100);
    EXPECT_EQ(t.pulseLevel, 25);
    t.start();
    clock.fake.advance(25);
    // Stopping keeps the level, so the next firing goes from 25 to 50.
    EXPECT_EQ(t.pulseLevel, 50);
}

TEST(Throbber, TheFrameColourRunsFromAlmostWhiteToPureRed) {
    platform::ScopedFakeClock clock;
    AttachmentThrobber t(clock.fake, nullptr);
    t.pulseLevel = 255;
    EXPECT_EQ(t.frameColour().rgb(), QColor(255, 0, 0).rgb());
    t.pulseLevel = 1;
    const QColor pale = t.frameColour();
    EXPECT_EQ(pale.red(), 255);
    // Green and blue get a little room for rounding, as the palest level is 1 and not 0.
    EXPECT_GE(pale.green(), 250);
    EXPECT_GE(pale.blue(), 250);
    t.draw();  // without a well: nothing, and no error
}

TEST(Throbber, TheOverlayPaintsTheFrameOverTheWellOnly) {
    platform::ScopedFakeClock clock;
    QWidget window;
    window.resize(120, 50);
    window.setStyleSheet("background: rgb(200, 220, 200)");
    auto* well = new RLimageWell(&window);
    well->setGeometry(30, 10, 60, 28);
    // Declared after the window, the throbber is destroyed first, while the well it was given
    // still exists.
    AttachmentThrobber t(clock.fake, well);
    t.start();
    // Eleven firings bring the level to 255, the one shade that can be compared with pure red
    // exactly.
    clock.fake.advance(11 * 25);
    const QImage shot = window.grab().toImage();
    shot.save(QCoreApplication::applicationDirPath() + "/alert_throbber.png");
    EXPECT_EQ(shot.pixelColor(31, 24), QColor(255, 0, 0));  // left edge
    EXPECT_EQ(shot.pixelColor(60, 11), QColor(255, 0, 0));  // top edge
    EXPECT_EQ(shot.pixelColor(88, 24), QColor(255, 0, 0));  // right edge, well width less 2
    EXPECT_NE(shot.pixelColor(60, 24), QColor(255, 0, 0));  // the inside is left alone
    EXPECT_NE(shot.pixelColor(20, 24), QColor(255, 0, 0));  // and so is the window
    t.stop();
    EXPECT_NE(window.grab().toImage().pixelColor(31, 24), QColor(255, 0, 0));
}

TEST(Throbber, ItPulsesForAFewSecondsThenRestsWithTheFrameAtItsReddest) {
    platform::ScopedFakeClock clock;
    QWidget window;
    window.resize(120, 50);
    auto* well = new RLimageWell(&window);
    well->setGeometry(30, 10, 60, 28);
    AttachmentThrobber t(clock.fake, well);
    t.start();
    // One firing short of settling; the next 25 ms make the difference.
    clock.fake.advance(25 * (AttachmentThrobber::settleFirings - 1));
    EXPECT_TRUE(t.isActive());
    EXPECT_FALSE(t.settled());
    clock.fake.advance(25);
    // At rest: no timer, the frame drawn steady and red.
    EXPECT_FALSE(t.isActive());
    EXPECT_TRUE(t.settled());
    EXPECT_TRUE(t.showsFrame());
    // Long enough for 400 firings, had the timer still been running.
    clock.fake.advance(10000);
    EXPECT_EQ(t.pulseLevel, 255);
    EXPECT_EQ(window.grab().toImage().pixelColor(31, 24), QColor(255, 0, 0));
    // Stopping takes the frame away; a new start pulses again from the beginning.
    t.stop();
    EXPECT_FALSE(t.showsFrame());
    EXPECT_NE(window.grab().toImage().pixelColor(31, 24), QColor(255, 0, 0));
    t.start();
    // The firings are counted anew after a restart, so it takes the full number again to settle.
    clock.fake.advance(25 * (AttachmentThrobber::settleFirings - 1));
    EXPECT_TRUE(t.isActive());
    clock.fake.advance(25);
    EXPECT_FALSE(t.isActive());
}
