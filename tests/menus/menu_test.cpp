/*
 * Follows the program's menu bar from its construction to the moment a command is carried out. A
 * refresh works out which entries are on, asking the command targets first and the program's
 * enabling step last; it runs when a menu opens and when a key is pressed, so a shortcut meets the
 * current state. A command then goes by name to the focused widget, the window and the handler
 * added to the bar, stopping at the first that takes it. The fixture joins a bar to a recording
 * field and window, which must be active before keys are sent to them.
 */
#include <gtest/gtest.h>

#include <QClipboard>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QTest>
#include <set>

#include "menus/menu.h"
#include "menus/programenabling.h"
#include "platform/alerts.h"
#include "screenshots.h"

namespace {

// One expected entry of the bar. A separator is a row too, with "-" as its caption and a name of
// its own.
struct Row {
    const char* menu;
    const char* name;
    const char* caption;
    const char* key;  // the live key, PortableText
    bool autoEnabled;
    QAction::MenuRole role;
};

const QAction::MenuRole plain = QAction::NoRole;

// Rows stand in the order of the bar's menus and of the entries within each, because the Table
// test pairs them by index. An entry added, removed or moved in the bar needs the same change
// here. theWindowMenu has no rows since it starts empty. The key of mailPrint is empty because
// Ctrl+P belongs to FilePrint, and Qt triggers neither of two enabled actions that share a key in
// the same context.
const Row barTable[] = {
    {"theFileMenu", "FileSaveAs", "&Save As...", "Ctrl+S", false, plain},
    {"theFileMenu", "FilePageSetup", "Page Set&up...", "", false, plain},
    {"theFileMenu", "FilePrint", "&Print...", "Ctrl+P", false, plain},
    {"theFileMenu", "UntitledMenu7", "-", "", true, plain},
    {"theFileMenu", "FileQuit", "Quit", "Ctrl+Q", true, QAction::QuitRole},
    {"UntitledMenu3", "EditUndo", "&Undo", "Ctrl+Z", false, plain},
    {"UntitledMenu3", "EditRedo", "&Redo", "Ctrl+Shift+Z", false, plain},
    {"UntitledMenu3", "UntitledMenu6", "-", "", false, plain},
    {"UntitledMenu3", "EditCut", "&Cut", "Ctrl+X", false, plain},
    {"UntitledMenu3", "EditCopy", "C&opy", "Ctrl+C", false, plain},
    {"UntitledMenu3", "EditPaste", "&Paste", "Ctrl+V", false, plain},
    {"UntitledMenu3", "EditClear", "C&lear", "", false, plain},
    {"UntitledMenu3", "EditSelectAll", "Select &All", "Ctrl+A", false, plain},
    {"UntitledMenu3", "UntitledMenu5", "-", "", false, plain},
    {"UntitledMenu3", "EditNamePassword", "&Name and Password...", "", false, plain},
    {"UntitledMenu3", "EditUsers", "&Users...", "Ctrl+U", false, plain},
    {"UntitledMenu3", "EditGroups", "&Groups...", "Ctrl+J", false, plain},
    {"UntitledMenu3", "EditFlickbacks", "&Flickbacks...", "", false, plain},
    {"UntitledMenu3", "EditNetworking", "Net&working...", "", false, plain},
    {"UntitledMenu3", "UntitledMenu4", "-", "", false, plain},
    {"UntitledMenu3", "EditPrefs", "Pre&ferences...", "Ctrl+,", false, QAction::PreferencesRole},
    {"Mail", "MailMoveTo", "Move to", "", false, plain},
    {"Mail", "mailStatus", "Set Status to", "", false, plain},
    {"Mail", "UntitledItem", "-", "", true, plain},
    {"Mail", "MailReply", "&Reply", "Ctrl+R", false, plain},
    {"Mail", "MailForward", "&Forward", "", false, plain},
    {"Mail", "mailPrint", "&Print", "", false, plain},  // Cmd+P shown, not live
    {"Mail", "MailDelete", "&Delete", "Ctrl+D", false, plain},
    {"theFolderMenu", "FoldersPlaceholder", "Edit....", "", true, plain},
    {"theTemplateMenu", "TemplatesPlaceholder", "Edit....", "", true, plain},
    {"AutoRepliesMenu", "UntitledMenu2", "-", "", true, plain},
    {"AutoRepliesMenu", "AutoRepliesEdit", "&Edit...", "", true, plain},
    {"Tools", "ToolsFind", "&Find...", "Ctrl+F", false, plain},
    {"Tools", "ToolsFindAgain", "Find A&gain", "Ctrl+G", false, plain},
    {"Tools", "ToolsFindInNextFolder", "Find In &Next Folder", "Ctrl+I", false, plain},
    {"Tools", "UntitledMenu1", "-", "", false, plain},
    {"Tools", "ToolsAdminister", "Administration", "", true, plain},
    {"Tools", "ToolsScanNetwork", "&Scan Network", "Ctrl+K", false, plain},
    {"Tools", "ToolsCheckSpelling", "Check &Spelling", "Ctrl+;", true, plain},
    {"Help", "HelpLocal", "&Kavimo Help", "F1", false, plain},  // and Ctrl+?
    {"Help", "UntitledMenu0", "-", "", false, plain},
    {"Help", "HelpBKWwebsite", "&Brackwater Software Web site", "", false, plain},
    {"Help", "HelpDownloadPDF", "&Download PDF Manual", "", false, plain},
    {"Help", "HelpNewVersion", "&Check For New Version", "", false, plain},
    {"Help", "HelpSupport", "&Technical Support", "", false, plain},
    {"Help", "AppleAbout", "About Kavimo", "", false, QAction::AboutRole},
    {"Help", "divider2", "-", "", true, plain},
    {"Help", "appHideLock", "Hide and lock", "Ctrl+Shift+H", false, QAction::ApplicationSpecificRole},
};

// Notes each build step as it runs, then calls the base so that the bar is really built. This
// works because the steps run from Constructor(), called on the finished object; from the C++
// constructor of Menu these overrides would not be reached.
class CountingMenu : public Menu {
public:
    using Menu::Menu;
    void Untitled1() override {
        calls << 1;
        Menu::Untitled1();
    }
    void Untitled2() override {
        calls << 2;
        Menu::Untitled2();
    }
    void Untitled3() override {
        calls << 3;
        Menu::Untitled3();
    }
    void Untitled4() override {
        calls << 4;
        Menu::Untitled4();
    }
    void Untitled5() override {
        calls << 5;
        Menu::Untitled5();
    }
    void Untitled6() override {
        calls << 6;
        Menu::Untitled6();
    }
    void Untitled7() override {
        calls << 7;
        Menu::Untitled7();
    }
    void Untitled8() override {
        calls << 8;
        Menu::Untitled8();
    }
    void Untitled9() override {
        calls << 9;
        Menu::Untitled9();
    }
    // Step numbers in the order they ran, repeats included.
    QList<int> calls;
};

// A field that serves the Edit entries while it has the focus. (A QLineEdit
// would take Ctrl+X for its own cut before the shortcut is matched.)
class EditField : public QWidget, public menus::CommandTarget {
public:
    // A plain QWidget takes no focus by click or Tab unless it is given a policy.
    EditField() { setFocusPolicy(Qt::StrongFocus); }
    // The offer is logged before it is answered, so the log also shows commands the field refused.
    // Answering false passes the command on to the window.
    bool handle(const QString& name) override {
        log << "field:" + name;
        return takes.contains(name);
    }
    // The list that decides what is handled also decides what is enabled. A shortcut whose entry
    // is off does not fire, so an entry served but not enabled could not be reached by its key.
    void enable(Menu& bar) override {
        for (const QString& n : takes) bar.enable(n);
    }
    QStringList takes;
    QStringList log;
};

// A main window that serves the entries in takes, next in line after the focused field.
class Window : public QMainWindow, public menus::CommandTarget {
public:
    bool handle(const QString& name) override {
        log << "window:" + name;
        return takes.contains(name);
    }
    void enable(Menu& bar) override {
        for (const QString& n : takes) bar.enable(n);
        // The program's enabling step adds to the same list, which lets a test compare the order
        // of the two.
        steps << "window";
    }
    QStringList takes;
    QStringList log;
    QStringList steps;
};

// Members are destroyed in reverse order, so window, and with it the bar it owns, goes before the
// desktop the bar was created with. Keep desktop declared first.
class MenuBarTest : public ::testing::Test {
protected:
    void SetUp() override {
        // setMenuBar takes ownership, so the unique_ptr has to give the bar up. From then on the
        // member bar is only a borrowed pointer.
        bar = Menu::create(desktop.fake).release();
        window.setMenuBar(bar);  // the window owns it from here
        field = new EditField;
        window.setCentralWidget(field);
        window.resize(480, 200);
        // Lets the bar notice key presses anywhere in the application, which it needs in order to
        // refresh before a shortcut is matched.
        bar->watchShortcuts(qApp);
        // Runs at each refresh and reads promptShowing and programEnables at that time, so a test
        // can change them after SetUp.
        bar->setProgramEnabling([this](Menu& b) {
            menus::ProgramEnablingState s;
            s.passwordWindowExists = true;
            s.passwordWindowHidden = !promptShowing;
            menus::programEnablingStep(b, s);
            // Comes after the regular step, so a test can turn on entries that no target serves.
            for (const QString& n : programEnables) b.enable(n);
            window.steps << "program";
        });
    }
    // Qt matches shortcuts and reports a focus widget only for an active window, so the wait has
    // to come before any key is sent.
    void showActive() {
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        field->setFocus();
    }
    // An unknown name counts as off instead of dereferencing null.
    bool on(const char* name) { return bar->item(name) && bar->item(name)->isEnabled(); }

