// The recipients list controller: binds one destsListBox to the node's
// destination list. One row per known user that is not hidden, in the list's
// sorted order, with the user's status picture when asked; status changes
// touch one row, list changes rebuild the rows (keeping the selection by
// name); users are chosen by name, by ";"-joined names or by a typed prefix.
//
// The rows live in destsTableModel, shown by the list box. The model keeps,
// per row, the name, the status tag, the state text of column 1, the chosen
// flag and the state, and an index from name to row so that lookups never
// walk the rows. The view's selection always equals the chosen rows: every
// change of the chosen rows reaches the selection model in one call.
#pragma once

#include <QAbstractTableModel>
#include <QHash>
#include <QImage>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

#include "controls/selectalllists.h"
#include "node/rldestinationlist.h"

// The status pictures of a row: "1" available, "2" not, "3" a dash.
struct destStatusPictures {
    QImage destOn, destOff, destDash;
    // Kavimo's own small dots, drawn here.
    static destStatusPictures drawn();
};

struct destRow {
    QString name;
    QString status;     // the status tag of the name cell
    QString stateText;  // column 1: "to", "cc", "bcc" or empty
    bool chosen = false;
    int state = 0;  // 0 not chosen, 1 To, 2 Cc, 3 Bcc
};

class destsTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Roles { StatusRole = Qt::UserRole + 1, ChosenRole, StateRole };

    explicit destsTableModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(rows_.size()); }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 2; }
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // All rows at once: one model reset.
    void replaceRows(std::vector<destRow> rows);
    const std::vector<destRow>& rows() const { return rows_; }
    const destRow& row(int r) const { return rows_[size_t(r)]; }
    int size() const { return int(rows_.size()); }

    // The first row bearing the name (letter case ignored), -1 when none.
    int findRow(const QString& name) const;
    // The first row whose name begins with the clue (letter case ignored), -1 when none.
    int findPrefix(const QString& clue) const;

    // Row changes. Each tells the view about its one row (the status cell, or
    // the state cell); the chosen flag goes to the selection with flush.
    void setStatus(int r, const QString& status);
    void setChosen(int r, bool chosen);
    void setState(int r, int state, const QString& text);
    int chosenCount() const { return chosenCount_; }

    void setShowOnOff(bool on);
    bool showOnOff() const { return showOnOff_; }
    void setPictures(destStatusPictures p) { pictures_ = std::move(p); }
    QImage pictureFor(const QString& status) const;

private:
    std::vector<destRow> rows_;
    QHash<QString, int> byName_;
    // Folded names in ascending order with their rows, for prefix lookups.
    std::vector<std::pair<QString, int>> sorted_;
    int chosenCount_ = 0;
    bool showOnOff_ = false;
    destStatusPictures pictures_;
};

class RLdestsListBoxHandler : public RLdestinationStatusClient {
public:
    // Made and started with make(); a subclass overrides its rebuild, which
    // runs for the first time in init().
    static std::unique_ptr<RLdestsListBoxHandler> make(controls::destsListBox& box, RLdestinationListPtr list,
                                                       bool showOnOff, bool sortByLastName);
    ~RLdestsListBoxHandler() override;

    // The list's callbacks. A status change touches one row at once; a
    // refresh is coalesced: however many arrive in one loop turn, the rows
    // are rebuilt once, on the next turn.
    void destinationStatusChanged(const QString& name, const QString& status) override;
    void destinationStatusRefresh(RLdestinationList& list, const QString& name) override;

    virtual QImage getAvailableIcon(const QString& status);
    // Chooses the user's row, showing a hidden user again; the row, -1 when none bears the name.
    virtual int selectDest(const QString& name);
    virtual QString getCurrentSelections();
    virtual void setCurrentSelections(const QString& names);
    virtual void clearAllSelections();
    virtual QStringList getCurrentSelectionsAsList(bool excludeSelf);
    virtual int getCurrentSelectionCount();
    virtual void selectAllOnDestinations();
    virtual void setShowOnOff(bool on);
    virtual void setSortByLastName(bool on);
    virtual int getDestGuess(const QString& clue);
    virtual void cleanup();
    virtual void setRowData(RLdestination& destination, int row);
    // Chooses the first row with the name, leaving the others; its index, -1 (no change) when none.
    virtual int selectDest_(const QString& name);
    virtual QString getAllDestinations(bool excludeSelf);
    virtual QStringList getDestAsList(int row);
    virtual void selectOnlyRow(int row);
    virtual int getDestRow(const QString& name);
    virtual void selectDestsFromString(const QString& names);

    // Rebuilds every row from the list now (the refresh callback does so a turn later).
    virtual void rebuild(RLdestinationList& list);
    // Rebuilds now when a refresh is waiting (tests and callers that need the rows at once).
    void rebuildIfPending();
    int rebuildCount() const { return rebuilds_; }

    controls::destsListBox& theList() { return *theList_; }
    destsTableModel& model() { return *model_; }
    bool showOnOff() const { return model_->showOnOff(); }
    bool sortByLastName() const { return sortByLastName_; }
    QString myName() const;
    RLdestinationListPtr destinations() const { return node_; }

    static constexpr int kColumnUser = 0;

protected:
    RLdestsListBoxHandler(controls::destsListBox& box, RLdestinationListPtr list, bool showOnOff, bool sortByLastName);
    // Registers with the list and builds the rows.
    void init();

    // Sorted names of the list, and the row built for one of them (nullopt
    // when the name is no destination or a hidden one); sets its index.
    QStringList sortedNames(RLdestinationList& list) const;
    static bool isHidden(RLdestination& d);
    // The rows of every visible user of the list in sorted order, each
    // handed to init (row and its index) before the one model reset; sets
    // every destination's index (hidden users counted) and calls setRowData.
    void buildRows(RLdestinationList& list, const std::function<void(destRow&, int)>& init);

    // Row changes that reach the view's selection with flushSelection.
    void choose(int r, bool on);
    // Hands the chosen rows to the selection model in one call (nothing when none changed).
    void flushSelection();
    // Reads back a selection the user made in the view itself.
    void takeViewSelection();

    QPointer<controls::destsListBox> theList_;
    RLdestinationListPtr node_;
    destsTableModel* model_;
    bool sortByLastName_ = false;

private:
    bool selectionDirty_ = false;
    bool flushing_ = false;
    bool refreshPending_ = false;
    bool registered_ = false;
    int rebuilds_ = 0;
};

// Splits ";"-joined names into the set of their folded forms (empty pieces left out).
QSet<QString> splitNames(const QString& names);
inline QString foldName(const QString& name) { return name.toCaseFolded(); }
