/*
 * Shows, raises and activates a window on request, ignoring null.
 */
#include "lock/hidinghandler.h"

void hidingHandler::showWindow(QWidget* window) {
    if (!window) return;
    window->show();
    window->raise();
    window->activateWindow();
}
