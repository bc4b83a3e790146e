#include <QApplication>
#include <QElapsedTimer>
#include <ctime>

#include "editors/windowgrabicon.h"
#include "common/testutil.h"
#include "editorsfixture.h"

using namespace editors;
using editorstest::EditorsTest;

namespace {

QImage screenPicture() {
    QImage i(64, 64, QImage::Format_ARGB32);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) i.setPixel(x, y, qRgb(x * 4, y * 4, 0x80));
    return i;
}

class GrabIcon : public EditorsTest {
protected:
    WindowGrabIcon* start() {
        grabber.screen = screenPicture();
        auto* w = new WindowGrabIcon(*services);
        w->start([this](bool abort, const QImage& pic) {
            ended++;
            aborted = abort;
            handed = pic;
        });
        frame = w->periodMs;
        return w;
    }
    int ended = 0;
    int frame = 0;  // the capture's period
    bool aborted = false;
    QImage handed;
};

}  // namespace

TEST_F(GrabIcon, ControlHandsOverTheSquareAtThePointer) {
    WindowGrabIcon* w = start();
    EXPECT_EQ(w->windowTitle(), "Icon Capture");
    EXPECT_EQ(w->StaticText1->text(),
              "Move the mouse over the image you want to capture and then press the control key.  "
              "To cancel press Escape.");
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    // the first step takes the square at (0, 0) too
    desktop.pointer = QPoint(0, 0);
    clock.advance(frame);
    EXPECT_EQ(grabber.grabs, 1);
    EXPECT_EQ(w->pic, grabber.screen.copy(0, 0, 16, 16));
    // a still pointer takes no new square
    clock.advance(5 * frame);
    EXPECT_EQ(grabber.grabs, 1);
    desktop.pointer = QPoint(20, 9);
    clock.advance(frame);
    EXPECT_EQ(grabber.grabs, 2);
    editorstest::saveShot(w, "grabicon");
    EXPECT_EQ(testutil::unnamedControls(w), "");
    // the preview: corner marks and the square at (5, 5)
    const QImage preview = w->icon_cvs->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(preview.pixel(4, 1), qRgb(0, 0, 0));
    EXPECT_EQ(preview.pixel(1, 4), qRgb(0, 0, 0));
    EXPECT_EQ(preview.pixel(24, 21), qRgb(0, 0, 0));
    EXPECT_EQ(preview.pixel(5, 5), grabber.screen.pixel(20, 9));
    EXPECT_EQ(preview.pixel(20, 20), grabber.screen.pixel(35, 24));

    // Control in the same step as a move hands over the new square
    desktop.pointer = QPoint(30, 40);
    desktop.modifiers = Qt::ControlModifier;
    clock.advance(frame);
    EXPECT_EQ(ended, 1);
    EXPECT_FALSE(aborted);
    EXPECT_EQ(handed, grabber.screen.copy(30, 40, 16, 16));
    EXPECT_EQ(grabber.lastPoint, QPoint(30, 40));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);  // the arrow is back
    clock.advance(10 * frame);
    EXPECT_EQ(ended, 1);
}

TEST_F(GrabIcon, EscapeAbortsAtTheNextStep) {
    WindowGrabIcon* w = start();
    desktop.pointer = QPoint(3, 3);
    clock.advance(frame);
    QTest::keyClick(w, Qt::Key_Escape);
    EXPECT_EQ(ended, 0);
    EXPECT_TRUE(w->isVisible());
    clock.advance(frame);
    EXPECT_EQ(ended, 1);
    EXPECT_TRUE(aborted);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(GrabIcon, TheCloseBoxCancels) {
    WindowGrabIcon* w = start();
    desktop.pointer = QPoint(3, 3);
    clock.advance(frame);
    w->close();
    EXPECT_EQ(ended, 1);
    EXPECT_TRUE(aborted);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    clock.advance(10 * frame);
    EXPECT_EQ(ended, 1);
}

TEST_F(GrabIcon, NoScreenUnderThePointerHandsOverNoPicture) {
    WindowGrabIcon* w = start();
    grabber.screen = QImage();
    desktop.pointer = QPoint(5, 5);
    desktop.modifiers = Qt::ControlModifier;
    clock.advance(frame);
    (void)w;
    EXPECT_EQ(ended, 1);
    EXPECT_FALSE(aborted);
    EXPECT_TRUE(handed.isNull());
}

namespace {
// CPU time of the calling thread (the event loop's) in nanoseconds.
qint64 loopCpuNs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}
// The loop's CPU time while it runs `ms` milliseconds of real time.
qint64 cpuOver(int ms) {
    const qint64 before = loopCpuNs();
    QTest::qWait(ms);
    return loopCpuNs() - before;
}
}  // namespace

// On real time, an open capture with a still pointer keeps the loop near
// idle: its CPU stays a small part of the time it runs, against the same
// loop's idle CPU measured just before.
TEST_F(GrabIcon, AnOpenCaptureLeavesTheLoopNearIdle) {
    platform::RealClock realClock;
    editors::editorServices live{desktop,   realClock,           pictures,    grabber,
                                 winStates, flickbacks,          autoReplies, templates,
                                 groups,    services->userNames, {}};
    grabber.screen = screenPicture();
    const qint64 idle = cpuOver(1000);
    int finished = 0;
    auto* w = new WindowGrabIcon(live);
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->start([&](bool, const QImage&) { ++finished; });
    QTest::qWait(3 * w->periodMs);
    const int grabs = grabber.grabs;
    EXPECT_GE(grabs, 1);  // the square at the pointer
    const qint64 open = cpuOver(1000);
    EXPECT_EQ(grabber.grabs, grabs);  // a still pointer is not copied again
    EXPECT_LT(open, std::max(5 * idle, qint64(200) * 1000000))
        << "open " << open / 1000000 << " ms, idle " << idle / 1000000 << " ms of CPU in one second";
    w->abort = true;
    QTest::qWait(3 * w->periodMs);
    EXPECT_EQ(finished, 1);
}
