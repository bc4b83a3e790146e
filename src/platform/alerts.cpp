/*
 * Supplies the answers a desktop gives when nobody is there to respond, and a version that writes
 * its alerts to standard error. Callers reach whichever desktop is current through desktop().
 */
#include "platform/alerts.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QUrl>
#include <cstdio>

#include "platform/services.h"

namespace platform {

void HeadlessDesktop::systemAlert(int kind, const QString& message, const QString& explanation) {
    std::fprintf(stderr, "Kavimo alert: %s %s\n", qPrintable(message), qPrintable(explanation));
}
void HeadlessDesktop::messageBox(const QString& text) { std::fprintf(stderr, "Kavimo: %s\n", qPrintable(text)); }
void HeadlessDesktop::openURL(const QString& url) { QDesktopServices::openUrl(QUrl(url)); }
// With an application object this only asks the event loop to end and then returns, so the
// caller's next lines still run; std::exit doesn't return.
void HeadlessDesktop::quit(int status) {
    if (QCoreApplication::instance()) QCoreApplication::exit(status);
    else std::exit(status);
}

bool Desktop::question(int kind, const QString& message, const QString& explanation, bool okCancel) {
    systemAlert(kind, message, explanation);
    return false;
}

// The answer is -1 because 0 is already the index of the first button.
int Desktop::choice(int kind, const QString& message, const QString& explanation, const QStringList&) {
    systemAlert(kind, message, explanation);
    return -1;
}

// No value differs from an empty text, which a user could have entered.
std::optional<QString> Desktop::askText(const QString&, const QString&, bool) { return std::nullopt; }

// Headless there is nothing to beep with; the desktop program's services
// override this with the widget toolkit's beep.
void Desktop::beep() {}

Qt::KeyboardModifiers Desktop::keyboardModifiers() const {
    // The cast also fails for a plain QCoreApplication, which has no keyboard state to ask.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return QGuiApplication::queryKeyboardModifiers();
    return Qt::NoModifier;
}

Qt::MouseButtons Desktop::mouseButtons() const {
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return QGuiApplication::mouseButtons();
    return Qt::NoButton;
}

QPoint Desktop::pointerPosition() const {
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return QCursor::pos();
    return {};
}

// Looked up at each call, so a reference kept by a caller would miss a later change of services.
Desktop& desktop() { return *services().desktop; }

}  // namespace platform
