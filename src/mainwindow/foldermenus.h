// The main window's folders: the folder, move and status pop-ups and their
// menu-bar copies, the folder menu's item texts (as a search walks the
// folders), the choice of a menu item by the role and name in its data, a
// folder's id by name, the text of the Delete entry for the folder shown,
// and the folder commands (new, rename, delete, empty the Trash). Showing a
// folder and setting a status stay the window's commands, which the menus
// call.
#pragma once

#include <QImage>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>

class QAction;
class QMenu;
class QWidget;
class HCMenu;
class Menu;
class bevelPopUp;

namespace menus {
class MenuBackend;
}
namespace platform {
class Clock;
class Desktop;
}  // namespace platform

namespace mainwindow {

class WindowMain;
class mainServices;
class messageList;

class folderMenus {
public:
    struct popUps {
        bevelPopUp* folders_bvb = nullptr;
        bevelPopUp* transfer_bvb = nullptr;
        bevelPopUp* status_bvb = nullptr;
    };
    // What the folders take of the window they sit in.
    struct window {
        // The window's commands the menus run (show a folder, set a status,
        // the delete button's caption, the Templates menu).
        WindowMain& main;
        QWidget& form;
        platform::Desktop& desktop;
        platform::Clock& clock;
        mainServices& app;
        menus::MenuBackend& menuBackend;
        // The menu bar whose Delete entry follows the folder shown; may be none.
        Menu* bar;
        messageList& list;
        // The folder button's picture (none: no picture).
        QImage folderPicture;
    };
    folderMenus(window host, popUps controls);
    folderMenus(const folderMenus&) = delete;
    folderMenus& operator=(const folderMenus&) = delete;

    // Made as the window is built: the pop-ups' menus and handlers, the
    // menu bar's copies, then the menus filled with "In" shown.
    void setup();
    // The window opens: the menus filled again and handed to the pop-ups.
    void open();

    bevelPopUp* folders_bvb() const { return popUps_.folders_bvb; }
    bevelPopUp* transfer_bvb() const { return popUps_.transfer_bvb; }
    bevelPopUp* status_bvb() const { return popUps_.status_bvb; }

    // Fills the folder, move and status menus and their menu-bar copies, with
    // folderName shown (the folder button's when empty) or "In" with showIn.
    void setupMenus(const QString& folderName, bool showIn);
    // The menu-bar or contextual copies of the pop-ups' menus.
    void fillFolderMenu(QMenu* menu);
    void fillMoveMenu(QMenu* menu);
    void fillStatusMenu(QMenu* menu);
    // Checks the folder shown in the menus; Rename and Delete only for a user folder.
    void markFolderMenus(const QString& name);
    // The pop-ups' choices, by the chosen item's role (none: nothing happens).
    void folders_bvb_Change(HCMenu* menu);
    void transfer_bvb_Change(HCMenu* menu);
    void status_bvb_Change(HCMenu* menu);
    // A choice named by its text alone: a folder command, else the folder of that name.
    void folderClick(const QString& text);
    // A menu item's choice, by the role and name kept in its data.
    void menuItemAction(QAction* item);

    // Whether the folder's messages are on screen (the folder shown, or All for any but the Trash).
    bool isFolderCurrent(int32_t folderID);
    void folderNew();
    void folderRename();
    void cmdFolderRename(const QString& oldName, const QString& newName);
    void cmdFolderDelete();
    void cmdEmptyTrash();
    void doEmptyTrash();

    // The folder menu's item texts.
    QStringList folderMenuItems() const;
    // The built-in folders by name (case ignored), then the folders store; 0 when unknown.
    int32_t folderID(const QString& name) const;
    // The Delete entry's text for the folder shown ("&Delete" or "&Trash"),
    // set on the menu bar and kept here.
    const QString& deleteMenuText() const { return deleteMenuText_; }
    void setDeleteMenuText(const QString& text);

    // The folder, move and status pop-ups' menus.
    HCMenu* folderMenu() const { return folderMenu_.get(); }
    HCMenu* moveMenu() const { return moveMenu_.get(); }
    HCMenu* statusMenu() const { return statusMenu_.get(); }
    // Where the user's folders start in the folder menu, and how many built-in folders it lists.
    int32_t FolderOffsetToUserItems() const { return FolderOffsetToUserItems_; }
    int32_t FolderBuiltInItemsCount() const { return FolderBuiltInItemsCount_; }
    // The menu bar's Folders, Move To and Set Status menus (the window's own until a menu bar hands its).
    QMenu* theFolderMenu() const { return theFolderMenu_; }
    QMenu* MailMoveTo() const { return MailMoveTo_; }
    QMenu* mailStatus() const { return mailStatus_; }
    void setBarMenus(QMenu* folders, QMenu* moveTo, QMenu* status) {
        theFolderMenu_ = folders;
        MailMoveTo_ = moveTo;
        mailStatus_ = status;
    }

private:
    // Asks for a folder's name with WindowFolderName; true with the accepted name.
    bool askFolderName(QString& name);
    void cmdFolderNew(const QString& name);
    // Whether the store holds a message filed in the folder.
    bool folderHoldsMessages(int32_t folderID);
    void popUpChoice(HCMenu* menu);

    window host_;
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
