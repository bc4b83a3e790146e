/*
 * Shows an ordered list of names and texts in a window and lets the user add, edit, delete, drag,
 * sort and move its rows. Rows are filled by setup from a hash, either the handler's store at
 * opening or a set of defaults, and from then on the list is the only working copy. OK hands the
 * rows to the store in their visible order and Cancel leaves the store as it was; both go through
 * finish and closeEvent, which tells the handler the outcome once. A small modal dialog collects
 * one name and text and reports back through a callback, so the code that opens it returns before
 * the user has answered.
 */
#include "editors/windowpreferencesordered.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "editing/editfieldkeychecker.h"
#include "platform/alerts.h"
#include "platform/task.h"
#include "platform/widgets/controlnames.h"

namespace editors {

// A row outside the list has no item and reads as a null string, so a reader need not check the
// range first.
QString orderedListRows::cell(int row, int column) const {
    QTreeWidgetItem* item = list_.topLevelItem(row);
    return item ? item->text(column) : QString();
}

// ---------------------------------------------------------------- delegate

orderedListDelegate::orderedListDelegate(WindowPreferencesOrdered& window, QObject* parent)
    : QStyledItemDelegate(parent), window_(window) {}

// Painting goes in two passes. The style first draws the cell with its text emptied, which gives
// the background, selection and focus marks; then the handler may draw its own content on top. If
// it returns false, the base class paints the cell again, this time with the text.
void orderedListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    opt.text.clear();
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : nullptr;
    if (style) style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
    // The clip, pen and font set here are for the handler alone; save and restore keep them from
    // leaking into the cells painted next.
    painter->save();
    painter->setClipRect(option.rect);
    const bool selected = option.state & QStyle::State_Selected;
    painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    painter->setFont(option.font);
    const bool drawn =
        window_.handler().cellTextPaint(*painter, option.rect, *window_.QRlist, index.row(), index.column());
    painter->restore();
    if (!drawn) QStyledItemDelegate::paint(painter, option, index);
}

// A positive rowHeight replaces only the height; the width still comes from the base class.
QSize orderedListDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QSize s = QStyledItemDelegate::sizeHint(option, index);
    if (rowHeight > 0) s.setHeight(rowHeight);
    return s;
}

// ---------------------------------------------------------------- the editor window

WindowPreferencesOrdered* WindowPreferencesOrdered::make(editorServices& services,
                                                         std::unique_ptr<preferencesOrderedHandler> handler,
                                                         bool preventDeleteAll, bool columnSortable) {
    // The caller gets a plain pointer but does not own the window, which deletes itself on
    // closing. A pointer kept longer needs a QPointer or has to be cleared by the handler.
    auto* w = new WindowPreferencesOrdered(services, std::move(handler), preventDeleteAll, columnSortable);
    // The handler was moved into the window, so its key is now asked for through the window.
    if (services.winStates) w->initWinState(services.winStates, w->handler().winStateKey());
    showAndRaise(w);
    return w;
}

// Auto-default is off so that a button gaining focus does not take the default role away from OK.
static QPushButton* button(const QString& caption, int width, QWidget* parent) {
    auto* b = new QPushButton(caption, parent);
    b->setMinimumWidth(width);
    b->setAutoDefault(false);
    return b;
}

