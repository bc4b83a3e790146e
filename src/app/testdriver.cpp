/*
 * Runs a line protocol of JSON commands and events, with helpers that act on the interface and
 * measure the event loop. Input passes from listen to feed, which cuts it into lines, then to
 * runLine, which calls the registered handler and writes its answer through event. An action given
 * to later holds back the lines that follow it until it has started. Items gathered by eventItem
 * are written before the next event, so the output keeps the order in which things happened.
 */
#include "app/testdriver.h"

#include <QElapsedTimer>
#include <algorithm>

#include <QAbstractItemView>
#include <QLabel>

#include <QComboBox>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QTimer>
#include <QTimerEvent>
#include <cxxabi.h>
#include <QJsonArray>
#include <QListWidget>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QKeySequence>
#include <QPointer>
#include <QSocketNotifier>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "foundation/betastuff.h"

namespace {
class reportedSound : public platform::soundEffect {
public:
    reportedSound(QString name, reportingAudio::reporter report) : name_(std::move(name)), report_(std::move(report)) {}
    void play(double volume) override {
        // Adding 0.5 rounds to the nearest percent, where a plain cast cuts off: 0.29 * 100.0
        // comes to just under 29 and would be told as 28.
        if (report_) report_(name_, int(volume * 100.0 + 0.5));
    }

private:
    QString name_;
    reportingAudio::reporter report_;
};
}  // namespace

// Each sound takes its own copy of the reporter, so it can outlive the audio object that opened
// it. Only the last extension is dropped: "a.b.wav" is reported as "a.b".
std::shared_ptr<platform::soundEffect> reportingAudio::openSound(const QUrl& source) {
    return std::make_shared<reportedSound>(QFileInfo(source.path()).completeBaseName(), report_);
}

QWidget* driverInput::control(QWidget* window, const QString& name) {
    if (!window || name.isEmpty()) return window;
    if (auto* named = window->findChild<QWidget*>(name)) return named;
    // A field without a name of its own, by the label the user reads beside it ("HTML:").
    for (auto* label : window->findChildren<QLabel*>()) {
        // The mnemonic mark goes before the comparison, so "&HTML:" is found as "HTML:", colon
        // included. A label without a buddy is passed over even when its text fits.
        QString text = label->text();
        text.remove(QLatin1Char('&'));
        if (label->buddy() && text == name) return label->buddy();
    }
    return nullptr;
}

void driverInput::typeInto(QWidget* control, const QString& text) {
    for (const QChar ch : text) {
        // A printable ASCII character carries its key, as the keyboard gives it
        // (Qt's key codes are those characters, letters in upper case).
        const ushort u = ch.unicode();
        // For example 'a' gives key 0x41 with the text "a", while a character outside ASCII gives
        // key 0 and is carried by its text alone.
        const int key = u >= 0x20 && u < 0x7f ? int(ch.toUpper().unicode()) : 0;
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(ch));
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(ch));
        // sendEvent returns only after the event is handled, so the characters arrive strictly in
        // order.
        QCoreApplication::sendEvent(control, &press);
        QCoreApplication::sendEvent(control, &release);
    }
}

// An empty name has a count of 0 and a chord such as "Ctrl+K, Ctrl+C" a count of 2, so both are
// refused, as is a name that parses to an unknown key.
bool driverInput::isOneKey(const QString& keyName) {
    const QKeySequence sequence(keyName);
    return sequence.count() == 1 && sequence[0].key() != Qt::Key_unknown;
}

bool driverInput::pressKey(QWidget* control, const QString& keyName) {
    if (!isOneKey(keyName)) return false;
    const QKeySequence sequence(keyName);
    const Qt::Key key = sequence[0].key();
    const Qt::KeyboardModifiers modifiers = sequence[0].keyboardModifiers();
    // Text fields insert the event's text, not its key, so it must be made up here: "A" gives "a",
    // "Shift+A" gives "A". With Ctrl, or for keys such as the arrows, it stays empty and nothing
    // is typed.
    QString text;
    if (key == Qt::Key_Return) text = QStringLiteral("\r");
    else if (key == Qt::Key_Enter) text = QStringLiteral("\n");
    else if (key == Qt::Key_Escape) text = QString(QChar(0x1b));
    else if (key == Qt::Key_Tab) text = QStringLiteral("\t");
    else if (key >= Qt::Key_Space && key <= Qt::Key_AsciiTilde && !(modifiers & Qt::ControlModifier))
        text = modifiers & Qt::ShiftModifier ? QString(QChar(key)) : QString(QChar(key)).toLower();
    QPointer<QWidget> target(control);
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QCoreApplication::sendEvent(control, &press);
    // The press may close and delete the control's window.
    if (target) {
        QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
        QCoreApplication::sendEvent(target, &release);
    }
    return true;
}

