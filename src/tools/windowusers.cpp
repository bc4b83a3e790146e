/*
 * Edits the known destinations through a table in which a tick means that the "h" value is empty
 * and a cleared tick that it is set. Nothing reaches the destinations before ok_but_Action: ticks
 * live in the model and deleted names wait in deleteNames, so Cancel simply drops both. Each row
 * keeps the plain name under nameRole. The Delete and OK handlers look the destination up by that
 * name again, because it may have gone while the window was open.
 */
#include "tools/windowusers.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QStandardItemModel>
#include <QVBoxLayout>
#include <algorithm>

#include "controls/selectalllists.h"
#include "foundation/betastuff.h"
#include "node/rlstuff.h"
#include "platform/alerts.h"
#include "platform/task.h"
#include "platform/widgets/controlnames.h"
#include "tools/toolsmessenger.h"

namespace tools {

WindowUsers::WindowUsers(const services& s, QWidget* parent) : QDialog(parent), s_(s) {
    setWindowTitle(QStringLiteral("Users"));
    resize(379, 310);
    setMinimumSize(275, 64);
    setMaximumSize(600, 32000);
    QFont f = font();
    f.setPointSize(12);
    setFont(f);

    users = new controls::ListBoxSelectAllable(this);
    model = new QStandardItemModel(0, 5, this);
    model->setHorizontalHeaderLabels({QStringLiteral("Name"), QStringLiteral("Status"), QStringLiteral("Version"),
                                      QStringLiteral("Server"), QString()});
    // The view gets the selection model for this model here, so the connections to
    // selectionModel() further down must come after this call.
    users->setModel(model);
    users->setSelectionBehavior(QAbstractItemView::SelectRows);
    users->setSelectionMode(QAbstractItemView::ExtendedSelection);
    users->setEditTriggers(QAbstractItemView::NoEditTriggers);
    users->setShowGrid(false);
    users->verticalHeader()->hide();
    users->verticalHeader()->setDefaultSectionSize(18);
    users->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    users->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    users->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    users->horizontalHeader()->setStretchLastSection(false);
    users->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    delete_but = new QPushButton(QStringLiteral("Delete"), this);
    cancel_but = new QPushButton(QStringLiteral("Cancel"), this);
    ok_but = new QPushButton(QStringLiteral("OK"), this);
    platform::nameControls({{users, "users", QStringLiteral("Users")},
                            {delete_but, "delete_but"},
                            {cancel_but, "cancel_but"},
                            {ok_but, "ok_but"}});
    ok_but->setDefault(true);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(delete_but);
    buttons->addStretch();
    buttons->addWidget(cancel_but);
    buttons->addWidget(ok_but);
    auto* all = new QVBoxLayout(this);
    all->addWidget(users, 1);
    all->addLayout(buttons);
    setTabOrder(users, ok_but);
    setTabOrder(ok_but, cancel_but);
    setTabOrder(cancel_but, delete_but);

    // Fills the table before the signals are connected, hence the explicit enableButtons at the
    // end, which greys out Delete while nothing is selected.
    users_Open();
    connect(users->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            betaStuff::guarded("WindowUsers.selectionChanged", [this] { enableButtons(); }));
    connect(users->selectionModel(), &QItemSelectionModel::currentChanged, this,
            betaStuff::guarded("WindowUsers.currentChanged", [this] { enableButtons(); }));
    connect(delete_but, &QPushButton::clicked, this,
            betaStuff::guarded("WindowUsers.delete_but", [this] { delete_but_Action(); }));
    connect(ok_but, &QPushButton::clicked, this, betaStuff::guarded("WindowUsers.ok_but", [this] { ok_but_Action(); }));
    connect(cancel_but, &QPushButton::clicked, this, &QDialog::reject);
    enableButtons();
}

QString WindowUsers::statusText(RLdestination& d) {
    // The first match wins: a destination that is itself available shows its address, one with
    // only TCPIPdest.available set shows its "s" value, as in "on via Hub", and the rest are off.
    if (d.isAvailable())
        return QStringLiteral("on at $1").replace(QStringLiteral("$1"), d.TCPIPdest.getPrintableAddress());
    if (d.TCPIPdest.available)
        return QStringLiteral("on via $1").replace(QStringLiteral("$1"), d.getData(QStringLiteral("s")));
    return QStringLiteral("off");
}

void WindowUsers::users_Open() {
    myName = s_.myName;
    users->horizontalHeader()->setMinimumSectionSize(0);
    int width = 379;
    int versionWidth = 0, serverWidth = 0;
    // Version and Server stay hidden unless Alt is held while the window is built, and Server also
    // needs more than one name in the list for the "s" flag. The plain width is 379 + 70 = 449;
    // the widest case, 379 + 50 + 100 + 70 = 599, just fits the constructor's maximum of 600.
    if (s_.desktop.keyboardModifiers() & Qt::AltModifier) {
        versionWidth = 50;
        width += 50;
        listPtr servers = s_.destinations->getFlagNamesList(QStringLiteral("s"), false, false, false, QString());
        if (servers && servers->len() > 1) {
            serverWidth = 100;
            width += 100;
        }
    }
    width += 70;
    resize(width, height());

    QStringList names;
    s_.destinations->getSortedDestinationList(names, s_.prefs && s_.prefs->get(QStringLiteral("sortlast")).toBool(),
                                              false);
    const int count = s_.destinations->len();
    // Bounded by both counts, since the list's length and the number of sorted names need not
    // agree.
    for (int i = 0; i < count && i < names.size(); ++i) {
        const QString& name = names[i];
        RLdestinationPtr d = s_.destinations->dest(name);
        if (!d) continue;  // gone meanwhile
        // Only the shown text gets the suffix; name stays plain for nameRole, because the later
        // lookups and the deletion list use it as the key.
        QString display = name;
        if (RLstuff::RLNhasNodeFlag(d->flags, QStringLiteral("s"))) display += QStringLiteral(" (server)");
        auto* nameItem = new QStandardItem(display);
        nameItem->setData(name, nameRole);
        nameItem->setCheckable(true);
        nameItem->setCheckState(d->getData(QStringLiteral("h")).isEmpty() ? Qt::Checked : Qt::Unchecked);
        QList<QStandardItem*> row{nameItem, new QStandardItem(statusText(*d)), new QStandardItem(d->version),
                                  new QStandardItem(d->getData(QStringLiteral("s"))), new QStandardItem};
        model->appendRow(row);
        platform::syncYield();
    }
    users->setColumnWidth(0, 200);
    users->setColumnWidth(2, versionWidth);
    users->setColumnWidth(3, serverWidth);
    users->setColumnWidth(4, 0);
    users->setColumnHidden(2, versionWidth == 0);
    users->setColumnHidden(3, serverWidth == 0);
    users->setColumnHidden(4, true);
}

void WindowUsers::showOn(QWidget* mainWindow) {
    // Grows the window by the amount that 16 pixels a user exceed the table's height. With 30
    // users, a table 250 high and a window 310 high, extra is 230 and h becomes 540; a main window
    // 500 high caps that at 470. The minimum height wins over the cap.
    const int extra = 16 * s_.destinations->len() - users->height();
    if (extra > 0) {
        int h = height() + extra;
        if (mainWindow) h = std::min(h, mainWindow->height() - 30);
        resize(width(), std::max(h, minimumHeight()));
    }
    // show() returns at once, unlike exec(), so other work goes on while the window is open and
    // destinations can vanish behind its rows.
    setWindowModality(Qt::WindowModal);
    show();
}

// In row order and without the " (server)" suffix of the display.
QStringList WindowUsers::rowNames() const {
    QStringList out;
    for (int r = 0; r < model->rowCount(); ++r) out << model->item(r, 0)->data(nameRole).toString();
    return out;
}

bool WindowUsers::rowTicked(int row) const { return model->item(row, 0)->checkState() == Qt::Checked; }

void WindowUsers::setRowTicked(int row, bool ticked) {
    model->item(row, 0)->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
}

void WindowUsers::selectRows(const QList<int>& rows) {
    QItemSelection sel;
    // Spans all columns, because Qt's selectedRows() reports a row only when it is selected in
    // every column.
    for (int r : rows) sel.select(model->index(r, 0), model->index(r, model->columnCount() - 1));
    users->selectionModel()->select(sel, QItemSelectionModel::ClearAndSelect);
    // NoUpdate moves the current cell without touching the selection just made. An empty list
    // clears the selection and leaves the current cell where it was.
    if (!rows.isEmpty())
        users->selectionModel()->setCurrentIndex(model->index(rows.first(), 0), QItemSelectionModel::NoUpdate);
}

QList<int> WindowUsers::selectedRows() const {
    QList<int> rows;
    for (const QModelIndex& i : users->selectionModel()->selectedRows()) rows << i.row();
    // delete_but_Action walks this list backwards and needs it in ascending order.
    std::sort(rows.begin(), rows.end());
    return rows;
}

void WindowUsers::enableButtons() {
    const QList<int> rows = selectedRows();
    bool enable = false;
    // Several rows enable Delete even if the user's own is among them, because delete_but_Action
    // skips that one. The own name alone disables it, whatever its case.
    if (rows.size() > 1) {
        enable = true;
    } else if (rows.size() == 1) {
        enable = model->item(rows.first(), 0)->data(nameRole).toString().compare(myName, Qt::CaseInsensitive) != 0;
    }
    delete_but->setEnabled(enable);
}

void WindowUsers::delete_but_Action() {
    const QList<int> rows = selectedRows();
    QStringList onNames;
    // From the bottom up, so that a removed row does not shift those still to come: with rows 2
    // and 5 selected, 5 goes first and 2 keeps its index.
    for (auto it = rows.crbegin(); it != rows.crend(); ++it) {
        const int row = *it;
        const QString name = model->item(row, 0)->data(nameRole).toString();
        if (name.compare(myName, Qt::CaseInsensitive) == 0) continue;
        RLdestinationPtr d = s_.destinations->dest(name);
        if (!d) continue;  // no longer known: nothing to delete
        // A user who is on stays in the table and is only reported. The others leave the table
        // now, but their deletion is not sent until OK.
        if (d->TCPIPdest.available) {
            onNames << name;
        } else {
            model->removeRow(row);
            deleteNames << name;
        }
        platform::syncYield();
    }
    if (onNames.size() == 1) {
        s_.desktop.systemAlert(
            1, onNames.first() + QStringLiteral(" is currently on.  Please turn off before deleting."), QString());
    } else if (onNames.size() > 1) {
        // The names stand in the order of the walk, last row first: Desk in row 0 and Laptop in
        // row 1 read "Laptop, Desk". Up to 72 characters are spelled out; a longer text gives way
        // to the general message.
        const QString joined = onNames.join(QStringLiteral(", "));
        s_.desktop.systemAlert(1,
                               joined.size() < 73
                                   ? joined + QStringLiteral(" are currently on.  Please turn off before deleting.")
                                   : QStringLiteral("Many users are currently on.  Please turn off before deleting."),
                               QString());
    }
    enableButtons();
}

void WindowUsers::ok_but_Action() {
    bool changed = false;
    for (int r = 0; r < model->rowCount(); ++r) {
        RLdestinationPtr d = s_.destinations->dest(model->item(r, 0)->data(nameRole).toString());
        if (!d) continue;  // left the list while the window was open
        // Writes only where tick and "h" disagree, so untouched ticks leave changed false.
        // Clearing the tick of a shown user sets "h" to "1"; ticking a hidden one empties it. Rows
        // taken out by Delete are no longer in the model and are not visited.
        const bool hidden = !d->getData(QStringLiteral("h")).isEmpty();
        const bool ticked = rowTicked(r);
        if (ticked && hidden) {
            d->setData(QStringLiteral("h"), QString());
            changed = true;
        } else if (!ticked && !hidden) {
            d->setData(QStringLiteral("h"), QStringLiteral("1"));
            changed = true;
        }
        platform::syncYield();
    }
    // Does not depend on changed: when users were deleted but no tick was altered, the names are
    // still sent, while the refresh and the save below are skipped.
    if (!deleteNames.isEmpty()) s_.messenger.sendControlMailToAllDeleteName(deleteNames);
    if (changed) {
        s_.destinations->refreshStatusClients(QString());
        // The edits hold in memory and go with the next write of the list.
        if (!s_.destinations->save())
            s_.desktop.systemAlert(2, QStringLiteral("The user list could not be saved."), QString());
    }
    // Reached after a failed save too, so the alert does not keep the window open.
    accept();
}

}  // namespace tools