// The handler must not be null: its title and store are used before the constructor ends. The list
// is filled here too, so the handler's init and setCell run while make has not yet bound the
// window state.
WindowPreferencesOrdered::WindowPreferencesOrdered(editorServices& services,
                                                   std::unique_ptr<preferencesOrderedHandler> handler,
                                                   bool preventDeleteAll, bool columnSortable)
    : preventDeleteAll(preventDeleteAll),
      columnSortable(columnSortable),
      services_(services),
      handler_(std::move(handler)) {
    // An accepted close deletes the window, and with it the handler it owns.
    setAttribute(Qt::WA_DeleteOnClose);
    // Resizable and minimizable, without a close box: OK and Cancel close it.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowMaximizeButtonHint);
    Edit_but = button("Edit", 69, this);
    New_but = button("New", 69, this);
    Delete_but = button("Delete", 69, this);
    up_but = button("Up", 55, this);
    down_but = button("Down", 55, this);
    factory_but = button("Factory Defaults", 150, this);
    Cancel_but = button("Cancel", 69, this);
    OK_but = button("OK", 69, this);
    OK_but->setDefault(true);

    QRlist = new QTreeWidget(this);
    QRlist->setColumnCount(2);
    QRlist->setHeaderLabels({"Name", "Text"});
    QRlist->setRootIsDecorated(false);
    QRlist->setUniformRowHeights(true);
    QRlist->setAllColumnsShowFocus(true);
    // selectedRow takes the first selected item as the whole selection, which holds only while one
    // row at most can be selected.
    QRlist->setSelectionMode(QAbstractItemView::SingleSelection);
    // Dragging changes the real order of the items, and that order is what ok stores.
    QRlist->setDragDropMode(QAbstractItemView::InternalMove);
    QRlist->setDefaultDropAction(Qt::MoveAction);
    QRlist->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QRlist->setColumnWidth(0, 120);
    QRlist->header()->setStretchLastSection(true);
    QRlist->header()->setSectionsClickable(true);
    QRlist->header()->setSortIndicatorShown(false);
    platform::nameControls({{Edit_but, "Edit_but"},
                            {New_but, "New_but"},
                            {Delete_but, "Delete_but"},
                            {up_but, "up_but"},
                            {down_but, "down_but"},
                            {factory_but, "factory_but"},
                            {Cancel_but, "Cancel_but"},
                            {OK_but, "OK_but"},
                            {QRlist, "QRlist", QStringLiteral("Items")}});
    // The view does not take ownership of a delegate, so the list is made its parent. It has to
    // exist before setup runs, because a handler may call setDefaultRowHeight from its init.
    delegate_ = new orderedListDelegate(*this, QRlist);
    QRlist->setItemDelegate(delegate_);

    auto* top = new QHBoxLayout;
    top->addWidget(Edit_but);
    top->addWidget(New_but);
    top->addWidget(Delete_but);
    top->addStretch(1);
    top->addWidget(up_but);
    top->addWidget(down_but);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(factory_but);
    bottom->addStretch(1);
    bottom->addWidget(Cancel_but);
    bottom->addWidget(OK_but);
    auto* v = new QVBoxLayout(this);
    v->addLayout(top);
    v->addWidget(QRlist, 1);
    v->addLayout(bottom);

    // Each call puts its second widget right after its first, so the pairs must stay chained in
    // this order to give one path from the list to the factory button.
    setTabOrder(QRlist, OK_but);
    setTabOrder(OK_but, Cancel_but);
    setTabOrder(Cancel_but, New_but);
    setTabOrder(New_but, Delete_but);
    setTabOrder(Delete_but, Edit_but);
    setTabOrder(Edit_but, up_but);
    setTabOrder(up_but, down_but);
    setTabOrder(down_but, factory_but);

    setMinimumSize(405, 200);
    setMaximumWidth(1000);
    resize(462, 255);

    // This covers changes of selection only. Code that changes the row count, or the position of
    // the selected row, calls buttonEnabled itself.
    QObject::connect(QRlist, &QTreeWidget::itemSelectionChanged, this,
                     betaStuff::guarded("buttonEnabled", [this] { buttonEnabled(); }));
    QObject::connect(QRlist, &QTreeWidget::itemDoubleClicked, this, betaStuff::guarded("edit", [this] { edit(); }));
    QObject::connect(QRlist->header(), &QHeaderView::sectionClicked, this,
                     betaStuff::guarded("sortColumn", [this](int c) { sortColumn(c); }));
    QObject::connect(Edit_but, &QPushButton::clicked, this, betaStuff::guarded("edit", [this] { edit(); }));
    QObject::connect(New_but, &QPushButton::clicked, this,
                     betaStuff::guarded("newItem", [this] { handler_->newItem(*QRlist, *this); }));
    QObject::connect(Delete_but, &QPushButton::clicked, this, betaStuff::guarded("deleteRow", [this] { deleteRow(); }));
    QObject::connect(up_but, &QPushButton::clicked, this, betaStuff::guarded("moveUp", [this] { moveUp(); }));
    QObject::connect(down_but, &QPushButton::clicked, this, betaStuff::guarded("moveDown", [this] { moveDown(); }));
    QObject::connect(factory_but, &QPushButton::clicked, this,
                     betaStuff::guarded("factoryDefaults", [this] { factoryDefaults(); }));
    QObject::connect(OK_but, &QPushButton::clicked, this, betaStuff::guarded("ok", [this] { ok(); }));
    QObject::connect(Cancel_but, &QPushButton::clicked, this, betaStuff::guarded("cancel", [this] { cancel(); }));

    setWindowTitle(handler_->title());
    setup(*handler_->thePrefs());
    // Filling the list need not change the selection, so the buttons get their first state here.
    buttonEnabled();
}

