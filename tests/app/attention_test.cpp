#include <gtest/gtest.h>

#include <QLabel>

#include "arrivalfakes.h"
#include "common/testutil.h"
#include "platform/clock.h"

using namespace arrivaltest;

TEST(Notification, PutsOneMarkUpAndTakesItDownOnce) {
    countingAttention mark;
    {
        // The constructor puts the mark up itself, and the inner block ends its life so that the
        // destructor can be checked.
        notification n(mark);
        EXPECT_EQ(mark.up, 1);
        EXPECT_TRUE(n.pending());
        n.start();  // already up: nothing more
        EXPECT_EQ(mark.ups, 1);
        n.stop();
        EXPECT_EQ(mark.up, 0);
        n.stop();
        EXPECT_EQ(mark.downs, 1);
        n.start();
        EXPECT_EQ(mark.up, 1);
    }
    EXPECT_EQ(mark.up, 0);  // dropping it takes the mark down
    EXPECT_EQ(mark.downs, 2);
}

TEST(Notification, RefusedRequestLeavesNothingToRemove) {
    countingAttention mark;
    mark.refuse = true;
    {
        notification n(mark);
        EXPECT_FALSE(n.pending());
    }
    EXPECT_EQ(mark.downs, 0);
}

TEST(Flasher, BlinksInVirtualTimeAndStopHidesAtOnce) {
    platform::FakeClock clock;
    QWidget host;
    auto* canvas = new QLabel(&host);
    QPixmap picture(12, 12);
    picture.fill(Qt::red);
    host.show();
    // Declared after the host, so it is destroyed before the canvas, which the host owns.
    flasher f(clock, canvas, picture);
    EXPECT_TRUE(canvas->isHidden());
    f.start();
    EXPECT_TRUE(canvas->isVisible());
    const auto shown = [&] { return !canvas->pixmap().isNull(); };
    EXPECT_FALSE(shown());
    clock.advance(999);
    EXPECT_FALSE(shown());
    clock.advance(1);
    EXPECT_TRUE(shown());  // on at 1 s
    clock.advance(1000);
    EXPECT_FALSE(shown());  // off at 2 s
    f.start();              // start while running keeps it running on the same beat
    clock.advance(1000);
    EXPECT_TRUE(shown());  // on at 3 s
    EXPECT_TRUE(f.running());
    f.stop();
    EXPECT_TRUE(canvas->isHidden());
    EXPECT_EQ(f.state, 0);
    EXPECT_FALSE(f.running());
    // Five more beats pass, which would show the picture again if the timer still ran.
    clock.advance(5000);
    EXPECT_TRUE(canvas->isHidden());
}

TEST(SendSound, PlaysTheSettingBetweenEvents) {
    struct Case {
        const char* what;
        QString sound;
        int volume;
        bool plays;
    };
    const Case cases[] = {
        {"default", "Kavimo Zoom", 75, true},
        {"volume 0", "Kavimo Zoom", 0, false},
        {"unknown name", "No Such Sound", 75, false},
    };
    for (const Case& c : cases) {
        settingsAndSounds s;
        // Name and volume are set before the sound object is made, since it is gone before the
        // loop runs.
        s.prefs->set("sendSound", Value(c.sound));
        s.prefs->set("sendSoundVolume", Value(int32_t(c.volume)));
        { sendSoundThread t(s.prefs, s.soundList); }      // nothing keeps it
        EXPECT_TRUE(s.audio.played.isEmpty()) << c.what;  // not before the loop runs
        testutil::pumpEvents();
        EXPECT_EQ(!s.audio.played.isEmpty(), c.plays) << c.what << " " << s.audio.played.join(",").toStdString();
        if (c.plays) {
            EXPECT_TRUE(s.audio.played.front().startsWith("Kavimo Zoom")) << s.audio.played.front().toStdString();
        }
    }
}
