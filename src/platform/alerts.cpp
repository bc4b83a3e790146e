#include "platform/alerts.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDesktopServices>
#include <QGuiApplication>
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

bool Desktop::question(int kind, const QString& message, const QString& explanation, bool okCancel) {
    systemAlert(kind, message, explanation);
    return false;
}

// Headless there is nothing to beep with; the desktop program's services
// override this with the widget toolkit's beep.
void Desktop::beep() {}

Qt::KeyboardModifiers Desktop::keyboardModifiers() const {
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return QGuiApplication::queryKeyboardModifiers();
    return Qt::NoModifier;
}

Qt::MouseButtons Desktop::mouseButtons() const {
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return QGuiApplication::mouseButtons();
    return Qt::NoButton;
}

QPoint Desktop::pointerPosition() const {
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return QCursor::pos();
    return {};
}

Desktop& desktop() { return installed ? *installed : headless; }
void setDesktop(Desktop* d) { installed = d; }

}  // namespace platform
