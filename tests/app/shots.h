// Window screenshots of the tests, saved beside the test binary in "screenshots".
#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QWidget>

inline QString saveShot(QWidget& w, const QString& name) {
    const QString folder = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("screenshots"));
    QDir().mkpath(folder);
    const QString file = QDir(folder).filePath(name + QStringLiteral(".png"));
    w.grab().save(file);
    return file;
}