loopWatch::loopWatch() : timer_(std::make_unique<QTimer>()), since_(std::make_unique<QElapsedTimer>()) {
    timer_->setTimerType(Qt::PreciseTimer);
    timer_->setInterval(2);
    // A blocked loop delays the firing, so a 40 ms stall shows up as a gap of about 40 ms instead
    // of 2. A gap still open when take() is called is not yet counted.
    QObject::connect(timer_.get(), &QTimer::timeout, this, [this] {
        longestMs_ = std::max(longestMs_, double(since_->nsecsElapsed()) / 1e6);
        since_->restart();
        ++ticks_;
    });
}

// Defined here because the header only declares the two timer classes, and unique_ptr needs the
// whole type to delete them.
loopWatch::~loopWatch() = default;

// Stopping leaves the figures in place, so they can still be taken afterwards; only a new start
// clears them. The clock starts before the timer, so the first gap counts from this call.
void loopWatch::set(bool on) {
    timer_->stop();
    if (!on) return;
    longestMs_ = 0;
    ticks_ = 0;
    since_->start();
    timer_->start();
}

QJsonObject loopWatch::take() const { return QJsonObject{{"longestMs", longestMs_}, {"ticks", ticks_}}; }

wakeupCounter::wakeupCounter() {
    // A filter on the application object sees events bound for other objects too, so the
    // application must exist before the counter is made.
    QCoreApplication::instance()->installEventFilter(this);
    if (auto* loop = QAbstractEventDispatcher::instance())
        connect(loop, &QAbstractEventDispatcher::awake, this, betaStuff::guarded("wake count", [this] { ++awake_; }));
}

wakeupCounter::~wakeupCounter() {
    // The application may already be gone when the counter is destroyed.
    if (auto* application = QCoreApplication::instance()) application->removeEventFilter(this);
}

bool wakeupCounter::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::Timer) return false;
    // The clock's timers carry the type of their handler: a lambda's names
    // the function that made it.
    QString what = watched->objectName();
    if (what.startsWith(QLatin1String("timer "))) {
        const QByteArray type = what.mid(6).toLatin1();
        int status = 0;
        // The demangled name is allocated with malloc and must be freed here. If the type can't be
        // read, the label keeps it as it stood.
        char* plain = abi::__cxa_demangle(type.constData(), nullptr, nullptr, &status);
        if (plain && status == 0) what = QLatin1String("timer ") + QString::fromLatin1(plain);
        std::free(plain);
    } else {
        // Builds a label such as "QTimer in QWidget #5"; the timer id keeps apart timers that
        // would otherwise read alike. The cast to QTimerEvent relies on the type check at the top.
        what = QString::fromLatin1(watched->metaObject()->className());
        if (!watched->objectName().isEmpty()) what += ' ' + watched->objectName();
        if (QObject* parent = watched->parent()) what += QLatin1String(" in ") + parent->metaObject()->className();
        what += QStringLiteral(" #%1").arg(static_cast<QTimerEvent*>(event)->timerId());
    }
    ++timers_[what];
    // False lets the event go on to its receiver; true would swallow it and stop the timers being
    // counted.
    return false;
}