    platform::ScopedFakeDesktop desktop;
    Window window;
    Menu* bar = nullptr;
    EditField* field = nullptr;
    // The password window exists in each fixture test; this says whether it is on screen, and
    // passwordWindowHidden is its opposite.
    bool promptShowing = false;
    QStringList programEnables;
};

}  // namespace

TEST(MenuBar, IsBuiltOnceInMenuOrder) {
    platform::FakeDesktop desk;
    CountingMenu bar(desk);
    bar.Constructor();
    // The second call must do nothing. If it built the bar again, calls would hold 18 numbers and
    // the bar 18 menus.
    bar.Constructor();
    EXPECT_EQ(bar.calls, (QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    QStringList names, captions;
    for (QMenu* m : bar.topMenus()) {
        names << m->objectName();
        captions << m->title();
    }
    EXPECT_EQ(names, (QStringList{"theFileMenu", "UntitledMenu3", "Mail", "theFolderMenu", "theTemplateMenu",
                                  "AutoRepliesMenu", "Tools", "theWindowMenu", "Help"}));
    EXPECT_EQ(captions, (QStringList{"&File", "&Edit", "&Mail", "Folders", "Templates", "&AutoReplies", "&Tools",
                                     "&Window", "&Help"}));
    // For a top menu the mark is a dynamic property on its action, since a QMenu makes a plain
    // QAction without such a member. Where the property is not set, toBool() gives false.
    QStringList autoTop;
    for (QMenu* m : bar.topMenus())
        if (m->menuAction()->property("autoEnabled").toBool()) autoTop << m->objectName();
    EXPECT_EQ(autoTop, (QStringList{"theFolderMenu", "theTemplateMenu", "theWindowMenu"}));
    EXPECT_EQ(bar.actions().size(), 9);
}

TEST(MenuBar, Table) {
    platform::FakeDesktop desk;
    auto bar = Menu::create(desk);
    // Flattened in bar order to pair with barTable. Only the top menus are walked, so entries
    // nested below MailMoveTo and the like are not collected.
    std::vector<QAction*> seen;
    for (QMenu* m : bar->topMenus())
        for (QAction* a : m->actions()) seen.push_back(a);
    // Stops here on a difference, since the loop indexes barTable by the position in seen.
    ASSERT_EQ(seen.size(), std::size(barTable));
    std::set<QString> unique;
    for (size_t i = 0; i < seen.size(); ++i) {
        const Row& r = barTable[i];
        // The cast gives null for a plain QAction, so the next check must stop the test before
        // entry is used.
        auto* entry = qobject_cast<MenuItem*>(seen[i]);
        ASSERT_NE(entry, nullptr) << r.name;
        SCOPED_TRACE(r.name);
        EXPECT_EQ(entry->name(), r.name);
        EXPECT_EQ(entry->parent()->objectName(), r.menu);
        EXPECT_EQ(entry->caption(), r.caption);
        EXPECT_EQ(entry->isSeparator(), QString(r.caption) == "-");
        // shortcut() is the first of an entry's keys. For HelpLocal that is F1, and its second key
        // is checked after the loop.
        EXPECT_EQ(entry->shortcut().toString(QKeySequence::PortableText), r.key);
        EXPECT_EQ(entry->autoEnabled, r.autoEnabled);
        EXPECT_EQ(entry->menuRole(), r.role);
        // The application context is what lets a key work in windows other than the one with the
        // bar.
        if (!entry->shortcut().isEmpty()) {
            EXPECT_EQ(entry->shortcutContext(), Qt::ApplicationShortcut);
        }
        // Entries are looked up and commands are routed by name, so two entries must not share
        // one. insert() reports false in second for a repeat.
        EXPECT_TRUE(unique.insert(entry->name()).second) << "name twice";
        EXPECT_EQ(bar->item(r.name), entry);
    }
    // The manual on the desktop's help key and on the program's own.
    EXPECT_EQ(bar->item("HelpLocal")->shortcuts(),
              (QList<QKeySequence>{QKeySequence(Qt::Key_F1), QKeySequence("Ctrl+?")}));
    // Qt shows what follows a tab in an action's text in the shortcut column without registering a
    // key. shortcutText keeps the notation with Cmd.
    EXPECT_EQ(bar->item("mailPrint")->text(), "&Print\tCtrl+P");
    EXPECT_EQ(bar->item("mailPrint")->shortcutText(), "Cmd+P");
    EXPECT_NE(bar->menuNamed("MailMoveTo"), nullptr);
    EXPECT_TRUE(bar->menuNamed("theWindowMenu")->actions().isEmpty());
    EXPECT_EQ(bar->item("NoSuchEntry"), nullptr);
}

TEST(MenuBar, KeyMapping) {
    // Cmd becomes Ctrl, and a bare letter gets Ctrl as well. The option prefix adds Alt, so
    // optionQ gives Ctrl+Alt+Q. An empty text must give an empty sequence, not a lone Ctrl.
    const std::pair<const char*, const char*> cases[] = {
        {"Cmd+S", "Ctrl+S"},       {"Cmd+Shift+Z", "Ctrl+Shift+Z"},
        {"Cmd+?", "Ctrl+?"},       {"Cmd+,", "Ctrl+,"},
        {"Cmd+;", "Ctrl+;"},       {"W", "Ctrl+W"},
        {"optionQ", "Ctrl+Alt+Q"}, {"optionR", "Ctrl+Alt+R"},
        {"Q", "Ctrl+Q"},           {"", ""},
    };
    for (auto [text, key] : cases) EXPECT_EQ(menus::keyFor(text).toString(QKeySequence::PortableText), key) << text;
}

TEST_F(MenuBarTest, EnablingWithThePromptHiddenAndShowing) {
    // These entries are on only while the password prompt is hidden, whereas the help entries
    // below stay on in both states.
    const QStringList settings{"AppleAbout", "appHideLock",    "EditPrefs", "EditNamePassword", "EditNetworking",
                               "EditGroups", "EditFlickbacks", "EditUsers", "FilePageSetup"};
    const QStringList help{"HelpLocal", "HelpBKWwebsite", "HelpDownloadPDF", "HelpNewVersion", "HelpSupport"};
    // theWindowMenu starts empty, so without entries the loops over its actions would check
    // nothing.
    for (int i = 0; i < 2; ++i)
        bar->appendEntry(bar->menuNamed("theWindowMenu"), new MenuItem("", "W" + QString::number(i)));
    // A folder entry the main window adds: a plain action, auto-enabled.
    auto* inbox = new QAction("Inbox");
    bar->appendEntry(bar->menuNamed("theFolderMenu"), inbox);

    promptShowing = false;
    // The argument is the set of held modifier keys, which picks the quit key: none gives Ctrl+Q,
    // Ctrl with Alt gives Ctrl+Alt+Q.
    bar->refresh(Qt::NoModifier);
    for (const QString& n : settings) EXPECT_TRUE(on(n.toLatin1())) << n.toStdString();
    for (const QString& n : help) EXPECT_TRUE(on(n.toLatin1())) << n.toStdString();
    for (QAction* a : bar->menuNamed("theWindowMenu")->actions()) EXPECT_TRUE(a->isEnabled());
    EXPECT_TRUE(on("FoldersPlaceholder"));
    EXPECT_TRUE(inbox->isEnabled());
    EXPECT_TRUE(on("AutoRepliesEdit"));
    EXPECT_FALSE(on("EditCut"));  // nobody serves it
    EXPECT_EQ(bar->item("FileQuit")->shortcut(), QKeySequence("Ctrl+Q"));

    promptShowing = true;
    bar->refresh(Qt::ControlModifier | Qt::AltModifier);
    for (const QString& n : settings) EXPECT_FALSE(on(n.toLatin1())) << n.toStdString();
    for (const QString& n : help) EXPECT_TRUE(on(n.toLatin1())) << n.toStdString();
    for (const char* n : {"MailMoveTo", "mailStatus", "FoldersPlaceholder", "TemplatesPlaceholder"})
        EXPECT_FALSE(on(n)) << n;
    // The plain action has to go off with its menu's other entries, although it is no MenuItem and
    // has no autoEnabled of its own.
    EXPECT_FALSE(inbox->isEnabled());
    for (QAction* a : bar->menuNamed("theWindowMenu")->actions()) EXPECT_FALSE(a->isEnabled());
    // Quitting stays possible while the prompt is up.
    EXPECT_TRUE(on("FileQuit"));
    EXPECT_EQ(bar->item("FileQuit")->shortcut(), QKeySequence("Ctrl+Alt+Q"));
    EXPECT_FALSE(window.steps.contains("window")) << "the window is not the front one yet";
}

TEST_F(MenuBarTest, OrderOfTheSteps) {
    showActive();
    // Showing and activating the window may already have refreshed the bar, so the record starts
    // over here.
    window.steps.clear();
    bar->refresh(Qt::NoModifier);
    EXPECT_EQ(window.steps, (QStringList{"window", "program"}));
    // Turned on by hand although nobody serves it, so that the refresh on opening has something to
    // turn off.
    bar->enable("EditCut");
    window.steps.clear();
    bar->menuNamed("UntitledMenu3")->popup(QPoint(0, 0));  // opening a menu refreshes
    EXPECT_EQ(window.steps, (QStringList{"window", "program"}));
    EXPECT_FALSE(on("EditCut"));
    saveScreenshot(*bar->menuNamed("UntitledMenu3"), "menu_edit_open");
    saveScreenshot(window, "menu_bar");
    // An open popup would take the keys and clicks meant for whatever comes next.
    bar->menuNamed("UntitledMenu3")->close();
}

TEST_F(MenuBarTest, ShortcutActsOnTheStateOfThatMoment) {
    showActive();
    int users = 0;
    bar->addHandler("EditUsers", [&] {
        ++users;
        return false;
    });
    promptShowing = false;
    bar->refresh(Qt::NoModifier);
    ASSERT_TRUE(on("EditUsers"));
    promptShowing = true;  // no refresh between the change and the key
    // The entry is still on from the last refresh, so the key is stopped only if the press itself
    // refreshes the bar first. The second press shows the same in the other direction: the entry
    // was turned off and has to come back on.
    QTest::keyClick(field, Qt::Key_U, Qt::ControlModifier);
    EXPECT_EQ(users, 0);
    promptShowing = false;
    QTest::keyClick(field, Qt::Key_U, Qt::ControlModifier);
    EXPECT_EQ(users, 1);
}

TEST_F(MenuBarTest, CommandGoesToFocusThenWindowThenProgram) {
    showActive();
    QStringList program;
    // The handler's false does not mean that it refused: runCommand still answers true once the
    // handler has run.
    bar->addHandler("EditCut", [&] {
        program << "program:EditCut";
        return false;
    });
    field->takes = {"EditCut"};
    EXPECT_TRUE(bar->runCommand("EditCut"));
    EXPECT_EQ(field->log, QStringList{"field:EditCut"});
    EXPECT_TRUE(window.log.isEmpty());

    // From here each stage empties the list of the target before it, so that the command falls one
    // place further.
    field->takes.clear();
    window.takes = {"EditCut"};
    EXPECT_TRUE(bar->runCommand("EditCut"));
    EXPECT_EQ(window.log, QStringList{"window:EditCut"});
    EXPECT_TRUE(program.isEmpty());

    window.takes.clear();
    EXPECT_TRUE(bar->runCommand("EditCut"));
    EXPECT_EQ(program, QStringList{"program:EditCut"});
    // No target takes this one and no handler was added for it, so the command is reported as not
    // carried out.
    EXPECT_FALSE(bar->runCommand("EditClear"));

    // The field's own enabling step turns its entries on; a key reaches it.
    field->takes = {"EditCut"};
    // The field was offered the command in the later stages too, so its log is emptied before the
    // key is sent.
    field->log.clear();
    QTest::keyClick(field, Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(field->log, QStringList{"field:EditCut"});
}

TEST_F(MenuBarTest, CtrlPPrintsOnce) {
    showActive();
    int prints = 0;
    bar->addHandler("FilePrint", [&] {
        ++prints;
        return false;
    });
    // Both entries are on, so Ctrl+P prints once only because a single one of them has it as a
    // live key. No handler is added for mailPrint, and triggering it must still reach the one for
    // FilePrint.
    programEnables = {"FilePrint", "mailPrint"};
    QTest::keyClick(field, Qt::Key_P, Qt::ControlModifier);
    EXPECT_EQ(prints, 1);
    // trigger() does nothing on a disabled action, so the state is brought up to date first.
    bar->refresh(Qt::NoModifier);
    bar->item("mailPrint")->trigger();
    EXPECT_EQ(prints, 2);
    bar->item("FilePrint")->trigger();
    EXPECT_EQ(prints, 3);
}

TEST_F(MenuBarTest, QuitKeyFollowsTheHeldModifiers) {
    showActive();
    int quits = 0;
    bar->addHandler("FileQuit", [&] {
        ++quits;
        return true;
    });
    // FileQuit holds one key at a time. The press refreshes the bar with the held modifiers, which
    // changes the key to Ctrl+Alt+Q before it is matched; the later press without Alt changes it
    // back.
    QTest::keyClick(field, Qt::Key_Q, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(bar->item("FileQuit")->shortcut(), QKeySequence("Ctrl+Alt+Q"));
    QTest::keyClick(field, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(quits, 2);
    EXPECT_EQ(bar->item("FileQuit")->shortcut(), QKeySequence("Ctrl+Q"));
}

TEST_F(MenuBarTest, KeysWorkInEveryWindow) {
    int users = 0;
    bar->addHandler("EditUsers", [&] {
        ++users;
        return false;
    });
    // A separate top-level window without a menu bar. EditUsers comes on because promptShowing is
    // false, with no explicit refresh before the key.
    QWidget other;
    other.setObjectName("log");
    other.resize(200, 100);
    other.show();  // the main window with the bar stays hidden
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    QTest::keyClick(&other, Qt::Key_U, Qt::ControlModifier);
    EXPECT_EQ(users, 1);
}

TEST_F(MenuBarTest, CopyInAnyOtherTextField) {
    // The line edit lies inside a command target, but with takes empty that target serves nothing.
    // What is enabled and copied here therefore comes from the bar's own treatment of text fields.
    auto* line = new QLineEdit("hello world", field);  // serves no entries itself
    showActive();
    // showActive gives the focus to field, so it has to be moved afterwards.
    line->setFocus();
    bar->refresh(Qt::NoModifier);
    EXPECT_FALSE(on("EditCopy"));  // nothing selected
    line->setSelection(0, 5);
    // Whether copying is possible is worked out at a refresh, so the new selection counts from
    // here.
    bar->refresh(Qt::NoModifier);
    ASSERT_TRUE(on("EditCopy"));
    // A known text beforehand, so that the check cannot pass on what the clipboard happened to
    // hold.
    QGuiApplication::clipboard()->setText("before");
    bar->item("EditCopy")->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "hello");

    // A password field never copies.
    line->setEchoMode(QLineEdit::Password);
    bar->refresh(Qt::NoModifier);
    EXPECT_FALSE(on("EditCopy"));
}