// Appends a row with an empty second column, which the handler's setCell fills afterwards.
QTreeWidgetItem* WindowPreferencesOrdered::addRow(const QString& name) {
    auto* item = new QTreeWidgetItem(QStringList{name, QString()});
    // rows move between rows, never into one
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsDragEnabled | Qt::ItemNeverHasChildren);
    QRlist->addTopLevelItem(item);
    return item;
}

// Replaces all rows with the items of the given hash, which may be the store or a temporary set of
// defaults. The order key holds the names separated by TABs, and each name is in turn a key for
// the item's content. Without an order key the list stays empty, though the handler's init has
// still run.
void WindowPreferencesOrdered::setup(hash& store) {
    QRlist->clear();
    std::optional<QStringList> order;
    if (store.defined(preferencesOrdered::orderKey)) {
        QStringList names = store.get(preferencesOrdered::orderKey).toString().split(QLatin1Char('\t'));
        // A TAB after the last name leaves an empty piece at the end: "a", TAB, "b", TAB splits
        // into three parts, and dropping the last leaves the two names.
        if (!names.isEmpty() && names.last().isEmpty()) names.removeLast();
        order = names;
    }
    handler_->init(*this);
    if (!order) return;
    for (const QString& name : *order) {
        addRow(name);
        // The row just appended is the last one, so the third name is filled in at row 2.
        handler_->setCell(store, *QRlist, QRlist->topLevelItemCount() - 1, name);
        platform::syncYield();
    }
}

// Returns -1 when nothing is selected; callers test for that before using the row.
int WindowPreferencesOrdered::selectedRow() const {
    const auto items = QRlist->selectedItems();
    return items.isEmpty() ? -1 : QRlist->indexOfTopLevelItem(items.first());
}

// A row outside the list leaves the present selection alone. Otherwise the row becomes both
// current and selected, so that keyboard movement starts from it.
void WindowPreferencesOrdered::selectRow(int row) {
    QTreeWidgetItem* item = QRlist->topLevelItem(row);
    if (!item) return;
    QRlist->clearSelection();
    QRlist->setCurrentItem(item);
    item->setSelected(true);
}

// With three rows and row 0 selected, Up is off and Down is on, since 0 < 2; with row 2 selected
// it is the other way round. Without a selection i is -1 and all four buttons are off. When
// preventDeleteAll is set, a single remaining row also turns Delete off.
void WindowPreferencesOrdered::buttonEnabled() {
    const int i = selectedRow();
    const int n = QRlist->topLevelItemCount();
    Edit_but->setEnabled(i >= 0);
    Delete_but->setEnabled(i >= 0 && (!preventDeleteAll || n > 1));
    up_but->setEnabled(i > 0);
    down_but->setEnabled(i >= 0 && i < n - 1);
}

void WindowPreferencesOrdered::edit() {
    // the handlers edit the selected row: nothing without one
    if (selectedRow() < 0) return;
    handler_->edit(*QRlist, *this);
}

// The two items stay where they are and exchange the texts of both columns; anything else set on
// an item stays at its row. The selection then goes to b, so it follows the moved entry and
// repeated clicks on Up or Down carry the same entry further.
void WindowPreferencesOrdered::swapCell(int a, int b) {
    QTreeWidgetItem* ia = QRlist->topLevelItem(a);
    QTreeWidgetItem* ib = QRlist->topLevelItem(b);
    if (!ia || !ib) return;
    for (int c = 0; c < 2; ++c) {
        const QString t = ia->text(c);
        ia->setText(c, ib->text(c));
        ib->setText(c, t);
    }
    ia->setSelected(false);
    selectRow(b);
    buttonEnabled();
}

