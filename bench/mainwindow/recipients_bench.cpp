// The recipients list of an office with 5,000 known users (and 500 more
// marked hidden), 200 of them chosen in mixed To/Cc/Bcc states, shown in a
// destsListBox: the fill (a rebuild from the destination list), 1,000
// type-ahead guesses, 1,000 status changes and "All". Beside each, in the
// same run, a baseline: a plain QStandardItemModel in a QTableView with the
// same sorted names (filled row by row, found by a walk of its items,
// selected row by row) and a linear prefix scan of the names. Prints the
// ratio of each pair.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <map>

#include "widgets/kvdestslistboxhandler.h"
#include "node/rlstuff.h"
#include "platform/alerts.h"
#include "platform/localnetwork.h"
#include "transport/hellopacket.h"

namespace {

// choose and the plain table take every 25th row, so kChosen * 25 must not exceed kUsers: the last
// choice is row 199 * 25 = 4975.
constexpr int kUsers = 5000, kHidden = 500, kChosen = 200, kOps = 1000;

struct benchNode : helloSource {
    QString helloName() const override { return QStringLiteral("User 0000"); }
    QString helloVersion() const override { return QStringLiteral("5.0"); }
    QString helloFlags() const override { return {}; }
};

// Names that sort in a different order than they are made, as real names do.
QString nameOf(int i) {
    static const char* first[] = {"Ann", "Bea", "Bob", "Cy", "Dee", "Eli", "Fay", "Gus", "Hal", "Ida"};
    // i = 13 gives "Cy N0013": 13 % 10 picks Cy, and 91 % 26 = 13 picks N. The four-digit number
    // keeps the names distinct.
    return QString("%1 %2%3").arg(first[i % 10]).arg(QChar('A' + (i * 7) % 26)).arg(i, 4, 10, QChar('0'));
}

// Holds the recipients list and the plain table over the same names. The order of the members
// matters: the node comes before the list that points to it, and the box, button and desktop
// before the handler that uses them.
struct office {
    QTemporaryDir dir;
    platform::ScopedFakeLocalNetwork net;
    benchNode node;
    platform::FakeDesktop desktop;
    RLdestinationListPtr list;
    controls::destsListBox box;
    bevelPopUp button;
    std::unique_ptr<KVdestsListBoxHandler> handler;
    QStringList names;  // the shown names, sorted
    QStandardItemModel plainModel;
    QTableView plainView;

