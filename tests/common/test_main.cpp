// The main of every test binary: creates the Qt application object on the
// offscreen platform, then runs the tests. The application's notify is
// guarded as the program's is, so a failure that escapes a slot reaches the
// exception reporter.
#include <QApplication>
#include <QLocale>
#include <gtest/gtest.h>

#include "foundation/betastuff.h"

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QLocale::setDefault(QLocale::c());
    betaStuff::guardedApplication<QApplication> app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
