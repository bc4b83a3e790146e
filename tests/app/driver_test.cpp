// The test driver: command lines in, event lines out; and the program run
// with the driver switched on.
#include <QJsonDocument>
#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QJsonArray>
#include <QListWidget>
#include <QWidget>

#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QTextCursor>
#include <QTextEdit>

#include "app/driverreadback.h"
#include "app/testdriver.h"

// Feeding is by chunk, not by line: the driver has to hold an unfinished line and split a chunk
// with several lines. The test compares whole output lines, so field order, quoting and the
// closing newline count too.
TEST(TestDriver, LinesBecomeCommandsAndEveryCommandGetsOneAnswer) {
    QList<QByteArray> out;
    // Everything the driver tells goes through this callback, so the list holds the exact bytes in
    // the order they were told.
    testDriver d([&](const QByteArray& line) { out << line; });
    d.registerCommand("echo", [](const QJsonObject& c) { return QJsonObject{{"text", c.value("text")}}; });
    // A handler that sets "event" itself names its answer: this one is told as "hidden", while
    // "echo" above sets none and is told under the command's name.
    d.registerCommand("hide", [](const QJsonObject&) { return QJsonObject{{"event", "hidden"}}; });
    // The chunk breaks off inside the key "text", so nothing may be told until a later chunk
    // brings the line's end.
    d.feed("{\"cmd\":\"echo\",\"te");
    EXPECT_TRUE(out.isEmpty());
    // The empty line gets no answer, and the carriage return before the last newline does no harm.
    d.feed("xt\":\"hi\"}\n\n{\"cmd\":\"hide\"}\r\n");
    d.feed("{\"cmd\":\"nope\"}\nnot json\n[1]\n");
    // QJsonObject keeps its keys sorted, which makes these texts predictable: "cmd" comes before
    // "event" whatever the order of insertion. The line [1] is valid JSON but an array, so it is
    // refused with the same reason as text that does not parse.
    const QList<QByteArray> expected = {
        "{\"event\":\"echo\",\"text\":\"hi\"}\n",
        "{\"event\":\"hidden\"}\n",
        "{\"cmd\":\"nope\",\"event\":\"error\",\"reason\":\"unknown command\"}\n",
        "{\"event\":\"error\",\"reason\":\"not a JSON object\"}\n",
        "{\"event\":\"error\",\"reason\":\"not a JSON object\"}\n",
    };
    EXPECT_EQ(out, expected);

    // An over-long line is refused once and skipped to its end.
    out.clear();
    // This chunk passes the limit without a newline. The 100 bytes that start the next chunk still
    // belong to the same line and must not bring a second refusal; the command after their newline
    // is answered as usual.
    d.feed(QByteArray(testDriver::kMaxLine + 10, 'x'));
    d.feed(QByteArray(100, 'x') + "\n{\"cmd\":\"hide\"}\n");
    EXPECT_EQ(out, (QList<QByteArray>{"{\"event\":\"error\",\"reason\":\"command line too long\"}\n",
                                      "{\"event\":\"hidden\"}\n"}));
}

