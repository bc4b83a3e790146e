// Stand-ins for the compose and folder operations the main window calls;
// they record their calls in standInCalls. The compose and folder work
// replaces them.
#include "mainwindow/windowmain.h"
#include <QDragEnterEvent>
#include <QDropEvent>

#include "menus/bevelpopup.h"

namespace mainwindow {

void WindowMain::setupMenus(const QString& folderName, bool showIn) {
    standInCalls << QStringLiteral("setupMenus %1 %2").arg(folderName).arg(showIn);
    if (showIn) folders_bvb()->setCaption(QStringLiteral("In"));
    setDeleteButtonCaption();
}
void WindowMain::doEmptyTrash() { standInCalls << QStringLiteral("doEmptyTrash"); }
void WindowMain::refreshGroups() { standInCalls << QStringLiteral("refreshGroups"); }
void WindowMain::iconsSetup() { standInCalls << QStringLiteral("iconsSetup"); }
void WindowMain::cmdClearOutbox() { standInCalls << QStringLiteral("cmdClearOutbox"); }
void WindowMain::enableOutBoxButtons() { standInCalls << QStringLiteral("enableOutBoxButtons"); }
bool WindowMain::keyboardSendMail(int, Qt::KeyboardModifiers) { return false; }
bool WindowMain::handleSpecialCommandKeys(const QString& key, Qt::KeyboardModifiers) {
    standInCalls << QStringLiteral("handleSpecialCommandKeys ") + key;
    return false;
}
void WindowMain::attachmentsAdd(const QString& file) { standInCalls << QStringLiteral("attachmentsAdd ") + file; }
void WindowMain::dragEnterEvent(QDragEnterEvent* e) {
    if (acceptsDrag(e->mimeData())) e->acceptProposedAction();
}
void WindowMain::dropEvent(QDropEvent* e) { dropAt(e); }

}  // namespace mainwindow
