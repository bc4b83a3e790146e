// The main window's message list over a real store of 100,000 messages in
// In, each figure beside a baseline measured in the same run:
//
// - a burst of 1,000 mails filed by the messenger and listed: into In as
//   it stands, beside the same burst listed into an empty list;
// - re-sorting the 100,000 rows by a column (from the date order), beside a
//   std::stable_sort of the same keys (the column's text, ties by date);
// - Find in messages (offscreen): a text only in the last message, and a
//   text in none (In, then the empty Sent and Trash, then back to In),
//   beside a plain read of the same message files (open, read, search the
//   bytes for the text).
//
// The store is a real message store on disk opened by the messenger; the
// window reads it through services as thin as the program's own (the
// messenger's walk, envelopes and messages), and the find reads the window
// through the same calls the program's binding makes. A filed mail's syncs
// go to a group committer off the loop, as a received mail's do.
//
//   tools_bench [messages [runs]]     (default 100000 and 3)
//
// Prints the machine's core count and load, then each figure as the least
// and the median of the runs. Exits 1 when a find, a plain search, a burst
// or a sort gives a wrong answer, so a short run over a small store checks
// the whole path.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHeaderView>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <optional>
#include <thread>
#include <vector>

#include "builtin/builtinresources.h"
#include "editing/spellerstuff.h"
#include "engine/rlenvelopeiterator.h"
#include "engine/rlmessenger.h"
#include "foundation/fhashreadahead.h"
#include "foundation/hash.h"
#include "foundation/preferences.h"
#include "foundation/serializable.h"
#include "mainwindow/mainservices.h"
#include "mainwindow/messagelist.h"
#include "mainwindow/windowmain.h"
#include "menus/menu.h"
#include "menus/menubackend.h"
#include "node/rlnode.h"
#include "node/rlstuff.h"
#include "platform/alerts.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "records/rlenvelope.h"
#include "records/rlmessage.h"
#include "settings/kvfolders.h"
#include "settings/kvgroups.h"
#include "settings/kvtemplates.h"
#include "tools/findstate.h"

