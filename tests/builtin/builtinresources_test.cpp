#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "builtin/builtinresources.h"

using builtin::builtinResources;

namespace {
// A copy of the program's resources in a folder, so files can go and come back.
void copyResources(const QString& to) {
    QDir().mkpath(to + "/pictures");
    QDir().mkpath(to + "/sounds");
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
        EXPECT_EQ(corner.red(), 255);
        EXPECT_EQ(corner.alpha(), c.whiteTransparent ? 0 : 255);
        // Something is drawn: at least a quarter of the pixels are not white.
        int drawn = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) drawn += (first->pixel(x, y) & 0xffffff) != 0xffffff;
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
    ASSERT_TRUE(QFile::rename(zoom, zoomAside));
    EXPECT_EQ(res.KavimoZoom(), nullptr);
    ASSERT_TRUE(QFile::rename(zoomAside, zoom));
    EXPECT_EQ(res.KavimoZoom(), nullptr);  // not tried again in this run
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
    f.close();
    builtinResources broken(other.path());
    EXPECT_EQ(broken.KavimoStrum(), nullptr);
}
