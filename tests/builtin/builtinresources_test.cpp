/*
 * Checks the getters of builtinResources, either on the program's own resources under :/kavimo or
 * on a folder passed to the constructor. Tables of member pointers let one loop run the same
 * checks over many getters, and a second call must give the same pointer as the first. The folder
 * tests take a file away or spoil it before its getter is first called, because failures are
 * remembered differently: a lost sound stays absent, while a lost picture or cursor is looked for
 * again. The loaded pictures and cursors are also drawn on one sheet, saved beside the test
 * binary.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QCoreApplication>
#include <QCursor>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>

#include "builtin/builtinresources.h"

using builtin::builtinResources;

namespace {
// A copy of the program's resources in a folder, so files can go and come back.
void copyResources(const QString& to) {
    // QFile::copy neither creates folders nor overwrites a file, so the folders are made first and
    // the target has to be a fresh directory.
    QDir().mkpath(to + "/pictures");
    QDir().mkpath(to + "/sounds");
    // A failed ASSERT_TRUE returns from this helper, not from the test that called it.
    for (const char* f : {"iconMail.png", "iconPhone.png", "iconBugle.png"})
        ASSERT_TRUE(QFile::copy(QString(":/kavimo/pictures/") + f, to + "/pictures/" + f));
    for (const char* f : {"Kavimo Bing!.wav", "Kavimo Strum.wav", "Kavimo Zoom.wav"})
        ASSERT_TRUE(QFile::copy(QString(":/kavimo/sounds/") + f, to + "/sounds/" + f));
}
}  // namespace

TEST(BuiltinResources, PicturesAreOurSixteenPixelIconsAndCached) {
    builtinResources res;
    struct Case {
        const char* name;
        // A pointer to a member function, called as (res.*c.get)(), so that one loop serves
        // getters of the same signature.
        const QImage* (builtinResources::*get)();
        bool whiteTransparent;
    } cases[] = {{"iconMail", &builtinResources::iconMail, true},
                 {"iconPhone", &builtinResources::iconPhone, true},
                 {"iconBugle", &builtinResources::iconBugle, false},
                 {"clip", &builtinResources::clip, true},
                 {"nullFile", &builtinResources::nullFile, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage* first = (res.*c.get)();
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->size(), QSize(16, 16));
        EXPECT_EQ((res.*c.get)(), first);  // the same object every time
        // The top-left pixel is white ground in every icon.
        const QColor corner = first->pixelColor(0, 0);
        // White that was made transparent must keep its colour: red stays 255 even where alpha is
        // expected to be 0.
        EXPECT_EQ(corner.red(), 255);
        EXPECT_EQ(corner.alpha(), c.whiteTransparent ? 0 : 255);
        // Something is drawn: at least a quarter of the pixels are not white.
        int drawn = 0;
        // The mask drops alpha, so ground that is transparent but still white in colour is not
        // counted as drawn.
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) drawn += (first->pixel(x, y) & 0xffffff) != 0xffffff;
        // 16 x 16 is 256 pixels, a quarter is 64, and the strict comparison asks for 65 or more.
        EXPECT_GT(drawn, 64);
    }
}

TEST(BuiltinResources, SoundsAreWaveFilesUnderTheirListNames) {
    builtinResources res;
    const builtin::builtinSound* sounds[] = {res.KavimoBing(), res.KavimoStrum(), res.KavimoZoom()};
    const char* names[] = {"Kavimo Bing!", "Kavimo Strum", "Kavimo Zoom"};
    for (int i = 0; i < 3; ++i) {
        ASSERT_NE(sounds[i], nullptr) << names[i];
        EXPECT_EQ(sounds[i]->name, names[i]);
        EXPECT_TRUE(builtinResources::isWave(sounds[i]->bytes));
        EXPECT_GT(sounds[i]->bytes.size(), 10000);
        EXPECT_EQ(sounds[i]->source.scheme(), "qrc");
        // A qrc URL has a path such as /kavimo/sounds/name.wav; with a colon in front it becomes
        // the resource name that QFile understands.
        EXPECT_TRUE(QFile::exists(":" + sounds[i]->source.path())) << sounds[i]->source.toString().toStdString();
    }
    EXPECT_EQ(res.KavimoBing(), sounds[0]);
}

TEST(BuiltinResources, AMissingSoundStaysAbsentAMissingPictureIsTriedAgain) {
    QTemporaryDir dir;
    copyResources(dir.path());
    builtinResources res(dir.path());
    const QString zoom = dir.filePath("sounds/Kavimo Zoom.wav");
    const QString zoomAside = dir.filePath("zoom.aside");
    // The file must be gone before the first call of KavimoZoom, since it is the first attempt
    // that decides for this object.
    ASSERT_TRUE(QFile::rename(zoom, zoomAside));
    EXPECT_EQ(res.KavimoZoom(), nullptr);
    ASSERT_TRUE(QFile::rename(zoomAside, zoom));
    EXPECT_EQ(res.KavimoZoom(), nullptr);  // not tried again in this run
    // One lost sound must not take the others with it: this one is asked for after the failure and
    // still loads.
    ASSERT_NE(res.KavimoBing(), nullptr);
    EXPECT_TRUE(res.KavimoBing()->source.isLocalFile());

    const QString phone = dir.filePath("pictures/iconPhone.png");
    ASSERT_TRUE(QFile::rename(phone, phone + ".aside"));
    EXPECT_EQ(res.iconPhone(), nullptr);
    ASSERT_TRUE(QFile::rename(phone + ".aside", phone));
    EXPECT_NE(res.iconPhone(), nullptr);  // loads at the next call after the restore

    // A file that is not a WAV file is no sound.
    QTemporaryDir other;
    copyResources(other.path());
    QFile f(other.filePath("sounds/Kavimo Strum.wav"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("not a sound");
    // Closing flushes QFile's buffer, so the new object below reads the spoiled content.
    f.close();
    builtinResources broken(other.path());
    EXPECT_EQ(broken.KavimoStrum(), nullptr);
}

namespace {
struct pictureCase {
    const char* name;
    const QImage* (builtinResources::*get)();
    // True demands that no pixel is fully transparent; false demands at least one such pixel and
    // no opaque white left anywhere. It is the opposite of whiteTransparent above: clip is true
    // there and false here.
    bool keepsWhite;
};
const pictureCase kPictures[] = {
    {"destOn", &builtinResources::destOn, false},
    {"destOff", &builtinResources::destOff, false},
    {"destDash", &builtinResources::destDash, true},
    {"statusUnread", &builtinResources::statusUnread, false},
    {"statusStared", &builtinResources::statusStared, false},
    {"statusBang", &builtinResources::statusBang, false},
    {"statusChecked", &builtinResources::statusChecked, false},
    {"statusQuestion", &builtinResources::statusQuestion, false},
    {"statusReply", &builtinResources::statusReply, false},
    {"statusPending", &builtinResources::statusPending, false},
    {"statusRRcheck", &builtinResources::statusRRcheck, false},
    {"statusReminder", &builtinResources::statusReminder, false},
    {"clip", &builtinResources::clip, false},
    {"clipdim", &builtinResources::clipdim, false},
    {"groups", &builtinResources::groups, false},
    {"folder", &builtinResources::folder, false},
    {"divV", &builtinResources::divV, false},
    {"divH", &builtinResources::divH, false},
    {"clockon", &builtinResources::clockon, false},
    {"clock", &builtinResources::clock, false},
    {"nullFile", &builtinResources::nullFile, true},
    {"logoBig", &builtinResources::logoBig, false},
    {"AboutBox", &builtinResources::AboutBox, true},
};
struct cursorCase {
    const char* name;
    const QCursor* (builtinResources::*get)();
};
const cursorCase kCursors[] = {{"grab", &builtinResources::grab},
                               {"cursorHorizontalAdjust", &builtinResources::cursorHorizontalAdjust},
                               {"cursorVerticalAdjust", &builtinResources::cursorVerticalAdjust}};
}  // namespace

TEST(BuiltinResources, EveryPictureAndCursorLoadsOnceAndWhiteIsClearWhereItShouldBe) {
    builtinResources res;
    std::vector<QImage> shown;
    for (const pictureCase& c : kPictures) {
        SCOPED_TRACE(c.name);
        const QImage* first = (res.*c.get)();
        ASSERT_NE(first, nullptr);
        EXPECT_EQ((res.*c.get)(), first);
        bool anyWhite = false, anyClear = false;
        for (int y = 0; y < first->height(); ++y)
            for (int x = 0; x < first->width(); ++x) {
                const QColor p = first->pixelColor(x, y);
                // White counts only at alpha 255 and clear only at alpha 0, so a half-transparent
                // edge pixel is neither.
                anyWhite |= p.alpha() == 255 && p.red() == 255 && p.green() == 255 && p.blue() == 255;
                anyClear |= p.alpha() == 0;
            }
        if (c.keepsWhite) {
            EXPECT_FALSE(anyClear);
        } else {
            EXPECT_TRUE(anyClear);
            EXPECT_FALSE(anyWhite);
        }
        shown.push_back(*first);
    }
    for (const cursorCase& c : kCursors) {
        SCOPED_TRACE(c.name);
        const QCursor* first = (res.*c.get)();
        ASSERT_NE(first, nullptr);
        EXPECT_EQ((res.*c.get)(), first);
        // The hot spot is the middle of the 16 x 16 cursor.
        EXPECT_EQ(first->hotSpot(), QPoint(8, 8));
        EXPECT_EQ(first->pixmap().size(), QSize(16, 16));
        shown.push_back(first->pixmap().toImage());
    }
    // A sheet of them all, four times larger, on a grey ground.
    QImage sheet(8 + 4 * 460, 8 + 4 * 210, QImage::Format_ARGB32);
    // A new QImage holds uninitialised pixels, so it is filled before anything is drawn; grey also
    // shows up transparent places and white ones.
    sheet.fill(QColor(200, 200, 200));
    QPainter p(&sheet);
    int x = 8, y = 8, rowHeight = 0;
    for (const QImage& i : shown) {
        // Images wider than 100 pixels keep their size; smaller ones are enlarged, 16 pixels
        // becoming 64.
        const QImage big = i.width() > 100 ? i : i.scaled(i.size() * 4);
        // Images are set in rows from left to right, with gaps of 8. The sheet is 1848 wide and an
        // enlarged icon takes 72 with its gap, so 25 of them fit in a row before x returns to 8.
        if (x + big.width() > sheet.width()) {
            x = 8;
            // The row drops by its tallest image, so the height is used before it is reset for the
            // next row.
            y += rowHeight + 8;
            rowHeight = 0;
        }
        p.drawImage(x, y, big);
        x += big.width() + 8;
        rowHeight = std::max(rowHeight, big.height());
    }
    // The painter has to let go of the image before it is saved.
    p.end();
    const QString folder = QCoreApplication::applicationDirPath() + "/screenshots";
    QDir().mkpath(folder);
    EXPECT_TRUE(sheet.save(folder + "/builtin_pictures_and_cursors.png"));
}

TEST(BuiltinResources, AMissingPictureOrCursorIsTriedAgainAfterItComesBack) {
    QTemporaryDir dir;
    // The two folders exist but are empty, so the first calls fail for want of the file alone.
    QDir().mkpath(dir.filePath("pictures"));
    QDir().mkpath(dir.filePath("cursors"));
    builtinResources res(dir.path());
    EXPECT_EQ(res.folder(), nullptr);
    EXPECT_EQ(res.grab(), nullptr);
    ASSERT_TRUE(QFile::copy(":/kavimo/pictures/folder.png", dir.filePath("pictures/folder.png")));
    ASSERT_TRUE(QFile::copy(":/kavimo/cursors/grab.png", dir.filePath("cursors/grab.png")));
    EXPECT_NE(res.folder(), nullptr);
    EXPECT_NE(res.grab(), nullptr);
}