namespace {

const QString kLastText = QStringLiteral("zebra crossing");
const QString kNoText = QStringLiteral("no such words");

struct NoCipher : RLnodeClient {
    RLencryptionPtr RLnodeClientMakeCrypter(const QString&, QString&) override { return nullptr; }
    void RLnodeClientOwnNameChanged(const QString&) override {}
};

QByteArray objectLine(Serializable& record) {
    return "o" + record.type().toUtf8() + "." + CRLFstuff::CRLFencoder(record.serialize()) + "\r\n";
}

bool writeRaw(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QString messageID(int i) { return QString::number(10000000 + i); }

// A Data folder of n received messages, all filed in In, dated one second
// apart; only the oldest, the last row of the list (newest first), holds
// "zebra crossing".
bool writeStore(const QString& data, int n) {
    if (!QDir().mkpath(data + "/messages") || !QDir().mkpath(data + "/envelopes")) return false;
    for (int i = 0; i < n; ++i) {
        const QString id = messageID(i);
        const double date = 3850000000.0 + i;
        RLmessage msg;
        msg.set("id", Value(id));
        msg.set("type", Value(QStringLiteral("msg")));
        msg.set("KVtype", Value(QStringLiteral("mail")));
        msg.set("from", Value(QStringLiteral("bob")));
        msg.set("orig", Value(QStringLiteral("bob")));
        msg.set("to", Value(QStringLiteral("ann")));
        msg.set("date", Value(date));
        msg.set("text", Value(i == 0 ? QStringLiteral("Meet at the zebra crossing\rSee you")
                                     : QStringLiteral("Lunch at noon? Message %1\rSee you").arg(i)));
        // Names and subjects of a few hundred kinds, some unread, so that
        // sorts by them meet ties and order alike.
        static const char* people[] = {"bob", "Ann", "carol", "Dave", "eve", "Frank", "gina", "Hal"};
        RLenvelope env(id, QString::fromLatin1(people[i % 8]), date,
                       QStringLiteral("Lunch at noon? %1").arg((i * 7919) % 997), 1, false);
        env.status = i % 5 == 0 ? deliveryStatus::unread : deliveryStatus::read;
        if (!writeRaw(data + "/messages/" + id, objectLine(msg)) ||
            !writeRaw(data + "/envelopes/" + id, objectLine(env)))
            return false;
    }
    return true;
}

// The messenger, folders and settings as the main window reads them: the
// same calls into the messenger as the program's services make.
class storeServices : public mainwindow::mainServices {
public:
    // The groups, templates and folders are stores of their own in the folder.
    storeServices(std::shared_ptr<RLmessenger> m, const QString& storeFolder)
        : m_(std::move(m)),
          groups_(KVgroups::create(storeFolder, noWindow)),
          templates_(KVtemplates::create(storeFolder, pictures_, noWindow)),
          folders_(KVfolders::create(storeFolder, platform::theClock())) {}

    struct walk : mainwindow::envelopeWalk {
        std::unique_ptr<RLenvelopeIterator> it;
        bool nextEnvelope(std::shared_ptr<RLenvelope>& e) override { return it->nextEnvelope(e); }
    };
    std::unique_ptr<mainwindow::envelopeWalk> iterateEnvelopes() override {
        auto w = std::make_unique<walk>();
        w->it = m_->iterateEnvelopes();
        return w;
    }
    bool amServer() override { return false; }
    std::optional<uint64_t> envelopeChanges() override { return m_->envelopeChanges(); }
    std::shared_ptr<RLenvelope> getEnvelope(const QString& id) override { return m_->getEnvelope(id); }
    void putEnvelope(const std::shared_ptr<RLenvelope>& e) override {
        if (e) (void)m_->storeEnvelope(e->id, e);
    }
    std::shared_ptr<RLmessage> getMessage(const QString& id) override { return m_->getMessage(id); }
    void readMessagesAhead(const QStringList& ids) override { m_->readMessagesAhead(ids); }
    void setMessageStatus(const QString& id, deliveryStatus status) override { m_->setMessageStatus(id, status); }
    void abortMessageSend(const QString&) override {}
    void deleteMessages(const QStringList&, bool, const QString&) override {}
    void deleteFolder(int32_t) override {}
    QString getFolderName(int32_t id) override {
        static const QString names[] = {"All", "In", "Sent", "Trash"};
        return id >= 0 && id < 4 ? names[id] : QString();
    }
    QString prefText(const QString&) override { return QString(); }
    void setPref(const QString&, int32_t) override {}
    void savePrefs() override {}
    void logLine(const QString& line) override { std::fprintf(stderr, "log: %s\n", qPrintable(line)); }
    QString myName() override { return QStringLiteral("ann"); }
    QLocale locale() override { return QLocale::c(); }
    KVgroups& groups() override { return *groups_; }
    KVtemplates& templates() override { return *templates_; }
    KVfolders& folders() override { return *folders_; }

private:
    static settingsMainWindow* noWindow() { return nullptr; }
    std::shared_ptr<RLmessenger> m_;
    builtin::builtinResources pictures_;
    KVgroupsPtr groups_;
    KVtemplatesPtr templates_;
    KVfoldersPtr folders_;
};

// The main window as a search walks it: the calls the program's binding of
// the find to the window makes.
class windowFindSide : public tools::findMainWindow {
public:
    explicit windowFindSide(mainwindow::WindowMain& w) : w_(w) {}
    QString folderCaption() override { return w_.folderCaption(); }
    QStringList folderMenuItems() override { return w_.folders().folderMenuItems(); }
    int folderBuiltInItemsCount() override { return w_.folders().FolderBuiltInItemsCount(); }
    int folderOffsetToUserItems() override { return w_.folders().FolderOffsetToUserItems(); }
    int userFolderCount() override { return w_.app().userFolderCount(); }
    void cmdLoadFolder(const QString& name) override { w_.cmdLoadFolder(name); }
    int rowCount() override { return w_.message_lb()->rowCount(); }
    int currentRow() override { return w_.message_lb()->listIndex(); }
    int selectedCount() override { return w_.message_lb()->selCount(); }
    void selectOnlyRow(int row) override { w_.pane().selectOnlyRow(row); }
    QString rowSubject(int row) override { return w_.pane().rowSubject(row); }
    bool rowText(int row, QString& text) override { return w_.pane().rowText(row, text); }
    int listHeight() override { return w_.message_lb()->viewport()->height(); }
    int defaultRowHeight() override { return w_.message_lb()->verticalHeader()->defaultSectionSize(); }
    void setScrollPosition(int topRow) override { w_.message_lb()->verticalScrollBar()->setValue(topRow); }
    int paneSelStart() override { return w_.pane().selStart(); }
    int paneSelLength() override { return w_.pane().selLength(); }
    void setPaneSelection(int start, int length) override { w_.pane().setSelection(start, length); }
    void focusPane() override { w_.pane().focus(); }
    void setWaitCursor(bool wait) override {
        if (wait) QApplication::setOverrideCursor(Qt::WaitCursor);
        else QApplication::restoreOverrideCursor();
    }

private:
    mainwindow::WindowMain& w_;
};

// One find from the top of In with no row selected; its answer.
bool runFind(mainwindow::WindowMain& w, const QString& text) {
    if (w.folderCaption() != QLatin1String("In")) w.cmdLoadFolder(QStringLiteral("In"));
    w.pane().selectOnlyRow(-1);
    windowFindSide side(w);
    tools::findState f(text, side, std::make_shared<aHash>());
    std::optional<bool> result;
    QEventLoop loop;
    platform::Task t = f.find(1, [&](bool r) {
        result = r;
        loop.quit();
    });
    if (!result) loop.exec();
    return result.value_or(false);
}

// The plain read: each message file opened and read whole, in the list's
// order, and its bytes searched for the text, by as many threads as the
// program reads messages with (fHashReadAhead's workers), each taking the
// next file; the first file in that order holding the text ends the walk.
// The name of that file, or none.
QString plainSearch(const QString& folder, const QStringList& names, const QByteArray& text) {
    const int workers = fHashReadAhead::defaultWorkers();
    std::atomic<qsizetype> next{0}, found{names.size()};
    std::vector<std::thread> threads;
    for (int w = 0; w < workers; ++w)
        threads.emplace_back([&] {
            for (;;) {
                const qsizetype i = next.fetch_add(1);
                if (i >= names.size() || i >= found.load()) return;
                QFile f(folder + '/' + names[i]);
                if (!f.open(QIODevice::ReadOnly) || !f.readAll().contains(text)) continue;
                qsizetype seen = found.load();
                while (i < seen && !found.compare_exchange_weak(seen, i)) {
                }
            }
        });
    for (std::thread& t : threads) t.join();
    return found.load() < names.size() ? names[found.load()] : QString();
}

double seconds(QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e9; }

// The runs of one figure: the least and the median.
struct timing {
    std::vector<double> runs;
    void add(double s) { runs.push_back(s); }
    double least() const { return runs.empty() ? 0 : *std::min_element(runs.begin(), runs.end()); }
    double median() const {
        if (runs.empty()) return 0;
        std::vector<double> v = runs;
        std::sort(v.begin(), v.end());
        return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    }
};

QString loadAverage() {
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly)) return QStringLiteral("?");
    return QString::fromLatin1(f.readAll()).section(QLatin1Char(' '), 0, 2);
}

