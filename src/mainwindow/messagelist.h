// The main window's message list: one row per envelope of the folder shown,
// eleven texts per row (status, icon, folder, who, subject, date text,
// attachments, then the hidden id, date key, priority and status id). The
// rows live in a table model; the list sorts them itself (the date column by
// its hidden key, the status column by status, priority and date, the others
// by text with ties in date order) and paints the picture columns.
//
// Lookups by id go through an index that follows inserts and removals (and
// is rebuilt after a sort), the unread count is kept as rows change, and a
// new row goes in by binary search while the rows are still in sort order.
// A sort compares keys taken from each row once. Selections survive sorts by
// message id. Loops that walk many items yield with platform::syncYield().
#pragma once

#include <QAbstractTableModel>
#include <QHash>
#include <QImage>
#include <QSet>
#include <QStyledItemDelegate>
#include <array>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "controls/selectalllists.h"
#include "platform/disposer.h"
#include "platform/task.h"
#include "records/deliverystatus.h"

class QLabel;
class QPainter;
class RLenvelope;
class RLmessage;

namespace mainwindow {

class envelopeWalk;
class mainServices;
class messageList;
struct sortInput;

constexpr int messageColumns = 11;

struct messageRow {
    std::array<QString, messageColumns> cells;
    // The status cell (10) holds its text, the sort key; this is what it names.
    deliveryStatus status = deliveryStatus::other;
    bool italicWho = false;
    QString idKey;  // the id (cell 7) as the index looks it up
};

// The rows, as a table the view shows.
class messageListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit messageListModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // Captions of the eleven headings.
    void setCaptions(const QStringList& captions) { captions_ = captions; }

    // What the list that owns the model uses to change its rows: the rows
    // themselves, and the model's notices to the view, which each change
    // goes between. Others see the model through the list as const.
    using rowStore = std::deque<std::unique_ptr<messageRow>>;
    rowStore& rows() { return rows_; }
    const rowStore& rows() const { return rows_; }
    using QAbstractTableModel::beginInsertRows;
    using QAbstractTableModel::beginRemoveRows;
    using QAbstractTableModel::beginResetModel;
    using QAbstractTableModel::changePersistentIndexList;
    using QAbstractTableModel::endInsertRows;
    using QAbstractTableModel::endRemoveRows;
    using QAbstractTableModel::endResetModel;
    using QAbstractTableModel::persistentIndexList;

private:
    QStringList captions_;
    // Each row on its own, in a double-ended queue: a new mail goes in at
    // the top (or the bottom) of 100,000 rows without moving the others,
    // and one in the middle moves the pointers of the shorter side only.
    rowStore rows_;
};

// Draws each cell through the list's Event_CellTextPaint, clipped to the
// cell, with the painter's origin at the cell's top-left corner.
class messageCellDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit messageCellDelegate(messageList* list);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    messageList* list_;
};

// The pictures the list draws; any may be absent (nothing is drawn then).
struct messageListPictures {
    const QImage* statusUnread = nullptr;
    const QImage* statusReply = nullptr;
    const QImage* statusChecked = nullptr;
    const QImage* statusStared = nullptr;
    const QImage* statusBang = nullptr;
    const QImage* statusQuestion = nullptr;
    const QImage* statusPending = nullptr;
    const QImage* statusRRcheck = nullptr;
    const QImage* statusReminder = nullptr;
    const QImage* iconMail = nullptr;
    const QImage* clip = nullptr;
    const QImage* clipdim = nullptr;
    // The shared icon table's picture at an index; null when it holds none.
    std::function<QImage(int32_t)> iconTable;
};

// Shows the count's text in its label, the font made smaller, down to 7
// pixels, while the wrapped text is taller than the label (a store of
// 100,000 messages gives long numbers); a shorter text takes the label's
// own font again.
void showCountText(QLabel& label, const QString& text);

class messageList : public controls::ListBoxSelectAllable {
    Q_OBJECT
public:
    static constexpr int minimumRowHeight = 17;

    explicit messageList(QWidget* parent = nullptr);
    ~messageList() override;

    // Whether a sort by the date heading runs (its own re-sort is ignored).
    bool isSorting() const { return sorting_; }
    // The direction the date column was last sorted in (0 before any).
    int32_t lastDateDirection() const { return lastDateSortDirection_; }
    // The services initialize gave (null before).
    mainServices* services() const { return messenger_; }
    void setPictures(messageListPictures pictures) { pictures_ = std::move(pictures); }
    const messageListPictures& pictures() const { return pictures_; }

