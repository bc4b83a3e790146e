/*
 * Edits the groups and their users in a working copy, g, which reaches the store only through OK.
 * Selecting another group first writes the users shown for the previous one into g, then loads
 * those of the new one; New, Rename and Delete change g at once. Names come from WindowGroupName,
 * a modal dialog that checks them against the same working copy and reports back through a
 * callback. Cancel closes the window and drops g.
 */
#include "editors/windowgroups.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QVBoxLayout>

#include "controls/selectalllists.h"
#include "editing/editfieldundoablekeychecker.h"
#include "editors/windowpreferencesordered.h"
#include "foundation/storewritenotice.h"
#include "platform/alerts.h"
#include "platform/widgets/controlnames.h"

namespace editors {

// The window deletes itself on close, so the returned pointer is good only until then. The slot is
// not filled here; closeEvent clears it if it points to this window.
WindowGroups* WindowGroups::make(editorServices& services, QPointer<WindowGroups>* slot) {
    auto* w = new WindowGroups(services, slot);
    if (services.winStates) w->initWinState(services.winStates, QStringLiteral("groups"));
    showAndRaise(w);
    return w;
}

static QPushButton* groupsButton(const QString& caption, QWidget* parent) {
    auto* b = new QPushButton(caption, parent);
    b->setMinimumWidth(69);
    b->setAutoDefault(false);
    return b;
}

WindowGroups::WindowGroups(editorServices& services, QPointer<WindowGroups>* slot) : services_(services), slot_(slot) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Groups"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint);
    new_but = groupsButton("New", this);
    rename_but = groupsButton("Rename", this);
    delete_but = groupsButton("Delete", this);
    cancel_but = groupsButton("Cancel", this);
    ok_but = groupsButton("OK", this);
    ok_but->setDefault(true);
    auto* groupsLabel = new QLabel(QStringLiteral("Groups:"), this);
    dests_txt = new QLabel(QStringLiteral("Users:"), this);
    groups = new QListWidget(this);
    groups->setSelectionMode(QAbstractItemView::SingleSelection);
    groups->setMinimumWidth(170);
    groups->setMaximumWidth(170);
    dests = new controls::destsListBox(this);
    dests->setMinimumWidth(170);
    platform::nameControls({{new_but, "new_but"},
                            {rename_but, "rename_but"},
                            {delete_but, "delete_but"},
                            {cancel_but, "cancel_but"},
                            {ok_but, "ok_but"},
                            {groups, "groups", QStringLiteral("Groups")},
                            {dests, "dests", QStringLiteral("Users")}});
    QFont f = groups->font();
    f.setPixelSize(12);
    groups->setFont(f);
    dests->setFont(f);

