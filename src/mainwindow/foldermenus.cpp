// Folders: the folder, move and status pop-ups and their menu-bar copies,
// showing a folder in the message list, and the folder commands (new,
// rename, delete, empty the Trash). Every menu item keeps its role and its
// name in its data, and a choice is carried out by role: a folder named like
// a command is shown, never run.
#include <QAction>
#include <QMenu>
#include <QToolButton>
#include <algorithm>

#include "desk/attention.h"
#include "foundation/betastuff.h"
#include "foundation/list.h"
#include "mainwindow/mainservices.h"
#include "mainwindow/menuitems.h"
#include "mainwindow/messagelist.h"
#include "mainwindow/windowfoldername.h"
#include "mainwindow/foldermenus.h"
#include "mainwindow/windowmain.h"
#include "menus/bevelpopup.h"
#include "menus/menu.h"
#include "platform/alerts.h"
#include "platform/task.h"
#include "records/rlenvelope.h"
#include "settings/kvfolders.h"

namespace mainwindow {

namespace {

// Keeps three pop-up menus as the source and copies them into the menu bar, so that a choice from
// either place ends in menuItemAction. setupMenus rebuilds everything from the folder store, while
// markFolderMenus only moves the ticks and enabling after another folder is shown. The caption of
// the folder button holds the name of the current folder, and most commands read it from there.
// Commands that change the folders alter the store, rebuild the menus and then save.
const QString roleFolder = QStringLiteral("folder"), roleMove = QStringLiteral("move"),
              roleStatus = QStringLiteral("status"), roleNew = QStringLiteral("new"),
              roleRename = QStringLiteral("rename"), roleDelete = QStringLiteral("delete"),
              roleEmptyTrash = QStringLiteral("emptyTrash"), roleSeparator = QStringLiteral("separator");

// The position in this table is the status number: setupMenus stores "3" as the name of the item
// that reads "Checked".
const char* const statusTexts[] = {"Unread", "*", "!", "Checked", "?", "Replied", "Read", "(none)"};

bool same(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// An item with its role and name; a name "-" shows as a hyphen, not a separator.
ConItem& item(HCMenu& menu, const QString& role, const QString& name, int at = -1) {
    // Only the shown text changes; the data below keeps the real name "-", so the choice still
    // finds that folder.
    const QString shown = role != roleSeparator && name == QLatin1String("-") ? QStringLiteral("\u2010") : name;
    auto entry = std::make_shared<ConItem>(shown);
    entry->UserData = QStringList{role, name};
    // A negative position, or one past the end, appends.
    if (at < 0 || at > int(menu.Items.size())) at = int(menu.Items.size());
    menu.Items.insert(menu.Items.begin() + at, entry);
    return *entry;
}

// An item without data gives an empty role, which matches no command.
QString roleOf(const ConItem& i) { return i.UserData.toStringList().value(0); }
QString nameOf(const ConItem& i) { return i.UserData.toStringList().value(1); }

// A menu-bar copy of a pop-up's item: "&" shown as it stands, role and name in its data.
template <class Item>
QAction* copyItem(WindowMain* window, QMenu* menu, const ConItem& from) {
    // Separators are copied as well, so position j in the copy is position j in the pop-up.
    // markFolderMenus relies on this when it sets both by the same index.
    if (roleOf(from) == roleSeparator) return menu->addSeparator();
    auto* a = new Item(window, from.Text, roleOf(from), nameOf(from), menu);
    menu->addAction(a);
    return a;
}

}  // namespace

// ---- folderMenus

folderMenus::folderMenus(window host, popUps controls) : host_(std::move(host)), popUps_(controls) {}

QStringList folderMenus::folderMenuItems() const {
    QStringList items;
    if (folderMenu_)
        for (const auto& item : folderMenu_->Items) items << item->Text;
    return items;
}

// The built-in names come first and match in any case, so "sent" gives 2 without asking the store.
// Other names get whatever ID the folder store returns.
int32_t folderMenus::folderID(const QString& name) const {
    static const char* const builtIn[] = {"All", "In", "Sent", "Trash"};
    for (int32_t i = 0; i < 4; ++i)
        if (same(name, QLatin1String(builtIn[i]))) return i;
    return host_.app.folders().getFolderID(name);
}

// The one place where a choice is carried out. A role that matches nothing, such as a separator's,
// does nothing.
void folderMenus::menuItemAction(QAction* a) {
    if (!a) return;
    const QStringList data = a->data().toStringList();
    const QString role = data.value(0), name = data.value(1);
    if (role == roleFolder) host_.main.cmdLoadFolder(name);
    else if (role == roleNew) folderNew();
    else if (role == roleRename) folderRename();
    else if (role == roleDelete) cmdFolderDelete();
    else if (role == roleEmptyTrash) cmdEmptyTrash();
    else if (role == roleStatus) host_.main.cmdSetMessagesStatus(deliveryStatusFromText(name));
    else if (role == roleMove) {
        const int32_t id = folderID(name);
        // In the All view moved messages stay listed unless they go to the Trash.
        const bool remove =
            !(same(popUps_.folders_bvb->getCaption(), QStringLiteral("All")) && id != KVfolders::folderTrash);
        host_.list.transferSelectedRows(id, remove);
    }
}

// ---- the folder commands

void folderMenus::setup() {
    // The three menus must exist before setupMenus, which empties and refills them. The menu bar's
    // copies are made before that call too, since the fill methods skip a null menu.
    folderMenu_ = std::make_shared<HCMenu>(host_.menuBackend);
    moveMenu_ = std::make_shared<HCMenu>(host_.menuBackend);
    statusMenu_ = std::make_shared<HCMenu>(host_.menuBackend);
    popUps_.folders_bvb->Menu = folderMenu_;
    popUps_.transfer_bvb->Menu = moveMenu_;
    popUps_.status_bvb->Menu = statusMenu_;
    if (!host_.folderPicture.isNull()) popUps_.folders_bvb->setIcon(host_.folderPicture);
    popUps_.folders_bvb->setToolTip(QStringLiteral("Select folder to view"));
    QObject::connect(popUps_.folders_bvb, &bevelPopUp::Change, &host_.form,
                     betaStuff::guarded("WindowMain.folders_bvb_", [this](HCMenu* m) { folders_bvb_Change(m); }));
    QObject::connect(popUps_.transfer_bvb, &bevelPopUp::Change, &host_.form,
                     betaStuff::guarded("WindowMain.transfer_bvb_", [this](HCMenu* m) { transfer_bvb_Change(m); }));
    QObject::connect(popUps_.status_bvb, &bevelPopUp::Change, &host_.form,
                     betaStuff::guarded("WindowMain.status_bvb_", [this](HCMenu* m) { status_bvb_Change(m); }));
    // The menu bar's copies; the application puts them into its bar.
    theFolderMenu_ = new QMenu(QStringLiteral("Folders"), &host_.form);
    MailMoveTo_ = new QMenu(QStringLiteral("Move to"), &host_.form);
    mailStatus_ = new QMenu(QStringLiteral("Set Status to"), &host_.form);
    setupMenus(QString(), true);
}

// Starts again with "In" as the current folder and hands the rebuilt menus to their buttons.
void folderMenus::open() {
    setupMenus(QString(), true);
    popUps_.folders_bvb->Menu = folderMenu_;
    popUps_.transfer_bvb->Menu = moveMenu_;
    popUps_.status_bvb->Menu = statusMenu_;
}

void folderMenus::setDeleteMenuText(const QString& text) {
    // Stored first, so the text is kept even when there is no menu bar or no such entry.
    deleteMenuText_ = text;
    if (MenuItem* entry = host_.bar ? host_.bar->item(QStringLiteral("MailDelete")) : nullptr) entry->setText(text);
}

// Rebuilds all the menus around one current folder. showIn takes "In" whatever the name; otherwise
// an empty name keeps the button's caption, as after adding a folder, and a given name becomes the
// caption, as after a rename.
void folderMenus::setupMenus(const QString& folderName, bool showIn) {
    const QString current = showIn                 ? QStringLiteral("In")
                            : folderName.isEmpty() ? popUps_.folders_bvb->getCaption()
                                                   : folderName;
    popUps_.folders_bvb->setCaption(current);
    folderMenu_->RemoveAll();
    moveMenu_->RemoveAll();
    const bool trash = host_.app.prefText(QStringLiteral("trashOptions")).toInt() != 0;
    // The position just behind the built-in folders, where the user's folders are inserted. With
    // the Trash in use it is 4, otherwise 3.
    FolderOffsetToUserItems_ = FolderBuiltInItemsCount_ = trash ? 4 : 3;
    for (const char* n : {"All", "In", "Sent", "Trash"})
        if (trash || n != QLatin1String("Trash")) item(*folderMenu_, roleFolder, QLatin1String(n));
    item(*folderMenu_, roleSeparator, QStringLiteral("-"));
    item(*folderMenu_, roleNew, QStringLiteral("New..."));
    item(*folderMenu_, roleRename, QStringLiteral("Rename..."));
    item(*folderMenu_, roleDelete, QStringLiteral("Delete"));
    if (trash) item(*folderMenu_, roleEmptyTrash, QStringLiteral("Empty Trash"));
    for (const char* n : {"All", "In", "Sent", "Trash"})
        if (trash ? n != QLatin1String("All") : n != QLatin1String("Trash"))
            item(*moveMenu_, roleMove, QLatin1String(n));
    host_.main.setDeleteButtonCaption();

    QStringList names;
    list keys;
    host_.app.folders().keysAsStringList(keys);
    for (const Value& v : keys.a) names << v.toString();
    // Sorts without regard to case; names that differ only in case are then ordered by their exact
    // characters, so "Apple" stands before "apple" and the order does not depend on the store's.
    std::stable_sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        const int c = a.compare(b, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a < b;
    });
    if (!names.isEmpty()) {
        // Inserted in front of the separator that is already there, which moves down together with
        // the commands. The user's folders then go between the two separators.
        item(*folderMenu_, roleSeparator, QStringLiteral("-"), FolderOffsetToUserItems_);
        item(*moveMenu_, roleSeparator, QStringLiteral("-"));
    }
    for (int i = 0; i < names.size(); ++i) {
        // With the Trash and two user folders, the separator is at 4, the folders are at 5 and 6,
        // the second separator at 7, and New, Rename, Delete and Empty Trash at 8 to 11.
        // markFolderMenus computes positions from this layout, so a change here must be made there
        // too.
        item(*folderMenu_, roleFolder, names[i], FolderOffsetToUserItems_ + 1 + i);
        item(*moveMenu_, roleMove, names[i]);
        platform::syncYield();
    }
    for (auto& i : folderMenu_->Items) i->Checked = roleOf(*i) == roleFolder && same(nameOf(*i), current);
    // Moving messages to the folder they are shown in is switched off.
    for (auto& i : moveMenu_->Items) i->Enabled = !(roleOf(*i) == roleMove && same(nameOf(*i), current));

