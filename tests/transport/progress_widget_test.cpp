// The transfer bar widget on the offscreen platform, in virtual time.
#include <gtest/gtest.h>

#include "platform/clock.h"
#include "transport/progress_widgets.h"

// Puts the real widget behind a transfer progress, as both its bar and its caption, and then tests
// its scaling alone. setMaximum picks how many units make one bar step, and setValue divides by
// that. Once shown, the widget fetches the sent sum itself at each poll, so a report becomes
// visible only when the clock reaches the next one.
TEST(SendProgressWidget, ShowsAfterTheDelayPollsEvery250msAndHidesWithItsCaption) {
    platform::ScopedFakeClock clock;
    QWidget window;
    // The window is the parent and deletes the widget; p is declared later and so is destroyed
    // before it.
    auto* bar = new sendProgress(&window);
    window.show();
    RLtransferProgress p(bar, bar);
    p.addItem("a", 1000, 2000);
    p.setCaption("Sending...");
    EXPECT_EQ(bar->captionLabel()->text(), "Sending...");
    clock.fake.advance(1999);
    EXPECT_FALSE(bar->bar()->isVisible());
    clock.fake.advance(1);
    EXPECT_TRUE(bar->bar()->isVisible());
    EXPECT_TRUE(bar->captionLabel()->isVisible());
    EXPECT_EQ(bar->bar()->value(), 0);

    p.increaseSent("a", 250);
    EXPECT_EQ(bar->bar()->value(), 0);  // redrawn by the poll, not by the report
    clock.fake.advance(250);
    EXPECT_EQ(bar->bar()->value(), bar->bar()->maximum() / 4);

    p.removeItem("a");
    EXPECT_FALSE(bar->bar()->isVisible());
    EXPECT_FALSE(bar->captionLabel()->isVisible());
    EXPECT_FALSE(bar->polling());
}

TEST(SendProgressWidget, TotalsBeyondAnIntStillScale) {
    platform::ScopedFakeClock clock;
    sendProgress bar;
    RLtransferProgress p(&bar, &bar);
    // 6 << 30 is 6442450944, beyond a 32-bit int, so the bar can't hold the total unscaled; 3 <<
    // 30 sent must land on half.
    p.addItem("big", int64_t(6) << 30, 0);
    clock.fake.runDue();
    p.increaseSent("big", int64_t(3) << 30);
    clock.fake.advance(250);
    EXPECT_EQ(bar.bar()->value(), bar.bar()->maximum() / 2);
}

TEST(SendProgressWidget, OneStepPerPixelAndAValueWrittenOnlyOnANewStep) {
    struct row {
        double maximum;
        double divisor;
        int barMaximum;
    };
    // On 100 pixels a maximum of 1000 gives 10 units a step and 100 steps. With 50 there are fewer
    // units than pixels, so the divisor stays at 1.
    for (row r : {row{50, 1, 50}, row{1000, 10, 100}, row{100, 1, 100}}) {
        SCOPED_TRACE(r.maximum);
        platform::ScopedFakeClock clock;
        sendProgress bar;
        // The width must be set before setMaximum, which derives the divisor from it.
        bar.bar()->setFixedWidth(100);
        bar.setMaximum(r.maximum);
        EXPECT_EQ(bar.valueDivisor, r.divisor);
        EXPECT_EQ(bar.bar()->maximum(), r.barMaximum);
    }
    platform::ScopedFakeClock clock;
    sendProgress bar;
    bar.bar()->setFixedWidth(100);
    bar.setMaximum(50);
    bar.setValue(20);
    EXPECT_EQ(bar.bar()->value(), 20);
    bar.setMaximum(1000);
    bar.setValue(450);
    EXPECT_EQ(bar.bar()->value(), 45);
    const int writes = bar.valueWrites();
    // 453 / 10 is still step 45, so nothing is written; 460 reaches step 46 and costs one write.
    bar.setValue(453);
    EXPECT_EQ(bar.bar()->value(), 45);
    EXPECT_EQ(bar.valueWrites(), writes);
    bar.setValue(460);
    EXPECT_EQ(bar.valueWrites(), writes + 1);
}

TEST(SendProgressWidget, BeforeAnyMaximumOrOnABarWithoutWidthEachUnitIsAStep) {
    platform::ScopedFakeClock clock;
    sendProgress early;
    EXPECT_EQ(early.valueDivisor, 0);
    early.setValue(20);  // before setMaximum: no division by zero
    EXPECT_EQ(early.bar()->value(), 20);
    early.start();
    early.stop();

    sendProgress flat;
    // No pixels would mean no steps to divide the maximum into, so the divisor becomes 1 and
    // values pass through unchanged.
    flat.bar()->setFixedWidth(0);
    flat.setMaximum(1000);
    EXPECT_EQ(flat.valueDivisor, 1);
    EXPECT_EQ(flat.bar()->maximum(), 1000);
    flat.setValue(453);
    EXPECT_EQ(flat.bar()->value(), 453);
}
