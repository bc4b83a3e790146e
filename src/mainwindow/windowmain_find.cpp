// Find in messages from the main window: the commands, their direction, a
// new search or the current one continued.
#include "mainwindow/mainservices.h"
#include "editing/editfieldundoabletextedit.h"
#include "editing/speller.h"
#include "mainwindow/windowmain.h"
#include "menus/bevelpopup.h"
#include "menus/hcmenu.h"
#include "platform/alerts.h"

namespace mainwindow {

void WindowMain::cmdFind() {
    services_.app.resetInactivity();
    QString text = find ? find->searchString() : QString();
    if (services_.app.askFindText(text)) doFind(text, 0);
}

void WindowMain::cmdFindAgain() {
    services_.app.resetInactivity();
    doFind(QString(), 0);
}

int WindowMain::getFindDirection() const { return services_.desktop.keyboardModifiers() & Qt::ShiftModifier ? -1 : 1; }

void WindowMain::doFind(const QString& searchText, int direction) {
    if (direction == 0) direction = getFindDirection();
    QPointer<WindowMain> self(this);
    auto done = [self](bool found) {
        if (self && !found) self->services_.desktop.beep();
    };
    if (!searchText.isEmpty()) {
        find = services_.app.newFind(searchText, *this);
        if (find) find->find(direction, done);
        return;
    }
    if (!find) return;  // nothing to continue: no sound either
    find->findAgain(direction, done);
}

}  // namespace mainwindow