// Case is ignored, so "Hello" clashes with "hello". The row being edited is searched as well, so a
// caller that keeps an item's own name must not ask; okPressed compares with the original name
// first.
bool WindowPreferencesOrdered::nameExists(const QString& name) {
    for (int i = 0; i < QRlist->topLevelItemCount(); ++i) {
        if (QRlist->topLevelItem(i)->text(0).compare(name, Qt::CaseInsensitive) == 0) return true;
        platform::syncYield();
    }
    return false;
}

void WindowPreferencesOrdered::deleteRow() {
    // This comes before the test for a selection, so a protected last row beeps even when it is
    // not selected.
    if (preventDeleteAll && QRlist->topLevelItemCount() == 1) {
        services_.desktop.beep();
        return;
    }
    const int i = selectedRow();
    if (i < 0) return;
    // takeTopLevelItem only detaches the item and hands over ownership, hence the delete.
    delete QRlist->takeTopLevelItem(i);
    buttonEnabled();
}

// The first row and a missing selection, 0 and -1, both do nothing; rows do not wrap round to the
// end.
void WindowPreferencesOrdered::moveUp() {
    const int i = selectedRow();
    if (i > 0) swapCell(i, i - 1);
}

void WindowPreferencesOrdered::moveDown() {
    const int i = selectedRow();
    if (i >= 0 && i < QRlist->topLevelItemCount() - 1) swapCell(i, i + 1);
}

// Only the rows on screen are replaced. The store changes at OK, so Cancel still brings back what
// was there before.
void WindowPreferencesOrdered::factoryDefaults() {
    aHash defaults;
    handler_->thePrefs()->getDefaults(defaults);
    setup(defaults);
    buttonEnabled();
}

// A first click on a column sorts ascending, and a further click on the same column reverses it:
// column 0 gives ascending, then descending, and a click on column 1 starts ascending again. The
// rows are really rearranged, so OK stores the sorted order. It is a single sort: rows added or
// moved later are not sorted in.
void WindowPreferencesOrdered::sortColumn(int column) {
    if (!columnSortable) return;
    lastOrder_ =
        (column == lastSortColumn_ && lastOrder_ == Qt::AscendingOrder) ? Qt::DescendingOrder : Qt::AscendingOrder;
    lastSortColumn_ = column;
    QRlist->sortItems(column, lastOrder_);
    QRlist->header()->setSortIndicatorShown(true);
    QRlist->header()->setSortIndicator(column, lastOrder_);
    // Sorting can move the selected row without changing the selection, so no signal would update
    // Up and Down.
    buttonEnabled();
}

void WindowPreferencesOrdered::setDefaultRowHeight(int height) {
    delegate_->rowHeight = height;
    // A new layout makes the view ask sizeHint again; without it the rows could keep their old
    // height.
    QRlist->doItemsLayout();
}

// The adapter reads the list live, so the order after drags, moves and sorts is the one stored.
// When storing fails, the user is told, but the window still closes and the handler gets finished
// rather than cancelled.
void WindowPreferencesOrdered::ok() {
    orderedListRows rows(*QRlist);
    // The rows hold in memory and go with the next write of the list.
    if (!handler_->thePrefs()->loadFromListBox(rows))
        services_.desktop.systemAlert(2, QStringLiteral("The list could not be saved."), QString());
    finish(true);
}

void WindowPreferencesOrdered::cancel() { finish(false); }

// stored_ has to be set before close, because closeEvent runs inside that call and reads it. A
// second OK or Cancel while the window is closing is ignored, so it cannot change the outcome.
void WindowPreferencesOrdered::finish(bool stored) {
    if (closing_) return;
    closing_ = true;
    stored_ = stored;
    close();
}

void WindowPreferencesOrdered::closeEvent(QCloseEvent* e) {
    // a close from the window manager is a Cancel
    closing_ = true;
    winStateWindow::closeEvent(e);
    // The base class may refuse the close, and then the handler hears nothing. told_ keeps a
    // repeated close event from reporting twice. The handler is still alive here, since the window
    // is deleted only after this event.
    if (!e->isAccepted() || told_) return;
    told_ = true;
    if (stored_) handler_->finished();
    else handler_->cancelled();
}

