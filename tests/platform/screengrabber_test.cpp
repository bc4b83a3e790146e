#include "platform/screengrabber.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>

// The desktop grabber answers exactly the asked square, or nothing: off every
// screen there is nothing to copy, and a screen that cannot be read (the
// offscreen platform, Wayland) gives no picture rather than a wrong one.
TEST(QtScreenGrabber, GivesTheExactSquareOrNothing) {
    platform::QtScreenGrabber grabber;
    EXPECT_TRUE(grabber.grab(QPoint(-100000, -100000), 16).isNull());
    ASSERT_NE(QGuiApplication::primaryScreen(), nullptr);
    const QPoint inside = QGuiApplication::primaryScreen()->geometry().topLeft() + QPoint(3, 4);
    const QImage square = grabber.grab(inside, 16);
    if (!square.isNull()) {
        EXPECT_EQ(square.size(), QSize(16, 16));
        EXPECT_EQ(square.format(), QImage::Format_ARGB32);
    }
}

TEST(FakeScreenGrabber, CopiesItsPictureAndRecordsTheGrab) {
    QImage screen(40, 40, QImage::Format_ARGB32);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) screen.setPixel(x, y, qRgb(x, y, 7));
    platform::FakeScreenGrabber fake(screen);
    const QImage square = fake.grab(QPoint(10, 20), 16);
    EXPECT_EQ(square.pixel(0, 0), qRgb(10, 20, 7));
    EXPECT_EQ(square.pixel(15, 15), qRgb(25, 35, 7));
    EXPECT_EQ(fake.grabs, 1);
    EXPECT_EQ(fake.lastPoint, QPoint(10, 20));
}
