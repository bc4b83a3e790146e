// Folders: the folder, move and status pop-ups and their menu-bar copies,
// showing a folder in the message list, and the folder commands (new,
// rename, delete, empty the Trash). Every menu item keeps its role and its
// name in its data, and a choice is carried out by role: a folder named like
// a command is shown, never run.
#include <QAction>
#include <QMenu>
#include <QToolButton>
#include <algorithm>

#include "app/attention.h"
#include "foundation/betastuff.h"
#include "foundation/list.h"
#include "mainwindow/mainservices.h"
#include "mainwindow/menuitems.h"
#include "mainwindow/messagelist.h"
#include "mainwindow/windowfoldername.h"
#include "mainwindow/windowmain.h"
#include "menus/bevelpopup.h"
#include "platform/alerts.h"
#include "platform/task.h"
#include "records/rlenvelope.h"
#include "settings/kvfolders.h"

namespace mainwindow {

namespace {

// The first string in each item's data. Roles are compared exactly, while folder names go through
// same(), which ignores case.
const QString roleFolder = QStringLiteral("folder"), roleMove = QStringLiteral("move"),
              roleStatus = QStringLiteral("status"), roleNew = QStringLiteral("new"),
              roleRename = QStringLiteral("rename"), roleDelete = QStringLiteral("delete"),
              roleEmptyTrash = QStringLiteral("emptyTrash"), roleSeparator = QStringLiteral("separator");

// The index is the status number: setupMenus shows the text and stores the number as the item's
// name, so "Checked" travels as "3". The loop there counts to 8, so a text added or removed here
// needs that bound changed too.
const char* const statusTexts[] = {"Unread", "*", "!", "Checked", "?", "Replied", "Read", "(none)"};

bool same(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// An item with its role and name; a name "-" shows as a hyphen, not a separator.
ConItem& item(HCMenu& menu, const QString& role, const QString& name, int at = -1) {
    // Only the displayed text is replaced. The data keeps the plain "-", so a choice still finds
    // the folder under its stored name.
    const QString shown = role != roleSeparator && name == QLatin1String("-") ? QStringLiteral("\u2010") : name;
    auto entry = std::make_shared<ConItem>(shown);
    entry->UserData = QStringList{role, name};
    // An index of -1, or one past the end, appends. The items are held by shared pointers, so the
    // returned reference survives later insertions and lets the caller replace the text, as the
    // status menu does.
    if (at < 0 || at > int(menu.Items.size())) at = int(menu.Items.size());
    menu.Items.insert(menu.Items.begin() + at, entry);
    return *entry;
}

// An item without role data gives an empty string, which matches no role, so choosing it does
// nothing in menuItemAction.
QString roleOf(const ConItem& i) { return i.UserData.toStringList().value(0); }
QString nameOf(const ConItem& i) { return i.UserData.toStringList().value(1); }

// A menu-bar copy of a pop-up's item: "&" shown as it stands, role and name in its data.
template <class Item>
QAction* copyItem(WindowMain* window, QMenu* menu, const ConItem& from) {
    // A separator becomes an action as well, so the copy has exactly one action per pop-up item
    // and the same index fits both. markFolderMenus depends on this.
    if (roleOf(from) == roleSeparator) return menu->addSeparator();
    auto* a = new Item(window, from.Text, roleOf(from), nameOf(from), menu);
    menu->addAction(a);
    return a;
}

}  // namespace

// ---- folderMenus

folderMenus::folderMenus(WindowMain& window, mainServices& app, popUps controls)
    : window_(window), app_(app), popUps_(controls) {}

// Gives the displayed texts in menu order, separators and commands included. The list is empty
// until foldersSetup has made the menu.
QStringList folderMenus::folderMenuItems() const {
    QStringList items;
    if (folderMenu_)
        for (const auto& item : folderMenu_->Items) items << item->Text;
    return items;
}

// The position in the table is the folder's id: All 0, In 1, Sent 2, Trash 3, so the order must
// agree with the KVfolders constants. Built-in names are tried first and in any case, so "trash"
// gives 3 even if a user folder has that name. Without a folder list, other names give 0, the id
// of All.
int32_t folderMenus::folderID(const QString& name) const {
    static const char* const builtIn[] = {"All", "In", "Sent", "Trash"};
    for (int32_t i = 0; i < 4; ++i)
        if (same(name, QLatin1String(builtIn[i]))) return i;
    std::shared_ptr<KVfolders> folders = app_.folders();
    return folders ? folders->getFolderID(name) : 0;
}

// The common end of menu-bar actions and pop-up choices. The role picks the command and the name
// is its argument; a role not listed here is ignored.
void folderMenus::menuItemAction(QAction* a) {
    if (!a) return;
    const QStringList data = a->data().toStringList();
    const QString role = data.value(0), name = data.value(1);
    if (role == roleFolder) window_.cmdLoadFolder(name);
    else if (role == roleNew) window_.folderNew();
    else if (role == roleRename) window_.folderRename();
    else if (role == roleDelete) window_.cmdFolderDelete();
    else if (role == roleEmptyTrash) window_.cmdEmptyTrash();
    else if (role == roleStatus) window_.cmdSetMessagesStatus(deliveryStatusFromText(name));
    else if (role == roleMove) {
        // Moving to Sent (2) while All is shown gives remove = false, so the rows stay. Moving to
        // Trash from All, or anywhere from another view, gives remove = true.
        const int32_t id = folderID(name);
        // In the All view moved messages stay listed unless they go to the Trash.
        const bool remove =
            !(same(popUps_.folders_bvb->getCaption(), QStringLiteral("All")) && id != KVfolders::folderTrash);
        window_.message_lb()->transferSelectedRows(id, remove);
    }
}

// ---- the window's folder commands

void WindowMain::foldersSetup() {
    // The menus must exist before setupMenus runs, because it dereferences them unchecked. The
    // fill methods do check, so they return quietly if called earlier.
    folders_->folderMenu_ = std::make_shared<HCMenu>(services_.menuBackend);
    folders_->moveMenu_ = std::make_shared<HCMenu>(services_.menuBackend);
    folders_->statusMenu_ = std::make_shared<HCMenu>(services_.menuBackend);
    // Button and folders_ share the same menu object. setupMenus therefore empties and refills the
    // menus in place and never replaces them, or the buttons would keep showing the old ones.
    folders_bvb_->Menu = folders_->folderMenu_;
    transfer_bvb_->Menu = folders_->moveMenu_;
    status_bvb_->Menu = folders_->statusMenu_;
    if (!services_.hooks.folder.isNull()) folders_bvb_->setIcon(services_.hooks.folder);
    folders_bvb_->setToolTip(QStringLiteral("Select folder to view"));
    connect(folders_bvb_, &bevelPopUp::Change, this,
            betaStuff::guarded("WindowMain.folders_bvb_", [this](HCMenu* m) { folders_bvb_Change(m); }));
    connect(transfer_bvb_, &bevelPopUp::Change, this,
            betaStuff::guarded("WindowMain.transfer_bvb_", [this](HCMenu* m) { transfer_bvb_Change(m); }));
    connect(status_bvb_, &bevelPopUp::Change, this,
            betaStuff::guarded("WindowMain.status_bvb_", [this](HCMenu* m) { status_bvb_Change(m); }));
    // The menu bar's copies; the application puts them into its bar.
    folders_->theFolderMenu_ = new QMenu(QStringLiteral("Folders"), this);
    folders_->MailMoveTo_ = new QMenu(QStringLiteral("Move to"), this);
    folders_->mailStatus_ = new QMenu(QStringLiteral("Set Status to"), this);
    // Comes last, since it fills the three pop-ups and their menu-bar copies made above. The true
    // starts the window on In.
    setupMenus(QString(), true);
}

// Rebuilds all the menus from the current folder list and sets the caption: In if showIn is set,
// else folderName, else the caption already there. It does not load messages; a caller that
// changes the folder shown must also call cmdLoadFolder.
void WindowMain::setupMenus(const QString& folderName, bool showIn) {
    const QString current = showIn                 ? QStringLiteral("In")
                            : folderName.isEmpty() ? folders_bvb_->getCaption()
                                                   : folderName;
    folders_bvb_->setCaption(current);
    folders_->folderMenu_->RemoveAll();
    folders_->moveMenu_->RemoveAll();
    // Any number but 0, -1 included, gives the window a Trash folder and the Empty Trash command.
    const bool trash = services_.app.prefText(QStringLiteral("trashOptions")).toInt() != 0;
    // The index just after the built-in folders, where the user folders' separator goes in.
    // markFolderMenus computes positions from it, so it must change together with the items added
    // below.
    folders_->FolderOffsetToUserItems_ = folders_->FolderBuiltInItemsCount_ = trash ? 4 : 3;
    for (const char* n : {"All", "In", "Sent", "Trash"})
        if (trash || n != QLatin1String("Trash")) item(*folders_->folderMenu_, roleFolder, QLatin1String(n));
    item(*folders_->folderMenu_, roleSeparator, QStringLiteral("-"));
    item(*folders_->folderMenu_, roleNew, QStringLiteral("New..."));
    item(*folders_->folderMenu_, roleRename, QStringLiteral("Rename..."));
    item(*folders_->folderMenu_, roleDelete, QStringLiteral("Delete"));
    if (trash) item(*folders_->folderMenu_, roleEmptyTrash, QStringLiteral("Empty Trash"));
    // With a Trash the targets are In, Sent and Trash; without one they are All, In and Sent.
    for (const char* n : {"All", "In", "Sent", "Trash"})
        if (trash ? n != QLatin1String("All") : n != QLatin1String("Trash"))
            item(*folders_->moveMenu_, roleMove, QLatin1String(n));
    setDeleteButtonCaption();

    QStringList names;
    if (std::shared_ptr<KVfolders> folders = services_.app.folders()) {
        list keys;
        folders->keysAsStringList(keys);
        for (const Value& v : keys.a) names << v.toString();
    }
    // Names equal but for case fall back to an exact comparison, so "Work" comes before "work"
    // whatever order the store returned them in.
    std::stable_sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        const int c = a.compare(b, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a < b;
    });
    // The commands are already in the folder menu, so the user folders are inserted ahead of them.
    // With a Trash and two folders, the separator goes to 4, the folders to 5 and 6, and the
    // commands' separator moves from 4 to 7. The move menu has no commands, so there everything is
    // appended.
    if (!names.isEmpty()) {
        item(*folders_->folderMenu_, roleSeparator, QStringLiteral("-"), folders_->FolderOffsetToUserItems_);
        item(*folders_->moveMenu_, roleSeparator, QStringLiteral("-"));
    }
    for (int i = 0; i < names.size(); ++i) {
        item(*folders_->folderMenu_, roleFolder, names[i], folders_->FolderOffsetToUserItems_ + 1 + i);
        item(*folders_->moveMenu_, roleMove, names[i]);
        platform::syncYield();
    }
    // The folder shown is checked in one menu and disabled as a target in the other, so messages
    // cannot be moved to where they are.
    for (auto& i : folders_->folderMenu_->Items) i->Checked = roleOf(*i) == roleFolder && same(nameOf(*i), current);
    for (auto& i : folders_->moveMenu_->Items) i->Enabled = !(roleOf(*i) == roleMove && same(nameOf(*i), current));

