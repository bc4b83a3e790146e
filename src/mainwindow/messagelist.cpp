#include "mainwindow/messagelist.h"

#include <QFontMetrics>

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QTimeZone>
#include <QPainter>
#include <QtMath>
#include <algorithm>
#include <cmath>
#include <thread>

#include "foundation/betastuff.h"
#include "mainwindow/mainservices.h"
#include "platform/clock.h"
#include "platform/slicebudget.h"
#include "platform/datevalue.h"
#include "platform/localdays.h"
#include "platform/timetexts.h"
#include "platform/task.h"
#include "records/rlenvelope.h"
#include "records/rlenvelopedelivery.h"
#include "records/rlmessage.h"

namespace mainwindow {

namespace {

int textCompare(const QString& a, const QString& b) {
    const int c = QString::compare(a, b, Qt::CaseInsensitive);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

bool same(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

QString shownDateText(const QLocale& locale, const QDateTime& t) {
    return locale.toString(t.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
           locale.toString(t.time(), QLocale::ShortFormat);
}

QString shownDateText(double seconds) {
    return shownDateText(QLocale(), platform::DateValue::fromTotalSeconds(seconds).toDateTime());
}

// The shown date texts of one load. The local time of a date and time is
// that date and time unless a change of the clock (summer time) falls on
// its day, which is asked of the system once per day met; the text of each
// day is made once.
class shownDates {
public:
    QString text(double seconds) {
        const platform::DateValue v = platform::DateValue::fromTotalSeconds(seconds);
        const QDate date(v.year(), v.month(), v.day());
        if (!date.isValid()) return shownDateText(locale_, v.toDateTime());
        auto day = days_.constFind(date.toJulianDay());
        if (day == days_.constEnd()) {
            const QString text = localDays_.plain(date) ? locale_.toString(date, QLocale::ShortFormat) : QString();
            day = days_.insert(date.toJulianDay(), text);
        }
        if (day->isNull()) return shownDateText(locale_, v.toDateTime());
        const int second = (v.hour() * 60 + v.minute()) * 60 + (withSeconds_ ? v.second() : 0);
        auto time = times_.constFind(second);
        if (time == times_.constEnd())
            time = times_.insert(second, shortTimes_.text(QTime(v.hour(), v.minute(), v.second())));
        return *day + QLatin1Char(' ') + *time;
    }

private:
    const QLocale locale_;
    const platform::TimeTexts shortTimes_{locale_};
    // Whether the short time shows seconds at all (a letter s anywhere, in
    // quoted text too, counts): without them the texts go by the minute.
    const bool withSeconds_ = locale_.timeFormat(QLocale::ShortFormat).contains(QLatin1Char('s'));
    platform::LocalDays localDays_;
    // The day's short text; a null text where the clock changes that day.
    QHash<qint64, QString> days_;
    // The time's short text, by the second of the day (the minute's first
    // second where the text shows no seconds).
    QHash<int, QString> times_;
};

}  // namespace

struct messageList::loadMemo {
    shownDates dates;
    QHash<int32_t, QString> folders;
};

// A folder's rows put aside when another folder is shown, with what they
// were made from beyond the envelopes themselves.
struct messageList::keptFolder {
    int32_t folderID = 0;
    uint64_t changes = 0;  // the envelope store's count when the rows were put aside
    bool server = false;
    QByteArray zone;
    QHash<int32_t, QString> names;  // the folder names the rows show
    std::deque<std::unique_ptr<messageRow>> rows;
    QHash<QString, indexEntry> index;
    bool indexDirty = true;
    bool duplicateIds = false;
    int unread = 0;
    // The order the rows are in, when they are in the order of a sort.
    bool inOrder = false;
    int sortedColumn = 0;
    std::array<int, messageColumns> directions{};
    int32_t lastDateDirection = 0;
};

// ---- model

int messageListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

int messageListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : messageColumns; }

QVariant messageListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(rows_.size())) return {};
    const messageRow& row = *rows_[size_t(index.row())];
    if (role == Qt::DisplayRole) return row.cells[size_t(index.column())];
    if (role == Qt::FontRole && index.column() == 3 && row.italicWho) {
        QFont f;
        f.setItalic(true);
        return f;
    }
    return {};
}

QVariant messageListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < captions_.size())
        return captions_[section];
    return {};
}

// ---- delegate

messageCellDelegate::messageCellDelegate(messageList* list) : QStyledItemDelegate(list), list_(list) {}

void messageCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const int column = index.column();
    if (column == 0 || column == 1 || column == 6) {
        // The background and selection first, then the cell's own drawing.
        QStyleOptionViewItem bg = option;
        initStyleOption(&bg, index);
        bg.text.clear();
        const QWidget* w = option.widget;
        QStyle* style = w ? w->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &bg, painter, w);
    }
    painter->save();
    painter->setClipRect(option.rect, Qt::IntersectClip);
    painter->translate(option.rect.topLeft());
    painter->setFont(option.font);
    painter->setPen((option.state & QStyle::State_Selected) ? option.palette.color(QPalette::HighlightedText)
                                                            : option.palette.color(QPalette::Text));
    const bool drawn = list_->Event_CellTextPaint(*painter, index.row(), column, 0, 0);
    painter->restore();
    if (!drawn && column != 0 && column != 1 && column != 6) QStyledItemDelegate::paint(painter, option, index);
}

QSize messageCellDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QSize s = QStyledItemDelegate::sizeHint(option, index);
    s.setHeight(std::max(s.height(), messageList::minimumRowHeight));
    return s;
}

// ---- list

messageList::messageList(QWidget* parent) : controls::ListBoxSelectAllable(parent), model_(new messageListModel(this)) {
    directions_.fill(1);
    // Who and subject are the user's to resize; the folder column while shown.
    resizable_.fill(false);
    resizable_[3] = resizable_[4] = true;
    setModel(model_);
    setItemDelegate(new messageCellDelegate(this));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setShowGrid(false);
    setWordWrap(false);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    verticalHeader()->hide();
    verticalHeader()->setMinimumSectionSize(minimumRowHeight);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(std::max(minimumRowHeight, fontMetrics().height() + 2));
    horizontalHeader()->setStretchLastSection(false);
    horizontalHeader()->setMinimumSectionSize(1);
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setSortIndicatorShown(true);
    horizontalHeader()->setHighlightSections(false);
    connect(horizontalHeader(), &QHeaderView::sectionResized, this,
            betaStuff::guarded("messageList.sectionResized", [this](int section, int, int size) {
                // The folder, who, subject and date columns keep at least 50 pixels.
                if (applyingWidths_ || section < 2 || section > 5 || size == 0 || size >= 50) return;
                horizontalHeader()->resizeSection(section, 50);
            }));
    model_->setCaptions(QStringList(messageColumns, QString()));
}

messageList::~messageList() {
    *alive_ = false;
    pump_.cancel();
    load_.cancel();
}

QString messageList::idKey(const QString& id) { return id.toCaseFolded(); }

QString messageList::cell(int row, int column) const {
    if (row < 0 || row >= rowCount() || column < 0 || column >= messageColumns) return {};
    return rowAt(row).cells[size_t(column)];
}

bool messageList::cellItalic(int row, int column) const {
    return column == 3 && row >= 0 && row < rowCount() && rowAt(row).italicWho;
}

void messageList::setCell(int row, int column, const QString& text) {
    if (row < 0 || row >= rowCount() || column < 0 || column >= messageColumns) return;
    messageRow& r = rowAt(row);
    QString& c = r.cells[size_t(column)];
    if (c == text) return;
    if (column == 10) {
        const deliveryStatus status = deliveryStatusFromText(text);
        unread_ += (status == deliveryStatus::unread ? 1 : 0) - (r.status == deliveryStatus::unread ? 1 : 0);
        r.status = status;
    }
    if (column == 7) {
        r.idKey = idKey(text);
        indexDirty_ = true;
    }
    const int sortColumn = sortedColumn_ == 5 ? 8 : sortedColumn_;
    if (column == sortColumn || column == 8 || (sortColumn == 0 && (column == 9 || column == 10))) inOrder_ = false;
    c = text;
    ++rowsVersion_;
    const QModelIndex i = model_->index(row, column);
    emit model_->dataChanged(i, i);
}

