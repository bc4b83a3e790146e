// Saves a widget's picture beside the test binary, for a look by eye.
#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QWidget>

inline QString saveScreenshot(QWidget& w, const QString& name) {
    const QString dir = QCoreApplication::applicationDirPath() + "/screenshots";
    QDir().mkpath(dir);
    const QString path = dir + "/" + name + ".png";
    w.grab().save(path);
    return path;
}