    const messageListModel* rowsModel() const { return model_; }
    // Captions of the eleven headings.
    void setHeadingCaptions(const QStringList& captions) { model_->setCaptions(captions); }

    // Rows and cells.
    int rowCount() const { return int(model_->rows().size()); }
    QString cell(int row, int column) const;
    void setCell(int row, int column, const QString& text);
    deliveryStatus rowStatus(int row) const;
    bool cellItalic(int row, int column) const;

    // Sorting: the sorted column, each column's direction (+1 or -1), and
    // the re-sort with both as they stand.
    int sortedColumn() const { return sortedColumn_; }
    void setSortedColumn(int column);
    int columnSortDirection(int column) const { return directions_[column]; }
    void setColumnSortDirection(int column, int direction);
    // Re-sorts through Event_SortColumn (or the list's own sort), keeping the
    // selected messages selected.
    void sort();
    // The same, but a list of 20,000 rows or more (setSortBesideFrom) works out its new
    // order on a thread beside the loop and takes it on a later turn (rows
    // that changed meanwhile are sorted again); sortPending tells whether
    // that order is still to come.
    void sortBesideTheLoop();
    bool sortPending() const { return sortBesidePending_; }
    void setSortBesideFrom(int rows) { sortBesideFrom_ = rows; }
    // The keys are copied for at most this many rows, or this long, per
    // turn of the loop; sortKeysTaken tells how many rows' keys the pending
    // sort holds.
    void setSortSliceRows(int rows) { sortSliceRows_ = rows; }
    int sortKeysTaken() const { return sortKeysTaken_; }
    static constexpr int64_t sortSliceMicroseconds = 4000;

    // Selection.
    int listIndex() const;  // the first selected row, or -1
    int selCount() const;
    bool isRowSelected(int row) const;
    void setRowSelected(int row, bool selected);
    // Selects exactly these rows, as one selection change of one range per
    // run of neighbouring rows.
    void selectRows(std::vector<int> rows);
    QStringList selectedIDs() const;  // top to bottom

    // Column widths: the width text ("*" stretches, 0 hides), and a column's
    // actual width (0 when hidden).
    void setColumnWidthsText(const QString& text);
    QString columnWidthsText() const { return widthsText_; }
    int actualColumnWidth(int column) const;
    bool columnResizable(int column) const;
    void setColumnResizable(int column, bool resizable);

    // The list's own events.
    virtual bool Event_SortColumn(int column);
    virtual bool Event_CellTextPaint(QPainter& g, int row, int column, int x, int y);
    virtual bool Event_CompareRows(int row1, int row2, int column, int& result);

    // Rows.
    virtual void load(int32_t folderID);
    // The same load with the store's walk in slices of at most
    // loadSliceMicroseconds (or the rows set below) between the loop's
    // turns: the list is empty meanwhile and shows the rows, in the same
    // order and with the same selection as load's, once loadTask() has
    // ended. A load asked for meanwhile (either kind) takes the walk over.
    void loadInSlices(int32_t folderID);
    const platform::Task& loadTask() const { return load_; }
    void setLoadSliceRows(int rows) { loadSliceRows_ = rows; }
    static constexpr int64_t loadSliceMicroseconds = 4000;
    virtual void transferSelectedRows(int32_t folderID, bool removeRows);
    virtual QString getRowMessageID(int row) const;
    // The same id, not copied; empty past the rows. It lasts until the
    // list's rows change: a search reads the id of every row.
    const QString& rowMessageID(int row) const;
    virtual QString getSelectedMessageID() const;
    virtual void setRowData(int row, const RLenvelope& envelope);
    virtual void setRowStatus(int row, deliveryStatus status, bool store);
    // Shows the status in the rows of the ids and stores it after, in slices
    // (see storeWorkPending).
    void setStatusOf(const QStringList& ids, deliveryStatus status);
    virtual bool hasEnc(int row) const;
    virtual int getMessageIDrow(const QString& id);
    virtual void initialize(mainServices* messenger, QLabel* countLabel);
    virtual std::shared_ptr<RLmessage> getRowMessage(int row);
    virtual std::shared_ptr<RLmessage> getIDMessage(const QString& id);
    virtual void deleteFolder(int32_t folderID);
    virtual std::shared_ptr<RLmessage> getSelectedMessage();
    virtual void deleteSelectedRows();
    // The same on the rows of the ids, without selecting them first (a
    // selection of many rows costs more than the command): the ids in the
    // order their rows stand. `changed` runs once every row shows the
    // command (before the return, unless the rows take more than a slice).
    void deleteRows(const QStringList& ids, std::function<void()> changed = {});
    void transferRows(const QStringList& ids, int32_t folderID, bool removeRows, std::function<void()> changed = {});
    // Moves with every change of the rows or their cells: rows read while it
    // stands are the rows shown.
    uint64_t rowsVersion() const { return rowsVersion_; }
    virtual void updateMessage(const QString& id);
    virtual void newRow(const RLenvelope& envelope);
    virtual void insertRow(const RLenvelope& envelope);
    virtual void messageIDwasDeleted(const QString& id);
    virtual void folderColumnVisible(bool visible);
    virtual void restoreColumnWidths(bool folderVisible);
    virtual void saveColumnWidths();
    virtual void removeMessages(const QStringList& ids);
    virtual void updateRowWithMessage(int row, const QString& id);
    virtual void updateMessageCountText(bool open);
    virtual void setRowPriority(int row, const RLenvelope& envelope);
    virtual void updateMessageCountText();
    virtual void selectOnlyThisRow(int row);
    // Removes one row and refreshes the count label.
    virtual void removeRow(int row);

