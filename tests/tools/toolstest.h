// Shared pieces of the tool windows' tests: screenshots beside the test
// binary and a shown, active window so that the keyboard focus moves.
#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <functional>

namespace toolstest {

inline QString saveShot(QWidget* w, const QString& name) {
    const QString dir = QCoreApplication::applicationDirPath() + "/screenshots";
    QDir().mkpath(dir);
    const QString path = dir + "/" + name + ".png";
    w->grab().save(path);
    return path;
}

inline bool showActive(QWidget* w) {
    w->show();
    w->activateWindow();
    QApplication::setActiveWindow(w);
    return QTest::qWaitForWindowActive(w);
}

// Runs f once the modal dialog that is about to open is up.
inline void whenModal(std::function<void(QWidget*)> f) {
    QTimer::singleShot(0, [f] {
        QWidget* w = QApplication::activeModalWidget();
        f(w);
    });
}

}  // namespace toolstest
