/*
 * Drives the icon strip through a fake desktop and a fake clock, then reads back its fields and
 * the pixels it paints. The mouse tests fill the strip with setup, take a shot so that the paint
 * settles offsets and scroll range, and only then act. During a drag the strip polls the desktop's
 * pointer and buttons on a timer, so a moved pointer has no effect until the clock advances. Hence
 * the usual order: press, advance, look, release, advance.
 */
#include "editors/iconlist.h"

#include <QSignalSpy>

#include "editorsfixture.h"

using namespace editors;

namespace {

const QRgb grey = qRgb(0xAA, 0xAA, 0xAA);
const QRgb red = qRgb(0xFF, 0, 0);
const QRgb white = qRgb(0xFF, 0xFF, 0xFF);

// Icon i is a flat colour that names it.
QImage iconOf(int i) {
    QImage img(16, 16, QImage::Format_ARGB32);
    // Green tells the icons apart: icon 0 gives 20, icon 7 gives 69, icon 29 gives 223. The value
    // fits a byte up to icon 33 (251), so one sampled pixel is enough to name an icon.
    img.fill(qRgb(10, 20 + i * 7, 200));
    return img;
}

QList<QImage> icons(int n) {
    QList<QImage> out;
    for (int i = 0; i < n; ++i) out << iconOf(i);
    return out;
}

class IconStrip : public ::testing::Test {
protected:
    IconStrip() : strip(desktop, clock) {
        strip.resize(491, 24);
        strip.show();
    }
    QImage shot() { return strip.grab().toImage().convertToFormat(QImage::Format_ARGB32); }
    // Puts the pointer over a point of the strip.
    void pointAt(int x, int y = 10) { desktop.pointer = strip.mapToGlobal(QPoint(x, y)); }
    // The button goes into the fake desktop as well as into a Qt event: the event starts the
    // selection, while the polling timer reads the desktop. With the event alone, the first poll
    // would find the button already up.
    void press(int x) {
        pointAt(x);
        desktop.buttons = Qt::LeftButton;
        QTest::mousePress(&strip, Qt::LeftButton, {}, QPoint(x, 10));
    }
    void release() {
        desktop.buttons = Qt::NoButton;
        // The release lands where pointAt last left the pointer, which after a drag is not where
        // the press was.
        QTest::mouseRelease(&strip, Qt::LeftButton, {}, strip.mapFromGlobal(desktop.pointer));
    }

    // The strip is constructed from desktop and clock and keeps following them, so both are
    // declared before it: members are built in this order and destroyed in reverse.
    platform::FakeDesktop desktop;
    platform::FakeClock clock;
    iconList strip;
};

}  // namespace

// Under a dark palette the strip's ground is the palette's, not white.
TEST_F(IconStrip, TheGroundFollowsThePalette) {
    QPalette dark = strip.palette();
    dark.setColor(QPalette::Base, QColor(0x20, 0x22, 0x26));
    dark.setColor(QPalette::Window, QColor(0x30, 0x30, 0x30));
    strip.setPalette(dark);
    strip.setup(icons(3));
    QImage img = shot();
    // Three cells end far left of x 200, so this samples bare ground. Base and Window get
    // different colours to show that Base is the one used.
    EXPECT_EQ(img.pixel(200, 23), qRgb(0x20, 0x22, 0x26));
    EXPECT_EQ(img.pixel(200, 0), grey);
}