void messageList::setSortedColumn(int column) {
    if (column < 0 || column >= messageColumns) return;
    sortedColumn_ = column;
    inOrder_ = false;
    horizontalHeader()->setSortIndicator(column,
                                         directions_[size_t(column)] < 0 ? Qt::DescendingOrder : Qt::AscendingOrder);
}

void messageList::setColumnSortDirection(int column, int direction) {
    if (column < 0 || column >= messageColumns) return;
    directions_[size_t(column)] = direction < 0 ? -1 : 1;
    if (column == sortedColumn_) setSortedColumn(column);
}

void messageList::sort() {
    // Never re-entered: a sort asked for while one runs is the same sort.
    if (inSort_) return;
    inSort_ = true;
    if (!Event_SortColumn(sortedColumn_)) sortRowsBy(sortedColumn_);
    inSort_ = false;
    inOrder_ = !sortBesidePending_;
    setSortedColumn(sortedColumn_);
    inOrder_ = !sortBesidePending_;
}

int messageList::compareForSort(int row1, int row2, int column) {
    int result = 0;
    if (!Event_CompareRows(row1, row2, column, result)) result = textCompare(cell(row1, column), cell(row2, column));
    return result * directions_[size_t(column)];
}

namespace {

// What a sort compares of one row, taken once: the sorted cell, the
// priority where the status column breaks ties by it, and the date key.
struct sortKey {
    int primary;    // the rank of the sorted text
    int secondary;  // the priority's rank, -1 where status breaks no tie by it
    const QString* dateText;
    qint64 date;
    int row;
};

// Each text's rank among the distinct texts, in case-insensitive order
// (texts equal but for case share a rank): comparing ranks then gives what
// comparing the texts gives, and each distinct text is compared only while
// the ranks are made.
class textRanks {
public:
    int add(const QString& text) {
        const auto it = ids_.constFind(text);
        if (it != ids_.constEnd()) return *it;
        const int id = int(texts_.size());
        ids_.insert(text, id);
        texts_.push_back(&text);
        return id;
    }
    // Turns the ids add gave into ranks.
    std::vector<int> ranks() const {
        std::vector<int> order(texts_.size());
        for (size_t i = 0; i < order.size(); ++i) order[i] = int(i);
        std::sort(order.begin(), order.end(),
                  [&](int a, int b) { return textCompare(*texts_[size_t(a)], *texts_[size_t(b)]) < 0; });
        std::vector<int> rank(texts_.size());
        int r = 0;
        for (size_t i = 0; i < order.size(); ++i) {
            if (i > 0 && textCompare(*texts_[size_t(order[i - 1])], *texts_[size_t(order[i])]) != 0) ++r;
            rank[size_t(order[i])] = r;
        }
        return rank;
    }

private:
    QHash<QString, int> ids_;
    std::vector<const QString*> texts_;
};

}  // namespace

// What a sort reads of each row, copied, so that a thread beside the loop
// may read it while the rows change.
struct sortInput {
    struct row {
        QString primary;    // the sorted cell (the status text for the status column)
        QString secondary;  // the priority, where the status breaks ties by it
        bool bySecondary = false;
        QString date;  // the date key
    };
    std::vector<row> rows;
    int column = 0;
    int direction = 1;
    int factor = 1;  // the direction ties by date come out in
};

namespace {

// Date keys of one length, all digits, compare as numbers as they do as texts.
bool numericDates(const std::vector<sortInput::row>& rows) {
    if (rows.empty()) return true;
    const qsizetype length = rows.front().date.size();
    for (const auto& r : rows) {
        const QString& k = r.date;
        if (k.size() != length || length > 18) return false;
        for (QChar ch : k)
            if (ch < u'0' || ch > u'9') return false;
    }
    return true;
}

// The rows' new order: order[i] is the row that goes to position i. The
// same order as compareForSort gives, from keys taken once per row rather
// than cells copied inside every comparison.
std::vector<int> sortOrder(const sortInput& in) {
    const int n = int(in.rows.size());
    const bool numeric = numericDates(in.rows);
    const int column = in.column;
    const bool tieByDate = column != 8;
    const int direction = in.direction;
    const int factor = in.factor;
    std::vector<sortKey> keys(static_cast<size_t>(n));
    textRanks primaries, secondaries;
    for (int i = 0; i < n; ++i) {
        const sortInput::row& r = in.rows[size_t(i)];
        sortKey& k = keys[size_t(i)];
        k.primary = column == 8 ? 0 : primaries.add(r.primary);
        k.secondary = r.bySecondary ? secondaries.add(r.secondary) : -1;
        k.dateText = &r.date;
        k.date = numeric ? r.date.toLongLong() : 0;
        k.row = i;
    }
    {
        const std::vector<int> primary = primaries.ranks(), secondary = secondaries.ranks();
        for (sortKey& k : keys) {
            if (column != 8) k.primary = primary[size_t(k.primary)];
            if (k.secondary >= 0) k.secondary = secondary[size_t(k.secondary)];
        }
    }
    const auto compareDates = [numeric](const sortKey& a, const sortKey& b) {
        if (numeric) return a.date < b.date ? -1 : (a.date > b.date ? 1 : 0);
        return textCompare(*a.dateText, *b.dateText);
    };
    std::stable_sort(keys.begin(), keys.end(), [&](const sortKey& a, const sortKey& b) {
        int r = column == 8 ? compareDates(a, b) : (a.primary < b.primary ? -1 : (a.primary > b.primary ? 1 : 0));
        if (r == 0 && a.secondary >= 0 && b.secondary >= 0)
            r = a.secondary < b.secondary ? -1 : (a.secondary > b.secondary ? 1 : 0);
        if (r == 0 && tieByDate) {
            // Ties come out in the direction last used for the date column.
            const int k = compareDates(a, b);
            r = k < 0 ? -factor : (k > 0 ? factor : 0);
        }
        return r * direction < 0;
    });
    std::vector<int> order(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) order[size_t(i)] = keys[size_t(i)].row;
    return order;
}

}  // namespace

std::shared_ptr<sortInput> messageList::sortInputFor(int column) const {
    auto in = std::make_shared<sortInput>();
    in->column = column;
    in->direction = directions_[size_t(column)];
    in->factor = lastDateSortDirection_ * in->direction;
    in->rows.resize(size_t(rowCount()));
    return in;
}

void messageList::takeSortKey(sortInput& in, int row) const {
    const messageRow& r = rowAt(row);
    sortInput::row& k = in.rows[size_t(row)];
    const bool byStatus = in.column == 0;
    if (in.column != 8) k.primary = r.cells[size_t(byStatus ? 10 : in.column)];
    k.bySecondary = byStatus && (r.status == deliveryStatus::read || r.status == deliveryStatus::unread);
    if (k.bySecondary) k.secondary = r.cells[9];
    k.date = r.cells[8];
}

void messageList::sortRowsBy(int column) {
    if (background_ && rowCount() >= sortBesideFrom_) {
        sortBeside(column);
        return;
    }
    // This order stands; one still being worked out beside the loop is dropped.
    ++sortRequests_;
    sortBesidePending_ = false;
    const std::shared_ptr<sortInput> in = sortInputFor(column);
    for (int i = 0; i < rowCount(); ++i) takeSortKey(*in, i);
    applyOrder(sortOrder(*in));
}

void messageList::sortBesideTheLoop() {
    background_ = true;
    sort();
    background_ = false;
}

