// The main window: one folder's message list, the reading pane, the compose
// area, the toolbar along the top and the status items. Its 35 controls are
// made in a fixed order, each found by name, placed by its form rectangle
// and edge locks (LockLayout) at a starting and minimum size of 700 x 435
// (mainLayout). Code outside keeps to the window's commands and events and
// its collaborators: pane(), compose(), folders() and recipients().
#pragma once

#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <functional>
#include <map>
#include <memory>

#include "controls/divider.h"
#include "controls/reminderbevel.h"
#include "foundation/widgets/winstatewindow.h"
#include "mainwindow/composearea.h"
#include "mainwindow/composehooks.h"
#include "mainwindow/foldermenus.h"
#include "mainwindow/kavimowinstatenew.h"
#include "mainwindow/mainlayout.h"
#include "mainwindow/messagelist.h"
#include "mainwindow/readingpane.h"
#include "mainwindow/windowrecipients.h"
#include "menus/menu.h"

class QAction;
class QDragEnterEvent;
class QDropEvent;
class QFrame;
class QKeyEvent;
class QLabel;
class QMenu;
class QMimeData;
class QProgressBar;
class QPushButton;
class QTextEdit;
class QToolButton;
class HCMenu;
class KVdestsListBoxHandler;
class KVtemplate;
class RLattacher;
class RLmessage;
class RLtransferProgress;
class RLtransferProgressInterface;
class bevelPopUp;
class doubleClickUtilities;
class editFieldUndoableTextEdit;
class flasher;
class recipientsArea;
class settingsMainWindow;
class speller;
class SpellerStuff;

namespace platform {
class Clock;
class Desktop;
class Timer;
}  // namespace platform
namespace menus {
class MenuBackend;
}
namespace controls {
class destsListBox;
class typeAhead;
class upDownArrows;
}  // namespace controls

namespace builtin {
class builtinResources;
}

namespace mainwindow {

class LockLayout;
class formProgress;
class mainAttachmentWell;
class mainServices;
class mainWellMaker;
class messageFind;
class WindowMain;

// The message list's pictures from the built-in library.
messageListPictures builtinListPictures(builtin::builtinResources& pictures);

// What the window is built with.
struct windowMainServices {
    platform::Desktop& desktop;
    platform::Clock& clock;
    mainServices& app;
    menus::MenuBackend& menuBackend;
    SpellerStuff& spellerStuff;
    controls::dividerPictures dividerPictures;
    controls::reminderPictures reminderPictures;
    controls::reminderDelayDialog reminderDialog;
    // The menu bar whose entries the window serves and enables; may be none.
    Menu* bar = nullptr;
    // The message list's pictures and the new-mail picture ("unread").
    messageListPictures listPictures = {};
    const QImage* unreadPicture = nullptr;
    // Makes the toolbar's attachment well when hooks.well gives none (the
    // real well comes from hooks.well, made with its controls); without
    // either the window keeps a plain well that only shows and hides.
    std::function<std::unique_ptr<mainAttachmentWell>(WindowMain&)> makeWell = {};
    // The compose side's windows and widgets from above (composehooks.h).
    composeHooks hooks = {};
};

class WindowMain : public winStateWindow, public mainStateWindow, public menus::CommandTarget {
    Q_OBJECT
public:
    // Made in two steps: the constructor builds the form; Constructor then
    // opens the window and restores (or makes) its layout under "main":
    //   auto w = std::make_unique<WindowMain>(services); w->Constructor(winStates);
    explicit WindowMain(windowMainServices services);
    ~WindowMain() override;
    void Constructor(preferencesPtr windowStates);
    static std::unique_ptr<WindowMain> create(windowMainServices services, preferencesPtr windowStates);

    // ---- The window's collaborators
    // The message list and the reading pane as a search and the printing read and drive them.
    readingPane& pane() { return *pane_; }
    // The message being written: its fields, template strip, transfer display.
    composeArea& compose() { return *compose_; }
    // The folder pop-ups, the menu-bar items' choices, folder ids by name.
    folderMenus& folders() { return *folders_; }
    // The recipients controls and the recipients area over them.
    windowRecipients& recipients() { return *recipients_; }
    // The application, as the window reaches it.
    mainServices& app() const { return services_.app; }

