#include "platform/alerts.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QUrl>
#include <cstdio>

namespace platform {

namespace {
class HeadlessDesktop : public Desktop {
public:
    void systemAlert(int kind, const QString& message, const QString& explanation) override {
        std::fprintf(stderr, "Kavimo alert: %s %s\n", qPrintable(message), qPrintable(explanation));
    }
    void messageBox(const QString& text) override {
        std::fprintf(stderr, "Kavimo: %s\n", qPrintable(text));
    }
    void openURL(const QString& url) override { QDesktopServices::openUrl(QUrl(url)); }
    void quit(int status) override {
        if (QCoreApplication::instance())
            QCoreApplication::exit(status);
        else
            std::exit(status);
    }
};
HeadlessDesktop headless;
Desktop* installed = nullptr;
}  // namespace

Desktop& desktop() { return installed ? *installed : headless; }
void setDesktop(Desktop* d) { installed = d; }

}  // namespace platform