    auto* top = new QHBoxLayout;
    top->addWidget(new_but);
    top->addWidget(rename_but);
    top->addWidget(delete_but);
    top->addStretch(1);
    auto* lists = new QGridLayout;
    lists->addWidget(groupsLabel, 0, 0);
    lists->addWidget(dests_txt, 0, 1);
    lists->addWidget(groups, 1, 0);
    lists->addWidget(dests, 1, 1);
    lists->setColumnStretch(1, 1);
    lists->setRowStretch(1, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(cancel_but);
    bottom->addWidget(ok_but);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(20, 14, 20, 14);
    v->addLayout(top);
    v->addSpacing(8);
    v->addLayout(lists, 1);
    v->addLayout(bottom);
    setMinimumSize(400, 300);
    setMaximumSize(500, 32000);
    resize(400, 300);

    // every known user, hidden ones and this user included, filled once
    destsHandler = services.makeDestsChooser(*dests, destsListOptions{true, true});
    QObject::connect(dests, &controls::destsListBox::doSelectAll, this,
                     betaStuff::guarded("selectAll", [this] { selectAll(); }));

    QStringList names;
    if (services.groups) {
        for (int i = 0; i < services.groups->len(); ++i) names << services.groups->nthKey(i);
        // From here on the edits go to g, which is why Cancel has nothing to undo. Without a
        // store, g and the list start empty.
        hashStuff::copyHash(*services.groups, g);
    }
    // Only this first fill is sorted: a new group is appended at the end and a renamed one keeps
    // its row.
    names.sort(Qt::CaseInsensitive);
    groups->addItems(names);
    groups->clearSelection();

    // Connected after the list is filled and cleared, so groups_Change first runs for a real
    // selection change.
    QObject::connect(groups, &QListWidget::itemSelectionChanged, this,
                     betaStuff::guarded("groups_Change", [this] { groups_Change(); }));
    QObject::connect(groups, &QListWidget::itemDoubleClicked, this,
                     betaStuff::guarded("renameCurGroup", [this] { renameCurGroup(); }));
    QObject::connect(new_but, &QPushButton::clicked, this, betaStuff::guarded("newGroup", [this] { newGroup(); }));
    QObject::connect(rename_but, &QPushButton::clicked, this,
                     betaStuff::guarded("renameCurGroup", [this] { renameCurGroup(); }));
    QObject::connect(delete_but, &QPushButton::clicked, this,
                     betaStuff::guarded("deleteGroup", [this] { deleteGroup(); }));
    QObject::connect(ok_but, &QPushButton::clicked, this, betaStuff::guarded("ok", [this] { ok(); }));
    QObject::connect(cancel_but, &QPushButton::clicked, this, betaStuff::guarded("cancel", [this] { cancel(); }));
    buttonEnabled();
}

WindowGroups::~WindowGroups() = default;

int WindowGroups::selectedGroupRow() const {
    const auto items = groups->selectedItems();
    // Goes by the selection, not the current row, because a list can keep a current row after its
    // selection is cleared.
    return items.isEmpty() ? -1 : groups->row(items.first());
}

// When the signal arrives the users list still shows the previous group, so its choices must be
// stored before selectDests replaces them. Going from A to B, lastGroupName becomes A and
// curGroupName B, A's users are written to g, then B's are loaded. In the other order A would be
// given B's users.
void WindowGroups::groups_Change() {
    buttonEnabled();
    const int row = selectedGroupRow();
    const QString name = row >= 0 ? groups->item(row)->text() : QString();
    lastGroupName = curGroupName;
    curGroupName = name;
    if (!lastGroupName.isEmpty() && lastGroupName.compare(name, Qt::CaseInsensitive) != 0) setGroupDests(lastGroupName);
    selectDests(name);
    setDestsHeader(curGroupName);
    // Needed a second time for an empty selection: setDestsHeader has just put empty quotes in the
    // header, and this call restores the plain "Users:".
    buttonEnabled();
}

void WindowGroups::selectDests(const QString& name) {
    if (name.isEmpty()) {
        destsHandler->clearAllSelections();
        return;
    }
    destsHandler->setCurrentSelections(g.get(name).toString());
}

void WindowGroups::setGroupDests(const QString& name) {
    // No name means no group is selected; going on would add a nameless entry to g.
    if (name.isEmpty()) return;
    g.set(name, Value(destsHandler->getCurrentSelections()));
}

// Users can be chosen only while a group is selected, since there is otherwise no name to store
// them under.
void WindowGroups::buttonEnabled() {
    const bool any = selectedGroupRow() >= 0;
    if (!any) clearDestsHeader();
    delete_but->setEnabled(any);
    dests->setEnabled(any);
    rename_but->setEnabled(any);
}

void WindowGroups::setDestsHeader(const QString& name) {
    dests_txt->setText(QStringLiteral("Users in \"%1\":").arg(name));
}

void WindowGroups::clearDestsHeader() { dests_txt->setText(QStringLiteral("Users:")); }

void WindowGroups::newGroup() {
    if (nameDialog_) return;
    nameDialog_ = new WindowGroupName(services_, this);
    // The dialog answers later through the callback, by which time this window may be gone; the
    // guarded pointer then turns null and the answer is dropped.
    QPointer<WindowGroups> self(this);
    nameDialog_->init(QString(), &g, [self](bool accepted, const QString& name) {
        if (!accepted || !self) return;
        // Runs groups_Change, which stores the users of the group selected so far and empties the
        // users list before the new group appears.
        if (self->selectedGroupRow() >= 0) self->groups->clearSelection();
        // The entry has to be in g before its row is selected, because the selection handler reads
        // the group's users from there.
        self->g.set(name, Value(QString()));
        self->groups->addItem(name);
        self->groups->setCurrentRow(self->groups->count() - 1);
    });
}

void WindowGroups::deleteGroup() {
    const int row = selectedGroupRow();
    if (row < 0) return;
    g.delete_(groups->item(row)->text());
    // Both names are emptied before the selection changes. Otherwise groups_Change would take the
    // deleted group for the previous one and write it back into g.
    curGroupName.clear();
    lastGroupName.clear();
    groups->clearSelection();
    // takeItem hands the item over to the caller, so it is deleted here.
    delete groups->takeItem(row);
    // Removing the current row can make Qt select a neighbour, so the selection is cleared again
    // and the window ends with no group chosen.
    groups->clearSelection();
    groups->setCurrentRow(-1);
    buttonEnabled();
    selectDests(QString());
}

void WindowGroups::renameCurGroup() {
    if (curGroupName.isEmpty() || nameDialog_) return;
    nameDialog_ = new WindowGroupName(services_, this);
    QPointer<WindowGroups> self(this);
    nameDialog_->init(curGroupName, &g, [self](bool accepted, const QString& newName) {
        if (!accepted || !self) return;
        // A change of case alone counts as the same name, so "Work" to "work" changes nothing.
        if (newName.compare(self->curGroupName, Qt::CaseInsensitive) == 0) return;
        self->renameGroup(self->curGroupName, newName);
        // Must follow the rename in g: users are stored under curGroupName at the next selection
        // change or OK, and the old name would bring the old group back. Choices not yet stored
        // thus land under the new name.
        self->curGroupName = newName;
        self->setDestsHeader(newName);
        const int row = self->selectedGroupRow();
        if (row >= 0) self->groups->item(row)->setText(newName);
    });
}

void WindowGroups::renameGroup(const QString& oldName, const QString& newName) {
    const Value members = g.get(oldName);
    g.delete_(oldName);
    // The users are read before the old entry goes; if there was none, an empty string keeps the
    // group in existence.
    g.set(newName, members.isNil() ? Value(QString()) : members);
}

void WindowGroups::selectAll() { destsHandler->chooseAll(); }

bool WindowGroups::handle(const QString& name) {
    if (name == QLatin1String("EditSelectAll")) {
        selectAll();
        return true;
    }
    return false;
}

void WindowGroups::enable(Menu& bar) {
    if (destsHandler->rowCount() > 0) bar.enable(QStringLiteral("EditSelectAll"));
}

void WindowGroups::ok() {
    // Choices for the selected group exist only in the users list until the selection changes, so
    // they are collected before g is written.
    setGroupDests(curGroupName);
    if (services_.groups && !services_.groups->setAllGroups(g, false)) {
        tellNotSaved(services_.desktop, tr("The groups"));
        // After a failed write the window stays open with g intact, so OK can be pressed again.
        return;
    }
    closing_ = true;
    close();
}

void WindowGroups::cancel() {
    closing_ = true;
    close();
}

void WindowGroups::closeEvent(QCloseEvent* e) {
    // no close box: a close from the window manager is a Cancel
    closing_ = true;
    // Cleared only if it still points here, so a slot that holds another window is left alone.
    if (slot_ && *slot_ == this) *slot_ = nullptr;
    // An open name dialog ends with this window and reports a refusal, so its callback changes
    // nothing.
    if (nameDialog_) nameDialog_->close();
    winStateWindow::closeEvent(e);
}

void WindowGroups::keyPressEvent(QKeyEvent* e) {
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && e->modifiers() == Qt::NoModifier) {
        // Clicking the button sends the key through the same guarded handler as the mouse; Escape
        // does likewise with Cancel.
        ok_but->click();
        return;
    }
    if (e->key() == Qt::Key_Escape) {
        cancel_but->click();
        return;
    }
    winStateWindow::keyPressEvent(e);
}