void messageList::sortBeside(int column) {
    // The rows' keys are copied in slices between the loop's turns (taken
    // afresh when the rows change meanwhile); the order is worked out on a
    // thread of its own and applied on the loop, when the rows are still
    // those copied.
    sortBesidePending_ = true;
    sortKeysTaken_ = 0;
    sortKeys_.cancel();
    sortKeys_ = takeSortKeys(column, ++sortRequests_);
}

platform::Task messageList::takeSortKeys(int column, uint64_t request) {
    const std::shared_ptr<bool> alive = alive_;
    std::shared_ptr<sortInput> in;
    uint64_t rows = 0;
    int i = 0;
    SliceBudget budget(platform::theClock(), sortSliceMicroseconds, sortSliceRows_);
    for (;;) {
        if (!in || rows != rowsVersion_) {
            in = sortInputFor(column);
            rows = rowsVersion_;
            i = 0;
        }
        const int n = rowCount();
        bool spent = false;
        while (i < n && !spent) {
            takeSortKey(*in, i++);
            spent = budget.spend();
        }
        sortKeysTaken_ = i;
        if (i >= n) break;
        co_await platform::yield();
        if (!*alive || request != sortRequests_) co_return;
        budget.begin();
    }
    sortOnThread(std::move(in), rows, request);
}

void messageList::sortOnThread(std::shared_ptr<sortInput> in, uint64_t rows, uint64_t request) {
    std::weak_ptr<bool> alive = alive_;
    std::thread([this, in, rows, request, alive] {
        platform::WorkerThreadScope worker;
        auto order = std::make_shared<std::vector<int>>(sortOrder(*in));
        platform::postToLoop([this, order, rows, request, alive] {
            if (alive.expired() || !*alive.lock() || request != sortRequests_) return;
            // Rows that changed meanwhile are sorted again (beside the loop
            // once more, then here): the order found is theirs no longer.
            sortBesidePending_ = false;
            if (rows != rowsVersion_) {
                if (++sortRetries_ > 1) {
                    sortRetries_ = 0;
                    sort();
                } else {
                    sortBesideTheLoop();
                }
                return;
            }
            sortRetries_ = 0;
            applyOrder(*order);
            inOrder_ = true;
        });
    }).detach();
}

void messageList::applyOrder(const std::vector<int>& order) {
    const int n = rowCount();
    if (int(order.size()) != n) return;
    ++rowsVersion_;
    // Reorder the rows; the view's selection and current row follow their rows.
    emit model_->layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    std::vector<int> newPosition(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) newPosition[size_t(order[size_t(i)])] = i;
    const QModelIndexList from = model_->persistentIndexList();
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex& i : from)
        to.append(i.isValid() && i.row() < n ? model_->index(newPosition[size_t(i.row())], i.column()) : QModelIndex());
    std::deque<std::unique_ptr<messageRow>> sorted;
    for (int i : order) sorted.push_back(std::move(model_->rows()[size_t(i)]));
    model_->rows() = std::move(sorted);
    model_->changePersistentIndexList(from, to);
    emit model_->layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    indexPermute(newPosition);
}

bool messageList::Event_SortColumn(int column) {
    if (column != 5) return false;
    if (!sorting_) {
        sorting_ = true;
        const int d = directions_[5];
        lastDateSortDirection_ = d;
        directions_[8] = d;
        sortedColumn_ = 8;
        sortRowsBy(8);
        sortedColumn_ = 5;
        sorting_ = false;
    }
    return true;
}

bool messageList::Event_CompareRows(int row1, int row2, int column, int& result) {
    if (column == 8) return false;
    const messageRow& a = rowAt(row1);
    const messageRow& b = rowAt(row2);
    int r = 0;
    if (column == 0) {
        r = textCompare(a.cells[10], b.cells[10]);
        if (r == 0 && (a.status == deliveryStatus::read || a.status == deliveryStatus::unread))
            r = textCompare(a.cells[9], b.cells[9]);
    } else {
        r = textCompare(a.cells[size_t(column)], b.cells[size_t(column)]);
    }
    if (r == 0) {
        // Ties come out in the direction last used for the date column.
        const int k = textCompare(a.cells[8], b.cells[8]);
        const int factor = lastDateSortDirection_ * directions_[size_t(column)];
        r = k < 0 ? -factor : (k > 0 ? factor : 0);
    }
    result = r;
    return true;
}

bool messageList::Event_CellTextPaint(QPainter& g, int row, int column, int, int) {
    auto drawPicture = [&](const QImage* picture, int y) {
        if (picture && !picture->isNull()) g.drawImage(QPoint(0, y), *picture);
    };
    if (column == 0) {
        const deliveryStatus s = rowStatus(row);
        const QString priority = cell(row, 9);
        bool ok = false;
        int p = priority.toInt(&ok);
        if (!ok) p = 9;
        const bool hasPriority = p < 9;
        auto drawText = [&](const QString& text, bool bold, const QColor* colour) {
            QFont f = g.font();
            if (bold) f.setBold(true);
            g.setFont(f);
            if (colour) g.setPen(*colour);
            g.drawText(QPoint(0, 10), text);
        };
        static const QColor red(0xFF, 0x12, 0x0F), black(Qt::black);
        switch (s) {
            case deliveryStatus::unread:
                if (hasPriority) drawText(priority, true, &red);
                else drawPicture(pictures_.statusUnread, 2);
                break;
            case deliveryStatus::read:
            case deliveryStatus::delivered:
                if (hasPriority) drawText(priority, true, &black);
                break;
            case deliveryStatus::sending:
                if (hasPriority) drawText(priority, false, &black);
                else drawPicture(pictures_.statusPending, 2);
                break;
            case deliveryStatus::receiptRead:
                if (hasPriority) drawText(QStringLiteral("b") + priority, false, nullptr);
                else drawPicture(pictures_.statusRRcheck, 2);
                break;
            case deliveryStatus::replied: drawPicture(pictures_.statusReply, 2); break;
            case deliveryStatus::checked: drawPicture(pictures_.statusChecked, 2); break;
            case deliveryStatus::starred: drawPicture(pictures_.statusStared, 2); break;
            case deliveryStatus::urgent: drawPicture(pictures_.statusBang, 2); break;
            case deliveryStatus::question: drawPicture(pictures_.statusQuestion, 2); break;
            case deliveryStatus::delayed: drawPicture(pictures_.statusReminder, 2); break;
            case deliveryStatus::none:
            case deliveryStatus::other: break;
        }
        return true;
    }
    if (column == 1) {
        const QString text = cell(row, 1);
        if (text == QLatin1String(" ")) {
            drawPicture(pictures_.iconMail, 0);
        } else {
            bool ok = false;
            const int index = text.toInt(&ok);
            QImage picture;
            if (ok && index >= 0 && pictures_.iconTable) picture = pictures_.iconTable(index);
            if (picture.isNull()) drawPicture(pictures_.iconMail, 0);
            else g.drawImage(QPoint(0, 0), picture);
        }
        return true;
    }
    if (column == 6) {
        const QString text = cell(row, 6);
        if (text.isEmpty()) return false;
        if (same(text, QStringLiteral("e"))) drawPicture(pictures_.clip, 0);
        else if (same(text, QStringLiteral("d"))) drawPicture(pictures_.clipdim, 0);
        return true;
    }
    return false;
}

// ---- selection

int messageList::listIndex() const {
    int first = -1;
    if (!selectionModel()) return -1;
    for (const QItemSelectionRange& r : selectionModel()->selection())
        if (first < 0 || r.top() < first) first = r.top();
    return first;
}

