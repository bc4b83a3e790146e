// The message list loading 10,000 and 100,000 envelopes from memory and
// re-sorting by each shown column, beside a std::stable_sort of the same
// rows' keys in a std::vector (same comparison of texts) in the same run.
// Prints each time, the list's time over the baseline's, and the growth from
// 10,000 to 100,000 rows next to that of n (10) and n log n (12.5). Then the
// Edit menu's Select All on the list, beside QTableView's own selectAll of the
// same rows, with the selection changes each one tells the window.
#include <QApplication>
#include <QLabel>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <vector>

#include "builtin/builtinresources.h"
#include "mainwindow/mainservices.h"
#include "mainwindow/messagelist.h"
#include "platform/clock.h"
#include "records/rlenvelope.h"
#include "settings/kvfolders.h"
#include "settings/kvgroups.h"
#include "settings/kvtemplates.h"

namespace {

// Serves the list from a vector of envelopes, so loading messages reads no files. Rows come
// through iterateEnvelopes, folder names through getFolderName and one fixed text for any
// preference; the calls that would store, send or delete do nothing.
class memoryServices : public mainwindow::mainServices {
public:
    // Borrows the vector by address and moves one position per call, so the services must outlive
    // the walk and envelopes must not be refilled during it. Two walks hand out the same shared
    // objects.
    struct walk : mainwindow::envelopeWalk {
        const std::vector<std::shared_ptr<RLenvelope>>* all;
        size_t at = 0;
        bool nextEnvelope(std::shared_ptr<RLenvelope>& e) override {
            if (at >= all->size()) return false;
            e = (*all)[at++];
            return true;
        }
    };
    std::unique_ptr<mainwindow::envelopeWalk> iterateEnvelopes() override {
        auto w = std::make_unique<walk>();
        w->all = &envelopes;
        return w;
    }
    bool amServer() override { return false; }
    std::shared_ptr<RLenvelope> getEnvelope(const QString&) override { return nullptr; }
    void putEnvelope(const std::shared_ptr<RLenvelope>&) override {}
    std::shared_ptr<RLmessage> getMessage(const QString&) override { return nullptr; }
    void setMessageStatus(const QString&, deliveryStatus) override {}
    void abortMessageSend(const QString&) override {}
    void deleteMessages(const QStringList&, bool, const QString&) override {}
    void deleteFolder(int32_t) override {}
    // The id is the index into names: 4 gives Work, while -1 or 5 gives a null string instead of
    // reading outside the array.
    QString getFolderName(int32_t id) override {
        static const QString names[] = {"All", "In", "Sent", "Trash", "Work"};
        return id >= 0 && id < 5 ? names[id] : QString();
    }
    QString prefText(const QString&) override { return QStringLiteral("120"); }
    void setPref(const QString&, int32_t) override {}
    void savePrefs() override {}
    void logLine(const QString&) override {}
    KVgroups& groups() override { return *groups_; }
    KVtemplates& templates() override { return *templates_; }
    KVfolders& folders() override { return *folders_; }