TEST_F(IconStrip, ThirtyIconsScrollAndTenFit) {
    strip.setup(icons(30));
    QImage img = shot();
    EXPECT_EQ(strip.trueWidth, 471);
    EXPECT_EQ(strip.leftOffset, 15);
    // visibleUbound is the index of the last shown icon, hence the + 1: 22 - 0 + 1 = 23 cells of
    // 20 pixels. With 30 icons that leaves 30 - 23 = 7 steps to scroll.
    EXPECT_EQ(strip.visibleUbound() - strip.scrollOffset + 1, 23);
    EXPECT_EQ(strip.maxScroll(), 7);
    // grey edges left, top and right, none at the bottom
    EXPECT_EQ(img.pixel(0, 12), grey);
    EXPECT_EQ(img.pixel(200, 0), grey);
    EXPECT_EQ(img.pixel(490, 12), grey);
    EXPECT_EQ(img.pixel(200, 23), white);
    // the selection frame around icon 0, the icon inside it
    EXPECT_EQ(img.pixel(15, 2), red);
    EXPECT_EQ(img.pixel(16, 21), red);
    EXPECT_EQ(img.pixel(34, 10), red);
    EXPECT_EQ(img.pixel(17, 4), iconOf(0).pixel(0, 0));
    // the left arrow is grey at offset 0, the right one black
    EXPECT_EQ(img.pixel(15 - 8, 12), grey);
    EXPECT_EQ(img.pixel(477, 12), qRgb(0, 0, 0));
    editorstest::saveShot(&strip, "iconstrip_scrolled_0");

    strip.setScroll(7);
    img = shot();
    EXPECT_EQ(strip.scrollOffset, 7);
    EXPECT_EQ(strip.visibleUbound(), 29);
    EXPECT_EQ(img.pixel(17, 4), iconOf(7).pixel(0, 0));
    EXPECT_EQ(img.pixel(17 + 22 * 20, 4), iconOf(29).pixel(0, 0));
    // right arrow at x 477: a grey triangle 9 pixels tall, pointing right
    EXPECT_EQ(img.pixel(477, 12 - 4), grey);
    EXPECT_EQ(img.pixel(477, 12 + 4), grey);
    EXPECT_EQ(img.pixel(481, 12), grey);
    // White just above the tip shows the shape narrowing, from 9 pixels at x 477 to a single one
    // at x 481.
    EXPECT_EQ(img.pixel(481, 11), white);
    EXPECT_EQ(img.pixel(15 - 8, 12), qRgb(0, 0, 0));  // the left arrow turns black
    EXPECT_EQ(img.pixel(15, 2), white);               // icon 0 is not shown: no frame
    strip.setScroll(8);                               // beyond maxScroll: refused
    EXPECT_EQ(strip.scrollOffset, 7);
    editorstest::saveShot(&strip, "iconstrip_scrolled_7");

    strip.setup(icons(10));
    EXPECT_EQ(strip.scrollOffset, 7);  // only the next paint pulls it back
    img = shot();
    EXPECT_EQ(strip.leftOffset, 2);
    EXPECT_EQ(strip.maxScroll(), 0);
    EXPECT_EQ(strip.scrollOffset, 0);
    for (int i : {0, 1, 2}) EXPECT_EQ(img.pixel(4 + 20 * i, 4), iconOf(i).pixel(0, 0)) << i;
    // x 204 is where the picture of an eleventh icon would start: offset 2, ten cells of 20, inset
    // 2.
    EXPECT_EQ(img.pixel(2 + 9 * 20 + 2 + 20, 12), white);  // no arrows
    editorstest::saveShot(&strip, "iconstrip_fit");
}

TEST_F(IconStrip, AnEmptyStripPaintsItsEdgesAndHasNoIcon) {
    strip.setup({});
    const QImage img = shot();
    EXPECT_EQ(img.pixel(0, 5), grey);
    EXPECT_EQ(img.pixel(2, 2), white);
    EXPECT_TRUE(strip.getSelectedIcon().isNull());
}

