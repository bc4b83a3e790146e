// The transfer bar widget on the offscreen platform, in virtual time.
#include <gtest/gtest.h>

#include "platform/clock.h"
#include "transport/progress_widgets.h"

TEST(SendProgressWidget, ShowsAfterTheDelayPollsEvery250msAndHidesWithItsCaption) {
    platform::ScopedFakeClock clock;
    QWidget window;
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
    p.addItem("big", int64_t(6) << 30, 0);
    clock.fake.runDue();
    p.increaseSent("big", int64_t(3) << 30);
    clock.fake.advance(250);
    EXPECT_EQ(bar.bar()->value(), bar.bar()->maximum() / 2);
}