TEST(TestDriver, CommandsActInTheOrderGivenAfterActionsRunLater) {
    // "key" acts after its answer, as the driver's keys and clicks do;
    // "type" acts at once. Text typed after a key goes in after it, whether
    // the two lines come together or apart, and while the key's modal
    // window runs its own loop.
    QList<QByteArray> out;
    // This list records when the actions really happen, while the one above records the answers.
    // The order checked below is that of the actions.
    QStringList done;
    QEventLoop* modal = nullptr;
    testDriver d([&](const QByteArray& line) { out << line; });
    d.registerCommand("key", [&](const QJsonObject& c) {
        const QString key = c.value("key").toString();
        // The key is copied because the action runs after the handler has returned. The other
        // captures are references to locals declared before the driver, so they outlive it.
        d.later([&, key] {
            done << key;
            if (key != "modal") return;
            QEventLoop loop;
            // The pointer leads to a loop on this action's stack. It must be cleared as soon as
            // exec returns, or a later "close" would use a loop that is gone.
            modal = &loop;
            // If commands were held back while the modal loop runs, "close" could not reach it.
            // This timer then ends the loop after two seconds, "closed" is noted ahead of "3", and
            // the comparison fails instead of the test hanging.
            QTimer::singleShot(2000, &loop, &QEventLoop::quit);  // never closed: the result tells
            loop.exec();
            modal = nullptr;
            done << "closed";
        });
        // An empty object is still an answer, and the count at the end relies on it.
        return QJsonObject();
    });
    d.registerCommand("type", [&](const QJsonObject& c) {
        done << c.value("text").toString();
        return QJsonObject();
    });
    d.registerCommand("close", [&](const QJsonObject&) {
        if (modal) modal->quit();
        return QJsonObject();
    });
    // Actions put off with later need the event loop to turn. Several rounds are run because one
    // event's work may put the next into the queue.
    auto settle = [] {
        for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    };
    // Both lines come in one chunk. The handler of "type" acts at once, so the driver itself must
    // hold the second command until the key's action has run; otherwise "1" would be noted before
    // "Ctrl+A".
    d.feed("{\"cmd\":\"key\",\"key\":\"Ctrl+A\"}\n{\"cmd\":\"type\",\"text\":\"1\"}\n");
    settle();
    // Here the lines come in two calls with no events processed between them, so the key's action
    // is still waiting when the second line arrives.
    d.feed("{\"cmd\":\"key\",\"key\":\"Tab\"}\n");
    d.feed("{\"cmd\":\"type\",\"text\":\"2\"}\n");
    settle();
    EXPECT_EQ(done, (QStringList{"Ctrl+A", "1", "Tab", "2"}));
    done.clear();
    // The modal loop starts inside settle, and the three commands after the key must be carried
    // out from within that loop. Asking it to quit only lets exec return once control is back in
    // the loop, so "4" is still noted before "closed".
    d.feed("{\"cmd\":\"key\",\"key\":\"modal\"}\n{\"cmd\":\"type\",\"text\":\"3\"}\n");
    d.feed("{\"cmd\":\"close\"}\n{\"cmd\":\"type\",\"text\":\"4\"}\n");
    settle();
    EXPECT_EQ(done, (QStringList{"modal", "3", "4", "closed"}));
    // Four commands went in before the list was cleared and four after it, each with one answer,
    // including those that ran inside the modal loop.
    EXPECT_EQ(out.size(), 8);
}

TEST(TestDriver, ItemsOfOneEventInARowAreToldAsOneEventInTheirPlace) {
    // Items of the same event and fields in a row make one line; any other
    // event, or other fields, tell them first; the rest go at the next turn.
    QList<QByteArray> out;
    testDriver d([&](const QByteArray& line) { out << line; });
    const QJsonObject sent{{"name", "deletedFromFolder"}, {"folder", 2}};
    // The arguments are the event's name, the fields its items share, the name of the list and one
    // item. Nothing is told yet, since the next item may belong to the same line.
    d.eventItem("callback", sent, "ids", "a1");
    d.eventItem("callback", sent, "ids", "a\"2");
    EXPECT_TRUE(out.isEmpty());
    // An event of another kind must not overtake the items gathered before it, so a1 and a"2 are
    // told first, then the mark.
    d.event("mark", {{"up", true}});
    d.eventItem("callback", sent, "ids", "a3");
    // The event's name is the same but the folder is 3 instead of 2, so a3 is told on a line of
    // its own and a new gathering starts with b1.
    d.eventItem("callback", QJsonObject{{"name", "deletedFromFolder"}, {"folder", 3}}, "ids", "b1");
    d.eventItem("callback", QJsonObject{{"name", "deletedFromFolder"}, {"folder", 3}}, "ids", "b2");
    const QList<QByteArray> told = {
        "{\"event\":\"callback\",\"folder\":2,\"ids\":[\"a1\",\"a\\\"2\"],\"name\":\"deletedFromFolder\"}\n",
        "{\"event\":\"mark\",\"up\":true}\n",
        "{\"event\":\"callback\",\"folder\":2,\"ids\":[\"a3\"],\"name\":\"deletedFromFolder\"}\n",
    };
    EXPECT_EQ(out, told);
    // Nothing follows b1 and b2 to push them out, so they are told only when the event loop turns.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    ASSERT_EQ(out.size(), 4);
    EXPECT_EQ(out[3], "{\"event\":\"callback\",\"folder\":3,\"ids\":[\"b1\",\"b2\"],\"name\":\"deletedFromFolder\"}\n");
    // What is gathered when the driver ends is told too.
    d.eventItem("callback", sent, "ids", "c1");
    {
        // The second driver lives only in this block and no events are processed in it, so d1 can
        // be told only by the driver's destructor. It comes before c1, which the first driver
        // still holds until the rounds below make it the sixth line.
        testDriver last([&](const QByteArray& line) { out << line; });
        last.eventItem("callback", sent, "ids", "d1");
    }
    ASSERT_EQ(out.size(), 5);
    EXPECT_EQ(out[4], "{\"event\":\"callback\",\"folder\":2,\"ids\":[\"d1\"],\"name\":\"deletedFromFolder\"}\n");
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(out.size(), 6);
}

