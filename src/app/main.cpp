// Kavimo's entry point. The application controller is not built yet: for now
// the program says so plainly and exits. With KAVIMO_TEST_DRIVER set it runs
// the test driver instead, answering "ping" and "quit" until its input ends.
#include <QApplication>
#include <QMessageBox>
#include <cstdio>

#include "app/testdriver.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kavimo"));
    if (testDriver::enabled()) {
        testDriver driver;
        driver.registerCommand(QStringLiteral("ping"), [](const QJsonObject&) { return QJsonObject(); });
        driver.registerCommand(QStringLiteral("quit"), [](const QJsonObject&) {
            QCoreApplication::exit(0);
            return QJsonObject();
        });
        driver.listen([] { QCoreApplication::exit(0); });
        driver.event(QStringLiteral("ready"));
        return QApplication::exec();
    }
    const char* text =
        "Kavimo's messaging core is still being built: this version can't send or receive messages yet.";
    std::fprintf(stderr, "%s\n", text);
    if (qEnvironmentVariableIsEmpty("KAVIMO_NO_GUI") && QApplication::platformName() != QLatin1String("offscreen"))
        QMessageBox::information(nullptr, QStringLiteral("Kavimo"), QString::fromUtf8(text));
    return 0;
}