// The map is ordered by label, so its entries are turned into count-first pairs for sorting. With
// "timer A" at 3 and "QTimer #4" at 5, the latter is listed first and "ours" is 3. Labels with
// equal counts come in no fixed order.
QJsonObject wakeupCounter::take() {
    std::vector<std::pair<int, QString>> most;
    int ours = 0;
    for (const auto& [what, n] : timers_) {
        most.emplace_back(n, what);
        if (what.startsWith(QLatin1String("timer "))) ours += n;
    }
    std::sort(most.begin(), most.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    QJsonArray list;
    for (const auto& [n, what] : most) list.append(QJsonObject{{"what", what}, {"count", n}});
    QJsonObject out{{"awake", awake_}, {"ours", ours}, {"timers", list}};
    awake_ = 0;
    timers_.clear();
    return out;
}

// A variable that is set but empty counts as off.
bool testDriver::enabled() { return !qEnvironmentVariableIsEmpty(environmentSwitch); }

testDriver::testDriver(std::function<void(const QByteArray&)> writer) : writer_(std::move(writer)) {
    if (!writer_)
        writer_ = [](const QByteArray& line) {
            std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
            // Output to a pipe is buffered in blocks, so without the flush a reader could wait for
            // a line already written.
            std::fflush(stdout);
        };
}

// The zero timer that would tell these items is dropped along with context_, so they are written
// now or lost.
testDriver::~testDriver() {
    if (gathered_) tellGathered();
}

// Registering a name again replaces its earlier handler.
void testDriver::registerCommand(const QString& name, handler h) { commands_[name] = std::move(h); }

void testDriver::event(const QString& name, QJsonObject fields) {
    // What was gathered came first.
    if (gathered_) tellGathered();
    // Replaces a field the caller may have named "event".
    fields.insert(QStringLiteral("event"), name);
    writer_(QJsonDocument(fields).toJson(QJsonDocument::Compact) + '\n');
}

void testDriver::eventItem(const QString& name, const QJsonObject& fields, const QString& listKey,
                           const QString& item) {
    // Items "a", "b", "c" with equal name, key and fields become one event listing all three; a
    // difference in any of these closes the gathering and opens a new one.
    if (gathered_ && (gathered_->name != name || gathered_->listKey != listKey || gathered_->fields != fields))
        tellGathered();
    if (!gathered_) {
        gathered_ = gathering{name, fields, listKey, {}};
        QTimer::singleShot(0, &context_, [this] {
            // Another event may have told the gathering before this runs, so it may find nothing,
            // or a newer gathering, which is then told a little early.
            if (gathered_) tellGathered();
        });
    }
    gathered_->items.append(item);
}

// Needs a gathering to be present. It is moved out and reset before event() is called, because
// event() tells whatever is still gathered and would otherwise come back here without end.
void testDriver::tellGathered() {
    gathering g = std::move(*gathered_);
    gathered_.reset();
    g.fields.insert(g.listKey, QJsonArray::fromStringList(g.items));
    event(g.name, std::move(g.fields));
}

void testDriver::feed(const QByteArray& bytes) {
    pending_ += bytes;
    for (;;) {
        const qsizetype end = pending_.indexOf('\n');
        if (end < 0) break;
        // The line is copied and cut from pending_ before it runs, so a handler that re-enters
        // feed finds the buffer consistent. Bytes after the last newline stay for the next call.
        const QByteArray line = pending_.left(end);
        pending_.remove(0, end + 1);
        if (skipping_) {
            skipping_ = false;  // the rest of an over-long line
            continue;
        }
        // later_ can be 0 while older lines are still queued; running this one at once would let
        // it overtake them. Trimming also removes a carriage return before the newline.
        if (later_ > 0 || !waiting_.empty()) waiting_.push_back(line.trimmed());
        else runLine(line.trimmed());
    }
    // Only the unfinished tail is measured here. Once it passes 65536 bytes it is dropped, and
    // skipping_ makes the loop discard the remainder up to the next newline.
    if (pending_.size() > kMaxLine) {
        pending_.clear();
        skipping_ = true;
        event(QStringLiteral("error"), {{"reason", "command line too long"}});
    }
}

void testDriver::later(std::function<void()> fn) {
    // Counted at once, not when the timer fires, so that lines in the same chunk of input already
    // wait.
    ++later_;
    QTimer::singleShot(0, &context_, [this, fn = std::move(fn)] {
        --later_;
        // Those waiting run after this action has started: if it
        // opens a modal window, they run in its loop.
        if (later_ == 0 && !waiting_.empty()) QTimer::singleShot(0, &context_, [this] { runWaiting(); });
        fn();
    });
}

void testDriver::runWaiting() {
    // The count is checked again for each line, since a command may itself call later(); the rest
    // then wait for that action. Each line leaves the queue before it runs, so a nested loop can't
    // run it twice.
    while (later_ == 0 && !waiting_.empty()) {
        const QByteArray line = waiting_.front();
        waiting_.pop_front();
        runLine(line);
    }
}

void testDriver::runLine(const QByteArray& line) {
    if (line.isEmpty()) return;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
    // Broken JSON yields a null document, so it ends here just as an array does.
    if (!doc.isObject()) {
        event(QStringLiteral("error"), {{"reason", "not a JSON object"}});
        return;
    }
    const QJsonObject command = doc.object();
    const QString name = command.value(QStringLiteral("cmd")).toString();
    const auto it = commands_.find(name);
    if (it == commands_.end()) {
        event(QStringLiteral("error"), {{"reason", "unknown command"}, {"cmd", name}});
        return;
    }
    QJsonObject answer = it->second(command);
    // An answer without "event" goes out under the command's name: {"ok":true} from "hide" becomes
    // {"event":"hide","ok":true}.
    const QString answerName = answer.value(QStringLiteral("event")).toString(name);
    answer.remove(QStringLiteral("event"));
    event(answerName, answer);
}

void testDriver::listen(std::function<void()> onEnd) {
    onEnd_ = std::move(onEnd);
    input_ = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(input_.get(), &QSocketNotifier::activated, [this] {
        char buffer[4096];
        // One read for each activation, so the call doesn't block waiting for more; a line longer
        // than the buffer is joined up in feed.
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n > 0) {
            feed(QByteArray(buffer, qsizetype(n)));
            return;
        }
        // At its end the input stays readable, so a notifier left on would fire over and over. A
        // read error is treated as the end too.
        input_->setEnabled(false);
        if (onEnd_) onEnd_();
    });
}