// Keys arrive here when the focused child has not used them. Going through click takes the same
// path as the mouse.
void WindowPreferencesOrdered::keyPressEvent(QKeyEvent* e) {
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && e->modifiers() == Qt::NoModifier) {
        OK_but->click();
        return;
    }
    if (e->key() == Qt::Key_Escape) {
        Cancel_but->click();
        return;
    }
    winStateWindow::keyPressEvent(e);
}

// ---------------------------------------------------------------- the plain handlers

void preferencesOrderedStdHandler::setCell(hash& store, QTreeWidget& list, int row, const QString& name) {
    if (QTreeWidgetItem* item = list.topLevelItem(row)) item->setText(1, store.get(name).toString());
}

void preferencesOrderedStdHandler::newItem(QTreeWidget& list, WindowPreferencesOrdered& window) {
    // The window is the dialog's parent, so an open dialog is destroyed with it. The dialog
    // otherwise deletes itself in done.
    auto* dialog = new WindowEditPreferencesOrdered(window.services().desktop, &window);
    // The callback runs after this method has returned, so it holds the list through a QPointer
    // and does nothing if the list has gone.
    QPointer<QTreeWidget> target(&list);
    dialog->init(
        {}, {}, &window, QStringLiteral("New Item"), [target](bool ok, const QString& name, const QString& text) {
            if (!ok || !target) return;
            // The name needs no check here: okPressed has already refused empty and duplicate
            // names. The flags match those of addRow, so a new row drags like the others.
            auto* item = new QTreeWidgetItem(QStringList{name, QString()});
            item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsDragEnabled | Qt::ItemNeverHasChildren);
            target->addTopLevelItem(item);
            target->topLevelItem(target->topLevelItemCount() - 1)->setText(1, text);
        });
}

// The row is remembered by number. That works because the dialog is modal, so the user cannot
// reorder or delete rows while it is open; the callback still checks that the row exists before
// writing to it.
void preferencesOrderedStdHandler::edit(QTreeWidget& list, WindowPreferencesOrdered& window) {
    const int row = window.selectedRow();
    if (row < 0) return;
    QTreeWidgetItem* item = list.topLevelItem(row);
    auto* dialog = new WindowEditPreferencesOrdered(window.services().desktop, &window);
    QPointer<QTreeWidget> target(&list);
    dialog->init(item->text(0), item->text(1), &window, QStringLiteral("Edit Item"),
                 [target, row](bool ok, const QString& name, const QString& text) {
                     if (!ok || !target || !target->topLevelItem(row)) return;
                     target->topLevelItem(row)->setText(0, name);
                     target->topLevelItem(row)->setText(1, text);
                 });
}

void flickbacksHandler::finished() {
    // A closed window is deleted a little later, and a QPointer empties itself only then. Clearing
    // the slot now keeps its owner from finding a window that is already closing. The slot itself
    // is optional.
    if (slot_) *slot_ = nullptr;
}

void flickbacksHandler::cancelled() {
    if (slot_) *slot_ = nullptr;
}

void AutoRepliesHandler::finished() {
    if (slot_) *slot_ = nullptr;
    // Only OK changes the store, so cancelled leaves the menu as it is.
    store_->updateMenu();
}

void AutoRepliesHandler::cancelled() {
    if (slot_) *slot_ = nullptr;
}

// ---------------------------------------------------------------- the item dialog

