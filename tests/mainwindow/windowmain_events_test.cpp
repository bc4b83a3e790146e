// The main window built in two steps and its window events: start-up with
// every kind of stored layout, close and quit, keys typed into the window,
// drops, activation, the new-mail picture, and the menu enabling.
#include <gtest/gtest.h>

#include <QDropEvent>
#include <QFile>
#include <QFontMetrics>
#include <QMimeData>
#include <QProgressBar>
#include <QUrl>
#include <functional>

#include "editing/editfieldundoabletextedit.h"
#include "editing/speller.h"
#include "mainwindow/formprogress.h"
#include "widgets/kvdestslistboxhandler.h"
#include "mainwindow/locklayout.h"
#include "mainwindow/messagelist.h"
#include "mainwindow/windowfakes.h"
#include "mainwindow/named.h"
#include "menus/bevelpopup.h"
#include "menus/hcmenu.h"
#include "records/rlattacher.h"

using mainwindow::kavimoWinStateNew;

namespace {

struct eventsFixture : ::testing::Test, mainwindowtest::builtWindow {
    std::shared_ptr<kavimoWinStateNew> storedMain() { return states->get("main").as<kavimoWinStateNew>(); }
};

}  // namespace

TEST_F(eventsFixture, StartUpWithEveryKindOfStoredLayout) {
    struct Case {
        const char* name;
        std::function<void(preferences&)> store;
        QString loaded;  // the folder shown
        bool firstRun;   // the first-run layout made and stored
    };
    auto record = [](int top, const QString& folder) {
        auto r = std::make_shared<kavimoWinStateNew>();
        r->setTop(top);
        r->setLeft(30);
        r->setWidth(760);
        r->setHeight(500);
        r->setVisible(true);
        r->setSortColumn(3);
        r->setSortDirection(1);
        r->setCurFolder(folder);
        r->setBottomDivH(10);  // implausible: the splitters stay where the form puts them
        return r;
    };
    const Case cases[] = {
        {"empty store", [](preferences&) {}, "In", true},
        {"above the available top", [&](preferences& s) { s.set_("main", Value(record(-400, "In"))); }, "In", true},
        {"on All", [&](preferences& s) { s.set_("main", Value(record(60, "All"))); }, "All", false},
        {"on Sent", [&](preferences& s) { s.set_("main", Value(record(60, "Sent"))); }, "In", false},
        {"a plain window record",
         [](preferences& s) {
             auto plain = std::make_shared<windowState>();
             plain->setTop(60);
             plain->setHeight(500);
             plain->setWidth(760);
             s.set_("main", Value(plain));
         },
         "In", true},
        {"a broken line", [](preferences& s) { s.set_("main", Value(QStringLiteral("kvWinState\\ni3"))); }, "In", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        states = preferences::make<mainwindowtest::countingStore>(dir.path() + "/" + c.name, std::make_shared<aHash>(),
                                                                  "windowStates", "prefs", "");
        c.store(*states);
        const int savesBefore = states->saves;
        build();
        auto stored = storedMain();
        ASSERT_NE(stored, nullptr);
        EXPECT_EQ(w->myState.get(), stored.get());
        EXPECT_TRUE(w->observed.contains("cmdLoadFolder " + c.loaded)) << w->observed.join("|").toStdString();
        EXPECT_FALSE(w->observed.contains(c.loaded == "In" ? "cmdLoadFolder All" : "cmdLoadFolder In"));
        // The steps: opening (the folder menus made), the layout, then the compose area cleared.
        // The compose area cleared to the default template.
        EXPECT_EQ(w->compose().outBox()->toPlainText(), "Subject: ");
        EXPECT_EQ(w->folders().folders_bvb()->Menu.get(), w->folders().folderMenu());
        EXPECT_EQ(w->folders().status_bvb()->Menu.get(), w->folders().statusMenu());
        if (c.firstRun) {
            const int h = QFontMetrics(list().font()).height();
            EXPECT_EQ(w->message_lb()->height(), (h + 2) * 7 + 4);
            EXPECT_EQ(list().sortedColumn(), 5);
            EXPECT_EQ(list().columnSortDirection(5), -1);
            EXPECT_EQ(stored->sortColumn(), 5);
            EXPECT_EQ(stored->sortDirection(), -1);
            EXPECT_EQ(states->saves, savesBefore + 1);
            // The reading pane keeps its splitters' minimum: with a large font the window grows.
            EXPECT_EQ(named<editFieldUndoableTextEdit>(*w, "inBox")->height(),
                      std::max(113 - ((h + 2) * 7 + 4 - 88), 80));
            EXPECT_EQ(w->height(), 435 + std::max(0, 80 - (113 - ((h + 2) * 7 + 4 - 88))));
            EXPECT_EQ(stored->height(), w->height());
        } else {
            EXPECT_EQ(list().sortedColumn(), 3);
            EXPECT_EQ(w->size(), QSize(760, 500));
            EXPECT_EQ(stored->curFolder(), c.name == std::string("on All") ? "All" : "Sent");
        }
        if (c.name == std::string("empty store")) shot("windowmain_first_run");
        w.reset();
    }
}

TEST_F(eventsFixture, CloseHidesTheApplicationAndKeepsTheWindow) {
    build();
    w->show();
    QTest::qWait(1);
    EXPECT_FALSE(w->close());
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(app.calls.contains("hideApplication"));
    EXPECT_TRUE(well->log.isEmpty());
    EXPECT_FALSE(app.calls.contains("deleteFolder 3"));
}

TEST_F(eventsFixture, QuittingEmptiesTrashAndSentExactlyWhenAskedTo) {
    struct Case {
        QString trash, sent;
        bool emptiesTrash, deletesSent;
    } cases[] = {{"-1", "-1", true, true},
                 {"-1", "720", true, false},
                 {"720", "-1", false, true},
                 {"720", "720", false, false},
                 {"", "", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE((c.trash + "/" + c.sent).toStdString());
        app.calls.clear();
        app.prefs["trashOptions"] = c.trash;
        app.prefs["sentMailOptions"] = c.sent;
        app.quitting = true;
        build();
        w->show();
        named<controls::divider>(*w, "h_div_top")->moveDivider(12, true, true);
        const int saves = states->saves;
        EXPECT_TRUE(w->close());
        EXPECT_EQ(app.calls.contains("deleteFolder 3"), c.emptiesTrash);
        EXPECT_EQ(app.calls.contains("deleteMailOlderThan 0 2"), c.deletesSent);
        EXPECT_FALSE(app.calls.contains("hideApplication"));
        EXPECT_EQ(well->log, QStringList{"close"});
        EXPECT_EQ(states->saves, saves + 1);
        EXPECT_EQ(storedMain()->topDivH(), named<controls::divider>(*w, "h_div_top")->geometry().top());
        w.reset();
    }
}

// A heading press writes the window states beside the loop; the quit's
// close waits for that write and ends with the last state in the file.
TEST_F(eventsFixture, AHeadingPressSavesBesideTheLoopAndTheQuitEndsWithTheLastState) {
    app.quitting = true;
    build();
    w->show();
    const int saves = states->saves;
    EXPECT_TRUE(w->message_lb_HeaderPressed(4));
    EXPECT_TRUE(w->message_lb_HeaderPressed(4));  // reversed while the first is written
    EXPECT_EQ(states->saves, saves);              // no save waited for on the loop
    EXPECT_TRUE(states->savePending());
    EXPECT_TRUE(w->close());
    EXPECT_FALSE(states->savePending());
    auto stored = storedMain();
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->sortColumn(), 4);
    EXPECT_EQ(stored->sortDirection(), -1);
    // The file holds the states as they are in memory now.
    QFile file(states->file);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), hashStuff::serializeHash(*states));
    w.reset();
}