// ---------------------------------------------------------------- the name dialog

WindowGroupName::WindowGroupName(editorServices& services, QWidget* parent) : QDialog(parent), services_(services) {
    setWindowTitle(QStringLiteral("Group Name"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setModal(true);
    auto* label = new QLabel(QStringLiteral("Group Name:"), this);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setMinimumWidth(82);
    groupName = new editFieldUndoableKeyChecker(services.desktop, services.clock, this);
    groupName->init(true, forbiddenNameCharacters);
    groupName->setMinimumWidth(199);
    cancel_but = new QPushButton(QStringLiteral("Cancel"), this);
    ok_but = new QPushButton(QStringLiteral("OK"), this);
    platform::nameControls(
        {{groupName, "groupName", QStringLiteral("Group Name")}, {cancel_but, "cancel_but"}, {ok_but, "ok_but"}});
    cancel_but->setMinimumWidth(69);
    ok_but->setMinimumWidth(69);
    cancel_but->setAutoDefault(false);
    ok_but->setEnabled(false);
    QFont f = font();
    f.setPixelSize(12);
    for (QWidget* w : std::initializer_list<QWidget*>{label, groupName, cancel_but, ok_but}) w->setFont(f);
    auto* row = new QHBoxLayout;
    row->addWidget(label);
    row->addWidget(groupName, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cancel_but);
    buttons->addWidget(ok_but);
    auto* v = new QVBoxLayout(this);
    v->addLayout(row);
    v->addStretch(1);
    v->addLayout(buttons);
    setFixedSize(333, 96);
    QObject::connect(groupName, &QLineEdit::textChanged, this, betaStuff::guarded("buttonEnabled", [this] {
                         // Text set by init is not the user's typing, so OK stays disabled until
                         // the name is edited.
                         if (!initializing) buttonEnabled();
                     }));
    QObject::connect(ok_but, &QPushButton::clicked, this, betaStuff::guarded("okPressed", [this] { okPressed(); }));
    QObject::connect(cancel_but, &QPushButton::clicked, this, betaStuff::guarded("reject", [this] { reject(); }));
}

// Returns at once; the answer comes through the callback. The working copy is kept as a bare
// pointer and read again at OK, so it must outlive the dialog. An existing name is selected whole,
// so that typing replaces it.
void WindowGroupName::init(const QString& name, aHash* workingCopy, doneFn done) {
    initializing = true;
    groups = workingCopy;
    origName = name;
    groupName->setText(origName);
    groupName->setSelection(0, int(origName.size()));
    initializing = false;
    done_ = std::move(done);
    show();
    groupName->setFocus();
}

void WindowGroupName::buttonEnabled() {
    const QString t = groupName->text();
    // When renaming "Work", "work" leaves OK disabled and "Works" enables it. For a new group
    // origName is empty, so only the tests for empty text and "All" matter.
    const bool on = !t.isEmpty() && t.compare(QStringLiteral("All"), Qt::CaseInsensitive) != 0 &&
                    t.compare(origName, Qt::CaseInsensitive) != 0;
    ok_but->setEnabled(on);
    if (on) ok_but->setDefault(true);
}

void WindowGroupName::okPressed() {
    if (!ok_but->isEnabled()) return;
    if (groups && groups->defined(groupName->text())) {
        services_.desktop.systemAlert(1, takenText, QString());
        // A taken name leaves the dialog open with the text in place for another try.
        return;
    }
    // Set before accept(), because done passes this flag, not its own argument, to the callback.
    ok = true;
    accept();
}

// Accepting and rejecting both end here, and ended_ lets only the first call through, so the
// callback runs at most once.
void WindowGroupName::done(int r) {
    if (ended_) return;
    ended_ = true;
    QDialog::done(r);
    const QString name = groupName->text();
    auto callback = std::move(done_);
    // Deletion waits for the event loop, so the dialog and its ok flag are still valid while the
    // callback runs.
    deleteLater();
    if (callback) betaStuff::guard(QStringLiteral("init"), [&] { callback(ok, name); });
}

}  // namespace editors
