// Shared pieces of the controls tests: a shown, active host window, a fake
// desktop and clock, and screenshots saved beside the test binary.
#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QLocale>
#include <QTest>
#include <QWidget>

#include "platform/alerts.h"
#include "platform/clock.h"

namespace controlstest {

inline QString saveShot(QWidget* w, const QString& name) {
    const QString dir = QCoreApplication::applicationDirPath() + "/screenshots";
    QDir().mkpath(dir);
    const QString path = dir + "/" + name + ".png";
    w->grab().save(path);
    return path;
}

// Shows the window and makes it the active one, so the keyboard focus moves.
inline bool showActive(QWidget* w) {
    w->show();
    w->activateWindow();
    QApplication::setActiveWindow(w);
    return QTest::qWaitForWindowActive(w);
}

// The default locale for one test; the C locale comes back afterwards.
class ScopedLocale {
public:
    explicit ScopedLocale(const QString& name) { QLocale::setDefault(QLocale(name)); }
    ~ScopedLocale() { QLocale::setDefault(QLocale::c()); }
};

}  // namespace controlstest
