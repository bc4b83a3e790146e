// A window's control by its object name, as a person's tools and the test
// driver find it; none when no child has that name and type.
#pragma once

#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QString>
#include <QToolButton>
#include <QWidget>

#include "controls/divider.h"
#include "editing/editfieldundoabletextedit.h"

namespace mainwindowtest {

template <class T = QWidget>
T* named(const QWidget& window, const QString& name) {
    return window.findChild<T*>(name);
}

}  // namespace mainwindowtest

using mainwindowtest::named;