namespace {
// The selected rows as runs [top, bottom], sorted and joined where they
// touch or overlap: the selection's ranges, not one index per row.
std::vector<std::pair<int, int>> selectedRuns(const QItemSelectionModel* model) {
    std::vector<std::pair<int, int>> runs;
    if (!model) return runs;
    for (const QItemSelectionRange& r : model->selection())
        if (r.isValid()) runs.emplace_back(r.top(), r.bottom());
    std::sort(runs.begin(), runs.end());
    std::vector<std::pair<int, int>> joined;
    for (const auto& r : runs) {
        if (!joined.empty() && r.first <= joined.back().second + 1)
            joined.back().second = std::max(joined.back().second, r.second);
        else joined.push_back(r);
    }
    return joined;
}
}  // namespace

int messageList::selCount() const {
    int n = 0;
    for (const auto& [top, bottom] : selectedRuns(selectionModel())) n += bottom - top + 1;
    return n;
}

bool messageList::isRowSelected(int row) const {
    return selectionModel() && selectionModel()->isRowSelected(row, QModelIndex());
}

void messageList::setRowSelected(int row, bool selected) {
    if (row < 0 || row >= rowCount()) return;
    selectionModel()->select(
        model_->index(row, 0),
        (selected ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) | QItemSelectionModel::Rows);
}