TEST_F(IconStrip, PressMoveReleaseRaisesChangedOnce) {
    strip.setup(icons(10));
    // The picture is dropped; the grab is made for its paint, which lays out the cells before x
    // positions are used. Here x 27 falls in cell (27 - 2) / 20 = 1.
    shot();
    QSignalSpy changed(&strip, &iconList::changed);
    press(2 + 20 * 1 + 5);
    clock.advance(20);
    EXPECT_EQ(strip.selected, 1);
    pointAt(2 + 20 * 3 + 5);
    clock.advance(20);
    EXPECT_EQ(strip.selected, 3);
    EXPECT_EQ(changed.count(), 0);
    release();
    clock.advance(20);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(strip.selected, 3);
    EXPECT_FALSE(strip.myTimer->isRunning());
    clock.advance(100);
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(IconStrip, AClickOfAnyLengthSelectsTheIconOnce) {
    strip.setup(icons(10));
    shot();
    // A touchpad tap ends before the first poll; a held click after a few.
    for (int64_t ms : {0, 5, 19, 20, 21, 40, 200}) {
        SCOPED_TRACE(ms);
        // Back to icon 0, so that every duration has a real change to icon 4 to report; the new
        // spy counts from zero.
        strip.setSelected_(0);
        QSignalSpy changed(&strip, &iconList::changed);
        press(2 + 20 * 4 + 5);
        clock.advance(ms);
        release();
        clock.advance(100);
        EXPECT_EQ(strip.selected, 4);
        EXPECT_EQ(changed.count(), 1);
        EXPECT_FALSE(strip.myTimer->isRunning());
    }
}

TEST_F(IconStrip, ClickingTheSelectedIconRaisesChangedOnlyWithOption) {
    strip.setup(icons(10));
    shot();
    QSignalSpy changed(&strip, &iconList::changed);
    press(5);
    release();
    clock.advance(20);
    EXPECT_EQ(strip.selected, 0);
    EXPECT_EQ(changed.count(), 0);

    desktop.modifiers = Qt::AltModifier;
    press(5);
    clock.advance(20);
    release();
    clock.advance(20);
    EXPECT_EQ(strip.selected, 0);
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(IconStrip, TheSecondClickOfADoubleClickStartsNoPolling) {
    strip.setup(icons(10));
    shot();
    QSignalSpy changed(&strip, &iconList::changed);
    QSignalSpy doubled(&strip, &iconList::doubleClick);
    press(25);
    clock.advance(20);
    release();
    clock.advance(20);
    EXPECT_EQ(changed.count(), 1);
    // The button stays down in the desktop until after the timer check, so a poll started by the
    // double click would still be running then.
    desktop.buttons = Qt::LeftButton;
    QTest::mouseDClick(&strip, Qt::LeftButton, {}, QPoint(45, 10));
    EXPECT_EQ(doubled.count(), 1);
    EXPECT_EQ(doubled.first().at(0).toInt(), 45);
    EXPECT_FALSE(strip.myTimer->isRunning());
    desktop.buttons = Qt::NoButton;
}

TEST_F(IconStrip, HeldLeftOfTheCellsScrollsOneCellPerTickToZero) {
    strip.setup(icons(30));
    shot();
    strip.setScroll(5);
    // x 20 is in the first shown cell, which holds icon 5 at scroll offset 5. The press selects it
    // at once, before any tick sees the pointer further left.
    press(20);
    pointAt(5);  // left of the first shown cell (leftOffset 15)
    for (int expected : {4, 3, 2, 1, 0, 0}) {
        clock.advance(20);
        EXPECT_EQ(strip.scrollOffset, expected);
    }
    EXPECT_EQ(strip.selected, 5);  // the cell pressed; scrolling leaves the selection
    release();
    clock.advance(20);
}

TEST_F(IconStrip, ArrowKeysMoveAndRaiseChangedEvenAtTheEnds) {
    strip.setup(icons(3));
    QSignalSpy changed(&strip, &iconList::changed);
    QTest::keyClick(&strip, Qt::Key_Left);
    EXPECT_EQ(strip.selected, 0);
    EXPECT_EQ(changed.count(), 1);
    // Three steps from icon 0 in a list of three: the last one stays at 2 but still raises
    // changed, making four with the earlier Left.
    QTest::keyClick(&strip, Qt::Key_Right);
    QTest::keyClick(&strip, Qt::Key_Right);
    QTest::keyClick(&strip, Qt::Key_Right);
    EXPECT_EQ(strip.selected, 2);
    EXPECT_EQ(changed.count(), 4);
    EXPECT_EQ(strip.getSelectedIcon(), iconOf(2));
}