    // ---- Window events
    void Event_Activate();
    void Event_Deactivate();
    // True cancels the close: while the application runs, closing hides it.
    bool Event_CancelClose(bool appQuitting);
    // The window closes at quit: the well let go, the layout stored, and the
    // Trash and Sent emptied when the settings say "when quitting".
    void Event_Close();
    // A key no control took (its text and Qt key); true when handled.
    bool Event_KeyDown(const QString& key, int qtKey = 0);
    bool flasherPic_MouseDown(int x, int y);
    // The first-run layout: a list seven rows high, sorted by date, newest
    // first, on the In folder; then a record of it.
    void makeNewWindowState() override;

    // ---- Menu commands and enabling
    void Event_EnableMenuItems(Menu& bar);
    void setWindowAdminState(bool open);
    // menus::CommandTarget: the handlers by entry name (matched without regard to case).
    bool handle(const QString& name) override;
    void enable(Menu& bar) override { Event_EnableMenuItems(bar); }

    // The reading pane shows the header at the other end of the message.
    void switchHeaderPref();

    // ---- Commands on the selected messages, and Find
    void cmdSaveAs();
    void cmdFindAgain();
    void doFind(const QString& searchText, int direction);
    // The caption of the folder button: the folder shown.
    QString folderCaption() const override;

    // ---- State of the window (besides the controls)
    // The new-mail picture's blinking (none until the window opens).
    flasher* newMessageFlasher() const { return newMessageFlasher_.get(); }
    void setNewMessageFlasher(std::unique_ptr<flasher> blinking);
    // Whether the window has opened (its menus and progress display made).
    bool opened() const { return opened_; }

    // The message list (the other controls are found by their object names,
    // mainLayout::controlNames; the compose, recipients and folder controls
    // through their collaborators).
    messageList* message_lb() const { return message_lb_; }
    // Whether the spelling dictionary has loaded.
    bool spellerInitialized() const { return spellerInitialized_; }
    void setSpellerInitialized(bool loaded) { spellerInitialized_ = loaded; }

    // Commands (virtual: a test window observes them).
    virtual void cmdLoadFolder(const QString& folderName);
    // The same, with the store read in slices between the loop's turns (see
    // messageList::loadInSlices): the folder's rows are shown once the
    // list's loadTask() has ended.
    void cmdLoadFolderInSlices(const QString& folderName);
    virtual void cmdReply();
    virtual void cmdForward();
    virtual void cmdSetMessagesStatus(deliveryStatus status);

    // The delete button's caption, help text and menu text for the folder shown.
    void setDeleteButtonCaption();
    void enableInBoxButtons();

protected:
    windowMainServices services_;

    // ---- The handlers of the window's own controls, and the state they
    // keep (a test window drives and reads them; code outside goes through
    // the controls).
    // days, when given, reads the date's local time for a run of messages.
    bool getMessage(const QString& messageID, QString& kind, QString& from, QString& to, QString& cc, QString& bcc,
                    QString& body, QDateTime& date, QString& attachmentNames, platform::LocalDays* days = nullptr);
    // Joins header and body in the order of headerAtBottom (CR between
    // them); the header's offset in the joined text.
    int putTogetherHeaderBody(const QString& header, const QString& body, QString& combined) const;
    // Whether the administrator's window was granted, and that window while it is open.
    bool adminUser() const { return adminUser_; }
    QWidget* myWindowAdmin() const { return myWindowAdmin_.data(); }
    // The delete button's caption timer (it has no widget).
    platform::Timer* delCaption_timer() const { return delCaption_timer_.get(); }
    mainAttachmentWell* attach_well() const { return attach_well_.get(); }

    // Whether the reading pane shows the header below the body.
    bool headerAtBottom() const { return headerAtBottom_; }
    void setHeaderAtBottom(bool atBottom) { headerAtBottom_ = atBottom; }
    // Commands of the toolbar and the menus (virtual: a test window stands in for them).
    virtual void cmdDelete();
    virtual void cmdPrint();
    virtual void cmdFind();
    virtual void setEditFieldWithMessageText(QWidget* field, const QString& messageID, bool keepPosition,
                                             bool markLinks, bool headerAtBottom);
    // The message list's handlers.
    bool message_lb_MouseDown(int x, int y);
    bool message_lb_KeyDown(int key, Qt::KeyboardModifiers modifiers);
    bool message_lb_HeaderPressed(int column);
    // The contextual menu, built anew at every contextual click; its entries are
    // answered by identity, so a folder named like a command only moves.
    std::unique_ptr<QMenu> message_lb_ConstructContextualMenu();
    bool message_lb_ContextualMenuAction(QAction* item);

