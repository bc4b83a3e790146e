// Commands of the window's other parts that the compose side calls, as
// stand-ins recording their calls until those parts land.
#include "mainwindow/windowmain.h"

namespace mainwindow {

void WindowMain::doFind(const QString& text, int direction) {
    standInCalls << QStringLiteral("doFind %1 %2").arg(text).arg(direction);
}

void WindowMain::newMessageFlasherStop() { standInCalls << QStringLiteral("newMessageFlasherStop"); }

}  // namespace mainwindow