    std::vector<std::shared_ptr<RLenvelope>> envelopes;

private:
    // The groups, templates and folders: stores of their own in a temporary folder.
    static settingsMainWindow* noWindow() { return nullptr; }
    // Members are built in this order and destroyed in reverse: the folder must exist before the
    // stores that take its path, and is removed after they are gone. The templates need pictures_
    // in the same way.
    QTemporaryDir storeFolder_;
    builtin::builtinResources pictures_;
    KVgroupsPtr groups_ = KVgroups::create(storeFolder_.path(), noWindow);
    KVtemplatesPtr templates_ = KVtemplates::create(storeFolder_.path(), pictures_, noWindow);
    KVfoldersPtr folders_ = KVfolders::create(storeFolder_.path(), platform::theClock());
};

double msSince(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// The fixed seed 42 makes the rows repeat from run to run. Eight people over 100,000 rows means
// about 12,500 rows to a name, so the sorts meet many equal keys.
void fill(memoryServices& s, int n) {
    QRandomGenerator rng(42);
    static const char* people[] = {"Ann", "bob", "Carol", "dave", "Eve", "frank", "Gina", "hal"};
    static const char* words[] = {"budget", "Lunch", "meeting", "report", "Printer", "holiday", "review", "Keys"};
    s.envelopes.clear();
    s.envelopes.reserve(size_t(n));
    for (int i = 0; i < n; ++i) {
        // The id is eight hex digits with leading zeros, then the row number: the random value 255
        // in row 7 gives 000000ff-7. The row number keeps ids distinct when the random part
        // repeats. About a quarter of the rows go to folder 4, the rest to 1 or 2.
        auto e = std::make_shared<RLenvelope>(
            QStringLiteral("%1-%2").arg(rng.generate(), 8, 16, QLatin1Char('0')).arg(i),
            QString::fromLatin1(people[rng.bounded(8)]), 3.7e9 + rng.bounded(30000000),
            QStringLiteral("%1 %2").arg(QString::fromLatin1(words[rng.bounded(8)])).arg(rng.bounded(500)),
            rng.bounded(4) == 0 ? 4 : 1 + int(rng.bounded(2)), rng.bounded(4) == 0);
        e->setStatusText(QString::number(rng.bounded(8)));
        e->enclosures = int(rng.bounded(3)) - 1;
        if (rng.bounded(5) == 0) e->flags = QString::number(1 + rng.bounded(3));
        s.envelopes.push_back(std::move(e));
    }
}

// One run's results, with times in milliseconds; the maps are keyed by column number.
struct figures {
    double load = 0;
    std::map<int, double> sort, baseline;
    double selectAll = 0, selectAllBaseline = 0;
    int changes = 0;
};

// Select All as the bar runs it, then the view's own, each from no selection.
void selectAll(mainwindow::messageList& list, figures& f) {
    int changes = 0;
    // The lambda counts into a local variable by reference, so the connection must be cut before
    // this function returns: the list lives on in run.
    const auto counting =
        QObject::connect(list.selectionModel(), &QItemSelectionModel::selectionChanged, [&] { ++changes; });
    list.clearSelection();
    // Clearing an existing selection emits the signal too, so the count starts again here.
    changes = 0;
    auto t0 = std::chrono::steady_clock::now();
    list.handle(QStringLiteral("EditSelectAll"));
    f.selectAll = msSince(t0);
    f.changes = changes;
    list.clearSelection();
    t0 = std::chrono::steady_clock::now();
    // The qualified name calls QTableView's version even if messageList has its own. The count was
    // stored above, so these signals stay out of it.
    list.QTableView::selectAll();
    f.selectAllBaseline = msSince(t0);
    QObject::disconnect(counting);
}

// The list is given pointers to s and label, so it is declared after them and destroyed first. It
// is never shown here, which keeps painting out of the times.
figures run(int n) {
    memoryServices s;
    fill(s, n);
    QLabel label;
    mainwindow::messageList list;
    list.resize(700, 400);
    list.initialize(&s, &label);
    list.restoreColumnWidths(true);
    figures f;
    list.setColumnSortDirection(5, -1);
    list.setSortedColumn(5);
    auto t0 = std::chrono::steady_clock::now();
    list.load(0);
    f.load = msSince(t0);
    for (int column : {0, 1, 2, 3, 4, 5, 6}) {
        // Ascending from the date order, as a heading press would.
        list.setSortedColumn(5);
        // Not timed, as t0 is taken again below; the measured sort then starts from column 5's
        // order and not from an earlier column's.
        list.sort();
        list.setColumnSortDirection(column, 1);
        list.setSortedColumn(column);
        t0 = std::chrono::steady_clock::now();
        list.sort();
        f.sort[column] = msSince(t0);

        // The baseline: the same column's texts from the date order, one stable sort.
        const int key = column == 5 ? 8 : column == 0 ? 10 : column;
        std::vector<std::pair<QString, int>> keys;
        keys.reserve(size_t(n));
        list.setSortedColumn(5);
        list.sort();
        // The texts are copied before the clock starts, so the baseline times the comparing and
        // moving alone. The row number travels along but is not compared.
        for (int r = 0; r < list.rowCount(); ++r) keys.emplace_back(list.cell(r, key), r);
        t0 = std::chrono::steady_clock::now();
        // Ignoring case puts bob between Ann and Carol; a case-sensitive comparison would put it
        // after Gina. Equal texts keep the order they had under column 5.
        std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) {
            return QString::compare(a.first, b.first, Qt::CaseInsensitive) < 0;
        });
        f.baseline[column] = msSince(t0);
    }
    selectAll(list, f);
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // The small run's list and services are destroyed before the large run starts, so the two do
    // not share memory or rows.
    const figures small = run(10000), large = run(100000);
    // Ten times the rows gives 10 for linear work. For n log n it is 10 * 5 / 4 = 12.5, as the
    // base-10 logarithm goes from 4 to 5.
    std::printf("load from memory: 10,000 rows %.1f ms, 100,000 rows %.1f ms, growth %.1f (n: 10, n log n: 12.5)\n",
                small.load, large.load, large.load / small.load);
    std::printf("%-7s %12s %12s %8s %12s %12s %8s %8s\n", "column", "10k sort", "10k base", "ratio", "100k sort",
                "100k base", "ratio", "growth");
    for (int c : {0, 1, 2, 3, 4, 5, 6}) {
        // Growth is the list's own 100k time over its 10k time. at() throws for a column that run
        // did not measure, so the columns here must stay within those of its loop.
        std::printf("%-7d %9.1f ms %9.1f ms %8.1f %9.1f ms %9.1f ms %8.1f %8.1f\n", c, small.sort.at(c),
                    small.baseline.at(c), small.sort.at(c) / small.baseline.at(c), large.sort.at(c),
                    large.baseline.at(c), large.sort.at(c) / large.baseline.at(c), large.sort.at(c) / small.sort.at(c));
    }
    // The change counts belong to the menu command, though they are printed beside the QTableView
    // time.
    std::printf(
        "select all: 10,000 rows %.2f ms (QTableView %.2f ms, %d change), 100,000 rows %.2f ms "
        "(QTableView %.2f ms, %d change), growth %.1f (n: 10)\n",
        small.selectAll, small.selectAllBaseline, small.changes, large.selectAll, large.selectAllBaseline,
        large.changes, large.selectAll / small.selectAll);
    return 0;
}