    statusMenu_->RemoveAll();
    // The item is made with the number as its name, and only its text is then replaced by the
    // word. menuItemAction passes the number to deliveryStatusFromText.
    for (int s = 0; s < 8; ++s) item(*statusMenu_, roleStatus, QString::number(s)).Text = QLatin1String(statusTexts[s]);

    // The copies come last because they take over the texts and ticks set above.
    fillFolderMenu(theFolderMenu_);
    fillMoveMenu(MailMoveTo_);
    fillStatusMenu(mailStatus_);
    host_.main.compose().fillTemplateMenu(host_.main.compose().theTemplateMenu());
}

void folderMenus::fillFolderMenu(QMenu* menu) {
    if (!menu || !folderMenu_) return;
    menu->clear();
    for (const auto& i : folderMenu_->Items) {
        QAction* a = copyItem<folderMenuItem>(&host_.main, menu, *i);
        if (!a->isSeparator()) {
            // Only folders can carry a tick; commands stay plain items.
            a->setCheckable(roleOf(*i) == roleFolder);
            a->setChecked(i->Checked);
        }
    }
}

void folderMenus::fillMoveMenu(QMenu* menu) {
    if (!menu || !moveMenu_) return;
    menu->clear();
    for (const auto& i : moveMenu_->Items) {
        QAction* a = copyItem<moveMenuItem>(&host_.main, menu, *i);
        // The bar's items are enabled by the window's menu enabling.
        if (menu != MailMoveTo_ && !a->isSeparator()) a->setEnabled(i->Enabled);
    }
}

void folderMenus::fillStatusMenu(QMenu* menu) {
    if (!menu || !statusMenu_) return;
    menu->clear();
    for (const auto& i : statusMenu_->Items) {
        copyItem<statusMenuItem>(&host_.main, menu, *i);
    }
}

// Sends a pop-up choice down the same path as a menu bar item by putting its data into a temporary
// action. A missing menu or a selection outside the items is ignored.
void folderMenus::popUpChoice(HCMenu* menu) {
    if (!menu || menu->SelectedItem < 0 || menu->SelectedItem >= int(menu->Items.size())) return;
    QAction a;
    // The data is copied out before the action runs, because a command such as New rebuilds the
    // menus and empties the item list.
    a.setData(menu->Items[size_t(menu->SelectedItem)]->UserData);
    menu->SelectedItem = 0;
    menuItemAction(&a);
}

void folderMenus::folders_bvb_Change(HCMenu* menu) { popUpChoice(menu); }
void folderMenus::transfer_bvb_Change(HCMenu* menu) { popUpChoice(menu); }
void folderMenus::status_bvb_Change(HCMenu* menu) { popUpChoice(menu); }

void folderMenus::folderClick(const QString& text) {
    // A choice named by its text alone: the commands first, as the menu lists them.
    if (text == QLatin1String("New...")) folderNew();
    else if (text == QLatin1String("Rename...")) folderRename();
    else if (text == QLatin1String("Delete")) cmdFolderDelete();
    else if (text == QLatin1String("Empty Trash")) cmdEmptyTrash();
    else host_.main.cmdLoadFolder(text);
}

// Moves the tick to the named folder without rebuilding. The move menu at the end goes by the
// button's caption instead of this name, so the caption has to be set before the call.
void folderMenus::markFolderMenus(const QString& name) {
    QList<QAction*> bar = theFolderMenu_ ? theFolderMenu_->actions() : QList<QAction*>();
    for (size_t j = 0; j < folderMenu_->Items.size(); ++j) {
        ConItem& i = *folderMenu_->Items[j];
        i.Checked = roleOf(i) == roleFolder && same(nameOf(i), name);
        if (int(j) < bar.size()) bar[int(j)]->setChecked(i.Checked);
    }
    // Rename and Delete only while a user folder is shown.
    const int n = host_.app.folders().len();
    // Position of the first ticked item, or -1 when the name is in no folder item.
    int checked = -1;
    for (size_t j = 0; j < folderMenu_->Items.size() && checked < 0; ++j)
        if (folderMenu_->Items[j]->Checked) checked = int(j);
    // The separator stands at the offset itself, so a user folder is always beyond it. Commands
    // cannot be mistaken for one, as only items with the folder role are ticked.
    const bool userFolder = n >= 1 && checked > FolderOffsetToUserItems_;
    // With offset 4 and two user folders this is 4 + 2 + 3 = 9: two separators and New come in
    // addition to the folders. Without user folders there is one separator less, so Rename is at 4
    // + 2 = 6. Delete follows directly behind it.
    const int rename = n >= 1 ? FolderOffsetToUserItems_ + n + 3 : FolderOffsetToUserItems_ + 2;
    for (int j : {rename, rename + 1}) {
        if (j < int(folderMenu_->Items.size())) folderMenu_->Items[size_t(j)]->Enabled = userFolder;
        if (j < bar.size()) bar[j]->setEnabled(userFolder);
    }
    for (auto& i : moveMenu_->Items)
        i->Enabled = !(roleOf(*i) == roleMove && same(nameOf(*i), popUps_.folders_bvb->getCaption()));
}

// Tells whether messages of the folder belong in the list now shown. The All view takes in every
// folder but the Trash, so with All shown the ID of Sent gives true and that of the Trash false.
bool folderMenus::isFolderCurrent(int32_t id) {
    if (!popUps_.folders_bvb) return false;
    const int32_t shown = folderID(popUps_.folders_bvb->getCaption());
    return id == shown || (shown == KVfolders::folderAll && id != KVfolders::folderTrash);
}

// ---- folder commands

bool folderMenus::askFolderName(QString& name) {
    WindowFolderName dialog(host_.desktop, host_.clock, host_.app.folders(), &host_.form);
    return dialog.init(name);
}

void folderMenus::folderNew() {
    QString name;
    if (askFolderName(name)) cmdFolderNew(name);
}

// A name already in the store leaves everything unchanged. The new folder appears in the menus,
// but the current folder stays the one shown.
void folderMenus::cmdFolderNew(const QString& name) {
    host_.app.resetInactivity();
    KVfolders& folders = host_.app.folders();
    if (folders.defined(name)) return;
    folders.newFolder(name);
    setupMenus(QString(), false);
    // A failed save is only logged; the folder remains in the store in memory and in the menus.
    if (!folders.save()) host_.app.logLine(QStringLiteral("The folder list could not be saved."));
}

void folderMenus::folderRename() {
    QString name = popUps_.folders_bvb->getCaption();
    // Kept apart because the dialog works on name, and the rename needs both names.
    const QString old = name;
    if (askFolderName(name)) cmdFolderRename(old, name);
}

// Does nothing when the old name is not in the store, or when the new one already is.
void folderMenus::cmdFolderRename(const QString& oldName, const QString& newName) {
    host_.app.resetInactivity();
    KVfolders& folders = host_.app.folders();
    if (!folders.defined(oldName) || folders.defined(newName)) return;
    // The new name takes over the old ID. Envelopes refer to their folder by ID, so the messages
    // stay in the renamed folder without being touched.
    const int32_t id = folders.get(oldName).toInt();
    folders.set(newName, Value(id));
    folders.delete_(oldName);
    setupMenus(newName, false);
    if (!folders.save()) host_.app.logLine(QStringLiteral("The folder list could not be saved."));
}

// Walks the envelopes and stops at the first one in the folder; an empty folder costs a walk
// through the whole store. If no walk can be had, the answer is false.
bool folderMenus::folderHoldsMessages(int32_t folderID) {
    auto walk = host_.app.iterateEnvelopes();
    std::shared_ptr<RLenvelope> envelope;
    while (walk && walk->nextEnvelope(envelope))
        if (envelope && envelope->folderID == folderID) return true;
    return false;
}

void folderMenus::cmdFolderDelete() {
    host_.app.resetInactivity();
    // The store decides, not the rows shown: a message the list leaves out
    // would be left in a folder that no longer exists.
    KVfolders& folders = host_.app.folders();
    // The folder to delete is the one shown. Its ID is looked up only if the store knows the
    // caption.
    const QString caption = popUps_.folders_bvb->getCaption();
    const bool stored = folders.defined(caption) && folderHoldsMessages(folders.get(caption).toInt());
    // Either sign of a message is enough to refuse: a row in the list, or an envelope in the store
    // that the list does not show.
    if (host_.list.rowCount() > 0 || stored) {
        host_.desktop.systemAlert(1, QStringLiteral("This folder is not empty!"),
                                  QStringLiteral("You must first delete all messages or transfer them to a "
                                                 "different folder."));
        return;
    }
    folders.delete_(caption);
    // The caption goes back to "In" along with the menus, since the deleted name can no longer be
    // current; the list is then loaded to match.
    setupMenus(QString(), true);
    host_.main.cmdLoadFolder(QStringLiteral("In"));
    if (!folders.save()) host_.app.logLine(QStringLiteral("The folder list could not be saved."));
}

void folderMenus::cmdEmptyTrash() {
    host_.app.resetInactivity();
    const QString confirm = host_.app.prefText(QStringLiteral("confirmDelete"));
    // An empty preference counts as on, so the question is asked by default. Any text other than
    // "true" in any case or "1" empties the Trash without asking.
    const bool ask = confirm.isEmpty() || same(confirm, QStringLiteral("true")) || confirm == QLatin1String("1");
    if (ask) {
        const QString text = QStringLiteral("Are you sure you want to delete all the messages in the trash?");
        if (!host_.app.confirm(QStringLiteral("confirmDelete"), text)) return;
    }
    doEmptyTrash();
}

// Deletes the stored messages first and touches the rows only while the Trash is shown, as the
// other views do not list its messages.
void folderMenus::doEmptyTrash() {
    host_.list.deleteFolder(KVfolders::folderTrash);
    if (same(popUps_.folders_bvb->getCaption(), QStringLiteral("Trash"))) {
        // All the IDs are collected before any row is removed, because removing rows would shift
        // the row numbers this loop counts by.
        QStringList ids;
        for (int r = 0; r < host_.list.rowCount(); ++r) ids << host_.list.getRowMessageID(r);
        host_.list.removeMessages(ids);
        host_.list.updateMessageCountText();
    }
}

}  // namespace mainwindow