    // The toolbar's handlers.
    void delete_but_MouseEnter();
    void delete_but_MouseExit();
    void arrows_Down();
    void arrows_Up();

    // The reading pane's handlers.
    bool inBox_keyDown(int key);
    // When a Tab last left the reading pane (the clock's ticks).
    int64_t lastTabFromInbox() const { return lastTabFromInbox_; }

    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* e) override;
    void Resized() override { Event_Resizing(); }
    void changeEvent(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    bool prefBool(const QString& key, bool byDefault) const;
    int32_t prefInt(const QString& key, int32_t byDefault) const;
    void storeLayoutNow();
    // Commands a test window observes or stands in for.
    virtual void cmdOpenClose(bool open);
    virtual void fillMoveMenu(QMenu* menu);
    virtual void fillStatusMenu(QMenu* menu);

private:
    // ---- Opening and window events
    void Event_Open();
    // One step of a resize (Qt raises a resize event for each step of a
    // drag, and none at its end; the base records the layout after each):
    // the splitters are moved by zero with their minimums, the well is
    // placed again and the window redrawn.
    void Event_Resizing();
    // A drop on the window or the compose field: files and folders are
    // attached in order, text goes into the compose field (not when dropped
    // on the reading pane while it shows a message); a drag carrying our own
    // flavour, or any drop while the well drags, is ignored. The window's
    // and the compose field's drop events hand the drag and its point here.
    void doDropObjectEvent(const QMimeData& drag, QPoint windowPos);
    void flasherPic_Open();
    // A stored record that is not the main window's own kind counts as missing.
    bool sanityCheck() override;

    // ---- Menu commands
    // Registers the handlers by entry name (matched without regard to case).
    void AddMenuHandlers();
    bool MailReply_Action();
    bool ToolsFindInNextFolder_Action();
    bool ToolsCheckSpelling_Action();
    bool ToolsAdminister_Action();
    void cmdScanNetwork();
    bool FilePrint_Action();
    bool FileSaveAs_Action();
    bool MailDelete_Action();
    bool ToolsFind_Action();
    bool ToolsFindAgain_Action();
    bool ToolsScanNetwork_Action();
    bool MailForward_Action();
    bool MailPrint_Action();

    // ---- The reading pane and the selected messages
    void doMessageListChange();
    bool isMessageOpen() const;
    // A message's text as the pane shows it (header and body joined); false
    // when it can't be read. days, when given, is kept for a run of messages.
    bool messageText(const QString& messageID, QString& text, platform::LocalDays* days = nullptr);
    // A stored date in seconds as the pane shows it, in local time.
    static QDateTime shownDate(double seconds, platform::LocalDays* days);
    QString getSelectedInBoxItemsAsString();
    int getFindDirection() const;
    void delCaption_timer_Action();
    void message_lb_Change();
    void message_lb_Close();
    // The list or the pane takes the keyboard focus: the inactivity count starts again.
    void message_lb_GotFocus();
    void inBox_GotFocus();

    // ---- Splitters: the layout is stored once at the end of a drag.
    void v_div_open();
    void h_div_bottom_open();
    void h_div_top_open();
    void v_div_doMove(int delta);
    void h_div_bottom_doMove(int delta);
    void h_div_top_doMove(int delta);
    void v_div_dragFinished();
    void h_div_bottom_dragFinished();
    void h_div_top_dragFinished();

    // The accessible names of the controls a caption doesn't name, by object name.
    static const QHash<QString, QString>& spokenNames();
    // Asks the menu bar for an update from the event loop.
    virtual void refreshMenuEnabling();
    // mainStateWindow: reached through that interface.
    stateWindow& stateWin() override { return *this; }
    QRect controlRect(const QString& name) const override;
    void forceMoveDivider(const QString& name, int delta) override;
    void settleLayout() override;
    messageList& messageListControl() override { return *message_lb_; }
    void loadFolderNamed(const QString& name) override { cmdLoadFolder(name); }
    std::unique_ptr<readingPane> pane_;
    void showFolder(const QString& folderName, bool inSlices);

    // ---- State of the window (besides the controls)
    std::unique_ptr<messageFind> find;
    std::unique_ptr<flasher> newMessageFlasher_;
    bool adminUser_ = false;
    QPointer<QWidget> myWindowAdmin_;
    bool opened_ = false;
    bool inDelButton = false;
    bool spellerInitialized_ = false;
    bool headerAtBottom_ = true;
    bool inCmdOpenClose = false;
    bool settingSortedColumn = false;
    int64_t lastTabFromInbox_ = 0;

    void buildForm();
    void applySplitterMove(void (*move)(std::map<QString, QRect>&, int), int delta);
    std::map<QString, std::function<bool()>> menuHandlers_;
    bool refreshPosted_ = false;
    void arrowStep(int step);
    QAction* replyItem_ = nullptr;
    QAction* forwardItem_ = nullptr;
    QAction* printItem_ = nullptr;
    QAction* deleteItem_ = nullptr;
    template <class W>
    W* place(const QString& name, W* w, QRect form, int locks, int tab, int fontPt);

    LockLayout* layout_ = nullptr;
    QMap<QString, QWidget*> controls_;
    QMap<QString, int> tabIndex_;

    messageList* message_lb_ = nullptr;
    editFieldUndoableTextEdit* inBox_ = nullptr;
    QWidget* icons_ = nullptr;
    speller* outBox_ = nullptr;
    controls::destsListBox* dests_lb_ = nullptr;
    QPushButton* send_but_ = nullptr;
    QPushButton* alert_but_ = nullptr;
    bevelPopUp* to_bvb_ = nullptr;
    QPushButton* clear_but_ = nullptr;
    bevelPopUp* groups_bvb_ = nullptr;
    bevelPopUp* folders_bvb_ = nullptr;
    bevelPopUp* transfer_bvb_ = nullptr;
    bevelPopUp* status_bvb_ = nullptr;
    QToolButton* reply_but_ = nullptr;
    QToolButton* forward_but_ = nullptr;
    QToolButton* print_but_ = nullptr;
    QToolButton* delete_but_ = nullptr;
    QToolButton* find_but_ = nullptr;
    controls::upDownArrows* arrows_ = nullptr;
    QFrame* attach_well_mac_ = nullptr;
    QWidget* attach_well_pic_ = nullptr;
    QProgressBar* scanning_ = nullptr;
    QProgressBar* transferProgressBar_ = nullptr;
    QLabel* flasherPic_ = nullptr;
    std::unique_ptr<platform::Timer> delCaption_timer_;
    QFrame* winMenuSeparator_ = nullptr;
    QLabel* messageCount_txt_ = nullptr;
    controls::reminderBevel* delay_bvb_ = nullptr;
    bevelPopUp* attachments_bvb_ = nullptr;
    controls::divider* v_div_ = nullptr;
    controls::typeAhead* destGuessField_ = nullptr;
    controls::divider* h_div_bottom_ = nullptr;
    QLabel* transferProgressCaption_ = nullptr;
    controls::divider* h_div_top_ = nullptr;
    QToolButton* priority_bvb_ = nullptr;

    // Folders, attachments handed in from outside
public:
    // Files and folders opened on the application: attachments of the message being written.
    void attachmentsAdd(const QStringList& items);
    // The toolbar well's controls: a press hands the well a drag, focus restarts the inactivity count.
    bool attach_well_mac_MouseDown();
    void attach_well_pic_GotFocus();

    // Whether the folder's messages are on screen (the folder shown, or All for any but the Trash).
    bool isFolderCurrent(int32_t folderID);

protected:
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dropEvent(QDropEvent* e) override;

private:
    // Whether the window takes a drag: not the program's own, not during a drag out of the well.
    bool takesDrop(const QMimeData* data) const;
    // The application's attachment well over the window's well controls (none without it).
    void wellSetup();

    std::unique_ptr<composeArea> compose_;
    std::unique_ptr<folderMenus> folders_;
    std::unique_ptr<windowRecipients> recipients_;
    std::unique_ptr<mainAttachmentWell> attach_well_;
};

}  // namespace mainwindow