QJsonObject testDriver::choose(QWidget* window, const QString& control, const QStringList& items, int column) {
    // The "event" field makes runLine send the refusal out as "error" instead of under the
    // command's name.
    auto refuse = [](const char* reason) { return QJsonObject{{"event", "error"}, {"reason", reason}}; };
    if (!window) return refuse("no such window");
    QWidget* target = window->findChild<QWidget*>(control);
    if (!target) return refuse("no such control");
    if (auto* popUp = qobject_cast<QComboBox*>(target)) {
        if (items.size() != 1) return refuse("a pop-up shows one entry");
        const int index = popUp->findText(items.first(), Qt::MatchExactly);
        if (index < 0) return refuse("no such entry");
        popUp->setCurrentIndex(index);
        return QJsonObject{{"chosen", QJsonArray{popUp->currentText()}}};
    }
    if (auto* list = qobject_cast<QListWidget*>(target)) {
        // All texts are looked up before the selection is touched, so a missing entry leaves it as
        // it was. Of several equal entries the first is taken.
        std::vector<QListWidgetItem*> rows;
        for (const QString& text : items) {
            const auto found = list->findItems(text, Qt::MatchExactly);
            if (found.isEmpty()) return refuse("no such entry");
            rows.push_back(found.first());
        }
        list->clearSelection();
        for (QListWidgetItem* row : rows) row->setSelected(true);
        // Read back from the list, not copied from the request: a list that allows one selected
        // row answers just that one.
        QJsonArray chosen;
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->isSelected()) chosen.append(list->item(i)->text());
        return QJsonObject{{"chosen", chosen}};
    }
    // A table or other item view: the rows whose cell in the column shows the texts.
    if (auto* view = qobject_cast<QAbstractItemView*>(target); view && view->model() && view->selectionModel()) {
        const QAbstractItemModel* model = view->model();
        QItemSelection selection;
        QModelIndex first;
        for (const QString& text : items) {
            const auto found = model->match(model->index(0, column), Qt::DisplayRole, text, 1, Qt::MatchExactly);
            if (found.isEmpty()) return refuse("no such entry");
            const int row = found.first().row();
            // The range spans all columns because selectedRows() below reports only rows that are
            // selected in full.
            selection.select(model->index(row, 0), model->index(row, model->columnCount() - 1));
            if (!first.isValid()) first = found.first();
        }
        view->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
        // NoUpdate moves the current cell without disturbing the selection just made.
        if (first.isValid()) view->selectionModel()->setCurrentIndex(first, QItemSelectionModel::NoUpdate);
        QJsonArray chosen;
        for (const QModelIndex& i : view->selectionModel()->selectedRows(column)) chosen.append(i.data().toString());
        return QJsonObject{{"chosen", chosen}};
    }
    return refuse("not a pop-up or a list");
}
