// Find in messages over the real main window (offscreen), its In folder
// holding 100,000 stored messages: a text only in the last message, and a
// text in none (In, then the empty Sent and Trash, then back to In). Beside
// it, in the same run, a plain read of the same message files (open, read,
// search the bytes for the text), and the ratio of the two.
//
// The store is a real message store on disk opened by the messenger; the
// window reads it through services as thin as the program's own (the
// messenger's walk, envelopes and messages), and the find reads the window
// through the same calls the program's binding makes. The find yields to
// the event loop after every row, which this run pays in full.
//
//   tools_bench [messages [iterations]]     (default 100000 and 3)
//
// Exits 1 when a find or a plain search gives a wrong answer, so a short run
// over a small store checks the whole path.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHeaderView>
#include <QScrollBar>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <optional>

#include "builtin/builtinresources.h"
#include "editing/spellerstuff.h"
#include "engine/rlenvelopeiterator.h"
#include "engine/rlmessenger.h"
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
#include "records/rlenvelope.h"
#include "records/rlmessage.h"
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
        RLenvelope env(id, "bob", date, "Lunch at noon?", 1, false);
        env.status = QStringLiteral("6");
        if (!writeRaw(data + "/messages/" + id, objectLine(msg)) || !writeRaw(data + "/envelopes/" + id, objectLine(env)))
            return false;
    }
    return true;
}

// The messenger, folders and settings as the main window reads them: the
// same calls into the messenger as the program's services make.
class storeServices : public mainwindow::mainServices {
public:
    explicit storeServices(std::shared_ptr<RLmessenger> m) : m_(std::move(m)) {}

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
    std::shared_ptr<RLenvelope> getEnvelope(const QString& id) override {
        return m_->getEnvelope(id);
    }
    void putEnvelope(const std::shared_ptr<RLenvelope>& e) override {
        if (e) (void)m_->storeEnvelope(e->id, e);
    }
    std::shared_ptr<RLmessage> getMessage(const QString& id) override { return m_->getMessage(id); }
    void setMessageStatus(const QString& id, const QString& status) override { m_->setMessageStatus(id, status); }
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

private:
    std::shared_ptr<RLmessenger> m_;
};

// The main window as a search walks it: the calls the program's binding of
// the find to the window makes.
class windowFindSide : public tools::findMainWindow {
public:
    explicit windowFindSide(mainwindow::WindowMain& w) : w_(w) {}
    QString folderCaption() override { return w_.folderCaption(); }
    QStringList folderMenuItems() override { return w_.folderMenuItems(); }
    int folderBuiltInItemsCount() override { return w_.FolderBuiltInItemsCount; }
    int folderOffsetToUserItems() override { return w_.FolderOffsetToUserItems; }
    int userFolderCount() override { return w_.userFolderCount(); }
    void cmdLoadFolder(const QString& name) override { w_.cmdLoadFolder(name); }
    int rowCount() override { return w_.message_lb()->rowCount(); }
    int currentRow() override { return w_.message_lb()->listIndex(); }
    int selectedCount() override { return w_.message_lb()->selCount(); }
    void selectOnlyRow(int row) override { w_.selectOnlyRow(row); }
    QString rowSubject(int row) override { return w_.rowSubject(row); }
    bool rowText(int row, QString& text) override { return w_.rowText(row, text); }
    int listHeight() override { return w_.message_lb()->viewport()->height(); }
    int defaultRowHeight() override { return w_.message_lb()->verticalHeader()->defaultSectionSize(); }
    void setScrollPosition(int topRow) override { w_.message_lb()->verticalScrollBar()->setValue(topRow); }
    int paneSelStart() override { return w_.paneSelStart(); }
    int paneSelLength() override { return w_.paneSelLength(); }
    void setPaneSelection(int start, int length) override { w_.setPaneSelection(start, length); }
    void focusPane() override { w_.focusPane(); }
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
    w.selectOnlyRow(-1);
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
// order, and its bytes searched for the text; the first file holding it ends
// the walk. The name of that file, or none.
QString plainSearch(const QString& folder, const QStringList& names, const QByteArray& text) {
    for (const QString& name : names) {
        QFile f(folder + '/' + name);
        if (!f.open(QIODevice::ReadOnly)) continue;
        if (f.readAll().contains(text)) return name;
    }
    return QString();
}

double seconds(QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e9; }

struct timing {
    double best = 0, total = 0;
    void add(double s) {
        best = total == 0 ? s : std::min(best, s);
        total += s;
    }
};

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QApplication app(argc, argv);
    RLstuff::RLNinitializeNetworking();
    const int n = argc > 1 ? std::max(2, QString::fromLocal8Bit(argv[1]).toInt()) : 100000;
    const int iterations = argc > 2 ? std::max(1, QString::fromLocal8Bit(argv[2]).toInt()) : 3;
    bool right = true;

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
    storeServices services(messenger);
    platform::FakeDesktop desktop;
    platform::RealClock realClock;
    menus::RecordingMenuBackend backend;
    SpellerStuff spelling;
    builtin::builtinResources pictures;
    std::unique_ptr<Menu> bar = Menu::create(desktop);
    auto states = preferences::make<preferences>(root.path(), std::make_shared<aHash>(), "windowStates", "prefs", "");
    mainwindow::windowMainServices s{desktop, realClock, services, backend, spelling, {}, {},
                                     [](double&, QWidget*) { return false; }};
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
                                 window->paneSelLength() != ps.text.size())) {
                std::fprintf(stderr, "find \"%s\": row %d of %s selected, %d characters\n", qPrintable(ps.text),
                             list.listIndex(), qPrintable(window->folderCaption()), window->paneSelLength());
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

    std::printf("\n%-26s %12s %12s %12s %12s %8s\n", "text", "find best", "find mean", "plain best", "plain mean",
                "ratio");
    for (const pass& ps : passes)
        std::printf("%-26s %10.3f s %10.3f s %10.3f s %10.3f s %8.1f\n", ps.what, ps.find.best,
                    ps.find.total / iterations, ps.plain.best, ps.plain.total / iterations,
                    ps.plain.best > 0 ? ps.find.best / ps.plain.best : 0.0);
    std::printf("(%d iterations; ratio: best find over best plain read and search)\n", iterations);
    window.reset();
    std::printf("removing the store (many files: this may take minutes on a busy disk)\n");
    return right ? 0 : 1;
}