WindowEditPreferencesOrdered::WindowEditPreferencesOrdered(platform::Desktop& desktop, QWidget* parent)
    : QDialog(parent), desktop_(desktop) {
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setModal(true);
    name = new editFieldKeyChecker(desktop, this);
    // The field is given the characters a name may not hold. A TAB inside a name, for one, would
    // make setup read it back as two names.
    name->init(true, forbiddenNameCharacters);
    text = new QPlainTextEdit(this);
    // Tab moves on to OK instead of being typed into the text.
    text->setTabChangesFocus(true);
    text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    text->setMinimumSize(301, 89);
    name->setMinimumWidth(301);
    Cancel_but = new QPushButton("Cancel", this);
    OK_but = new QPushButton("OK", this);
    Cancel_but->setMinimumWidth(69);
    OK_but->setMinimumWidth(69);
    Cancel_but->setAutoDefault(false);

    auto* nameLabel = new QLabel("Name:", this);
    platform::nameControls({{name, "name", QStringLiteral("Name")},
                            {text, "text", QStringLiteral("Text")},
                            {Cancel_but, "Cancel_but"},
                            {OK_but, "OK_but"}});
    auto* textLabel = new QLabel("Text:", this);
    nameLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    textLabel->setAlignment(Qt::AlignRight | Qt::AlignTop);
    auto* grid = new QGridLayout;
    grid->addWidget(nameLabel, 0, 0);
    grid->addWidget(name, 0, 1);
    grid->addWidget(textLabel, 1, 0);
    grid->addWidget(text, 1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(Cancel_but);
    buttons->addWidget(OK_but);
    auto* v = new QVBoxLayout(this);
    v->addLayout(grid, 1);
    v->addLayout(buttons);
    setTabOrder(name, text);
    setTabOrder(text, OK_but);
    setTabOrder(OK_but, Cancel_but);
    setMinimumSize(300, 150);
    resize(390, 202);

    QObject::connect(name, &QLineEdit::textChanged, this,
                     betaStuff::guarded("buttonEnabled", [this] { buttonEnabled(); }));
    QObject::connect(text, &QPlainTextEdit::textChanged, this,
                     betaStuff::guarded("buttonEnabled", [this] { buttonEnabled(); }));
    QObject::connect(OK_but, &QPushButton::clicked, this, betaStuff::guarded("okPressed", [this] { okPressed(); }));
    QObject::connect(Cancel_but, &QPushButton::clicked, this, betaStuff::guarded("reject", [this] { reject(); }));
}

// Shows the dialog and returns at once; the answer comes later through done. originalName serves
// the duplicate check, while the given name and text are what the callback receives after Cancel.
void WindowEditPreferencesOrdered::init(const QString& nameText, const QString& textText,
                                        WindowPreferencesOrdered* editor, const QString& title, doneFn done) {
    setWindowTitle(title);
    name->setText(nameText);
    name->setSelection(0, int(nameText.size()));
    text->setPlainText(textText);
    parentEditor = editor;
    originalName = nameText;
    givenName_ = nameText;
    givenText_ = textText;
    done_ = std::move(done);
    // Setting an empty field to an empty text sends no change signal, so for a new item OK has to
    // be turned off here.
    buttonEnabled();
    show();
    name->setFocus();
}

void WindowEditPreferencesOrdered::buttonEnabled() {
    // "_" is the store's order key: no item can bear that name
    const bool on = !name->text().isEmpty() && !text->toPlainText().isEmpty() && name->text() != QStringLiteral("_");
    OK_but->setEnabled(on);
    // The default role follows the enabled state, so Return does not aim at a disabled OK.
    OK_but->setDefault(on);
}

// An item may keep its name or change only its case: from "Brb" to "brb" the comparison gives 0
// and the list is not searched, where the item would find itself. A new item starts with an empty
// original name, so its name is looked up. After a duplicate the dialog stays open with what was
// typed.
void WindowEditPreferencesOrdered::okPressed() {
    if (!OK_but->isEnabled()) return;
    const QString typed = name->text();
    if (typed.compare(originalName, Qt::CaseInsensitive) != 0 && parentEditor && parentEditor->nameExists(typed)) {
        desktop_.systemAlert(2, parentEditor->handler().duplicateNameText(), QString());
        return;
    }
    // accept calls done directly, which reads ok to choose between the typed and the given values,
    // so the flag must be set first.
    ok = true;
    accept();
}

// Accepting and rejecting both end here, and ended_ lets only the first one through. The callback
// is told ok, not the result code r. The dialog is already hidden when the callback runs.
void WindowEditPreferencesOrdered::done(int r) {
    if (ended_) return;
    ended_ = true;
    QDialog::done(r);
    const QString n = ok ? name->text() : givenName_;
    const QString t = ok ? text->toPlainText() : givenText_;
    // Moving the callback out releases the dialog's hold on it. deleteLater waits for the event
    // loop, so the dialog is still there when the call reads ok.
    auto callback = std::move(done_);
    deleteLater();
    if (callback) betaStuff::guard(QStringLiteral("init"), [&] { callback(ok, n, t); });
}

}  // namespace editors
