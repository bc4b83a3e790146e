/*
 * Checks the button that opens a menu: the face it draws, how it fits caption and count, and what
 * a press does. The face tests read pixels from myIcon and myIconDimmed, which setIcon and
 * setSmallNum redraw for the current size, so the resize comes first. The caption tests measure
 * with the button's own font and hard-code no text widths. The press tests use a recording backend
 * that returns a preset choice and runs whileOpen while the menu is open, so everything from
 * MouseDown to Change is over when the mouse call returns.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontDatabase>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include "menus/bevelpopup.h"
#include "screenshots.h"

using menus::RecordingMenuBackend;

namespace {

QImage solidIcon(int w, int h, QColor c) {
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(c);
    return img;
}

bool isBlack(QRgb p) { return qAlpha(p) == 255 && qRed(p) == 0 && qGreen(p) == 0 && qBlue(p) == 0; }

}  // namespace

TEST(bevelPopUp, FaceHasTriangleAndTransparentWhite) {
    bevelPopUp b;
    b.resize(60, 30);
    b.setIcon(solidIcon(10, 10, QColor(200, 100, 50)));
    const QImage& f = b.myIcon;
    ASSERT_EQ(f.size(), QSize(56, 26));
    EXPECT_EQ(f.format(), QImage::Format_ARGB32);
    // The face is 4 pixels smaller than the button each way. The triangle points down from row 20
    // to its tip at row 24, centred on column 50: nine pixels wide at the top, columns 46 to 54,
    // and one at the tip.
    const int cx = 56 - 6, tipY = 26 - 2, wideY = 26 - 6;
    EXPECT_TRUE(isBlack(f.pixel(cx, tipY)));
    EXPECT_EQ(qAlpha(f.pixel(cx - 1, tipY)), 0);
    EXPECT_EQ(qAlpha(f.pixel(cx + 1, tipY)), 0);
    for (int x = cx - 4; x <= cx + 4; ++x) EXPECT_TRUE(isBlack(f.pixel(x, wideY))) << x;
    EXPECT_EQ(qAlpha(f.pixel(cx - 5, wideY)), 0);
    EXPECT_EQ(qAlpha(f.pixel(cx + 5, wideY)), 0);
    EXPECT_EQ(qAlpha(f.pixel(cx, wideY - 1)), 0);  // five rows only
    // The icon at x 2, centred vertically (26/2 - 10/2 = 8).
    EXPECT_EQ(f.pixel(2, 8), qRgb(200, 100, 50));
    EXPECT_EQ(qAlpha(f.pixel(1, 8)), 0);
    EXPECT_EQ(qAlpha(f.pixel(2, 7)), 0);
    EXPECT_EQ(qAlpha(f.pixel(0, 0)), 0);

    const QImage& d = b.myIconDimmed;
    ASSERT_EQ(d.size(), f.size());
    float h0, s0, v0, h1, s1, v1;
    // Pixel (5, 12) lies inside the icon, which covers x 2 to 11 and y 8 to 17. Dimming divides
    // the brightness by 1.8, here 200 to about 111, and keeps hue and saturation apart from
    // rounding.
    QColor(f.pixel(5, 12)).getHsvF(&h0, &s0, &v0);
    QColor(d.pixel(5, 12)).getHsvF(&h1, &s1, &v1);
    EXPECT_NEAR(v1, v0 / 1.8, 1.0 / 255);
    EXPECT_NEAR(h1, h0, 0.01);
    EXPECT_NEAR(s1, s0, 0.02);
    EXPECT_TRUE(isBlack(d.pixel(cx, tipY)));
    EXPECT_EQ(qAlpha(d.pixel(0, 0)), 0);
}

TEST(bevelPopUp, SmallNumberStandsAboveTheTriangle) {
    // Counts pixels of whatever colour that are not transparent in the right 16 columns above the
    // bottom 7 rows. On the 56 x 36 face these are rows 0 to 28, clear of the triangle, which
    // starts at row 30, and of the small icon at the left.
    auto darkAbove = [](const QImage& f) {
        int n = 0;
        for (int y = 0; y < f.height() - 7; ++y)
            for (int x = f.width() - 16; x < f.width(); ++x) n += qAlpha(f.pixel(x, y)) != 0;
        return n;
    };
    bevelPopUp b;
    b.resize(60, 40);
    b.setIcon(solidIcon(4, 4, Qt::blue));
    for (int n : {0, -3}) {
        b.setSmallNum(n);
        EXPECT_EQ(darkAbove(b.myIcon), 0) << n;
    }
    b.setSmallNum(7);
    EXPECT_GT(darkAbove(b.myIcon), 0);
    EXPECT_EQ(b.smallNum, 7);
}

TEST(bevelPopUp, WidthZeroKeepsTheFaces) {
    bevelPopUp b;
    b.resize(50, 30);
    b.setIcon(solidIcon(8, 8, Qt::red));
    const QImage before = b.myIcon;
    // At width 0 there is no face to draw: the old pictures stay, but the new icon is still stored
    // and comes back from getIcon.
    b.resize(0, 30);
    b.setIcon(solidIcon(8, 8, Qt::green));
    EXPECT_EQ(b.myIcon, before);
    EXPECT_EQ(b.getIcon().pixel(0, 0), QColor(Qt::green).rgb());
}

TEST(bevelPopUp, CaptionIsCutToFit) {
    bevelPopUp b;
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixed.setPixelSize(12);
    b.setFont(fixed);
    const QFontMetrics fm(fixed);
    const QString dots(QChar(0x2026));
    // Widths come from the font the button uses, so a case can sit exactly on the pixel where one
    // more letter fits.
    auto w = [&](const QString& t) { return fm.horizontalAdvance(t); };
    const QString text = "Attachments";
    const int full = w(text);
    struct Case {
        int room;
        int iconWidth;
        QString shown;
    } cases[] = {
        {full, 0, "Attachments"},  // fits
        {full + 10, 0, "Attachments"},
        {w("Atta" + dots), 0, "Atta\u2026"},     // exactly four letters and the dots
        {w("Atta" + dots) - 1, 0, "Att\u2026"},  // one pixel less: one letter less
        {w("A" + dots), 0, "A\u2026"},
        {w(dots) + 1, 0, "At"},                // not even one letter and the dots
        {w(dots), 0, "Attachments"},           // the dots alone do not fit: no cut
        {w("Atta" + dots), 16, "Atta\u2026"},  // beside an icon
    };
    for (const Case& c : cases) {
        b.theIcon = c.iconWidth ? solidIcon(c.iconWidth, 8, Qt::red) : QImage();
        // Works back from the room for text to the button's width: 15 more, plus the icon and 3 if
        // there is one. A 16 pixel icon adds 19 and moves the caption's start from 3 to 16 + 6 =
        // 22.
        b.resize(c.room + 15 + (c.iconWidth ? c.iconWidth + 3 : 0), 24);
        b.setCaption(text);
        EXPECT_EQ(b.text(), c.shown) << "room " << c.room;
        EXPECT_EQ(b.getCaption(), text);
        EXPECT_EQ(b.captionOffset(), c.iconWidth ? c.iconWidth + 6 : 3);
    }
}

// The recipients' count on the narrow To/Cc/Bcc button never covers its
// caption: a wider count cuts the caption as drawn, the caption itself stays.
TEST(bevelPopUp, TheSmallNumberNeverCoversTheCaption) {
    bevelPopUp b;
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixed.setPixelSize(12);
    b.setFont(fixed);
    const QFontMetrics fm(fixed);
    for (int width : {35, 64}) {
        b.resize(width, 24);
        for (const QString& caption : {QStringLiteral(" To"), QStringLiteral("bcc"), QStringLiteral("Recipients")}) {
            // Unlike setCaption, which cuts text() itself, the shortening for the count shows only
            // in paintedCaption().
            b.setText(caption);
            for (int n : {3, 12, 123}) {
                b.setSmallNum(n);
                const int captionEnd = b.captionOffset() + fm.horizontalAdvance(b.paintedCaption());
                EXPECT_LE(captionEnd, b.smallNumLeft()) << "width " << width << ", count " << n;
                EXPECT_EQ(b.text(), caption);
            }
        }
    }
    b.resize(120, 24);
    b.setSmallNum(0);
    EXPECT_EQ(b.paintedCaption(), "Recipients");
}

// At the To/Cc/Bcc button's least width, beside any count, the caption as
// drawn still tells the three states apart: it keeps the state's first letter.
TEST(bevelPopUp, TheStateStaysVisibleBesideTheCountAtTheLeastWidth) {
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixed.setPixelSize(12);
    QFont large = QApplication::font();
    large.setPointSize(13);
    for (const QFont& font : {fixed, QApplication::font(), large}) {
        SCOPED_TRACE(font.toString().toStdString());
        bevelPopUp b;
        b.setFont(font);
        b.resize(35, 24);
        const QFontMetrics fm(font);
        for (int n : {1, 7, 12, 123}) {
            QStringList shown;
            for (const char* caption : {" To", " cc", "bcc"}) {
                b.setText(QString::fromLatin1(caption));
                b.setSmallNum(n);
                const QString painted = b.paintedCaption();
                // Has to end the test on an empty caption, because at(0) below needs at least one
                // character.
                ASSERT_FALSE(painted.trimmed().isEmpty()) << caption << " count " << n;
                EXPECT_EQ(painted.trimmed().at(0), QString::fromLatin1(caption).trimmed().at(0))
                    << caption << " count " << n;
                EXPECT_LE(b.captionOffset() + fm.horizontalAdvance(painted), b.smallNumLeft()) << caption;
                shown << painted;
            }
            // A set drops duplicates, so 3 means that no two states are drawn alike.
            EXPECT_EQ(QSet<QString>(shown.begin(), shown.end()).size(), 3) << shown.join('|').toStdString();
        }
        // With no count the whole caption is drawn.
        b.setText(QStringLiteral("bcc"));
        b.setSmallNum(0);
        EXPECT_EQ(b.paintedCaption(), "bcc");
    }
}

TEST(bevelPopUp, PressOpensUnderTheButtonAndReportsTheChoice) {
    RecordingMenuBackend backend;
    QWidget window;
    window.move(100, 50);
    auto* b = new bevelPopUp(&window);
    b->setGeometry(20, 30, 90, 28);
    window.resize(200, 100);
    window.show();
    b->setIcon(solidIcon(16, 16, QColor(30, 120, 200)));
    b->setSmallNum(3);
    b->setCaption("Attachments");
    b->Menu = std::make_shared<HCMenu>(backend);
    b->Menu->append("One");
    b->Menu->append("Two");
    QSignalSpy change(b, &bevelPopUp::Change);
    QSignalSpy down(b, &bevelPopUp::MouseDown);

    bool pressedWhileOpen = false, dimmedWhileOpen = false;
    // Runs inside the mouse call. The pressed look is gone again when that call returns, so it is
    // saved in the two flags.
    backend.whileOpen = [&] {
        pressedWhileOpen = b->isChecked();
        dimmedWhileOpen = &b->shownFace() == &b->myIconDimmed;
        saveScreenshot(window, "bevelPopUp_open");
    };
    backend.chooseMenuId = 1000;
    // The backend counts items from 1 and SelectedItem from 0, so choice 2 is reported as 1.
    backend.chooseItem = 2;
    QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(5, 6));
    EXPECT_TRUE(pressedWhileOpen);
    EXPECT_TRUE(dimmedWhileOpen);
    EXPECT_FALSE(b->isChecked());
    EXPECT_EQ(&b->shownFace(), &b->myIcon);
    ASSERT_EQ(down.size(), 1);
    EXPECT_EQ(down[0][0].toInt(), 5);
    ASSERT_EQ(change.size(), 1);
    EXPECT_EQ(change[0][0].value<HCMenu*>(), b->Menu.get());
    EXPECT_EQ(b->Menu->SelectedItem, 1);
    // The menu opens 1 pixel in from the button's left edge and 4 below its bottom, at (1, 32) for
    // a height of 28. The recorded call lists y before x.
    const QPoint at = b->mapToGlobal(QPoint(1, 28 + 4));
    EXPECT_EQ(backend.callsStartingWith("popUpMenuSelect").value(0),
              QString("popUpMenuSelect 1 %1 %2 1").arg(at.y()).arg(at.x()));
    saveScreenshot(window, "bevelPopUp_released");

    // Dismissed: Change still comes, with none.
    backend.chooseMenuId = 0;
    QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(5, 6));
    ASSERT_EQ(change.size(), 2);
    EXPECT_EQ(change[1][0].value<HCMenu*>(), nullptr);
    EXPECT_FALSE(b->isChecked());
}

TEST(bevelPopUp, OwnerMayReplaceTheMenuOrCloseTheButtonWhileOpen) {
    RecordingMenuBackend backend;
    QWidget window;
    auto* b = new bevelPopUp(&window);
    b->resize(60, 24);
    b->setIcon(solidIcon(8, 8, Qt::red));
    b->Menu = std::make_shared<HCMenu>(backend);
    b->Menu->append("One");
    HCMenu* reported = nullptr;
    QObject::connect(b, &bevelPopUp::Change, [&](HCMenu* m) {
        reported = m;
        if (m) {
            EXPECT_EQ(m->Items.at(0)->Text, "One");
        }
    });
    backend.chooseMenuId = 1000;
    backend.chooseItem = 1;
    // Drops the owner's hold on the open menu and puts an empty one in its place. The handler
    // still reads "One" from the reported menu, so the press must keep the opened menu alive until
    // Change has been sent.
    backend.whileOpen = [&] { b->Menu = std::make_shared<HCMenu>(backend); };
    QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(3, 3));
    // Compared with null only: the replaced menu may no longer exist once the press is over.
    EXPECT_NE(reported, nullptr);

    backend.chooseMenuId = 0;
    backend.whileOpen = [&] { delete b; };
    // The button is deleted inside its own press, which must not touch it afterwards. mouseClick
    // would go on to send a release to the deleted button, so only a press is sent.
    QTest::mousePress(b, Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_TRUE(window.findChildren<bevelPopUp*>().isEmpty());
}
