// Find in messages over a message store whose In folder holds 100,000
// messages: a text only in the last message, and a text in none (the whole
// store is searched, every folder, then back). Beside it, in the same run, a
// plain read of the same 100,000 message files with a search of each text,
// and the ratio of the two.
//
// The find reads its rows through a stand-in for the main window backed by
// the real store (RLmessenger::getMessage for each row, as the reading pane
// would show the message: header lines, two line ends, the body), since the
// main window is not built yet. The find yields to the event loop after
// every row, which this run pays in full.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <map>

#include "engine/rlmessenger.h"
#include "foundation/hash.h"
#include "foundation/serializable.h"
#include "node/rlnode.h"
#include "node/rlstuff.h"
#include "records/rlenvelope.h"
#include "tools/findstate.h"

namespace {

constexpr int kMessages = 100000;

struct NoCipher : RLnodeClient {
    RLencryptionPtr RLnodeClientMakeCrypter(const QString&, QString&) override { return nullptr; }
    void RLnodeClientOwnNameChanged(const QString&) override {}
};

RLnode* idleNode() {
    static QTemporaryDir dir;
    static NoCipher client;
    static std::shared_ptr<RLnode> node = [] {
        RLnodeParameters p("ann", "5.0");
        p.destListFile = dir.filePath("users");
        p.deletedNameFile = dir.filePath("deleted names");
        p.privateNotesFile = dir.filePath("notes");
        p.attachmentsFolder = dir.filePath("attachments");
        return RLnode::make(p, &client);
    }();
    return node.get();
}

QByteArray objectLine(Serializable& record) {
    return "o" + record.type().toUtf8() + "." + CRLFstuff::CRLFencoder(record.serialize()) + "\r\n";
}

void writeRaw(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (f.open(QIODevice::WriteOnly)) f.write(bytes);
}

// A Data folder of received messages, all in In; the last one holds "zebra crossing".
const QString& dataFolder() {
    static QTemporaryDir root;
    static QString data = [] {
        const QString d = root.filePath("Data");
        QDir().mkpath(d + "/messages");
        QDir().mkpath(d + "/envelopes");
        for (int i = 0; i < kMessages; ++i) {
            const QString id = QString::number(1000000 + i);
            RLmessage msg;
            msg.set("from", Value("bob"));
            msg.set("type", Value("msg"));
            msg.set("date", Value("3850000000"));
            msg.set("id", Value(id));
            msg.set("text", Value(i == kMessages - 1 ? QString("Meet at the zebra crossing\rSee you")
                                                     : QString("Lunch at noon? Message %1\rSee you").arg(i)));
            RLenvelope env(id, "bob", 3850000000.0 + i, "Lunch at noon?", 1, false);
            writeRaw(d + "/messages/" + id, objectLine(msg));
            writeRaw(d + "/envelopes/" + id, objectLine(env));
        }
        return d;
    }();
    return data;
}

// The main window as the find sees it, over the real store: In holds every
// message; the other folders are empty.
class storeWindow : public tools::findMainWindow {
public:
    explicit storeWindow(RLmessenger& m) : m_(m) { load("In"); }
    QString folderCaption() override { return shown_; }
    QStringList folderMenuItems() override {
        return {"All", "In", "Sent", "Trash", "-", "New...", "Rename...", "Delete", "Empty Trash"};
    }
    int folderBuiltInItemsCount() override { return 4; }
    int folderOffsetToUserItems() override { return 4; }
    int userFolderCount() override { return 0; }
    void cmdLoadFolder(const QString& name) override { load(name); }
    int rowCount() override { return int(ids_.size()); }
    int currentRow() override { return row_; }
    int selectedCount() override { return row_ >= 0 ? 1 : 0; }
    void selectOnlyRow(int row) override {
        row_ = row;
        selStart_ = selLen_ = 0;
    }
    QString rowSubject(int row) override {
        auto e = m_.envelopes->get(ids_[row]).as<RLenvelope>();
        return e ? e->subject : QString();
    }
    bool rowText(int row, QString& text) override {
        RLmessagePtr msg = m_.getMessage(ids_[row]);
        if (!msg) return false;
        const QString header = "Message from " + msg->get("from").toString() + "  " + msg->get("date").toString() +
                               "\rTo: ann";
        text = header + "\r\r" + msg->get("text").toString();
        return true;
    }
    int listHeight() override { return 400; }
    int defaultRowHeight() override { return 18; }
    void setScrollPosition(int) override {}
    int paneSelStart() override { return selStart_; }
    int paneSelLength() override { return selLen_; }
    void setPaneSelection(int s, int l) override {
        selStart_ = s;
        selLen_ = l;
    }
    void focusPane() override {}
    void setWaitCursor(bool) override {}

private:
    void load(const QString& name) {
        shown_ = name;
        ids_ = name == "In" ? m_.envelopesInFolder(1) : QStringList();
        // The list shows the messages by date, oldest first: the last one written is the last row.
        std::sort(ids_.begin(), ids_.end());
        row_ = -1;
        selStart_ = selLen_ = 0;
    }
    RLmessenger& m_;
    QString shown_;
    QStringList ids_;
    int row_ = -1, selStart_ = 0, selLen_ = 0;
};

std::shared_ptr<RLmessenger> store() {
    static auto m = RLmessenger::make(dataFolder(), idleNode(), nullptr, false, dataFolder());
    return m;
}

bool runFind(const QString& text) {
    storeWindow win(*store());
    tools::findState f(text, win, std::make_shared<aHash>());
    std::optional<bool> result;
    QEventLoop loop;
    platform::Task t = f.find(1, [&](bool r) {
        result = r;
        loop.quit();
    });
    if (!result) loop.exec();
    return result.value_or(false);
}

bool plainSearch(const QString& text) {
    const QString folder = dataFolder() + "/messages";
    bool found = false;
    const QStringList names = QDir(folder).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QString& name : names) {
        QFile f(folder + '/' + name);
        if (!f.open(QIODevice::ReadOnly)) continue;
        if (QString::fromUtf8(f.readAll()).contains(text, Qt::CaseInsensitive)) found = true;
    }
    return found;
}

const char* const kTexts[] = {"zebra crossing", "no such words"};

void BM_FindOverStore(benchmark::State& state) {
    const QString text = kTexts[state.range(0)];
    store();
    for (auto _ : state) benchmark::DoNotOptimize(runFind(text));
    state.SetLabel(text.toStdString());
}

void BM_PlainReadAndSearch(benchmark::State& state) {
    const QString text = kTexts[state.range(0)];
    store();
    for (auto _ : state) benchmark::DoNotOptimize(plainSearch(text));
    state.SetLabel(text.toStdString());
}

BENCHMARK(BM_FindOverStore)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PlainReadAndSearch)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

// Prints the ratio of the two for each text, measured in this run.
class ratioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) times_[r.benchmark_name()] = r.GetAdjustedRealTime();
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        for (int i = 0; i < 2; ++i) {
            const std::string find = "BM_FindOverStore/" + std::to_string(i) + "/iterations:3";
            const std::string plain = "BM_PlainReadAndSearch/" + std::to_string(i) + "/iterations:3";
            if (times_.count(find) && times_.count(plain) && times_[plain] > 0)
                std::printf("ratio find / plain read and search, \"%s\": %.1f\n", kTexts[i],
                            times_[find] / times_[plain]);
        }
    }

private:
    std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    RLstuff::RLNinitializeNetworking();
    benchmark::Initialize(&argc, argv);
    ratioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