    // Commands on many rows change the rows and then the store in slices of
    // a few milliseconds between the loop's turns, each slice's writes synced
    // together off the loop. A command's rows change before anything of it is
    // stored and before any store work queued after it; those of a few
    // thousand rows, and a few rows stored, before the command returns.
    bool storeWorkPending() const { return !jobs_.empty() || !rowJobs_.empty(); }
    // Whether a command is still changing its rows.
    bool rowWorkPending() const { return !rowJobs_.empty(); }
    // Stores what is still pending now (before a load, and at the close).
    void finishStoreWork();
    // The time a slice of store work takes before the loop's next turn.
    static constexpr int64_t storeSliceMicroseconds = 8000;

    // The kept number of rows with status "0".
    int unreadCount() const { return unread_; }
    bool isLoading() const { return loading_; }

    // The narrowest date column that shows a date and time whole in the list's font.
    int dateColumnMinimum() const;

    // The date key of a shown time: whole seconds, at least nine digits.
    static QString dateKey(double seconds);

    // The fewest rows a folder left for another is kept with.
    static constexpr int keepFrom = 2000;

protected:
    // Removes rows without touching the count label.
    void removeRowsQuiet(std::vector<int> rows);
    void resizeEvent(QResizeEvent* e) override;

private:
    void sortRowsBy(int column);  // the list's own stable sort on one column
    // The sort's settings, with room for every row's keys.
    std::shared_ptr<sortInput> sortInputFor(int column) const;
    void takeSortKey(sortInput& in, int row) const;
    void sortBeside(int column);
    platform::Task takeSortKeys(int column, uint64_t request);
    void sortOnThread(std::shared_ptr<sortInput> in, uint64_t rows, uint64_t request);
    platform::Task sortKeys_;
    int sortBesideFrom_ = 20000;
    bool sorting_ = false;
    int32_t lastDateSortDirection_ = 0;
    mainServices* messenger_ = nullptr;
    QLabel* countLabel_ = nullptr;
    bool messageOpen_ = false;
    messageListPictures pictures_;
    int sortSliceRows_ = 8000;
    int sortKeysTaken_ = 0;
    // Puts the rows in the order (order[i] is the row that goes to i).
    void applyOrder(const std::vector<int>& order);
    bool background_ = false;  // sortRowsBy may sort beside the loop
    bool sortBesidePending_ = false;
    uint64_t sortRequests_ = 0;
    int sortRetries_ = 0;
    uint64_t rowsVersion_ = 0;  // moves with every change of rows or cells
    int compareForSort(int row1, int row2, int column);
    void restoreSelection(const QSet<QString>& ids, const QString& currentID);
    void rebuildIndex() const;
    // The index after a sort: the row at r went to newPosition[r].
    void indexPermute(const std::vector<int>& newPosition);
    // The index after rows moved: rows from `from` on moved by `by`.
    void indexShift(int from, int by);
    // A row now at `row` holds the key; the first row from the top wins.
    void indexAdd(const QString& key, int row);
    // The row whose key the index holds at that row is gone.
    void indexDrop(const QString& key, int row);
    int indexedRow(const QString& key) const;
    messageRow& rowAt(int row) const { return *model_->rows()[size_t(row)]; }
    messageRow rowFor(const RLenvelope& envelope) const;
    // What a load's rows share, worked out once per load: folder names and
    // the shown texts of dates.
    struct loadMemo;
    class loadEnd;
    // A load's steps: the list emptied (false when no walk is needed), the
    // walk begun afresh, one envelope staged (false at the walk's end), the
    // staged rows shown.
    bool beginLoad(int32_t folderID);
    std::unique_ptr<envelopeWalk> restartWalk();
    bool stageNext(envelopeWalk& walk, int32_t folderID, bool server);
    void showStaged(int32_t folderID);
    platform::Task walkInSlices(int32_t folderID);
    platform::Task untilSorted();
    // The sort at the end of a load: beside the loop for a load in slices.
    void sortAfterLoad();
    bool sortBesideLoad_ = false;
    platform::Task load_;
    int loadSliceRows_ = 20000;
    std::unique_ptr<loadMemo> memoOwned_;
    static QString priorityOf(const RLenvelope& envelope);
    void stage(const RLenvelope& envelope);
    void appendRow(messageRow row);
    void insertRowAt(int position, messageRow row);
    void applyWidths();
    static QString idKey(const QString& id);