    folders_->statusMenu_->RemoveAll();
    for (int s = 0; s < 8; ++s)
        item(*folders_->statusMenu_, roleStatus, QString::number(s)).Text = QLatin1String(statusTexts[s]);

    // The copies take over text, check marks and enabling as they stand, so they are filled only
    // after the pop-ups are complete.
    fillFolderMenu(folders_->theFolderMenu_);
    fillMoveMenu(folders_->MailMoveTo_);
    fillStatusMenu(folders_->mailStatus_);
    compose_->fillTemplateMenu(compose_->theTemplateMenu());
}

void WindowMain::fillFolderMenu(QMenu* menu) {
    if (!menu || !folders_->folderMenu_) return;
    menu->clear();
    for (const auto& i : folders_->folderMenu_->Items) {
        QAction* a = copyItem<folderMenuItem>(this, menu, *i);
        if (!a->isSeparator()) {
            // Made checkable first, and only for folders, so that New, Rename and the other
            // commands never show a check mark.
            a->setCheckable(roleOf(*i) == roleFolder);
            a->setChecked(i->Checked);
        }
    }
}

void WindowMain::fillMoveMenu(QMenu* menu) {
    // Also serves menus other than the bar's, which take their enabling straight from the pop-up's
    // items.
    if (!menu || !folders_->moveMenu_) return;
    menu->clear();
    for (const auto& i : folders_->moveMenu_->Items) {
        QAction* a = copyItem<moveMenuItem>(this, menu, *i);
        // The bar's items are enabled by the window's menu enabling.
        if (menu != folders_->MailMoveTo_ && !a->isSeparator()) a->setEnabled(i->Enabled);
    }
}

void WindowMain::fillStatusMenu(QMenu* menu) {
    if (!menu || !folders_->statusMenu_) return;
    menu->clear();
    for (const auto& i : folders_->statusMenu_->Items) {
        copyItem<statusMenuItem>(this, menu, *i);
    }
}

// Wraps the chosen item's data in a temporary action, so that a pop-up choice takes the same path
// as a menu-bar choice. An index outside the items is ignored.
void WindowMain::popUpChoice(HCMenu* menu) {
    if (!menu || menu->SelectedItem < 0 || menu->SelectedItem >= int(menu->Items.size())) return;
    QAction a;
    a.setData(menu->Items[size_t(menu->SelectedItem)]->UserData);
    // Reset before the action runs, because the command may rebuild this very menu through
    // setupMenus. The action holds its own copy of the data, so the item may disappear meanwhile.
    menu->SelectedItem = 0;
    folders_->menuItemAction(&a);
}

void WindowMain::folders_bvb_Change(HCMenu* menu) { popUpChoice(menu); }
void WindowMain::transfer_bvb_Change(HCMenu* menu) { popUpChoice(menu); }
void WindowMain::status_bvb_Change(HCMenu* menu) { popUpChoice(menu); }

// The command texts must match exactly, case included: "delete" is loaded as a folder.
void WindowMain::folderClick(const QString& text) {
    // A choice named by its text alone: the commands first, as the menu lists them.
    if (text == QLatin1String("New...")) folderNew();
    else if (text == QLatin1String("Rename...")) folderRename();
    else if (text == QLatin1String("Delete")) cmdFolderDelete();
    else if (text == QLatin1String("Empty Trash")) cmdEmptyTrash();
    else cmdLoadFolder(text);
}

// Moves the check mark to the named folder in the pop-up and its menu-bar copy by common index,
// without a rebuild. The caption must already be set, because the move targets at the end are
// judged by it and not by name.
void WindowMain::markFolderMenus(const QString& name) {
    QList<QAction*> bar = folders_->theFolderMenu_ ? folders_->theFolderMenu_->actions() : QList<QAction*>();
    for (size_t j = 0; j < folders_->folderMenu_->Items.size(); ++j) {
        ConItem& i = *folders_->folderMenu_->Items[j];
        i.Checked = roleOf(i) == roleFolder && same(nameOf(i), name);
        if (int(j) < bar.size()) bar[int(j)]->setChecked(i.Checked);
    }
    // Rename and Delete only while a user folder is shown.
    std::shared_ptr<KVfolders> folders = services_.app.folders();
    // Must equal the number of user folders setupMenus last put in the menu; after a change to the
    // list, call setupMenus before this method.
    const int n = folders ? folders->len() : 0;
    int checked = -1;
    for (size_t j = 0; j < folders_->folderMenu_->Items.size() && checked < 0; ++j)
        if (folders_->folderMenu_->Items[j]->Checked) checked = int(j);
    // The separator stands at the offset itself, so user folders begin one past it. Only the first
    // checked item counts, so a built-in folder wins over a user folder of the same name.
    const bool userFolder = n >= 1 && checked > folders_->FolderOffsetToUserItems_;
    // Index of Rename, with Delete right after it. With a Trash and two user folders it is 4 + 2 +
    // 3 = 9, past two separators and New; with no user folders there is one separator less, giving
    // 4 + 2 = 6.
    const int rename = n >= 1 ? folders_->FolderOffsetToUserItems_ + n + 3 : folders_->FolderOffsetToUserItems_ + 2;
    for (int j : {rename, rename + 1}) {
        if (j < int(folders_->folderMenu_->Items.size())) folders_->folderMenu_->Items[size_t(j)]->Enabled = userFolder;
        if (j < bar.size()) bar[j]->setEnabled(userFolder);
    }
    // Redone here because cmdLoadFolder changes the caption without rebuilding the menus.
    for (auto& i : folders_->moveMenu_->Items)
        i->Enabled = !(roleOf(*i) == roleMove && same(nameOf(*i), folders_bvb_->getCaption()));
}

void WindowMain::cmdLoadFolder(const QString& name) {
    services_.app.resetInactivity();
    // Both views can list newly arrived mail, so opening either one ends the flashing.
    if (same(name, QStringLiteral("All")) || same(name, QStringLiteral("In"))) {
        if (newMessageFlasher_) newMessageFlasher_->stop();
    }
    const int32_t id = folders_->folderID(name);
    message_lb_->folderColumnVisible(same(name, QStringLiteral("All")));
    message_lb_->load(id);
    // Set before markFolderMenus, which reads it. The caption is also the window's only record of
    // the folder shown: isFolderCurrent and the rename and delete commands work from it.
    folders_bvb_->setCaption(name);
    setDeleteButtonCaption();
    markFolderMenus(name);
    message_lb_->setFocus(Qt::OtherFocusReason);
}

// Tells whether a message in folder id belongs in the present view. All takes in every folder but
// the Trash: with All shown, 2 gives true and 3 gives false; with In shown, only 1 gives true.
bool WindowMain::isFolderCurrent(int32_t id) {
    if (!folders_bvb_) return false;
    const int32_t shown = folders_->folderID(folders_bvb_->getCaption());
    return id == shown || (shown == KVfolders::folderAll && id != KVfolders::folderTrash);
}

// ---- folder commands

bool WindowMain::askFolderName(QString& name) {
    // The name goes in as the starting value and comes back changed; callers use it only when the
    // result is true.
    WindowFolderName dialog(services_.desktop, services_.clock, services_.app.folders(), this);
    return dialog.init(name);
}

void WindowMain::folderNew() {
    QString name;
    if (askFolderName(name)) cmdFolderNew(name);
}

void WindowMain::cmdFolderNew(const QString& name) {
    services_.app.resetInactivity();
    std::shared_ptr<KVfolders> folders = services_.app.folders();
    // A name already in the list is refused without a message.
    if (!folders || folders->defined(name)) return;
    folders->newFolder(name);
    // The empty name with false keeps the caption, so the new folder appears in the menus but is
    // not opened.
    setupMenus(QString(), false);
    if (!folders->save()) services_.app.logLine(QStringLiteral("The folder list could not be saved."));
}

void WindowMain::folderRename() {
    QString name = folders_bvb_->getCaption();
    // Kept apart because the dialog writes its answer into name.
    const QString old = name;
    if (askFolderName(name)) cmdFolderRename(old, name);
}

void WindowMain::cmdFolderRename(const QString& oldName, const QString& newName) {
    services_.app.resetInactivity();
    std::shared_ptr<KVfolders> folders = services_.app.folders();
    if (!folders || !folders->defined(oldName) || folders->defined(newName)) return;
    // The new name takes over the old id. Envelopes refer to their folder by id, so no message
    // needs changing and the rows shown remain right.
    const int32_t id = folders->get(oldName).toInt();
    folders->set(newName, Value(id));
    folders->delete_(oldName);
    setupMenus(newName, false);
    // A failed save is only logged; the rename stays in effect in memory.
    if (!folders->save()) services_.app.logLine(QStringLiteral("The folder list could not be saved."));
}

// Walks the envelopes and stops at the first match, so an empty folder costs a full pass. If there
// is no walk to be had, the answer is false.
bool WindowMain::folderHoldsMessages(int32_t folderID) {
    auto walk = services_.app.iterateEnvelopes();
    std::shared_ptr<RLenvelope> envelope;
    while (walk && walk->nextEnvelope(envelope))
        if (envelope && envelope->folderID == folderID) return true;
    return false;
}

void WindowMain::cmdFolderDelete() {
    services_.app.resetInactivity();
    // The store decides, not the rows shown: a message the list leaves out
    // would be left in a folder that no longer exists.
    std::shared_ptr<KVfolders> known = services_.app.folders();
    // Copied now, because setupMenus below sets the caption to In.
    const QString caption = folders_bvb_->getCaption();
    const bool stored = known && known->defined(caption) && folderHoldsMessages(known->get(caption).toInt());
    if (message_lb_->rowCount() > 0 || stored) {
        services_.desktop.systemAlert(1, QStringLiteral("This folder is not empty!"),
                                      QStringLiteral("You must first delete all messages or transfer them to a "
                                                     "different folder."));
        return;
    }
    std::shared_ptr<KVfolders> folders = known;
    // Deleted before the menus are rebuilt, so that the name is gone from them and the folder
    // count that markFolderMenus uses, by way of cmdLoadFolder, fits the new menu.
    if (folders) folders->delete_(caption);
    setupMenus(QString(), true);
    cmdLoadFolder(QStringLiteral("In"));
    if (folders && !folders->save()) services_.app.logLine(QStringLiteral("The folder list could not be saved."));
}

void WindowMain::cmdEmptyTrash() {
    services_.app.resetInactivity();
    const QString confirm = services_.app.prefText(QStringLiteral("confirmDelete"));
    // An unset preference counts as yes; only another value, such as "false", skips the question.
    const bool ask = confirm.isEmpty() || same(confirm, QStringLiteral("true")) || confirm == QLatin1String("1");
    if (ask) {
        const QString text = QStringLiteral("Are you sure you want to delete all the messages in the trash?");
        if (!services_.app.confirm(QStringLiteral("confirmDelete"), text)) return;
    }
    doEmptyTrash();
}

// Empties the Trash without asking. Event_Close calls it directly when trashOptions is -1;
// cmdEmptyTrash puts the question first.
void WindowMain::doEmptyTrash() {
    message_lb_->deleteFolder(KVfolders::folderTrash);
    if (same(folders_bvb_->getCaption(), QStringLiteral("Trash"))) {
        QStringList ids;
        // The ids are gathered before any row is removed, since removing rows during the loop
        // would shift the remaining ones. In other views the rows shown are left alone.
        for (int r = 0; r < message_lb_->rowCount(); ++r) ids << message_lb_->getRowMessageID(r);
        message_lb_->removeMessages(ids);
        message_lb_->updateMessageCountText();
    }
}

}  // namespace mainwindow
