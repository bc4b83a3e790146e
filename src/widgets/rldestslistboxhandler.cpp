/*
 * Keeps the rows of a recipients list box in step with a destination list and with the selection.
 * A status change repaints one row, while a list change waits for the next event loop turn and
 * then replaces the rows. The chosen flags in the model are what the view is made to match: code
 * sets them through choose() and then calls flushSelection(), and a selection made in the view
 * comes back through takeViewSelection(). Names are looked up and compared case-folded, but shown
 * and returned as the list spells them.
 */
#include "widgets/rldestslistboxhandler.h"

#include <QItemSelectionModel>
#include <QPainter>
#include <QSet>
#include <QTimer>
#include <algorithm>

#include "controls/selectalllists.h"
#include "foundation/betastuff.h"
#include "transport/hellopacket.h"

// ---------------------------------------------------------------- pictures

destStatusPictures destStatusPictures::drawn() {
    // A new QImage holds uninitialised pixels, so the transparent fill has to come before any
    // drawing.
    auto canvas = [] {
        QImage img(12, 12, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        return img;
    };
    destStatusPictures p;
    p.destOn = canvas();
    {
        // The inner block destroys the painter before the image is returned, so no painter is
        // still active on it.
        QPainter g(&p.destOn);
        g.setRenderHint(QPainter::Antialiasing);
        g.setPen(QPen(QColor(0x1e, 0x7a, 0x2e), 1));
        g.setBrush(QColor(0x3c, 0xc0, 0x50));
        g.drawEllipse(QRectF(1.5, 1.5, 9, 9));
    }
    p.destOff = canvas();
    {
        QPainter g(&p.destOff);
        g.setRenderHint(QPainter::Antialiasing);
        g.setPen(QPen(QColor(0x88, 0x88, 0x88), 1.2));
        g.setBrush(Qt::NoBrush);
        g.drawEllipse(QRectF(2, 2, 8, 8));
    }
    p.destDash = canvas();
    {
        QPainter g(&p.destDash);
        g.fillRect(QRect(2, 5, 8, 2), QColor(0x66, 0x66, 0x66));
    }
    return p;
}

// ---------------------------------------------------------------- the model

QVariant destsTableModel::data(const QModelIndex& index, int role) const {
    // A view may still hold an index from before the rows shrank, hence the bounds check as well
    // as isValid().
    if (!index.isValid() || index.row() >= int(rows_.size())) return {};
    const destRow& r = rows_[size_t(index.row())];
    switch (role) {
        case Qt::DisplayRole: return index.column() == 0 ? r.name : r.stateText;
        case Qt::DecorationRole:
            if (index.column() == 0 && showOnOff_) {
                const QImage img = pictureFor(r.status);
                if (!img.isNull()) return img;
            }
            return {};
        case StatusRole: return r.status;
        case ChosenRole: return r.chosen;
        case StateRole: return r.state;
        default: return {};
    }
}

Qt::ItemFlags destsTableModel::flags(const QModelIndex& index) const {
    // Names are shown as they stand: never editable, never rich text.
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

// The name index, the sorted names and the chosen count are all derived from the rows, so they are
// rebuilt inside the reset, before a view can ask for the new data.
void destsTableModel::replaceRows(std::vector<destRow> rows) {
    beginResetModel();
    rows_ = std::move(rows);
    byName_.clear();
    byName_.reserve(int(rows_.size()));
    sorted_.clear();
    sorted_.reserve(rows_.size());
    chosenCount_ = 0;
    for (int r = int(rows_.size()) - 1; r >= 0; --r) {  // backwards: the first row of a name wins
        const QString folded = foldName(rows_[size_t(r)].name);
        // insert() overwrites: with one name in rows 2 and 5, 5 is stored first and then replaced
        // by 2.
        byName_.insert(folded, r);
        sorted_.emplace_back(folded, r);
        if (rows_[size_t(r)].chosen) chosenCount_++;
    }
    std::sort(sorted_.begin(), sorted_.end());
    endResetModel();
}

int destsTableModel::findRow(const QString& name) const { return byName_.value(foldName(name), -1); }

int destsTableModel::findPrefix(const QString& clue) const {
    if (rows_.empty()) return -1;
    if (clue.isEmpty()) return 0;
    const QString folded = foldName(clue);
    // Rows start at 0, so the pair with -1 sorts ahead of every entry for the same name. With
    // "al", "ann", "anton" and "bo", the clue "an" starts at "ann" and the loop stops at "bo".
    auto it = std::lower_bound(sorted_.begin(), sorted_.end(), std::make_pair(folded, -1));
    // The matches come in alphabetical order, which need not be the row order (the list may sort
    // by last name), so the lowest row is picked from all of them.
    int best = -1;
    for (; it != sorted_.end() && it->first.startsWith(folded); ++it)
        if (best < 0 || it->second < best) best = it->second;
    return best;
}

// The row must exist. The decoration role is announced too, because the picture is derived from
// the status.
void destsTableModel::setStatus(int r, const QString& status) {
    rows_[size_t(r)].status = status;
    const QModelIndex i = index(r, 0);
    emit dataChanged(i, i, {StatusRole, Qt::DecorationRole});
}

// Emits no dataChanged; the caller has to bring the view's selection into line. The early return
// keeps chosenCount_ exact when the same value is set twice.
void destsTableModel::setChosen(int r, bool chosen) {
    destRow& row = rows_[size_t(r)];
    if (row.chosen == chosen) return;
    row.chosen = chosen;
    chosenCount_ += chosen ? 1 : -1;
}

void destsTableModel::setState(int r, int state, const QString& text) {
    destRow& row = rows_[size_t(r)];
    if (row.state == state && row.stateText == text) return;
    row.state = state;
    row.stateText = text;
    const QModelIndex i = index(r, 1);
    emit dataChanged(i, i, {Qt::DisplayRole, StateRole});
}

void destsTableModel::setShowOnOff(bool on) {
    showOnOff_ = on;
    // With no rows there is no valid index to announce.
    if (!rows_.empty()) emit dataChanged(index(0, 0), index(int(rows_.size()) - 1, 0), {Qt::DecorationRole});
}

QImage destsTableModel::pictureFor(const QString& status) const {
    if (status == QLatin1String("1")) return pictures_.destOn;
    if (status == QLatin1String("2")) return pictures_.destOff;
    if (status == QLatin1String("3")) return pictures_.destDash;
    return {};
}

// Pieces are not trimmed, and names differing only in case become one: "Ann;;ANN;bob" gives "ann"
// and "bob".
QSet<QString> splitNames(const QString& names) {
    QSet<QString> out;
    for (const QString& n : names.split(QLatin1Char(';'), Qt::SkipEmptyParts)) out.insert(foldName(n));
    return out;
}

// ---------------------------------------------------------------- the controller

std::unique_ptr<RLdestsListBoxHandler> RLdestsListBoxHandler::make(controls::destsListBox& box,
                                                                   RLdestinationListPtr list, bool showOnOff,
                                                                   bool sortByLastName) {
    std::unique_ptr<RLdestsListBoxHandler> h(
        new RLdestsListBoxHandler(box, std::move(list), showOnOff, sortByLastName));
    // init() calls the virtual rebuild(), which would not reach a subclass's override from within
    // this constructor.
    h->init();
    return h;
}

RLdestsListBoxHandler::RLdestsListBoxHandler(controls::destsListBox& box, RLdestinationListPtr list, bool showOnOff,
                                             bool sortByLastName)
    : theList_(&box), node_(std::move(list)), model_(new destsTableModel()), sortByLastName_(sortByLastName) {
    if (!node_) throw std::invalid_argument("RLdestsListBoxHandler: no destination list");
    model_->setPictures(destStatusPictures::drawn());
    model_->setShowOnOff(showOnOff);
}

// Unregisters first, so the list keeps no pointer to a dying client. The box may already be gone
// or have been given another model, so it is detached only if it still shows this one. Deleting
// the model also drops the selection connection and any queued refresh, since both use it as their
// context object.
RLdestsListBoxHandler::~RLdestsListBoxHandler() {
    cleanup();
    if (theList_ && theList_->model() == model_) theList_->setModel(nullptr);
    delete model_;
}

// setModel() gives the view a new selection model, so the connection can only be made after it.
void RLdestsListBoxHandler::init() {
    theList_->setModel(model_);
    theList_->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    QObject::connect(theList_->selectionModel(), &QItemSelectionModel::selectionChanged, model_,
                     betaStuff::guarded("RLdestsListBoxHandler.selectionChanged", [this] { takeViewSelection(); }));
    node_->registerDestinationStatusClient(this);
    registered_ = true;
    rebuild(*node_);
}

QString RLdestsListBoxHandler::myName() const { return node_ && node_->node ? node_->node->helloName() : QString(); }

void RLdestsListBoxHandler::destinationStatusChanged(const QString& name, const QString& status) {
    const int r = model_->findRow(name);
    // Hidden users have no row, so news about them ends here; their status is read afresh at the
    // next rebuild.
    if (r < 0) return;
    model_->setStatus(r, status);
    theList_->doStatusChange();
}

void RLdestsListBoxHandler::destinationStatusRefresh(RLdestinationList&, const QString&) {
    if (refreshPending_) return;
    refreshPending_ = true;
    QTimer::singleShot(0, model_, [this] { rebuildIfPending(); });
}

// buildRows() clears the flag, so a queued call does nothing if the rows were already rebuilt in
// the meantime.
void RLdestsListBoxHandler::rebuildIfPending() {
    if (refreshPending_ && node_) rebuild(*node_);
}

QStringList RLdestsListBoxHandler::sortedNames(RLdestinationList& list) const {
    QStringList names;
    list.getSortedDestinationList(names, sortByLastName_, false);
    return names;
}

bool RLdestsListBoxHandler::isHidden(RLdestination& d) { return !d.getData(QStringLiteral("h")).isEmpty(); }

void RLdestsListBoxHandler::buildRows(RLdestinationList& list, const std::function<void(destRow&, int)>& init) {
    refreshPending_ = false;
    rebuilds_++;
    const QStringList names = sortedNames(list);
    std::vector<destRow> rows;
    rows.reserve(size_t(names.size()));
    std::vector<RLdestinationPtr> dests;
    for (int p = 0; p < names.size(); ++p) {
        RLdestinationPtr d = list.dest(names[p]);
        if (!d) continue;
        // Set before the hidden check, so index counts places in the sorted list, not rows: with
        // A, hidden B and C, C gets index 2 but sits in row 1.
        d->index = p;
        if (isHidden(*d)) continue;
        destRow row;
        row.name = names[p];
        row.status = d->getStatus();
        init(row, int(rows.size()));
        rows.push_back(std::move(row));
        dests.push_back(std::move(d));
    }
    model_->replaceRows(std::move(rows));
    // Runs after the reset, so that an override of setRowData() finds its row already in the
    // model.
    for (int r = 0; r < int(dests.size()); ++r) setRowData(*dests[size_t(r)], r);
    // the reset emptied the view's selection: hand it the chosen rows again
    selectionDirty_ = true;
    flushSelection();
}

void RLdestsListBoxHandler::rebuild(RLdestinationList& list) {
    // The selection has to be read before buildRows() replaces the rows that hold it. Chosen names
    // that are no longer listed drop out.
    const QSet<QString> wasSelected = splitNames(getCurrentSelections());
    buildRows(list, [&](destRow& row, int) { row.chosen = wasSelected.contains(foldName(row.name)); });
}

QImage RLdestsListBoxHandler::getAvailableIcon(const QString& status) { return model_->pictureFor(status); }

// Marks the selection dirty only on a real change, which lets flushSelection() return at once when
// nothing moved. Callers loop over choose() and flush once at the end.
void RLdestsListBoxHandler::choose(int r, bool on) {
    if (model_->row(r).chosen == on) return;
    model_->setChosen(r, on);
    selectionDirty_ = true;
}

// Joins neighbouring chosen rows into one range, so chosen rows 0, 1, 2 and 5 become the ranges
// 0-2 and 5-5. Each range spans both columns, which takeViewSelection() relies on when it asks for
// whole rows.
void RLdestsListBoxHandler::flushSelection() {
    if (!selectionDirty_) return;
    selectionDirty_ = false;
    QItemSelectionModel* sm = theList_->selectionModel();
    if (!sm) return;
    QItemSelection sel;
    const int n = model_->size();
    for (int r = 0; r < n;) {
        if (!model_->row(r).chosen) {
            ++r;
            continue;
        }
        int e = r;
        while (e + 1 < n && model_->row(e + 1).chosen) ++e;
        sel.select(model_->index(r, 0), model_->index(e, model_->columnCount() - 1));
        r = e + 1;
    }
    // select() raises selectionChanged before it returns; the flag makes takeViewSelection()
    // ignore that echo.
    flushing_ = true;
    sm->select(sel, QItemSelectionModel::ClearAndSelect);
    flushing_ = false;
}

// Writes the flags directly instead of through choose(), since the view already shows this
// selection and needs no flush.
void RLdestsListBoxHandler::takeViewSelection() {
    if (flushing_) return;
    QItemSelectionModel* sm = theList_->selectionModel();
    for (int r = 0; r < model_->size(); ++r) model_->setChosen(r, sm->isRowSelected(r, {}));
}

int RLdestsListBoxHandler::selectDest_(const QString& name) {
    const int r = model_->findRow(name);
    if (r < 0) return -1;
    choose(r, true);
    flushSelection();
    return r;
}

// A hidden user normally has no row, so the first try finds none. Clearing the "h" data and
// rebuilding creates the row, and the second try chooses it; the rebuild keeps the other chosen
// rows.
int RLdestsListBoxHandler::selectDest(const QString& name) {
    int r = selectDest_(name);
    RLdestinationPtr d = node_->dest(name);
    if (d && isHidden(*d)) {
        d->setData(QStringLiteral("h"), QString());
        rebuild(*node_);
        r = selectDest_(name);
    }
    return r;
}

QString RLdestsListBoxHandler::getCurrentSelections() {
    return getCurrentSelectionsAsList(false).join(QLatin1Char(';'));
}

QStringList RLdestsListBoxHandler::getCurrentSelectionsAsList(bool excludeSelf) {
    QStringList out;
    if (model_->chosenCount() == 0) return out;
    const QString me = foldName(myName());
    for (const destRow& r : model_->rows())
        if (r.chosen && !(excludeSelf && foldName(r.name) == me)) out << r.name;
    return out;
}

// Replaces the whole selection: rows not named are unchosen, and names without a row are ignored.
// An empty string therefore clears everything.
void RLdestsListBoxHandler::setCurrentSelections(const QString& names) {
    const QSet<QString> set = splitNames(names);
    for (int r = 0; r < model_->size(); ++r) choose(r, set.contains(foldName(model_->row(r).name)));
    flushSelection();
}

void RLdestsListBoxHandler::selectDestsFromString(const QString& names) { setCurrentSelections(names); }

void RLdestsListBoxHandler::clearAllSelections() {
    for (int r = 0; r < model_->size(); ++r) choose(r, false);
    flushSelection();
}

int RLdestsListBoxHandler::getCurrentSelectionCount() { return model_->chosenCount(); }

// Users with an empty status and the node's own user are left out, and are unchosen if they were
// chosen before. Any non-empty status counts, so users marked "2" are included.
void RLdestsListBoxHandler::selectAllOnDestinations() {
    const QString me = foldName(myName());
    for (int r = 0; r < model_->size(); ++r) {
        const destRow& row = model_->row(r);
        choose(r, foldName(row.name) != me && !row.status.isEmpty());
    }
    flushSelection();
}

void RLdestsListBoxHandler::setShowOnOff(bool on) {
    if (on == model_->showOnOff()) return;
    model_->setShowOnOff(on);
}

void RLdestsListBoxHandler::setSortByLastName(bool on) {
    if (on == sortByLastName_) return;
    sortByLastName_ = on;
    // The row order comes from the list's sorted names, so a new sort order takes a full rebuild.
    rebuild(*node_);
}

int RLdestsListBoxHandler::getDestGuess(const QString& clue) { return model_->findPrefix(clue); }

int RLdestsListBoxHandler::getDestRow(const QString& name) { return model_->findRow(name); }

// May be called more than once: registered_ limits it to a single unregistration, and the
// destructor calls it again.
void RLdestsListBoxHandler::cleanup() {
    if (registered_ && node_) node_->unregisterDestinationStatusClient(this);
    registered_ = false;
}

// A hook for subclasses, called for each row after a rebuild; there is nothing to add here.
void RLdestsListBoxHandler::setRowData(RLdestination&, int) {}

QString RLdestsListBoxHandler::getAllDestinations(bool excludeSelf) {
    QStringList out;
    const QString me = foldName(myName());
    for (const destRow& r : model_->rows())
        if (!(excludeSelf && foldName(r.name) == me)) out << r.name;
    return out.join(QLatin1Char(';'));
}

QStringList RLdestsListBoxHandler::getDestAsList(int row) { return {model_->row(row).name}; }

// The row must exist, as row() does not check. The other rows are always unchosen, but this one is
// newly chosen only with status "1"; with another status its flag stays as it was.
void RLdestsListBoxHandler::selectOnlyRow(int row) {
    for (int r = 0; r < model_->size(); ++r)
        if (r != row) choose(r, false);
    if (model_->row(row).status == QLatin1String("1")) choose(row, true);
    flushSelection();
}