    messageListModel* model_;
    int sortedColumn_ = 0;
    std::array<int, messageColumns> directions_{};
    QString widthsText_;
    std::array<bool, messageColumns> resizable_{};
    bool applyingWidths_ = false;
    int unread_ = 0;
    bool inOrder_ = false;  // rows are in the order of the last sort
    bool loading_ = false;
    bool reloadRequested_ = false;
    int32_t reloadFolder_ = 0;
    bool inSort_ = false;
    std::vector<std::unique_ptr<messageRow>> staged_;
    loadMemo* memo_ = nullptr;  // while a load runs

    // The id index: key to the row it was at when the entry was made and how
    // many moves had been recorded then; a lookup applies the moves since.
    // The moves are kept until a rebuild, which a sort (or a change of id)
    // asks for, or which follows when too many have gathered.
    struct indexEntry {
        int row;
        int moves;
    };
    static constexpr size_t maxIndexMoves = 2048;
    mutable bool indexDirty_ = true;
    mutable bool duplicateIds_ = false;  // two rows share an id: removals rebuild
    mutable QHash<QString, indexEntry> index_;
    mutable std::vector<std::pair<int, int>> indexMoves_;
    // The folder the rows are of, after a load; the folder names they show.
    std::optional<int32_t> shownFolder_;
    mutable QHash<int32_t, QString> shownNames_;
    // The rows of a large folder shown before, while they still hold: the
    // envelope store has not changed since (envelopeChanges), nor the
    // server mode, the time zone or the names of the folders they show.
    // Showing that folder again takes them instead of a walk of the store.
    struct keptFolder;
    std::unique_ptr<keptFolder> kept_;
    bool keptStillTrue(const keptFolder& k) const;
    // Puts the shown rows aside before another folder is loaded, when worth it.
    void keepShown(int32_t nextFolder);
    // Shows the kept rows of the folder, when they still hold.
    bool showKept(int32_t folderID);
    // Clears the selection, with its signal, before the rows are replaced.
    void dropSelectionWithRows();
    // Clears the selection and the current row, before a command removes rows.
    void dropSelectionAndCurrent();
    // While a load runs: the staged row of each key.
    QHash<QString, indexEntry> stagedIndex_;

    // Store work queued by commands, in order: each job's step runs on a
    // part of its ids, then `after` once all are done.
    struct storeJob {
        QStringList ids;
        std::function<void(const QStringList&)> step;
        std::function<void()> after;
        qsizetype done = 0;
    };
    std::deque<storeJob> jobs_;
    // The commands' changes of their rows, in order, ahead of the store work:
    // each job's step changes the rows of a part of its ids, then `after`
    // queues what the command stores.
    std::deque<storeJob> rowJobs_;
    static constexpr int firstRowPartSize = 256;
    int rowPartSize_ = firstRowPartSize;  // ids per part of a row job, following the time parts take
    // Where the rows a command removed by the thousand are freed, beside the loop.
    platform::Disposer removedRows_;
    static constexpr int freeBesideFrom = 256;
    bool storing_ = false;  // a part is being stored now
    int partSize_ = 64;     // ids per part, following the time parts take
    platform::Task pump_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    void queueStoreWork(QStringList ids, std::function<void(const QStringList&)> step,
                        std::function<void()> after = {});
    // Queues the change of the rows of the ids and runs it for a slice now.
    void queueRowWork(QStringList ids, std::function<void(const QStringList&)> step, std::function<void()> after);
    // Changes the rows of one part of the front row job, or else stores one
    // part of the front store job; false when nothing is left.
    bool storeOnePart();
    platform::Task pumpStoreWork();
};

}  // namespace mainwindow