namespace {
// A window that notes the keys that reach it.
struct keyWindow : QWidget {
    QList<QPair<int, Qt::KeyboardModifiers>> keys;
    // The event is neither ignored nor passed to the base class, so a key that gets here stops
    // here and is noted once.
    void keyPressEvent(QKeyEvent* e) override { keys.append({e->key(), e->modifiers()}); }
};
}  // namespace

TEST(TestDriver, KeysGoToTheNamedControlAndOnToItsWindow) {
    keyWindow window;
    // The window owns both fields as their parent. That parentage is also the way by which a key
    // the field leaves alone reaches the window.
    auto* field = new QLineEdit(&window);
    field->setObjectName("reply_txt");
    auto* other = new QLineEdit(&window);
    other->setObjectName("other");
    int returns = 0;
    QObject::connect(field, &QLineEdit::returnPressed, [&] { ++returns; });

    // An empty name means the window itself. An unknown name, or no window at all, gives a null
    // pointer that the caller has to check.
    EXPECT_EQ(driverInput::control(&window, "reply_txt"), field);
    EXPECT_EQ(driverInput::control(&window, ""), &window);
    EXPECT_EQ(driverInput::control(&window, "nothing"), nullptr);
    EXPECT_EQ(driverInput::control(nullptr, "reply_txt"), nullptr);

    driverInput::typeInto(field, "Yes, at 12");
    EXPECT_EQ(field->text(), "Yes, at 12");
    EXPECT_EQ(other->text(), "");

    // Return: the field answers it and leaves it to the window, as a real key.
    ASSERT_TRUE(driverInput::pressKey(field, "Return"));
    EXPECT_EQ(returns, 1);
    ASSERT_TRUE(driverInput::pressKey(field, "Esc"));
    // This key is sent to the window directly, so it shows that modifiers are carried along,
    // without a field in between.
    ASSERT_TRUE(driverInput::pressKey(&window, "Ctrl+3"));
    ASSERT_TRUE(driverInput::pressKey(field, "x"));
    EXPECT_EQ(field->text(), "Yes, at 12x");
    using key = QPair<int, Qt::KeyboardModifiers>;
    // Four keys were pressed but three are noted: the field took the "x" as text, so it never went
    // on to the window.
    EXPECT_EQ(window.keys, (QList<key>{{Qt::Key_Return, Qt::NoModifier},
                                       {Qt::Key_Escape, Qt::NoModifier},
                                       {Qt::Key_3, Qt::ControlModifier}}));

    // Names that are not one key press nothing.
    for (const char* name : {"", "NoSuchKey", "Ctrl+A, Ctrl+B"}) {
        // "Ctrl+A, Ctrl+B" is a valid key sequence in Qt but holds two keys, so it is refused like
        // an empty or unknown name.
        EXPECT_FALSE(driverInput::isOneKey(name)) << name;
        EXPECT_FALSE(driverInput::pressKey(field, name)) << name;
    }
    EXPECT_EQ(window.keys.size(), 3);
    EXPECT_EQ(field->text(), "Yes, at 12x");
}