TEST_F(eventsFixture, KeysTypedIntoTheWindowGoToTheComposeField) {
    build();
    w->show();
    // The compose field starts with the template's fill, the cursor at its end.
    const QString start = w->compose().outBox()->toPlainText();
    EXPECT_TRUE(w->Event_KeyDown("a"));
    EXPECT_EQ(w->compose().outBox()->toPlainText(), start + "a");
    EXPECT_FALSE(w->Event_KeyDown("\t"));
    EXPECT_EQ(w->compose().outBox()->toPlainText(), start + "a");
    // With Command held the compose area's command keys decide.
    desktop.modifiers = Qt::ControlModifier;
    // Command-b alone is no command key of the compose area; Command-Shift-B sets Bcc.
    EXPECT_FALSE(w->Event_KeyDown("b"));
    EXPECT_NE(w->recipients().to_bvb()->text(), KVdestsListBoxHandler::stateCaption(3));
    desktop.modifiers = Qt::ControlModifier | Qt::ShiftModifier;
    EXPECT_TRUE(w->Event_KeyDown("b"));
    EXPECT_EQ(w->recipients().to_bvb()->text(), KVdestsListBoxHandler::stateCaption(3));
    EXPECT_EQ(w->compose().outBox()->toPlainText(), start + "a");
    // Through the window itself.
    desktop.modifiers = Qt::NoModifier;
    QTest::keyClick(w.get(), Qt::Key_Z);
    EXPECT_EQ(w->compose().outBox()->toPlainText(), start + "az");
}

