// The main window's folders as code outside the window reaches them: the
// folder, move and status pop-ups, the folder menu's item texts (as a
// search walks the folders), the choice of a menu-bar item by the role and
// name in its data, a folder's id by name, and the text of the Delete entry
// for the folder shown. The folder commands themselves (show, new, rename,
// delete, empty the Trash) stay on the window.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>

class QAction;
class bevelPopUp;

namespace mainwindow {

class WindowMain;
class mainServices;

class folderMenus {
public:
    struct popUps {
        bevelPopUp* folders_bvb = nullptr;
        bevelPopUp* transfer_bvb = nullptr;
        bevelPopUp* status_bvb = nullptr;
    };
    folderMenus(WindowMain& window, mainServices& app, popUps controls);

    bevelPopUp* folders_bvb() const { return popUps_.folders_bvb; }
    bevelPopUp* transfer_bvb() const { return popUps_.transfer_bvb; }
    bevelPopUp* status_bvb() const { return popUps_.status_bvb; }

    // The folder menu's item texts.
    QStringList folderMenuItems() const;
    // A menu-bar item's choice, by the role and name kept in its data.
    void menuItemAction(QAction* item);
    // The built-in folders by name (case ignored), then the folders store; 0 when unknown.
    int32_t folderID(const QString& name) const;
    // The Delete entry's text for the folder shown: "&Delete" or "&Trash".
    const QString& deleteMenuText() const { return deleteMenuText_; }

private:
    friend class WindowMain;  // keeps the Delete entry's text with the button's caption
    WindowMain& window_;
    mainServices& app_;
    popUps popUps_;
    QString deleteMenuText_;
};

}  // namespace mainwindow