TEST(TestDriver, ChooseShowsAPopUpEntryAndSelectsExactlyTheListEntries) {
    QWidget window;
    auto* popUp = new QComboBox(&window);
    popUp->setObjectName("kinds");
    popUp->addItems({"Settings Choices", "Groups", "Flickbacks"});
    auto* users = new QListWidget(&window);
    users->setObjectName("users");
    users->addItems({"Ann", "Bob", "Cy"});
    users->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Ann starts out selected so that the choice of Cy and Bob has something to clear; adding to
    // the selection would not be enough.
    users->item(0)->setSelected(true);
    QStringList changes;
    // Connected only after the entries are in, because the first entry added to an empty pop-up
    // becomes current and would be noted as a change.
    QObject::connect(popUp, &QComboBox::currentIndexChanged, [&] { changes << popUp->currentText(); });

    // A pop-up's choice runs its change handler, as a user's would.
    EXPECT_EQ(testDriver::choose(&window, "kinds", {"Flickbacks"}),
              (QJsonObject{{"chosen", QJsonArray{"Flickbacks"}}}));
    EXPECT_EQ(changes, QStringList{"Flickbacks"});
    // A list ends with exactly the entries named selected, in the list's order.
    EXPECT_EQ(testDriver::choose(&window, "users", {"Cy", "Bob"}), (QJsonObject{{"chosen", QJsonArray{"Bob", "Cy"}}}));
    EXPECT_FALSE(users->item(0)->isSelected());

    // Refusals leave everything as it was.
    auto reason = [](const QJsonObject& o) {
        EXPECT_EQ(o.value("event").toString(), "error");
        return o.value("reason").toString();
    };
    // Bob exists and Dee does not. All names have to be looked up before the selection is touched,
    // or Cy would lose its selection on the way to the refusal.
    EXPECT_EQ(reason(testDriver::choose(&window, "users", {"Bob", "Dee"})), "no such entry");
    EXPECT_EQ(reason(testDriver::choose(&window, "kinds", {"Templates"})), "no such entry");
    EXPECT_EQ(reason(testDriver::choose(&window, "kinds", {"Groups", "Flickbacks"})), "a pop-up shows one entry");
    EXPECT_EQ(reason(testDriver::choose(&window, "nothing", {"Ann"})), "no such control");
    EXPECT_EQ(reason(testDriver::choose(nullptr, "users", {"Ann"})), "no such window");
    EXPECT_EQ(popUp->currentText(), "Flickbacks");
    // Still the one change from the first choice: the refused choices did not move the pop-up even
    // for a moment.
    EXPECT_EQ(changes, QStringList{"Flickbacks"});
    EXPECT_TRUE(users->item(1)->isSelected() && users->item(2)->isSelected() && !users->item(0)->isSelected());
}