void printFigure(const char* what, const timing& t, const char* base, const timing& b) {
    std::printf("%-40s %9.3f / %9.3f s   %-26s %9.3f / %9.3f s   %6.2f\n", what, t.least(), t.median(), base, b.least(),
                b.median(), b.median() > 0 ? t.median() / b.median() : 0.0);
}

// A burst of mails from carol, dated after everything stored (the top of
// a list with the newest first): each filed by the messenger, its syncs
// left to the committer as a received mail's are, and listed at once, as
// the program lists a mail when it is filed.
struct burst {
    RLmessenger& messenger;
    mainwindow::messageList& list;
    platform::syncCommitter& committer;
    int next = 0;
    int pending = 0;

    QStringList file(int count) {
        QStringList ids;
        for (int i = 0; i < count; ++i) {
            const QString id = QString::number(90000000 + next++);
            auto msg = std::make_shared<RLmessage>();
            msg->set("id", Value(id));
            msg->set("type", Value(QStringLiteral("msg")));
            msg->set("KVtype", Value(QStringLiteral("mail")));
            msg->set("from", Value(QStringLiteral("carol")));
            msg->set("orig", Value(QStringLiteral("carol")));
            msg->set("to", Value(QStringLiteral("ann")));
            msg->set("date", Value(3950000000.0 + next));
            msg->set("text", Value(QStringLiteral("Burst %1\rSee you").arg(next)));
            platform::syncGroup group;
            if (!static_cast<RLreceiverClient&>(messenger)
                     .RLreceiverClientReceiveMessage(msg, QStringLiteral("msg"), false)
                     .isEmpty())
                continue;
            ++pending;
            group.commitWith(&committer, [this](bool) { --pending; });
            const QString filed = msg->get("id").toString();
            if (auto envelope = messenger.getEnvelope(filed)) list.insertRow(*envelope);
            ids << filed;
        }
        return ids;
    }
    // Until the committer has synced every filed mail.
    void waitForSyncs() {
        while (pending > 0) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    // Deletes the burst's mails and takes their rows away.
    void remove(const QStringList& ids) {
        messenger.deleteMessages(ids, false, QString());
        for (const QString& id : ids) list.messageIDwasDeleted(id);
    }
};

// Re-sorts the list by a column, starting from the date order (newest
// first), as a heading press would; the baseline sorts the same keys (the
// column's text, ties by the date) with std::stable_sort.
struct sortFigure {
    timing list, baseline;
};

bool sortOnce(mainwindow::messageList& list, int column, sortFigure& f) {
    auto dateOrder = [&] {
        list.setColumnSortDirection(5, -1);
        list.setSortedColumn(5);
        list.sort();
    };
    dateOrder();
    const int n = list.rowCount();
    const int key = column == 0 ? 10 : column == 5 ? 8 : column;
    struct keyed {
        QString text;
        qint64 date;
    };
    std::vector<keyed> keys;
    keys.reserve(size_t(n));
    for (int r = 0; r < n; ++r) keys.push_back({list.cell(r, key), list.cell(r, 8).toLongLong()});
    QElapsedTimer clock;
    clock.start();
    std::stable_sort(keys.begin(), keys.end(), [](const keyed& a, const keyed& b) {
        const int c = QString::compare(a.text, b.text, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a.date > b.date;
    });
    f.baseline.add(seconds(clock));
    list.setColumnSortDirection(column, 1);
    list.setSortedColumn(column);
    clock.restart();
    list.sort();
    f.list.add(seconds(clock));
    // The same order of texts as the baseline's.
    bool right = true;
    for (int r = 0; r < n && right; ++r)
        right = QString::compare(list.cell(r, key), keys[size_t(r)].text, Qt::CaseInsensitive) == 0;
    dateOrder();
    return right;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QApplication app(argc, argv);
    RLstuff::RLNinitializeNetworking();
    const int n = argc > 1 ? std::max(2, QString::fromLocal8Bit(argv[1]).toInt()) : 100000;
    const int iterations = argc > 2 ? std::max(1, QString::fromLocal8Bit(argv[2]).toInt()) : 3;
    bool right = true;
    std::printf("%d cores, load average %s\n", QThread::idealThreadCount(), qPrintable(loadAverage()));

    QTemporaryDir root;
    const QString data = root.filePath("Data");
    QElapsedTimer clock;
    clock.start();
    if (!writeStore(data, n)) {
        std::fprintf(stderr, "could not write the store under %s\n", qPrintable(data));
        return 1;
    }
    std::printf("%d messages in In: store written in %.2f s\n", n, seconds(clock));

    // A node on files of its own: nothing is sent through it.
    NoCipher cipher;
    RLnodeParameters p("ann", "5.0");
    p.destListFile = root.filePath("users");
    p.deletedNameFile = root.filePath("deleted names");
    p.privateNotesFile = root.filePath("notes");
    p.attachmentsFolder = root.filePath("attachments");
    std::shared_ptr<RLnode> node = RLnode::make(p, &cipher);
    clock.restart();
    std::shared_ptr<RLmessenger> messenger = RLmessenger::make(data, node.get(), nullptr, false, data);
    std::printf("store opened in %.2f s\n", seconds(clock));

    // The main window, built as the program builds it: construct, then open
    // with a window-state store; it shows In.
    storeServices services(messenger, root.path());
    platform::FakeDesktop desktop;
    platform::RealClock realClock;
    menus::RecordingMenuBackend backend;
    SpellerStuff spelling;
    builtin::builtinResources pictures;
    std::unique_ptr<Menu> bar = Menu::create(desktop);
    auto states = preferences::make<preferences>(root.path(), std::make_shared<aHash>(), "windowStates", "prefs", "");
    mainwindow::windowMainServices s{desktop,  realClock, services, backend,
                                     spelling, {},        {},       [](double&, QWidget*) { return false; }};
    s.bar = bar.get();
    s.listPictures = mainwindow::builtinListPictures(pictures);
    s.unreadPicture = pictures.statusUnread();
    clock.restart();
    auto window = std::make_unique<mainwindow::WindowMain>(std::move(s));
    window->Constructor(states);
    if (window->folderCaption() != QLatin1String("In")) window->cmdLoadFolder(QStringLiteral("In"));
    window->show();
    std::printf("main window opened on In in %.2f s\n", seconds(clock));
    mainwindow::messageList& list = *window->message_lb();
    if (list.rowCount() != n || list.getRowMessageID(n - 1) != messageID(0)) {
        std::fprintf(stderr, "In shows %d rows, the last %s; expected %d, the last %s\n", list.rowCount(),
                     qPrintable(list.getRowMessageID(list.rowCount() - 1)), n, qPrintable(messageID(0)));
        return 1;
    }
    QStringList names;
    names.reserve(n);
    for (int row = 0; row < n; ++row) names << list.getRowMessageID(row);
    const QString folder = data + "/messages";

    // Bursts: into In as it stands, and into an empty list (the window
    // showing the empty Trash; the store is the same).
    // 1,000 into 100,000 (a hundredth of a small store: the test build's run stays short).
    const int burstSize = std::max(1, std::min(1000, n / 100));
    platform::syncCommitter committer;
    burst arrivals{*messenger, list, committer};
    timing intoFull, intoEmpty, deleted;
    // One burst first, not counted: the first files made after the store
    // was written take longer, whichever list is shown. Then the two
    // alternate which goes first, so that what drifts over the run (the
    // disk's writeback of the store) weighs on both alike.
    window->cmdLoadFolder(QStringLiteral("Trash"));
    arrivals.remove(arrivals.file(burstSize));
    arrivals.waitForSyncs();
    for (int it = 0; it < iterations; ++it) {
        for (bool full : {it % 2 == 0, it % 2 != 0}) {
            window->cmdLoadFolder(full ? QStringLiteral("In") : QStringLiteral("Trash"));
            const int before = list.rowCount();
            clock.restart();
            const QStringList ids = arrivals.file(burstSize);
            (full ? intoFull : intoEmpty).add(seconds(clock));
            arrivals.waitForSyncs();
            if (ids.size() != burstSize || list.rowCount() != before + burstSize ||
                list.getMessageIDrow(ids.back()) != 0 || list.getMessageIDrow(ids.front()) != burstSize - 1) {
                std::fprintf(stderr, "burst into %s: %d filed, %d rows after %d\n", full ? "In" : "an empty list",
                             int(ids.size()), list.rowCount(), before);
                right = false;
            }
            clock.restart();
            arrivals.remove(ids);
            if (full) deleted.add(seconds(clock));
            if (list.rowCount() != before) {
                std::fprintf(stderr, "burst removed: %d rows, not %d\n", list.rowCount(), before);
                right = false;
            }
        }
    }
    window->cmdLoadFolder(QStringLiteral("In"));

    struct sortPass {
        int column;
        const char* what;
        sortFigure f;
    } sorts[] = {{5, "date", {}}, {4, "subject", {}}, {3, "who", {}}, {0, "status", {}}};
    for (int it = 0; it < iterations; ++it) {
        for (sortPass& s : sorts) {
            if (!sortOnce(list, s.column, s.f)) {
                std::fprintf(stderr, "sort by %s: not in the baseline's order\n", s.what);
                right = false;
            }
        }
    }

    struct pass {
        const char* what;
        QString text;
        bool expectFound;
        timing find, plain;
    } passes[] = {{"only in the last message", kLastText, true, {}, {}}, {"in no message", kNoText, false, {}, {}}};

    for (int it = 0; it < iterations; ++it) {
        for (pass& ps : passes) {
            clock.restart();
            const bool found = runFind(*window, ps.text);
            ps.find.add(seconds(clock));
            if (found != ps.expectFound) {
                std::fprintf(stderr, "find \"%s\": %s\n", qPrintable(ps.text), found ? "found" : "not found");
                right = false;
            } else if (found && (window->folderCaption() != QLatin1String("In") || list.listIndex() != n - 1 ||
                                 window->pane().selLength() != ps.text.size())) {
                std::fprintf(stderr, "find \"%s\": row %d of %s selected, %d characters\n", qPrintable(ps.text),
                             list.listIndex(), qPrintable(window->folderCaption()), window->pane().selLength());
                right = false;
            }
            clock.restart();
            const QString file = plainSearch(folder, names, ps.text.toUtf8());
            ps.plain.add(seconds(clock));
            if (file != (ps.expectFound ? messageID(0) : QString())) {
                std::fprintf(stderr, "plain search \"%s\": \"%s\"\n", qPrintable(ps.text), qPrintable(file));
                right = false;
            }
        }
    }

    std::printf("\n%d runs each, least / median; ratio of the medians. Load average now %s.\n", iterations,
                qPrintable(loadAverage()));
    std::printf("%-40s %25s   %-26s %25s   %6s\n", "figure", "time", "baseline", "time", "ratio");
    const QByteArray burstText = QStringLiteral("%1 mails into In of %2").arg(burstSize).arg(n).toUtf8();
    printFigure(burstText.constData(), intoFull, "the same into an empty list", intoEmpty);
    std::printf("%-40s %9.0f / %9.0f /s   %-26s %9.0f / %9.0f /s   %5.0f%%\n", "  the same as mails a second",
                burstSize / intoFull.least(), burstSize / intoFull.median(), "", burstSize / intoEmpty.least(),
                burstSize / intoEmpty.median(), 100.0 * intoEmpty.median() / intoFull.median());
    const QByteArray deletedText = QStringLiteral("  the same deleted from In").toUtf8();
    printFigure(deletedText.constData(), deleted, "filed into In", intoFull);
    for (const sortPass& s : sorts) {
        const QByteArray what = QStringLiteral("sort %1 rows by %2").arg(n).arg(s.what).toUtf8();
        printFigure(what.constData(), s.f.list, "std::stable_sort, same keys", s.f.baseline);
    }
    for (const pass& ps : passes) {
        const QByteArray what = QStringLiteral("find: %1").arg(ps.what).toUtf8();
        printFigure(what.constData(), ps.find, "plain read and search", ps.plain);
    }
    window.reset();
    std::printf("removing the store (many files: this may take minutes on a busy disk)\n");
    return right ? 0 : 1;
}
