// The shared transfer progress: items, delays and the reset at the total,
// in virtual time, against a bar that records what it is told.
#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/task.h"
#include "transport/rltransferprogress.h"

namespace {

// Follows a transfer progress through a recording bar and caption while the fake clock decides
// when delays run out. addItem raises the total and may arm the delay, increaseSent adds to the
// sent sum, and reaching the total clears everything at once. On start the bar reads that sum back
// through its client. Timers fire only when a test moves or runs the clock, so even a delay of 0
// shows nothing straight after addItem.
struct FakeBar : progress {
    QStringList calls;
    bool visible = false;
    double maximum = 0, value = 0;
    void setMaximum(double x) override { maximum = x; }
    void setValue(double x) override { value = x; }
    void start() override {
        calls << "start";
        if (client) value = client->ProgressClientGetValue();
    }
    void stop() override { calls << "stop"; }
    void setVisible(bool shown) override {
        visible = shown;
        calls << (shown ? "show" : "hide");
    }
    bool getVisible() const override { return visible; }
};

struct FakeCaption : captionField {
    QString t;
    void setText(const QString& text) override { t = text; }
    QString text() const override { return t; }
};

class Progress : public testing::Test {
protected:
    platform::ScopedFakeClock clock;
    FakeBar bar;
    FakeCaption caption;
    // Declared last because it takes the addresses of bar and caption, and so that the fake clock
    // is in place before it is built and until it is gone.
    RLtransferProgress p{&bar, &caption};
};

TEST_F(Progress, TheBarShowsAfterTheItemsDelay) {
    struct Case {
        int delay;
        int64_t removeAfter;  // -1: never
        bool shown;
    };
    // In the first case the item goes at 1000 ms, before its 2000 ms delay ends, and the bar must
    // still be hidden at 3500. The other two items stay until the delay has run out.
    for (const Case& k : {Case{2000, 1000, false}, Case{2000, -1, true}, Case{0, -1, true}}) {
        bar.calls.clear();
        p.addItem("a", 1000, k.delay);
        EXPECT_FALSE(bar.visible);
        if (k.removeAfter >= 0) {
            clock.fake.advance(k.removeAfter);
            p.removeItem("a");
        }
        clock.fake.advance(k.delay == 0 ? 0 : 2500);
        EXPECT_EQ(bar.visible, k.shown);
        // In the first case the item is already gone, so this also checks that a second removal
        // does no harm.
        p.removeItem("a");
        EXPECT_FALSE(bar.visible);
        EXPECT_FALSE(p.timerArmed());
    }
}

TEST_F(Progress, SumsItemsAndResetsEverythingAtTheTotal) {
    p.addItem("a", 100, 0);
    p.addItem("b", 50, 0);
    clock.fake.runDue();
    ASSERT_TRUE(bar.visible);
    EXPECT_EQ(bar.maximum, 150);
    p.increaseSent("a", 60);
    p.increaseSent("zzz", 1000);  // unknown ids are ignored
    EXPECT_EQ(p.ProgressClientGetValue(), 60);
    int yields = 0;
    {
        platform::ScopedYieldHook hook([&] { ++yields; });
        // The sums decide, not the single items: 60 + 90 = 150, though "b" announced only 50.
        p.increaseSent("b", 90);  // 150 reached, although "a" has not reported all of its bytes
    }
    EXPECT_EQ(p.itemCount(), 0);
    EXPECT_EQ(yields, 2);
    EXPECT_EQ(p.total, 0);
    EXPECT_EQ(p.sent, 0);
    EXPECT_FALSE(bar.visible);
    p.increaseSent("a", 10);  // later reports and removals of those items are ignored
    p.removeItem("a");
    EXPECT_EQ(p.sent, 0);
}

TEST_F(Progress, ReaddingAnIdReplacesItAndRemovingKeepsTheMaximum) {
    p.addItem("a", 100, 0);
    p.increaseSent("a", 40);
    // Both the old size of 100 and the 40 already sent are taken back before the 70 is added.
    p.addItem("a", 70, 0);
    EXPECT_EQ(p.total, 70);
    EXPECT_EQ(p.sent, 0);
    p.addItem("b", 30, 0);
    EXPECT_EQ(bar.maximum, 100);
    p.removeItem("b");
    EXPECT_EQ(bar.maximum, 100);  // until the next addItem
    EXPECT_EQ(p.total, 70);
    p.addItem("c", 5, 0);
    // The maximum is worked out afresh from the total: 70 left after the removal, plus 5.
    EXPECT_EQ(bar.maximum, 75);
}

TEST_F(Progress, AVisibleBarIsNotDelayedAgain) {
    p.addItem("a", 100, 0);
    clock.fake.runDue();
    ASSERT_TRUE(bar.visible);
    p.addItem("b", 100, 2000);
    EXPECT_FALSE(p.timerArmed());
}

TEST_F(Progress, Caption) {
    p.setCaption("Sending...");
    EXPECT_EQ(p.getCaption(), "Sending...");
    // Without a bar and a caption the sums are still kept, so 10 of 10 sent clears the item here
    // too.
    RLtransferProgress bare(nullptr, nullptr);
    bare.setCaption("x");
    EXPECT_EQ(bare.getCaption(), "");
    bare.addItem("a", 10, 0);
    clock.fake.runDue();
    bare.increaseSent("a", 10);
    EXPECT_EQ(bare.itemCount(), 0);
}

}  // namespace
