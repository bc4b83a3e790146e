// Kavimo's entry point. The application controller is not built yet: for now
// the program says so plainly and exits.
#include <QApplication>
#include <QMessageBox>
#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kavimo"));
    const char* text =
        "Kavimo's messaging core is still being built: this version can't send or receive messages yet.";
    std::fprintf(stderr, "%s\n", text);
    if (qEnvironmentVariableIsEmpty("KAVIMO_NO_GUI") && QApplication::platformName() != QLatin1String("offscreen"))
        QMessageBox::information(nullptr, QStringLiteral("Kavimo"), QString::fromUtf8(text));
    return 0;
}