TEST(TestDriver, TheProgramAnswersAndQuitsWith0) {
    // The user's folders in a temporary folder, with an identity that has a name.
    QTemporaryDir root;
    for (const char* d : {"data", "config", "run"}) QDir().mkpath(root.filePath(d));
    // The convention for XDG_RUNTIME_DIR asks for a folder that only its owner can use, and a
    // newly made folder usually lets others read it.
    QFile::setPermissions(root.filePath("run"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    ASSERT_EQ(QProcess::execute(KAVIMO_PREPARE, {root.filePath("data"), root.filePath("config"), "Front Desk"}), 0);
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KAVIMO_TEST_DRIVER", "1");
    // Qt's offscreen platform lets the program open its windows on a machine without a display.
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_DATA_HOME", root.filePath("data"));
    env.insert("XDG_CONFIG_HOME", root.filePath("config"));
    env.insert("XDG_RUNTIME_DIR", root.filePath("run"));
    p.setProcessEnvironment(env);
    // On a loopback address of this process's own, broadcasts on loopback.
    const int pid = int(QCoreApplication::applicationPid());
    // Each part is brought into 1 to 254, so neither 0 nor 255 occurs. Process 4321 gives 4321 >>
    // 8 = 16, hence 17, and 4321 % 254 = 3, hence 4: the address is 127.17.4.1.
    const QString address = QStringLiteral("127.%1.%2.1").arg((pid >> 8) % 254 + 1).arg(pid % 254 + 1);
    p.start(KAVIMO_EXE, {"--bind", address, "--broadcast", "127.255.255.255"});
    ASSERT_TRUE(p.waitForStarted(10000));
    // The program also tells what happens meanwhile (callbacks, sounds,
    // activation); the commands' answers come in order among those.
    QList<QByteArray> answers;
    // Only whole lines are taken; an unfinished one stays in the process's buffer for the next
    // call. The last test matches the end of a word, so "deactivated" is left out as well.
    auto readAnswers = [&] {
        while (p.canReadLine()) {
            const QByteArray line = p.readLine();
            if (!line.contains("\"callback\"") && !line.contains("\"sound\"") && !line.contains("activated\""))
                answers << line;
        }
    };
    QElapsedTimer waited;
    waited.start();
    // Waits in steps of 200 ms for up to a minute, but gives up at once when the program ends, so
    // a failed start does not use up the whole time.
    while (answers.isEmpty() && waited.elapsed() < 60000 && p.state() == QProcess::Running) {
        p.waitForReadyRead(200);
        readAnswers();
    }
    ASSERT_FALSE(answers.isEmpty());
    EXPECT_EQ(answers.takeFirst(), "{\"event\":\"ready\"}\n");
    p.write("{\"cmd\":\"ping\"}\n{\"cmd\":\"quit\"}\n");
    // The last answers are read only after the program has ended; QProcess keeps the output it
    // collected while waiting.
    ASSERT_TRUE(p.waitForFinished(20000));
    readAnswers();
    EXPECT_EQ(answers, (QList<QByteArray>{"{\"event\":\"ping\"}\n", "{\"event\":\"quit\",\"goesOn\":false}\n"}));
    // Checked besides the exit code, because the code means something only when the program did
    // not crash.
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
}

// The read-back shows each named control as the user sees it, and a list's rows.
TEST(TestDriverReadback, ControlsListsAndMenusReadBackAsShown) {
    QWidget window;
    window.setWindowTitle("Settings");
    auto* box = new QCheckBox("Sort by last name", &window);
    box->setObjectName("sortlast");
    box->setChecked(true);
    auto* field = new QLineEdit("4000", &window);
    field->setObjectName("port");
    field->setReadOnly(true);
    // Disabled as well as read-only, so the two states can be seen to be read back separately and
    // the text is still given.
    field->setEnabled(false);
    QFont f("DejaVu Serif", 15);
    f.setBold(true);
    auto* pane = new QTextEdit(&window);
    pane->setObjectName("pane");
    QTextCharFormat red;
    red.setForeground(QColor(200, 0, 0));
    red.setFont(f);
    QTextCursor(pane->document()).insertText("Hello", red);
    auto* nameless = new QLabel("no name", &window);
    (void)nameless;

    const QJsonArray all = driverReadback::controls(&window);
    ASSERT_EQ(all.size(), 4);  // the window and its three named controls
    // The window comes first, then its controls in the order they were made, which the fixed
    // indexes below depend on.
    EXPECT_EQ(all[0].toObject()["text"].toString(), "Settings");
    const QJsonObject b = all[1].toObject();
    EXPECT_EQ(b["name"].toString(), "sortlast");
    EXPECT_EQ(b["text"].toString(), "Sort by last name");
    EXPECT_TRUE(b["checked"].toBool());
    const QJsonObject e = all[2].toObject();
    EXPECT_EQ(e["text"].toString(), "4000");
    EXPECT_FALSE(e["enabled"].toBool());
    EXPECT_TRUE(e["readOnly"].toBool());
    const QJsonObject p = driverReadback::control(pane);
    EXPECT_EQ(p["text"].toString(), "Hello");
    // The colour is read as hexadecimal red, green and blue: 200 is c8, hence #c80000.
    EXPECT_EQ(p["charColor"].toString(), "#c80000");
    EXPECT_TRUE(p["charFont"].toObject()["bold"].toBool());
    EXPECT_EQ(p["charFont"].toObject()["size"].toDouble(), 15.0);

    QListWidget list;
    list.addItems({"Ann", "Bob", "Cy"});
    list.setSelectionMode(QAbstractItemView::ExtendedSelection);
    list.item(1)->setSelected(true);
    list.item(2)->setForeground(QColor(0, 0, 255));
    const QJsonObject r = driverReadback::rows(&list);
    ASSERT_EQ(r["rows"].toArray().size(), 3);
    // A row is itself an array of cells, so the entry's text is cell 0 even in a list with one
    // column.
    EXPECT_EQ(r["rows"].toArray()[1].toArray()[0].toString(), "Bob");
    // The selection is told as row numbers counted from 0, not as texts: Bob is row 1.
    EXPECT_EQ(r["selected"].toArray(), QJsonArray{1});
    EXPECT_EQ(r["colors"].toArray()[2].toString(), "#0000ff");

    QComboBox combo;
    combo.addItems({"1 minute", "5 minutes"});
    combo.setCurrentIndex(1);
    EXPECT_EQ(driverReadback::rows(&combo)["currentText"].toString(), "5 minutes");

    QMenu menu;
    QAction* on = menu.addAction("Show On/Off");
    on->setCheckable(true);
    on->setChecked(true);
    menu.addSeparator();
    menu.addAction("Close")->setEnabled(false);
    QMenu* sub = menu.addMenu("Window");
    sub->addAction("Minimize");
    const QJsonArray m = driverReadback::menuEntries(&menu);
    // The separator counts as an entry, so "Close" is at index 2 and the submenu, whose own
    // entries are nested in it, at index 3.
    ASSERT_EQ(m.size(), 4);
    EXPECT_TRUE(m[0].toObject()["checked"].toBool());
    EXPECT_TRUE(m[1].toObject()["separator"].toBool());
    EXPECT_FALSE(m[2].toObject()["enabled"].toBool());
    EXPECT_EQ(m[3].toObject()["submenu"].toArray()[0].toObject()["text"].toString(), "Minimize");
}
