// Commands of the window's other parts that the compose side calls, as
// stand-ins recording their calls until those parts land.
#include <QMimeData>
#include <QUrl>

#include "editing/speller.h"
#include "mainwindow/mainservices.h"
#include "mainwindow/windowmain.h"
#include "platform/task.h"

namespace mainwindow {

void WindowMain::doFind(const QString& text, int direction) {
    standInCalls << QStringLiteral("doFind %1 %2").arg(text).arg(direction);
}

void WindowMain::doDropObjectEvent(const QMimeData& drag, QPoint) {
    services_.app.resetInactivity();
    if (!takesDrop(&drag)) return;
    for (const QUrl& url : drag.urls()) {
        if (!url.isLocalFile()) continue;
        attachmentsAdd(url.toLocalFile());
        platform::syncYield();
    }
    if (drag.hasText() && !drag.hasUrls()) outBox()->insertText(drag.text(), true);
    enableOutBoxButtons();
}

void WindowMain::newMessageFlasherStop() { standInCalls << QStringLiteral("newMessageFlasherStop"); }

}  // namespace mainwindow