void messageList::selectRows(std::vector<int> rows) {
    if (!selectionModel()) return;
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    QItemSelection runs;
    const int last = model_->columnCount() - 1;
    for (size_t i = 0; i < rows.size();) {
        size_t j = i;
        while (j + 1 < rows.size() && rows[j + 1] == rows[j] + 1) ++j;
        if (rows[i] >= 0 && rows[j] < rowCount())
            runs.append(QItemSelectionRange(model_->index(rows[i], 0), model_->index(rows[j], last)));
        i = j + 1;
    }
    selectionModel()->select(runs, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

QStringList messageList::selectedIDs() const {
    QStringList ids;
    for (const auto& [top, bottom] : selectedRuns(selectionModel()))
        for (int r = top; r <= bottom; ++r) ids.append(getRowMessageID(r));
    return ids;
}

// ---- rows

void messageList::initialize(mainServices* m, QLabel* countLabel) {
    messenger_ = m;
    countLabel_ = countLabel;
}

QString messageList::dateKey(double seconds) {
    const double rounded = std::isfinite(seconds) ? std::round(seconds) : 0;
    return QString::number(qint64(rounded)).rightJustified(9, QLatin1Char('0'));
}

void messageList::rebuildIndex() const {
    const int n = rowCount();
    index_.clear();
    index_.reserve(n);
    indexMoves_.clear();
    // From the bottom up, so that the first row from the top wins.
    for (int r = n - 1; r >= 0; --r) index_.insert(rowAt(r).idKey, indexEntry{r, 0});
    duplicateIds_ = index_.size() < n;
    indexDirty_ = false;
}

int messageList::indexedRow(const QString& key) const {
    if (indexDirty_) rebuildIndex();
    const auto it = index_.find(key);
    if (it == index_.end()) return -1;
    int row = it->row;
    for (size_t i = size_t(it->moves); i < indexMoves_.size(); ++i)
        if (row >= indexMoves_[i].first) row += indexMoves_[i].second;
    // Brought up to date, so the next lookup starts from here.
    it->row = row;
    it->moves = int(indexMoves_.size());
    return row;
}

void messageList::indexPermute(const std::vector<int>& newPosition) {
    // Each entry follows its row to where the sort put it: no key is hashed
    // or read again. With duplicate ids the top one must win anew, and with
    // many moves gathered a rebuild is cheaper than applying them all.
    if (indexDirty_ || duplicateIds_ || indexMoves_.size() > 16) {
        indexDirty_ = true;
        return;
    }
    for (auto it = index_.begin(); it != index_.end(); ++it) {
        int row = it->row;
        for (size_t i = size_t(it->moves); i < indexMoves_.size(); ++i)
            if (row >= indexMoves_[i].first) row += indexMoves_[i].second;
        it->row = newPosition[size_t(row)];
        it->moves = 0;
    }
    indexMoves_.clear();
}

void messageList::indexShift(int from, int by) {
    if (indexDirty_) return;
    if (indexMoves_.size() >= maxIndexMoves) {
        indexDirty_ = true;  // rebuilt at the next lookup
        return;
    }
    indexMoves_.emplace_back(from, by);
}

void messageList::indexAdd(const QString& key, int row) {
    if (indexDirty_) return;
    const int existing = indexedRow(key);
    if (existing >= 0) {
        duplicateIds_ = true;
        if (existing < row) return;
    }
    index_.insert(key, indexEntry{row, int(indexMoves_.size())});
}

void messageList::indexDrop(const QString& key, int row) {
    if (indexDirty_) return;
    if (duplicateIds_) {
        // Another row with the same id may take its place.
        indexDirty_ = true;
        return;
    }
    if (indexedRow(key) == row) index_.remove(key);
}

void messageList::appendRow(messageRow row) {
    const int at = rowCount();
    ++rowsVersion_;
    model_->beginInsertRows({}, at, at);
    if (row.status == deliveryStatus::unread) ++unread_;
    const QString key = row.idKey;
    model_->rows().push_back(std::make_unique<messageRow>(std::move(row)));
    model_->endInsertRows();
    indexAdd(key, at);
    inOrder_ = false;
}

void messageList::insertRowAt(int position, messageRow row) {
    ++rowsVersion_;
    model_->beginInsertRows({}, position, position);
    if (row.status == deliveryStatus::unread) ++unread_;
    const QString key = row.idKey;
    model_->rows().insert(model_->rows().begin() + position, std::make_unique<messageRow>(std::move(row)));
    model_->endInsertRows();
    indexShift(position, 1);
    indexAdd(key, position);
}

void messageList::newRow(const RLenvelope& envelope) { appendRow(rowFor(envelope)); }

QString messageList::priorityOf(const RLenvelope& envelope) {
    for (const QString& f : {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")})
        if (envelope.hasFlag(f)) return f;
    return QStringLiteral("9");
}

messageRow messageList::rowFor(const RLenvelope& envelope) const {
    double shown = envelope.date;
    if (auto* delivery = dynamic_cast<const RLenvelopeDelivery*>(&envelope); delivery && delivery->delay > 0)
        shown = delivery->delay;
    messageRow row;
    auto& c = row.cells;
    c[9] = priorityOf(envelope);
    c[10] = envelope.statusText();
    row.status = envelope.status;
    c[1] = envelope.iconIndex < 0 ? QStringLiteral(" ") : QString::number(envelope.iconIndex);
    c[3] = envelope.who;
    c[4] = envelope.subject;
    row.italicWho = envelope.sentByMe;
    c[5] = memo_ ? memo_->dates.text(shown) : shownDateText(shown);
    c[8] = dateKey(shown);
    c[7] = envelope.id;
    row.idKey = idKey(envelope.id);
    c[6] = envelope.enclosures == -1 ? QString() : envelope.enclosures == 0 ? QStringLiteral("d") : QStringLiteral("e");
    if (!messenger_) {
        c[2] = QString();
    } else if (memo_) {
        auto name = memo_->folders.constFind(envelope.folderID);
        if (name == memo_->folders.constEnd())
            name = memo_->folders.insert(envelope.folderID, messenger_->getFolderName(envelope.folderID));
        c[2] = *name;
    } else {
        c[2] = messenger_->getFolderName(envelope.folderID);
        shownNames_.insert(envelope.folderID, c[2]);
    }
    return row;
}

void messageList::setRowData(int row, const RLenvelope& envelope) {
    if (row < 0 || row >= rowCount()) return;
    messageRow fresh = rowFor(envelope);
    messageRow& old = rowAt(row);
    fresh.cells[0] = old.cells[0];
    unread_ += (fresh.status == deliveryStatus::unread ? 1 : 0) - (old.status == deliveryStatus::unread ? 1 : 0);
    if (!same(fresh.cells[7], old.cells[7])) indexDirty_ = true;
    const int sortColumn = sortedColumn_ == 5 ? 8 : sortedColumn_;
    if (fresh.cells[size_t(sortColumn)] != old.cells[size_t(sortColumn)] || fresh.cells[8] != old.cells[8] ||
        (sortColumn == 0 && (fresh.cells[9] != old.cells[9] || fresh.cells[10] != old.cells[10])))
        inOrder_ = false;
    old = std::move(fresh);
    ++rowsVersion_;
    emit model_->dataChanged(model_->index(row, 0), model_->index(row, messageColumns - 1));
}

void messageList::setRowPriority(int row, const RLenvelope& envelope) { setCell(row, 9, priorityOf(envelope)); }

void messageList::setRowStatus(int row, deliveryStatus status, bool store) {
    if (store) messenger_->setMessageStatus(getRowMessageID(row), status);
    setCell(row, 10, deliveryStatusText(status));
}

deliveryStatus messageList::rowStatus(int row) const {
    return row >= 0 && row < rowCount() ? rowAt(row).status : deliveryStatus::other;
}

bool messageList::hasEnc(int row) const { return same(cell(row, 6), QStringLiteral("e")); }

QString messageList::getRowMessageID(int row) const { return rowMessageID(row); }

const QString& messageList::rowMessageID(int row) const {
    static const QString none;
    return row >= 0 && row < rowCount() ? rowAt(row).cells[7] : none;
}

QString messageList::getSelectedMessageID() const {
    const int row = listIndex();
    return row >= 0 ? getRowMessageID(row) : QString();
}

int messageList::getMessageIDrow(const QString& id) { return indexedRow(idKey(id)); }

std::shared_ptr<RLmessage> messageList::getRowMessage(int row) { return messenger_->getMessage(getRowMessageID(row)); }

std::shared_ptr<RLmessage> messageList::getIDMessage(const QString& id) { return messenger_->getMessage(id); }

std::shared_ptr<RLmessage> messageList::getSelectedMessage() {
    const QString id = getSelectedMessageID();
    if (id.isEmpty()) return nullptr;
    return messenger_->getMessage(id);
}

void messageList::updateRowWithMessage(int row, const QString& id) {
    if (auto envelope = messenger_->getEnvelope(id)) setRowData(row, *envelope);
}

void messageList::updateMessage(const QString& id) {
    if (loading_) {
        if (stagedIndex_.contains(idKey(id)))
            if (auto envelope = messenger_->getEnvelope(id)) stage(*envelope);
        return;
    }
    const int row = getMessageIDrow(id);
    if (row >= 0) updateRowWithMessage(row, id);
    updateMessageCountText();
}

void messageList::messageIDwasDeleted(const QString& id) {
    if (loading_) {
        if (auto it = stagedIndex_.find(idKey(id)); it != stagedIndex_.end()) {
            staged_[size_t(it->row)]->cells[7].clear();
            stagedIndex_.erase(it);
        }
        return;
    }
    const int row = getMessageIDrow(id);
    if (row >= 0) removeRow(row);
}

void messageList::removeRow(int row) {
    removeRowsQuiet({row});
    updateMessageCountText();
}

void messageList::removeRowsQuiet(std::vector<int> rows) {
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    rows.erase(std::remove_if(rows.begin(), rows.end(), [&](int r) { return r < 0 || r >= rowCount(); }), rows.end());
    // Contiguous runs, from the bottom, so the rows above keep their numbers.
    size_t end = rows.size();
    while (end > 0) {
        size_t begin = end - 1;
        while (begin > 0 && rows[begin - 1] == rows[begin] - 1) --begin;
        const int first = rows[begin], last = rows[end - 1];
        ++rowsVersion_;
        model_->beginRemoveRows({}, first, last);
        auto& v = model_->rows();
        for (int r = first; r <= last; ++r) {
            if (v[size_t(r)]->status == deliveryStatus::unread) --unread_;
            indexDrop(v[size_t(r)]->idKey, r);
        }
        if (last - first + 1 >= freeBesideFrom) {
            // Thousands of rows' texts are freed on the disposer's thread.
            auto gone = std::make_shared<std::vector<std::unique_ptr<messageRow>>>(
                std::make_move_iterator(v.begin() + first), std::make_move_iterator(v.begin() + last + 1));
            (void)removedRows_.handOver(std::move(gone));
        }
        v.erase(v.begin() + first, v.begin() + last + 1);
        model_->endRemoveRows();
        indexShift(last + 1, first - last - 1);
        end = begin;
    }
}

void messageList::stage(const RLenvelope& envelope) {
    // Each row is made where it stays: the rows of a large folder are never moved.
    auto row = std::make_unique<messageRow>(rowFor(envelope));
    if (auto it = stagedIndex_.find(row->idKey); it != stagedIndex_.end()) {
        staged_[size_t(it->row)] = std::move(row);
        return;
    }
    stagedIndex_.insert(row->idKey, indexEntry{int(staged_.size()), 0});
    staged_.push_back(std::move(row));
}

// What a load leaves behind, however it ends (a failure, a task
// cancelled): the list ready for the next load.
class messageList::loadEnd {
public:
    loadEnd(messageList* list, std::shared_ptr<bool> alive) : list_(list), alive_(std::move(alive)) {}
    loadEnd(const loadEnd&) = delete;
    loadEnd& operator=(const loadEnd&) = delete;
    ~loadEnd() {
        if (!*alive_) return;  // the list itself is gone
        list_->loading_ = false;
        list_->memo_ = nullptr;
        list_->memoOwned_.reset();
        list_->staged_.clear();
        list_->stagedIndex_.clear();
    }

private:
    messageList* list_;
    std::shared_ptr<bool> alive_;
};

bool messageList::beginLoad(int32_t folderID) {
    if (loading_) {
        // A load asked for while one runs restarts it with the new folder.
        reloadRequested_ = true;
        reloadFolder_ = folderID;
        return false;
    }
    // The rows read are the store's own: what commands left to store goes first.
    finishStoreWork();
    if (showKept(folderID)) return false;
    loading_ = true;
    memoOwned_ = std::make_unique<loadMemo>();
    memo_ = memoOwned_.get();
    dropSelectionWithRows();
    ++rowsVersion_;
    model_->beginResetModel();
    keepShown(folderID);
    shownFolder_.reset();
    model_->rows().clear();
    unread_ = 0;
    index_.clear();
    indexMoves_.clear();
    duplicateIds_ = false;
    indexDirty_ = false;
    model_->endResetModel();
    return true;
}

std::unique_ptr<envelopeWalk> messageList::restartWalk() {
    reloadRequested_ = false;
    staged_.clear();
    stagedIndex_.clear();
    return messenger_->iterateEnvelopes();
}

bool messageList::stageNext(envelopeWalk& walk, int32_t folderID, bool server) {
    std::shared_ptr<RLenvelope> envelope;
    if (!walk.nextEnvelope(envelope)) return false;
    if (!envelope) return true;
    const bool inFolder = folderID == RLenvelope::folderAll ? RLenvelopeStuff::doesFolderAppearInAll(envelope->folderID)
                                                            : envelope->folderID == folderID;
    if (inFolder && (server || !envelope->isInternalMessage())) {
        if (envelope->id.isEmpty() || !std::isfinite(envelope->date)) {
            messenger_->logLine(
                QStringLiteral("messageList:load: skipped a malformed envelope \"%1\"").arg(envelope->id.left(64)));
        } else {
            stage(*envelope);
        }
    }
    return true;
}

void messageList::load(int32_t folderID) {
    if (!beginLoad(folderID)) return;
    // A failure travels on to the entry point that asked for the load; the
    // list is left ready for the next one.
    loadEnd ending{this, alive_};
    // Rows gather off the model while the walk yields, and reach the view at once.
    for (;;) {
        std::unique_ptr<envelopeWalk> walk = restartWalk();
        const bool server = messenger_->amServer();
        while (!reloadRequested_ && stageNext(*walk, folderID, server)) platform::syncYield();
        if (!reloadRequested_) break;
        folderID = reloadFolder_;
    }
    showStaged(folderID);
}

namespace {
// Marks a load whose sort goes beside the loop, for its extent.
class besideLoad {
public:
    explicit besideLoad(bool& flag) : on_(flag) { on_ = true; }
    besideLoad(const besideLoad&) = delete;
    besideLoad& operator=(const besideLoad&) = delete;
    ~besideLoad() { on_ = false; }

private:
    bool& on_;
};
}  // namespace

void messageList::loadInSlices(int32_t folderID) {
    // A large folder's rows are sorted beside the loop too (kept rows shown
    // again as well as rows read afresh): the load ends once they are in order.
    bool walks = false;
    {
        besideLoad beside{sortBesideLoad_};
        walks = beginLoad(folderID);
    }
    if (walks) load_ = walkInSlices(folderID);
    else if (!loading_ && sortPending()) load_ = untilSorted();
    else return;
    load_.setTag("messageList.loadInSlices");
}

platform::Task messageList::untilSorted() {
    const std::shared_ptr<bool> alive = alive_;
    while (sortPending()) {
        co_await platform::yield();
        if (!*alive) co_return;
    }
}

platform::Task messageList::walkInSlices(int32_t folderID) {
    const std::shared_ptr<bool> alive = alive_;
    {
        // Ends with the rows shown: another load may begin while their sort
        // goes on beside the loop, and this one's end must not touch it.
        loadEnd ending{this, alive};
        SliceBudget budget(platform::theClock(), loadSliceMicroseconds, loadSliceRows_);
        for (;;) {
            std::unique_ptr<envelopeWalk> walk = restartWalk();
            const bool server = messenger_->amServer();
            while (!reloadRequested_ && stageNext(*walk, folderID, server)) {
                platform::syncYield();
                if (!budget.spend()) continue;
                co_await platform::yield();
                if (!*alive) co_return;
                budget.begin();
            }
            if (!reloadRequested_) break;
            folderID = reloadFolder_;
        }
        besideLoad beside{sortBesideLoad_};
        showStaged(folderID);
    }
    while (sortPending()) {
        co_await platform::yield();
        if (!*alive) co_return;
    }
}

void messageList::showStaged(int32_t folderID) {
    std::deque<std::unique_ptr<messageRow>> rows;
    std::vector<int> position(staged_.size(), -1);  // of each staged row among the rows
    int unread = 0;
    for (size_t i = 0; i < staged_.size(); ++i) {
        std::unique_ptr<messageRow>& r = staged_[i];
        if (r->cells[7].isEmpty()) continue;  // deleted while the walk yielded
        if (r->status == deliveryStatus::unread) ++unread;
        position[i] = int(rows.size());
        rows.push_back(std::move(r));
    }
    // The staging's index becomes the list's: its keys are hashed already,
    // and the sort below takes each entry along to its row.
    QHash<QString, indexEntry> index = std::move(stagedIndex_);
    stagedIndex_.clear();
    QStringList gone;
    for (auto it = index.begin(); it != index.end(); ++it) {
        it->row = position[size_t(it->row)];
        if (it->row < 0) gone << it.key();
    }
    for (const QString& key : gone) index.remove(key);
    staged_.clear();
    shownNames_ = std::move(memo_->folders);
    memo_ = nullptr;
    memoOwned_.reset();
    ++rowsVersion_;
    model_->beginResetModel();
    model_->rows() = std::move(rows);
    unread_ = unread;
    index_ = std::move(index);
    indexMoves_.clear();
    duplicateIds_ = false;  // staging keeps one row per key
    indexDirty_ = false;
    inOrder_ = false;
    model_->endResetModel();
    loading_ = false;
    shownFolder_ = folderID;
    sortAfterLoad();
    updateMessageCountText();
}

void messageList::sortAfterLoad() {
    if (sortBesideLoad_) sortBesideTheLoop();
    else sort();
}

bool messageList::keptStillTrue(const keptFolder& k) const {
    const std::optional<uint64_t> changes = messenger_->envelopeChanges();
    if (!changes || *changes != k.changes || messenger_->amServer() != k.server ||
        QTimeZone::systemTimeZoneId() != k.zone)
        return false;
    for (auto it = k.names.constBegin(); it != k.names.constEnd(); ++it)
        if (messenger_->getFolderName(it.key()) != it.value()) return false;
    return true;
}

void messageList::keepShown(int32_t nextFolder) {
    // Only a large folder is worth keeping (a small one loads at once), and
    // never the one about to be read again: a load of the folder shown
    // always reads the store afresh. Of two that still hold, the larger stays.
    if (!messenger_ || !shownFolder_ || *shownFolder_ == nextFolder || rowCount() < keepFrom) return;
    const std::optional<uint64_t> changes = messenger_->envelopeChanges();
    if (!changes) return;
    if (kept_ && kept_->rows.size() > model_->rows().size() && keptStillTrue(*kept_)) return;
    auto k = std::make_unique<keptFolder>();
    k->folderID = *shownFolder_;
    k->changes = *changes;
    k->server = messenger_->amServer();
    k->zone = QTimeZone::systemTimeZoneId();
    k->names = shownNames_;
    k->rows = std::move(model_->rows());
    k->index = std::move(index_);
    k->indexDirty = indexDirty_ || !indexMoves_.empty();
    k->duplicateIds = duplicateIds_;
    k->unread = unread_;
    k->inOrder = inOrder_;
    k->sortedColumn = sortedColumn_;
    k->directions = directions_;
    k->lastDateDirection = lastDateSortDirection_;
    kept_ = std::move(k);
}

// The selection goes with the rows it was on, and the window hears of it as
// of any change of the selection (an open message closes): a model reset
// drops it without a word, which left the pane on a message no longer
// listed and the count at "Message 0 of".
void messageList::dropSelectionWithRows() {
    if (selectionModel() && selectionModel()->hasSelection()) clearSelection();
}

bool messageList::showKept(int32_t folderID) {
    if (!kept_ || kept_->folderID != folderID || (shownFolder_ && *shownFolder_ == folderID)) return false;
    if (!messenger_ || !keptStillTrue(*kept_)) {
        kept_.reset();
        return false;
    }
    std::unique_ptr<keptFolder> k = std::move(kept_);
    dropSelectionWithRows();
    ++rowsVersion_;
    model_->beginResetModel();
    keepShown(folderID);
    model_->rows() = std::move(k->rows);
    index_ = std::move(k->index);
    indexMoves_.clear();
    indexDirty_ = k->indexDirty;
    duplicateIds_ = k->duplicateIds;
    unread_ = k->unread;
    shownNames_ = std::move(k->names);
    shownFolder_ = folderID;
    model_->endResetModel();
    // In the order they were left in, when the sort asked for is the same.
    if (k->inOrder && k->sortedColumn == sortedColumn_ && k->directions == directions_ &&
        k->lastDateDirection == lastDateSortDirection_) {
        setSortedColumn(sortedColumn_);
        inOrder_ = true;
    } else {
        inOrder_ = false;
        sortAfterLoad();
    }
    updateMessageCountText();
    return true;
}

void messageList::insertRow(const RLenvelope& envelope) {
    if (loading_) {
        // Filed while a load walks the store: the load lists it once.
        if (!envelope.id.isEmpty() && std::isfinite(envelope.date)) stage(envelope);
        return;
    }
    if (const int existing = getMessageIDrow(envelope.id); existing >= 0) {
        // Filed again (or filed while a load was walking the store): rewrite it.
        setRowData(existing, envelope);
        sort();
        updateMessageCountText();
        return;
    }
    if (!inOrder_) {
        newRow(envelope);
        sort();
        updateMessageCountText();
        return;
    }
    // Rows in sort order: the new row goes after the rows it ties with, where
    // the stable re-sort would put it. The view's selection keeps its rows.
    // The comparisons take rows by number, so the new row waits below the
    // last one while its place is sought (nothing runs meanwhile), and the
    // model and the index hear of it once, where it goes.
    ++rowsVersion_;
    model_->rows().push_back(std::make_unique<messageRow>(rowFor(envelope)));
    const int last = rowCount() - 1;
    const int column = sortedColumn_ == 5 ? 8 : sortedColumn_;
    if (sortedColumn_ == 5) directions_[8] = directions_[5];
    int lo = 0, hi = last;
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (compareForSort(last, mid, column) < 0) hi = mid;
        else lo = mid + 1;
    }
    messageRow row = std::move(*model_->rows().back());
    model_->rows().pop_back();
    insertRowAt(lo, std::move(row));
    inOrder_ = true;
    updateMessageCountText();
}

// ---- operations

void messageList::transferSelectedRows(int32_t folderID, bool removeRows) {
    // The selection is read once, top to bottom.
    transferRows(selectedIDs(), folderID, removeRows);
}

void messageList::transferRows(const QStringList& selected, int32_t folderID, bool removeRows,
                               std::function<void()> changed) {
    // The envelopes change in memory in slices, and the rows with them; their
    // writes follow in slices once every row shows the move.
    if (removeRows) dropSelectionAndCurrent();
    else clearSelection();
    struct transfer {
        QStringList changed, serverDeleted;
        std::shared_ptr<QHash<QString, std::shared_ptr<RLenvelope>>> byId =
            std::make_shared<QHash<QString, std::shared_ptr<RLenvelope>>>();
    };
    auto t = std::make_shared<transfer>();
    t->byId->reserve(selected.size());
    auto step = [this, t, folderID, removeRows](const QStringList& part) {
        QStringList moved;
        std::vector<std::pair<QString, std::shared_ptr<RLenvelope>>> shown;
        for (const QString& id : part) {
            std::shared_ptr<RLenvelope> envelope = messenger_->getEnvelope(id);
            if (!envelope) {
                moved.append(id);
                continue;
            }
            auto delivery = std::dynamic_pointer_cast<RLenvelopeDelivery>(envelope);
            if (folderID == RLenvelope::folderTrash && delivery && delivery->isMessageNotDelvered()) {
                if (messenger_->amServer()) {
                    t->serverDeleted.append(id);
                    continue;
                }
                messenger_->abortMessageSend(id);
                delivery->deliveryAbort(QStringLiteral("delivery aborted by user"));
                delivery->status = deliveryStatus::delivered;
            }
            envelope->folderID = folderID;
            t->byId->insert(id, envelope);
            t->changed.append(id);
            moved.append(id);
            if (!removeRows) shown.emplace_back(id, std::move(envelope));
        }
        if (removeRows) {
            removeMessages(moved);
        } else {
            for (const auto& [id, envelope] : shown)
                if (const int row = getMessageIDrow(id); row >= 0) setRowData(row, *envelope);
            updateMessageCountText();
        }
    };
    auto after = [this, t, changed = std::move(changed)] {
        if (!t->changed.isEmpty())
            queueStoreWork(t->changed, [this, byId = t->byId](const QStringList& part) {
                for (const QString& id : part) messenger_->putEnvelope(byId->value(id));
            });
        if (!t->serverDeleted.isEmpty())
            messenger_->deleteMessages(t->serverDeleted, true,
                                       QStringLiteral("message deleted manually on the server"));
        if (changed) changed();
    };
    queueRowWork(selected, std::move(step), std::move(after));
}

void messageList::deleteSelectedRows() { deleteRows(selectedIDs()); }

void messageList::dropSelectionAndCurrent() {
    // Without a current row, rows going in parts don't move it (and scroll
    // to it) part after part; the command chooses the row afterwards.
    clearSelection();
    if (selectionModel()) selectionModel()->clearCurrentIndex();
}

void messageList::deleteRows(const QStringList& ids, std::function<void()> changed) {
    dropSelectionAndCurrent();
    const bool server = messenger_->amServer();
    // The journal of the deletion is held from now and emptied once, when
    // the last part is stored; what the parts read is read beside the loop
    // while the rows go.
    auto hold = ids.isEmpty() ? nullptr : messenger_->holdDeletions(server ? QStringList() : ids);
    // The rows go in slices; the store's part follows once they are gone.
    queueRowWork(
        ids, [this](const QStringList& part) { removeMessages(part); },
        [this, ids, server, hold = std::move(hold), changed = std::move(changed)]() mutable {
            if (!ids.isEmpty())
                queueStoreWork(
                    ids,
                    [this, server](const QStringList& part) {
                        messenger_->deleteMessages(part, server,
                                                   QStringLiteral("message deleted manually on the server"));
                    },
                    [hold = std::move(hold)] {});
            if (changed) changed();
        });
}

void messageList::setStatusOf(const QStringList& ids, deliveryStatus status) {
    if (ids.isEmpty()) return;
    const QString text = deliveryStatusText(status);
    queueRowWork(
        ids,
        [this, text](const QStringList& part) {
            for (const QString& id : part)
                if (const int row = getMessageIDrow(id); row >= 0) setCell(row, 10, text);
        },
        [this, ids, status] {
            queueStoreWork(ids, [this, status](const QStringList& part) {
                for (const QString& id : part) messenger_->setMessageStatus(id, status);
            });
        });
}

void messageList::removeMessages(const QStringList& ids) {
    std::vector<int> rows;
    for (const QString& id : ids) {
        const int row = getMessageIDrow(id);
        if (row >= 0) rows.push_back(row);
    }
    removeRowsQuiet(std::move(rows));
    updateMessageCountText();
}

// ---- store work

void messageList::queueStoreWork(QStringList ids, std::function<void(const QStringList&)> step,
                                 std::function<void()> after) {
    jobs_.push_back(storeJob{std::move(ids), std::move(step), std::move(after)});
    // A row job queueing its store work is in a slice already.
    if (pump_.done() && !storing_) pump_ = pumpStoreWork();
}

void messageList::queueRowWork(QStringList ids, std::function<void(const QStringList&)> step,
                               std::function<void()> after) {
    rowJobs_.push_back(storeJob{std::move(ids), std::move(step), std::move(after)});
    if (!pump_.done()) {
        // The pump stores earlier commands' work: this command's rows (and
        // any before it) change now, for a slice, ahead of it.
        const int64_t start = platform::theClock().microseconds();
        while (!rowJobs_.empty() && platform::theClock().microseconds() - start < storeSliceMicroseconds)
            (void)storeOnePart();
        return;
    }
    pump_ = pumpStoreWork();
}

bool messageList::storeOnePart() {
    if (storing_ || (jobs_.empty() && rowJobs_.empty())) return false;
    storing_ = true;
    const bool rows = !rowJobs_.empty();
    std::deque<storeJob>& jobs = rows ? rowJobs_ : jobs_;
    int& size = rows ? rowPartSize_ : partSize_;
    storeJob& job = jobs.front();
    // A row job's parts start small for each command and at most double
    // from one to the next, up to half a slice each: a view removes rows at
    // a fixed cost a call besides the rows' own (its header walks every
    // row), which parts of a quarter of a slice would pay every few hundred
    // rows, and a command whose rows cost more each (rows apart) still
    // starts with a part that fits.
    if (rows && job.done == 0) size = firstRowPartSize;
    const qsizetype n = std::min<qsizetype>(size, job.ids.size() - job.done);
    const QStringList part = job.ids.mid(job.done, n);
    job.done += n;
    const int64_t start = platform::theClock().microseconds();
    if (rows) job.step(part);
    else messenger_->writeTogether([&] { job.step(part); });
    // The next part as large as fits a quarter of a slice at this pace (a
    // row job's: half a slice, at most twice the last).
    const int64_t took = std::max<int64_t>(platform::theClock().microseconds() - start, 1);
    if (n > 0 && rows)
        size = int(std::clamp<int64_t>(n * (storeSliceMicroseconds / 2) / took, 1, std::min<int64_t>(2 * n, 8192)));
    else if (n > 0) size = int(std::clamp<int64_t>(n * (storeSliceMicroseconds / 4) / took, 1, 4096));
    if (job.done >= job.ids.size()) {
        std::function<void()> after = std::move(job.after);
        jobs.pop_front();
        if (after) after();
    }
    storing_ = false;
    return !jobs_.empty() || !rowJobs_.empty();
}

platform::Task messageList::pumpStoreWork() {
    const std::shared_ptr<bool> alive = alive_;
    for (;;) {
        const int64_t start = platform::theClock().microseconds();
        bool more = true, stored = false;
        while (more) {
            // Past the slice, one part is still stored when the rows of the
            // commands are done and nothing was stored yet: a command's first
            // part goes in the turn its rows changed.
            if (platform::theClock().microseconds() - start >= storeSliceMicroseconds && (stored || !rowJobs_.empty()))
                break;
            stored = stored || rowJobs_.empty();
            more = storeOnePart();
        }
        if (!more && jobs_.empty() && rowJobs_.empty()) co_return;
        co_await platform::yield();
        if (!*alive) co_return;
    }
}

void messageList::finishStoreWork() {
    while (storeOnePart()) {
    }
}

void messageList::deleteFolder(int32_t folderID) { messenger_->deleteFolder(folderID); }

void messageList::selectOnlyThisRow(int row) {
    clearSelection();
    if (row < 0 || row >= rowCount()) return;
    selectionModel()->setCurrentIndex(model_->index(row, 0),
                                      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// ---- widths and count

int messageList::actualColumnWidth(int column) const {
    if (column < 0 || column >= messageColumns || isColumnHidden(column)) return 0;
    return columnWidth(column);
}

bool messageList::columnResizable(int column) const {
    return column >= 0 && column < messageColumns && resizable_[size_t(column)];
}

void messageList::setColumnResizable(int column, bool resizable) {
    if (column < 0 || column >= messageColumns) return;
    resizable_[size_t(column)] = resizable;
    applyWidths();
}

void messageList::setColumnWidthsText(const QString& text) {
    widthsText_ = text;
    applyWidths();
}

void messageList::applyWidths() {
    const QStringList parts = widthsText_.split(QLatin1Char(','));
    QHeaderView* h = horizontalHeader();
    applyingWidths_ = true;
    int fixed = 0;
    int stars = 0;
    std::array<int, messageColumns> widths{};
    for (int c = 0; c < messageColumns; ++c) {
        const QString part = c < parts.size() ? parts[c].trimmed() : QString();
        if (part == QLatin1String("*")) {
            widths[size_t(c)] = -1;
            ++stars;
            continue;
        }
        int w = std::max(0, part.toInt());
        if (w > 0 && c >= 2 && c <= 5) w = std::max(w, 50);
        widths[size_t(c)] = w;
        fixed += w;
    }
    const int avail = viewport()->width();
    for (int c = 0; c < messageColumns; ++c) {
        int w = widths[size_t(c)];
        if (w == 0) {
            setColumnHidden(c, true);
            continue;
        }
        setColumnHidden(c, false);
        if (w < 0) {
            // What the fixed columns leave, at least 50.
            w = std::max(50, (avail - fixed) / std::max(1, stars));
            h->setSectionResizeMode(c, QHeaderView::Stretch);
        } else {
            h->setSectionResizeMode(c, resizable_[size_t(c)] ? QHeaderView::Interactive : QHeaderView::Fixed);
            h->resizeSection(c, w);
        }
    }
    applyingWidths_ = false;
}

void messageList::resizeEvent(QResizeEvent* e) { controls::ListBoxSelectAllable::resizeEvent(e); }

void messageList::saveColumnWidths() {
    messenger_->setPref(QStringLiteral("colWwho"), actualColumnWidth(3));
    messenger_->setPref(QStringLiteral("colwDate"), actualColumnWidth(5));
    if (const int f = actualColumnWidth(2); f > 0) messenger_->setPref(QStringLiteral("colwFolder"), f);
    messenger_->savePrefs();
}

int messageList::dateColumnMinimum() const {
    // The widest digits of a late month and day, at the end of a day.
    const QString sample = shownDateText(platform::DateValue(2028, 12, 28, 23, 58, 58).totalSeconds());
    return QFontMetrics(font()).horizontalAdvance(sample + QStringLiteral("00")) + 8;
}

void messageList::restoreColumnWidths(bool folderVisible) {
    const int f = folderVisible ? messenger_->prefText(QStringLiteral("colwFolder")).toInt() : 0;
    const QString w = messenger_->prefText(QStringLiteral("colWwho"));
    const QString stored = messenger_->prefText(QStringLiteral("colwDate"));
    // A stored width too narrow for the time (an older, smaller font) widens.
    const QString d =
        stored == QLatin1String("*") ? stored : QString::number(std::max(stored.toInt(), dateColumnMinimum()));
    setColumnWidthsText(QStringLiteral("18,23,") + QString::number(f) + QLatin1Char(',') + w + QStringLiteral(",*,") +
                        d + QStringLiteral(",18,0,0,0,0"));
}

void messageList::folderColumnVisible(bool visible) {
    const int w = actualColumnWidth(2);
    if ((visible && w > 0) || (!visible && w == 0)) return;
    saveColumnWidths();
    resizable_[2] = visible;
    restoreColumnWidths(visible);
}

void messageList::updateMessageCountText(bool open) {
    messageOpen_ = open;
    updateMessageCountText();
}

void messageList::updateMessageCountText() {
    if (!countLabel_) return;
    QString text = messageOpen_
                       ? QStringLiteral("Message $1 of $2")
                             .replace(QStringLiteral("$1"), QString::number(listIndex() + 1))
                             .replace(QStringLiteral("$2"), QString::number(rowCount()))
                       : QStringLiteral("Messages: $1").replace(QStringLiteral("$1"), QString::number(rowCount()));
    if (unread_ > 0) text += QStringLiteral(" (unread: $1)").replace(QStringLiteral("$1"), QString::number(unread_));
    showCountText(*countLabel_, text);
}

void showCountText(QLabel& label, const QString& text) {
    static const char* baseKey = "kavimoCountFont";
    static const char* fitKey = "kavimoCountFit";  // the pixel size the last text took; 0: the label's own
    if (!label.property(baseKey).isValid()) label.setProperty(baseKey, label.font());
    const QFont base = label.property(baseKey).value<QFont>();
    const QRect room(0, 0, std::max(1, label.width()), 1 << 20);
    const auto tall = [&](int px) {
        QFont font = base;
        if (px > 0) font.setPixelSize(px);
        return QFontMetrics(font).boundingRect(room, Qt::TextWordWrap, text).height() > label.height();
    };
    // The sizes tried, largest first: the label's own font, then pixel sizes
    // from one below its line height down to 7. The first that fits is taken.
    const int top = QFontMetrics(base).height() - 1;
    const auto larger = [&](int px) { return px >= top ? 0 : px + 1; };
    // A count one higher than the last almost always takes the size the last
    // took: that size is tried first, with the one above it.
    int fit = label.property(fitKey).toInt();
    if (fit <= 0 || fit > top || tall(fit) || !tall(larger(fit))) {
        fit = 0;
        for (int px = top + 1; tall(fit) && px > 7; --px) fit = px - 1;
    }
    label.setProperty(fitKey, fit);
    QFont f = base;
    if (fit > 0) f.setPixelSize(fit);
    label.setFont(f);
    label.setText(text);
}

}  // namespace mainwindow