    office() {
        list = RLdestinationList::create(dir.filePath("users"), dir.filePath("deleted names"), dir.filePath("notes"),
                                         &node);
        for (int i = 0; i < kUsers + kHidden; ++i) {
            const QString n = nameOf(i);
            // The last part of the address runs from 1 to 250 and the third goes up by one every
            // 250 users, so no two users share an address: i = 5499 gives 21 and 250.
            list->addTCPIP(n, QString("10.1.%1.%2").arg(i / 250).arg(i % 250 + 1), i % 3 != 0, "", "5.0", "", true);
            if (i >= kUsers) list->changeDataNoRefreshSave(n, "h", "1", "");
        }
        box.resize(240, 400);
        box.show();
        handler = KVdestsListBoxHandler::make(box, list, &button, desktop, nullptr);
        // Taken in the model's row order, so an index into names doubles as a row number; choose
        // passes both to selectDest.
        for (const destRow& r : handler->model().rows()) names << r.name;
        plainView.setModel(&plainModel);
        plainView.setSelectionMode(QAbstractItemView::MultiSelection);
        plainView.setSelectionBehavior(QAbstractItemView::SelectRows);
        plainView.resize(240, 400);
        plainView.show();
        QCoreApplication::processEvents();
    }
    void choose() {
        // Clearing first gives the same 200 choices however the last benchmark left the list. The
        // states run 1, 2, 3 in turn: i = 4 chooses row 100 with state 2.
        handler->selectNoDests();
        for (int i = 0; i < kChosen; ++i) handler->selectDest(names[i * 25], 1 + i % 3, i * 25);
    }
    // A prefix of one to five characters of a shown name, so a match exists: i = 3 takes four
    // characters of name 111. As 37 shares no factor with 5,000, the 1,000 clues come from
    // different names.
    QString clue(int i) const { return names[(i * 37) % names.size()].left(1 + i % 5); }
};

// Made once and kept to the end: its widgets must not outlive the application.
office& theOffice() {
    // The first benchmark to call this builds the office ahead of its timed loop, so the set-up is
    // not measured.
    static office* o = new office;
    return *o;
}

void BM_Fill(benchmark::State& state) {
    office& o = theOffice();
    o.choose();
    for (auto _ : state) {
        o.handler->rebuild(*o.list);
        // Handled inside the timing, so that work the rebuild leaves to the event loop counts as
        // well; the baseline does the same.
        QCoreApplication::processEvents();
    }
    // The rebuild has to carry the choices over, so a run that lost some is reported as an error
    // and not as a good time.
    if (o.handler->getCurrentSelectionCount() != kChosen) state.SkipWithError("choices lost");
}

void BM_PlainFill(benchmark::State& state) {
    office& o = theOffice();
    for (auto _ : state) {
        // clear drops the columns and, by resetting the model, the view's selection, so each pass
        // sets up both again.
        o.plainModel.clear();
        o.plainModel.setColumnCount(2);
        for (int r = 0; r < o.names.size(); ++r) {
            auto* name = new QStandardItem(o.names[r]);
            name->setData(QStringLiteral("1"), Qt::UserRole);
            o.plainModel.appendRow({name, new QStandardItem(r % 25 == 0 ? QStringLiteral("to") : QString())});
        }
        for (int i = 0; i < kChosen; ++i)
            o.plainView.selectionModel()->select(o.plainModel.index(i * 25, 0),
                                                 QItemSelectionModel::Select | QItemSelectionModel::Rows);
        QCoreApplication::processEvents();
    }
}

// Counts the guesses that find a row. Building the clue is timed here and in the baseline alike,
// so both carry its cost.
void BM_Guess(benchmark::State& state) {
    office& o = theOffice();
    int found = 0;
    for (auto _ : state)
        for (int i = 0; i < kOps; ++i) found += o.handler->getDestGuess(o.clue(i)) >= 0;
    benchmark::DoNotOptimize(found);
}

void BM_PlainGuess(benchmark::State& state) {
    office& o = theOffice();
    int found = 0;
    for (auto _ : state)
        for (int i = 0; i < kOps; ++i) {
            const QString c = o.clue(i);
            // Stops at the first match, so the cost depends on how far down the sorted names it
            // lies.
            for (int r = 0; r < o.names.size(); ++r)
                if (o.names[r].startsWith(c, Qt::CaseInsensitive)) {
                    found++;
                    break;
                }
        }
    benchmark::DoNotOptimize(found);
}

void BM_Status(benchmark::State& state) {
    office& o = theOffice();
    o.handler->setShowOnOff(true);
    for (auto _ : state) {
        // 53 shares no factor with 5,000, so one pass changes 1,000 different users, with the
        // statuses 2 and 1 in turn.
        for (int i = 0; i < kOps; ++i)
            o.handler->destinationStatusChanged(o.names[(i * 53) % o.names.size()], i % 2 ? "1" : "2");
        QCoreApplication::processEvents();
    }
}

void BM_PlainStatus(benchmark::State& state) {
    office& o = theOffice();
    const QImage pic = destStatusPictures::drawn().destOn;
    for (auto _ : state) {
        for (int i = 0; i < kOps; ++i) {
            // Each change searches the first column for the exact name. The result is empty if the
            // table has not been filled, hence the check before found[0].
            const QList<QStandardItem*> found = o.plainModel.findItems(o.names[(i * 53) % o.names.size()]);
            if (found.isEmpty()) continue;
            found[0]->setData(i % 2 ? "1" : "2", Qt::UserRole);
            found[0]->setData(pic, Qt::DecorationRole);
        }
        QCoreApplication::processEvents();
    }
}

void BM_All(benchmark::State& state) {
    office& o = theOffice();
    for (auto _ : state) {
        state.PauseTiming();
        // Puts back the 200 choices outside the timing; otherwise the second pass would start with
        // everyone already chosen.
        o.choose();
        state.ResumeTiming();
        o.handler->selectAllDests(true);
        QCoreApplication::processEvents();
    }
}

void BM_PlainAll(benchmark::State& state) {
    office& o = theOffice();
    for (auto _ : state) {
        state.PauseTiming();
        o.plainView.clearSelection();
        state.ResumeTiming();
        for (int r = 0; r < o.plainModel.rowCount(); ++r)
            o.plainView.selectionModel()->select(o.plainModel.index(r, 0),
                                                 QItemSelectionModel::Select | QItemSelectionModel::Rows);
        QCoreApplication::processEvents();
    }
}

// Benchmarks run in the order registered here. BM_PlainFill must come before BM_PlainStatus and
// BM_PlainAll, which work on the rows it leaves in plainModel; a filter that skips it gives them
// an empty table.
BENCHMARK(BM_PlainFill)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Fill)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Guess)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_PlainGuess)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Status)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_PlainStatus)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_All)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_PlainAll)->Unit(benchmark::kMillisecond)->Iterations(5);

// Prints the usual console table and remembers each time by benchmark name. The ratios wait for
// Finalize, when both halves of each pair have run, whichever came first.
class ratioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) times_[r.benchmark_name()] = r.GetAdjustedRealTime();
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        for (const char* what : {"Fill", "Guess", "Status", "All"}) {
            // The library adds this suffix because of Iterations(5). Change the count there and it
            // must change here too, or the lookup fails and the ratio line is left out.
            const std::string ours = std::string("BM_") + what + "/iterations:5";
            const std::string plain = std::string("BM_Plain") + what + "/iterations:5";
            // A filter can leave out half of a pair, and a zero baseline cannot be divided by;
            // such a pair is skipped. 2 ms against 8 ms prints 0.2500, so below 1 the recipients
            // list is the faster.
            if (times_.count(ours) && times_.count(plain) && times_[plain] > 0)
                std::printf("ratio %s: recipients list / baseline = %.4f\n", what, times_[ours] / times_[plain]);
        }
    }

private:
    std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
    // Must be set before QApplication is made, since that is when Qt picks its platform plugin.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    RLstuff::RLNinitializeNetworking();
    benchmark::Initialize(&argc, argv);
    ratioReporter reporter;
    // The reporter passed here replaces the library's default display, so the table appears
    // through the ConsoleReporter calls in ratioReporter.
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