namespace {
void drop(QWidget* w, QMimeData* data, QPoint at) {
    // A drop reaches the widget that took the drag's entry.
    QDragEnterEvent enter(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &enter);
    QDropEvent e(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}
// The paths attached to the message being written, in order.
QStringList attached(mainwindow::WindowMain& w) {
    QStringList paths;
    if (RLattacher* a = w.compose().attachments())
        for (const auto& [text, enabled] : a->menuItems(true))
            if (text.startsWith('/')) paths << text;
    return paths;
}
}  // namespace

TEST_F(eventsFixture, DropsAttachFilesAndInsertText) {
    message("m1", 1, 3.8e9, "one");
    message("m2", 1, 3.8e9 + 1, "two");
    build();
    w->show();
    list().load(1);
    w->observed.clear();
    // Three files at once: attached in drag order, the compose buttons updated at the end.
    auto files = std::make_unique<QMimeData>();
    files->setUrls(
        {QUrl::fromLocalFile("/tmp/a.txt"), QUrl::fromLocalFile("/tmp/b"), QUrl::fromLocalFile("/tmp/c.pdf")});
    drop(w.get(), files.get(), QPoint(100, 320));
    const QStringList three{"/tmp/a.txt", "/tmp/b", "/tmp/c.pdf"};
    EXPECT_EQ(attached(*w), three);
    EXPECT_EQ(w->compose().attachments_bvb()->smallNum, 3);

    const QRect pane = named<editFieldUndoableTextEdit>(*w, "inBox")->geometry();
    struct Case {
        const char* name;
        QStringList selected;
        QPoint at;
        bool inserted;
    } cases[] = {
        {"pane, one open", {"m1"}, pane.center(), false},
        {"pane's edge, one open", {"m1"}, QPoint(pane.left() + pane.width(), pane.top()), false},
        {"pane, two selected", {"m1", "m2"}, pane.center(), true},
        {"pane, none selected", {}, pane.center(), true},
        {"below the pane, one open", {"m1"}, QPoint(pane.left(), pane.top() + pane.height() + 1), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        select(c.selected);
        w->compose().outBox()->clear();
        auto text = std::make_unique<QMimeData>();
        text->setText("dropped");
        drop(w.get(), text.get(), c.at);
        EXPECT_EQ(w->compose().outBox()->toPlainText(), c.inserted ? "dropped" : "");
    }

    // A browser's link: its address as a URL and as text, no file. The
    // text comes in, on the window and on the compose field alike.
    select({});
    for (QWidget* target : {static_cast<QWidget*>(w.get()), w->compose().outBox()->viewport()}) {
        w->compose().outBox()->clear();
        w->observed.clear();
        auto link = std::make_unique<QMimeData>();
        link->setUrls({QUrl("https://example.com/plan")});
        link->setText("https://example.com/plan");
        drop(target, link.get(), target == w.get() ? QPoint(100, 320) : QPoint(5, 5));
        EXPECT_EQ(w->compose().outBox()->toPlainText(), "https://example.com/plan");
        EXPECT_EQ(attached(*w), three);
    }

    // Our own flavour, or a drop while the well drags, is ignored as a whole.
    w->observed.clear();
    auto own = std::make_unique<QMimeData>();
    own->setData(mainwindow::composeArea::ownDragFormat, "x");
    own->setUrls({QUrl::fromLocalFile("/tmp/a.txt")});
    drop(w.get(), own.get(), QPoint(100, 320));
    well->dragging = true;
    drop(w.get(), files.get(), QPoint(100, 320));
    EXPECT_EQ(attached(*w), three);
}

TEST_F(eventsFixture, ActivationAndTheNewMailPicture) {
    build();
    w->Event_Deactivate();
    EXPECT_FALSE(w->folders().folders_bvb()->isEnabled());
    const int resets = app.resets;
    w->Event_Activate();
    EXPECT_TRUE(w->folders().folders_bvb()->isEnabled());
    // The window manager activates windows on its own: that is no activity.
    EXPECT_EQ(app.resets, resets);
    // The picture starts hidden with the "unread" picture; a click shows "In", also when it is shown.
    EXPECT_TRUE(named<QLabel>(*w, "flasherPic")->isHidden());
    EXPECT_FALSE(named<QLabel>(*w, "flasherPic")->pixmap().isNull());
    w->observed.clear();
    EXPECT_FALSE(w->flasherPic_MouseDown(2, 2));
    EXPECT_EQ(w->observed, QStringList{"cmdLoadFolder In"});
}

TEST_F(eventsFixture, ResizingPlacesTheWellAndKeepsTheSplittersInside) {
    build();
    w->show();
    const int before = well->refreshes;
    w->resize(820, 520);
    EXPECT_GT(well->refreshes, before);
    EXPECT_EQ(named<editFieldUndoableTextEdit>(*w, "inBox")->geometry().bottom() + 1 + 3,
              named<controls::divider>(*w, "h_div_bottom")->geometry().top());
}

TEST_F(eventsFixture, MenuEnablingFollowsTheSelection) {
    message("m1", 1, 3.8e9, "one");
    message("m2", 1, 3.8e9 + 1, "two");
    build();
    w->show();
    list().load(1);
    struct Case {
        QStringList selected;
        bool some, one;
    } cases[] = {{{}, false, false}, {{"m1"}, true, true}, {{"m1", "m2"}, true, false}};
    const QStringList someItems{"MailMoveTo", "mailStatus", "MailDelete", "mailPrint", "FilePrint", "FileSaveAs"};
    const QStringList oneItems{"MailReply", "MailForward"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selected.join(",").toStdString());
        select(c.selected);
        w->Event_EnableMenuItems(*bar);
        for (const QString& n : someItems) EXPECT_EQ(bar->item(n)->isEnabled(), c.some) << n.toStdString();
        for (const QString& n : oneItems) EXPECT_EQ(bar->item(n)->isEnabled(), c.one) << n.toStdString();
        EXPECT_TRUE(bar->item("ToolsFind")->isEnabled());
        EXPECT_TRUE(bar->item("ToolsAdminister")->isEnabled());
    }
    // Find Again and Find In Next Folder wait for the first search.
    EXPECT_FALSE(bar->item("ToolsFindAgain")->isEnabled());
    EXPECT_FALSE(bar->item("ToolsFindInNextFolder")->isEnabled());
    app.findResults = {true};
    w->doFind("two", 1);
    w->Event_EnableMenuItems(*bar);
    EXPECT_TRUE(bar->item("ToolsFindAgain")->isEnabled());
    EXPECT_TRUE(bar->item("ToolsFindInNextFolder")->isEnabled());
    // Scan Network while no scan runs; Check Spelling once the word lists loaded.
    EXPECT_TRUE(bar->item("ToolsScanNetwork")->isEnabled());
    app.scanning = true;
    w->Event_EnableMenuItems(*bar);
    EXPECT_FALSE(bar->item("ToolsScanNetwork")->isEnabled());
    EXPECT_FALSE(bar->item("ToolsCheckSpelling")->isEnabled());
    w->setSpellerInitialized(true);
    w->Event_EnableMenuItems(*bar);
    EXPECT_TRUE(bar->item("ToolsCheckSpelling")->isEnabled());
    // A shortcut matched before enabling ran still checks its own condition.
    select({});
    w->observed.clear();
    EXPECT_TRUE(w->handle("mailreply"));
    EXPECT_TRUE(w->handle("MAILDELETE"));
    EXPECT_FALSE(w->handle("EditCopy"));
    EXPECT_TRUE(w->observed.isEmpty());
}

TEST_F(eventsFixture, ReplyKeepsOptionOnItsShortcut) {
    message("m1", 1, 3.8e9, "one");
    build();
    w->show();
    list().load(1);
    select({"m1"});
    desktop.modifiers = Qt::ControlModifier | Qt::AltModifier;
    w->Event_EnableMenuItems(*bar);
    EXPECT_EQ(bar->item("MailReply")->shortcut(), QKeySequence("Ctrl+Alt+R"));
    desktop.modifiers = Qt::ControlModifier;
    w->Event_EnableMenuItems(*bar);
    EXPECT_EQ(bar->item("MailReply")->shortcut(), QKeySequence("Ctrl+R"));
    // The command goes through the window: Reply runs (and reads Option itself).
    bar->setFrontWindowSource([this] { return w.get(); });
    w->observed.clear();
    EXPECT_TRUE(bar->runCommand("MailReply"));
    EXPECT_EQ(w->observed.filter("cmdReply"), QStringList{"cmdReply"});
}

TEST_F(eventsFixture, AdministrationAsksForTheCodeOnceARun) {
    build();
    app.codeAnswer = false;
    w->handle("ToolsAdminister");
    EXPECT_EQ(app.codeAsked, 1);
    EXPECT_FALSE(w->adminUser());
    EXPECT_EQ(app.adminOpened, 0);
    app.codeAnswer = true;
    w->handle("ToolsAdminister");
    EXPECT_TRUE(w->adminUser());
    EXPECT_EQ(app.adminOpened, 1);
    // Again: no code, and the open window is brought forward rather than a second made.
    w->handle("ToolsAdminister");
    EXPECT_EQ(app.codeAsked, 2);
    EXPECT_EQ(app.adminOpened, 1);
    EXPECT_TRUE(app.calls.contains("showWindow 1"));
    // Closed by the window: a later Administration opens a new one without the code.
    w->setWindowAdminState(false);
    EXPECT_FALSE(app.adminWindow->isVisible());
    EXPECT_EQ(w->myWindowAdmin(), nullptr);
    w->handle("ToolsAdminister");
    EXPECT_EQ(app.codeAsked, 2);
    EXPECT_EQ(app.adminOpened, 2);
}

TEST_F(eventsFixture, ScanNetworkRestartsTheInactivityCount) {
    build();
    const int resets = app.resets;
    w->handle("ToolsScanNetwork");
    EXPECT_EQ(app.calls.count("scanNetwork"), 1);
    EXPECT_EQ(app.resets, resets + 1);
    app.scanning = true;
    w->handle("ToolsScanNetwork");
    EXPECT_EQ(app.calls.count("scanNetwork"), 1);
}

TEST_F(eventsFixture, RenameAndDeleteOfFoldersOnlyWhileAUserFolderIsShown) {
    app.prefs["trashOptions"] = "720";  // the Trash is listed: four built-in folders
    build();
    auto fill = [this](const QStringList& texts, const QString& checked) {
        w->folders().folderMenu()->Items.clear();
        for (const QString& t : texts) {
            auto item = std::make_shared<ConItem>(t);
            item->Checked = t == checked;
            w->folders().folderMenu()->Items.push_back(item);
        }
    };
    const QStringList withFolders{"All", "In", "Sent", "Trash", "-", "a", "b", "-", "New...", "Rename...", "Delete"};
    const QStringList withoutFolders{"All", "In", "Sent", "Trash", "-", "New...", "Rename...", "Delete"};
    struct Case {
        int userFolders;
        QStringList items;
        QString checked;
        int rename;
        bool enabled;
    } cases[] = {{2, withFolders, "b", 9, true},
                 {2, withFolders, "In", 9, false},
                 {2, withFolders, "", 9, true} /* no mark: counted past the end */,
                 {0, withoutFolders, "In", 6, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.checked.toStdString());
        app.userFolders = c.userFolders;
        fill(c.items, c.checked);
        w->Event_EnableMenuItems(*bar);
        EXPECT_EQ(w->folders().folderMenu()->Items[c.rename]->Text, "Rename...");
        EXPECT_EQ(w->folders().folderMenu()->Items[c.rename]->Enabled, c.enabled);
        EXPECT_EQ(w->folders().folderMenu()->Items[c.rename + 1]->Enabled, c.enabled);
        EXPECT_TRUE(w->folders().folderMenu()->Items[c.rename - 1]->Enabled);  // New... stays
    }
}

TEST_F(eventsFixture, ASelectionChangeBringsTheMenusUpToDateFromTheLoop) {
    message("m1", 1, 3.8e9, "one");
    build();
    w->show();
    list().load(1);
    bar->setFrontWindowSource([this] { return w.get(); });
    bar->refresh(Qt::NoModifier);
    EXPECT_FALSE(bar->item("MailReply")->isEnabled());
    select({"m1"});
    EXPECT_FALSE(bar->item("MailReply")->isEnabled());  // not while the selection is changing
    QTest::qWait(1);
    EXPECT_TRUE(bar->item("MailReply")->isEnabled());
    EXPECT_TRUE(bar->item("MailDelete")->isEnabled());
}

TEST_F(eventsFixture, CtrlAltRRepliesThroughTheMenuBar) {
    message("m1", 1, 3.8e9, "one");
    build();
    bar->watchShortcuts(qApp);
    bar->attachWindow(w.get());
    w->show();
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    list().load(1);
    select({"m1"});
    list().setFocus();
    w->observed.clear();
    // Option and Command held: the key is matched after the enabling put it on Reply.
    desktop.modifiers = Qt::ControlModifier | Qt::AltModifier;
    QTest::keyClick(&list(), Qt::Key_R, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(w->observed.count("cmdReply"), 1);
    // Command alone keeps Reply's own key.
    desktop.modifiers = Qt::ControlModifier;
    QTest::keyClick(&list(), Qt::Key_R, Qt::ControlModifier);
    EXPECT_EQ(w->observed.count("cmdReply"), 2);
    desktop.modifiers = Qt::NoModifier;
}

TEST_F(eventsFixture, TheTransferProgressRunsOnTheFormsBarAndCaption) {
    build();
    w->show();
    ASSERT_NE(w->compose().transferProgress(), nullptr);
    EXPECT_TRUE(named<QProgressBar>(*w, "transferProgressBar")->isHidden());
    EXPECT_TRUE(named<QLabel>(*w, "transferProgressCaption")->isHidden());
    w->compose().transferProgress()->setCaption("Sending to bob");
    EXPECT_EQ(named<QLabel>(*w, "transferProgressCaption")->text(), "Sending to bob");
    EXPECT_EQ(w->compose().transferProgress()->getCaption(), "Sending to bob");
    // The display polls its client on the window's clock while it runs.
    struct fixedClient : progressClient {
        double value = 0;
        double ProgressClientGetValue() override { return value; }
    } source;
    mainwindow::formProgress& display = *w->compose().progressDisplay();
    progressClient* owner = display.client;
    display.client = &source;
    display.setVisible(true);
    EXPECT_FALSE(named<QProgressBar>(*w, "transferProgressBar")->isHidden());
    EXPECT_FALSE(named<QLabel>(*w, "transferProgressCaption")->isHidden());
    display.setMaximum(400);
    display.start();
    source.value = 100;
    clock.advance(mainwindow::formProgress::pollMs);
    EXPECT_EQ(named<QProgressBar>(*w, "transferProgressBar")->value(), 25);
    display.stop();
    source.value = 400;
    clock.advance(1000);
    EXPECT_EQ(named<QProgressBar>(*w, "transferProgressBar")->value(), 25);
    display.client = owner;
}

TEST_F(eventsFixture, SelectAllFromTheMenuSelectsEveryRowOfALargeListWhereverTheFocusIs) {
    constexpr int n = 20000;
    for (int i = 0; i < n; ++i) app.add(QStringLiteral("m%1").arg(i), 1, 3.8e9 + i, "s", "6", "carol");
    build();
    bar->setFrontWindowSource([this] { return w.get(); });
    w->show();
    QApplication::setActiveWindow(w.get());
    list().load(1);
    ASSERT_EQ(list().rowCount(), n);
    QAction* entry = bar->item("EditSelectAll");
    auto* button = w->findChild<QWidget*>("delete_but");
    ASSERT_TRUE(button);
    const struct {
        const char* what;
        std::function<void()> focus;
    } cases[] = {
        {"the list", [&] { list().setFocus(); }},
        {"a button", [&] { button->setFocus(); }},
        {"nothing",
         [&] {
             if (QWidget* f = QApplication::focusWidget()) f->clearFocus();
         }},
    };
    // The entry as the user picks it: the enabling first, then the entry.
    for (const auto& c : cases) {
        select({"m7"});
        c.focus();
        bar->refresh(Qt::NoModifier);
        EXPECT_TRUE(entry->isEnabled()) << c.what;
        entry->trigger();
        EXPECT_EQ(list().selCount(), n) << c.what;
        EXPECT_EQ(list().selectedIDs().size(), n) << c.what;
    }
    // In the reading pane Select All is the pane's: its text, the rows left alone.
    select({"m7"});
    named<editFieldUndoableTextEdit>(*w, "inBox")->setFocus();
    bar->refresh(Qt::NoModifier);
    entry->trigger();
    EXPECT_EQ(list().selCount(), 1);
    EXPECT_EQ(named<editFieldUndoableTextEdit>(*w, "inBox")->selLength(),
              named<editFieldUndoableTextEdit>(*w, "inBox")->toPlainText().size());
}
