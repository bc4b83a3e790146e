// The test display works: a real window is drawn by the X server, read back
// from the screen, and caught by the whole-display screenshot script.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QWidget>

namespace {
const QColor paint(208, 60, 140);

bool near(QColor a, QColor b) {
    return qAbs(a.red() - b.red()) <= 2 && qAbs(a.green() - b.green()) <= 2 && qAbs(a.blue() - b.blue()) <= 2;
}

QString shotsFolder() {
    const QString folder = QDir::current().filePath(QStringLiteral("screenshots"));
    QDir().mkpath(folder);
    return folder;
}
}  // namespace

TEST(XDisplay, AWindowIsShownOnTheRealDisplayAndGrabbed) {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QWidget w;
    w.setObjectName(QStringLiteral("xdisplayProbe"));
    w.setWindowTitle(QStringLiteral("Kavimo display check"));
    w.setAutoFillBackground(true);
    QPalette p = w.palette();
    p.setColor(QPalette::Window, paint);
    w.setPalette(p);
    w.setGeometry(60, 80, 240, 160);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    QTest::qWait(100);  // the server's copy of the first paint

    const QImage own = w.grab().toImage();
    ASSERT_FALSE(own.isNull());
    own.save(QDir(shotsFolder()).filePath(QStringLiteral("xdisplay_probe.png")));
    EXPECT_TRUE(near(own.pixelColor(own.width() / 2, own.height() / 2), paint));

    // What the X server holds on screen, not what Qt painted for itself.
    QScreen* screen = w.screen();
    ASSERT_TRUE(screen);
    const QRect onScreen(w.mapToGlobal(QPoint(0, 0)), w.size());
    const QImage server =
        screen->grabWindow(0, onScreen.x(), onScreen.y(), onScreen.width(), onScreen.height()).toImage();
    ASSERT_EQ(server.size(), w.size() * w.devicePixelRatio());
    EXPECT_TRUE(near(server.pixelColor(server.width() / 2, server.height() / 2), paint));
    EXPECT_TRUE(near(server.pixelColor(2, 2), paint));

    // The whole-display screenshot script sees the same window.
    const QString out = QDir(shotsFolder()).filePath(QStringLiteral("xdisplay_whole.png"));
    QFile::remove(out);
    QProcess shot;
    shot.start(qEnvironmentVariable("PYTHON", QStringLiteral("python3")),
               {qEnvironmentVariable("KAVIMO_TEST_SOURCE_DIR") + QStringLiteral("/scripts/xshot.py"), out});
    ASSERT_TRUE(shot.waitForFinished(60000));
    ASSERT_EQ(shot.exitCode(), 0) << shot.readAllStandardError().toStdString();
    const QImage whole(out);
    ASSERT_FALSE(whole.isNull());
    EXPECT_EQ(whole.size(), screen->geometry().size() * screen->devicePixelRatio());
    const QPoint centre = onScreen.center() * screen->devicePixelRatio();
    EXPECT_TRUE(near(whole.pixelColor(centre), paint));
    EXPECT_FALSE(near(whole.pixelColor(onScreen.right() + 20, onScreen.bottom() + 20), paint));
}
