#include <QApplication>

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
        return w;
    }
    int ended = 0;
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
    clock.advance(1);
    EXPECT_EQ(grabber.grabs, 1);
    EXPECT_EQ(w->pic, grabber.screen.copy(0, 0, 16, 16));
    // a still pointer takes no new square
    clock.advance(5);
    EXPECT_EQ(grabber.grabs, 1);
    desktop.pointer = QPoint(20, 9);
    clock.advance(1);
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
    clock.advance(1);
    EXPECT_EQ(ended, 1);
    EXPECT_FALSE(aborted);
    EXPECT_EQ(handed, grabber.screen.copy(30, 40, 16, 16));
    EXPECT_EQ(grabber.lastPoint, QPoint(30, 40));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);  // the arrow is back
    clock.advance(10);
    EXPECT_EQ(ended, 1);
}

TEST_F(GrabIcon, EscapeAbortsAtTheNextStep) {
    WindowGrabIcon* w = start();
    desktop.pointer = QPoint(3, 3);
    clock.advance(1);
    QTest::keyClick(w, Qt::Key_Escape);
    EXPECT_EQ(ended, 0);
    EXPECT_TRUE(w->isVisible());
    clock.advance(1);
    EXPECT_EQ(ended, 1);
    EXPECT_TRUE(aborted);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(GrabIcon, TheCloseBoxCancels) {
    WindowGrabIcon* w = start();
    desktop.pointer = QPoint(3, 3);
    clock.advance(1);
    w->close();
    EXPECT_EQ(ended, 1);
    EXPECT_TRUE(aborted);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    clock.advance(10);
    EXPECT_EQ(ended, 1);
}

TEST_F(GrabIcon, NoScreenUnderThePointerHandsOverNoPicture) {
    WindowGrabIcon* w = start();
    grabber.screen = QImage();
    desktop.pointer = QPoint(5, 5);
    desktop.modifiers = Qt::ControlModifier;
    clock.advance(1);
    (void)w;
    EXPECT_EQ(ended, 1);
    EXPECT_FALSE(aborted);
    EXPECT_TRUE(handed.isNull());
}
