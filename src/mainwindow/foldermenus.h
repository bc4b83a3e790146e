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
#include <memory>

class QAction;
class QMenu;
class HCMenu;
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

    // The folder, move and status pop-ups' menus (none until the window opens).
    HCMenu* folderMenu() const { return folderMenu_.get(); }
    HCMenu* moveMenu() const { return moveMenu_.get(); }
    HCMenu* statusMenu() const { return statusMenu_.get(); }
    // Where the user's folders start in the folder menu, and how many built-in folders it lists.
    int32_t FolderOffsetToUserItems() const { return FolderOffsetToUserItems_; }
    int32_t FolderBuiltInItemsCount() const { return FolderBuiltInItemsCount_; }
    // The menu bar's Folders, Move To and Set Status menus (none without a menu bar).
    QMenu* theFolderMenu() const { return theFolderMenu_; }
    QMenu* MailMoveTo() const { return MailMoveTo_; }
    QMenu* mailStatus() const { return mailStatus_; }
    void setBarMenus(QMenu* folders, QMenu* moveTo, QMenu* status) {
        theFolderMenu_ = folders;
        MailMoveTo_ = moveTo;
        mailStatus_ = status;
    }

private:
    friend class WindowMain;  // keeps the Delete entry's text with the button's caption, and fills the menus
    WindowMain& window_;
    mainServices& app_;
    popUps popUps_;
    QString deleteMenuText_;
    std::shared_ptr<HCMenu> folderMenu_, moveMenu_, statusMenu_;
    int32_t FolderOffsetToUserItems_ = 4;
    int32_t FolderBuiltInItemsCount_ = 4;
    QMenu* theFolderMenu_ = nullptr;
    QMenu* MailMoveTo_ = nullptr;
    QMenu* mailStatus_ = nullptr;
};

}  // namespace mainwindow
