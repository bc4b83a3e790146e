// The main of the tests on a real X display: skipped (exit 77) when no
// display is given, otherwise a Qt application on the xcb platform.
#include <QApplication>
#include <QLocale>
#include <cstdio>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::puts("skipped: no X display (DISPLAY is empty); ./test.sh starts one with Xvfb");
        return 77;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    QLocale::setDefault(QLocale::c());
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
