// The program's windows over a real start-up in process: the main window of
// src/mainwindow in its frame with the menu bar, and an arriving flick
// announced with its sound and its alert window (offscreen, fake desktop,
// clock and sound system; the network on loopback only).
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <QFile>
#include <QMainWindow>
#include <QPointer>
#include <QTemporaryDir>

#include "widgets/attachmentwell.h"
#include "alert/windowalert.h"
#include "desk/alertregistry.h"
#include "app/arrivalhandler.h"
#include "desk/attention.h"
#include "kavimo/kavimowindows.h"
#include "kavimo/mainwindowadapter.h"
#include "app/quitsequence.h"
#include "builtin/builtinresources.h"
#include "engine/rlmessenger.h"
#include "foundation/fhash.h"
#include "common/quietmessengerclient.h"
#include "common/testutil.h"
#include "node/rldestinationlist.h"
#include "editing/speller.h"
#include "lock/kvhidinghandler.h"
#include "mainwindow/kavimowinstatenew.h"
#include "mainwindow/messagelist.h"
#include "mainwindow/windowmain.h"
#include "menus/bevelpopup.h"
#include "menus/menu.h"
#include "platform/alerts.h"
#include "platform/audio.h"
#include "platform/clock.h"
#include "platform/widgets/processdeclares.h"
#include "platform/screens.h"
#include "platform/widgets/windowregistry.h"
#include "prefswindows/windownetworking.h"
#include "prefswindows/windowprefs.h"
#include "records/attachmentsstuff.h"
#include "records/rlattacher.h"
#include "records/rlenvelope.h"
#include "records/rlmessage.h"
#include "settings/kvprefs.h"
#include "settings/kvnetworking.h"
#include "settings/useridentity.h"
#include "shots.h"

namespace {
struct fixedName : namePrompt {
    bool askName(QString& n, const QString&) override {
        n = "Front Desk";
        return true;
    }
};

// A copy of the program started in process over a fresh user ("Front Desk")
// whose discovery is off and whose port is a free one on loopback.
struct startedProgram {
    QTemporaryDir dir;
    platform::FakeClock clock;
    platform::FakeDesktop desktop;
    builtin::builtinResources resources;
    kavimoWindows windows{desktop, clock, resources};
    randomGetter random;
    platform::FakeAudio audio;
    platform::WindowRegistry windowList{QCoreApplication::instance()};
    platform::ProcessDeclares process{windowList};
    appParts parts{clock, desktop, windows, resources, random, process};
    std::unique_ptr<appController> controller;

    // Makes the user and starts the program; false when either fails.
    bool start() {
        const QString data = dir.filePath("data/Kavimo 5/Data");
        QDir().mkpath(data);
        {
            fixedName name;
            if (!userIdentity::make(data, installationKey::keyFile(dir.filePath("config")), name, desktop))
                return false;
            auto n = KVnetworking::make(data);
            n->set_("listenPort", Value(testutil::freeTcpPort()));
            n->set_("useUDPscan", Value(false));
            n->set_("useRendezvous", Value(false));
            if (!n->save()) return false;
        }
        parts.dataBase = dir.filePath("data");
        parts.configFolder = dir.filePath("config");
        parts.sharedFolder = parts.dataBase;
        parts.bindAddress = "127.0.0.1";
        parts.broadcastAddress = "127.255.255.255";
        parts.instanceName = dir.filePath("instance");
        parts.audio = &audio;
        parts.resourcesFolder = QStringLiteral(KAVIMO_RESOURCES_DIR);
        controller = std::make_unique<appController>(parts);
        windows.bind(controller->services());
        controller->start();
        return testutil::waitFor([&] { return controller->started() || controller->endedEarly(); }, 20000) &&
               controller->started();
    }
};
}  // namespace

TEST(ProgramWindows, TheMainWindowCarriesTheMenuBarAndAFlickIsAnnouncedWithItsAlert) {
    startedProgram program;
    platform::FakeDesktop& desktop = program.desktop;
    platform::FakeAudio& audio = program.audio;
    ASSERT_TRUE(program.start());
    appController& c = *program.controller;
    Menu* bar = c.bar();

    // The real main window, in a frame that holds the menu bar.
    auto* frame = qobject_cast<QMainWindow*>(c.run().theMainWin()->widget());
    ASSERT_TRUE(frame);
    auto* main = qobject_cast<mainwindow::WindowMain*>(frame->centralWidget());
    ASSERT_TRUE(main);
    EXPECT_EQ(frame->menuBar(), bar);
    EXPECT_FALSE(c.takeMenuBar());
    EXPECT_EQ(frame->windowTitle(), QString("Kavimo – Front Desk"));
    EXPECT_TRUE(frame->isVisible());
    EXPECT_EQ(c.run().theMainWin()->folderShown(), "In");
    // The spell checker's word list comes from the program's resources, read
    // while the window answers; then Check Spelling is offered.
    ASSERT_TRUE(testutil::waitFor([&] { return main->spellerInitialized(); }, 20000));
    EXPECT_TRUE(main->compose().outBox()->autoSpelling);
    // The bar's Folders, Move to, Set Status to and Templates menus are the window's.
    EXPECT_EQ(main->folders().theFolderMenu(), bar->menuNamed("theFolderMenu"));
    EXPECT_EQ(main->folders().MailMoveTo(), bar->menuNamed("MailMoveTo"));
    EXPECT_EQ(main->folders().mailStatus(), bar->menuNamed("mailStatus"));
    EXPECT_EQ(main->compose().theTemplateMenu(), bar->menuNamed("theTemplateMenu"));
    QStringList folderTexts;
    for (QAction* a : bar->menuNamed("theFolderMenu")->actions()) folderTexts << a->text();
    EXPECT_TRUE(folderTexts.contains("In")) << folderTexts.join("|").toStdString();
    EXPECT_FALSE(folderTexts.contains("Edit...."));
    EXPECT_EQ(bar->menuNamed("mailStatus")->actions().size(), 8);
    EXPECT_GE(frame->width(), mainwindow::mainLayout::formWidth);
    EXPECT_EQ(c.lockParts().hiding()->hideState, 0);
    EXPECT_EQ(c.lockParts().hiding()->notifyWindow(), frame);
    saveShot(*frame, "program_main_window");

    // Files opened become attachments of the message being composed.
    c.OpenDocument({"/tmp/a.txt"});
    ASSERT_TRUE(main->compose().attachments());
    EXPECT_EQ(main->compose().attachments()->getCount(), 1);
    EXPECT_EQ(main->compose().attachments()->menuItems(true).back().first, QString("/tmp/a.txt"));
    EXPECT_EQ(main->compose().attachments_bvb()->smallNum, 1);

    // A flick arrives while the program is in the background: its sound, the
    // mark, and its alert window, placed and shown by the lock's handler.
    c.Deactivate();
    EXPECT_EQ(c.lockParts().hiding()->hideState, 1);
    auto flick = std::make_shared<RLmessage>();
    flick->set("id", Value(QString("77")));
    flick->set("orig", Value(QString("Ann Lee")));
    flick->set("KVtype", Value(QString("alert")));
    flick->set("date", Value(QString("3000000000")));
    flick->set("text", Value(QString("Lunch at noon?")));
    c.messengerWatch().RLmessengerClientNewMessage(flick, nullptr);
    EXPECT_EQ(audio.played, QStringList{"Kavimo Bing!.wav@0.9"});
    ASSERT_TRUE(c.arrivals()->notify());
    EXPECT_TRUE(c.arrivals()->notify()->pending());
    auto* alert = qobject_cast<WindowAlert*>(c.alerts().window("77"));
    ASSERT_TRUE(alert);
    EXPECT_TRUE(alert->isVisible());
    EXPECT_TRUE(alert->windowTitle().contains("Ann Lee"));
    EXPECT_TRUE(alert->topLeftSet);
    saveShot(*alert, "program_alert");

    // Coming back takes the mark down; Open closes the alert and shows the main window.
    c.Activate();
    EXPECT_FALSE(c.arrivals()->notify());
    alert->doOpen();
    EXPECT_TRUE(testutil::waitFor([&] { return !c.alerts().window("77"); }));
    EXPECT_TRUE(frame->isVisible());

    // Mail to oneself travels the real network side and lands in the list shown.
    EXPECT_EQ(main->message_lb()->rowCount(), 0);
    sendRequest note;
    note.kind = "mail";
    note.text = "Note to self";
    note.recipients = {"Front Desk"};
    c.session().send(note);
    ASSERT_TRUE(testutil::waitFor([&] { return main->message_lb()->rowCount() == 1; }, 20000));
    EXPECT_TRUE(main->message_lb()->cell(0, 4).contains("Note to self"));
    saveShot(*frame, "program_main_window_with_mail");

    // Mail with an attachment the way the window sends it: the attacher
    // lives until the messenger has built the message, and no longer.
    QTemporaryDir files;
    const QString path = files.filePath("note.txt");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("hello");
    }
    auto attacher = std::make_shared<RLattacher>(nullptr);
    attacher->add(path);
    std::weak_ptr<RLattacher> held = attacher;
    main->app().send(sendRequest{
        .kind = "mail", .text = "With a file", .recipients = {"Front Desk"}, .attacher = std::move(attacher)});
    EXPECT_FALSE(held.expired());
    ASSERT_TRUE(testutil::waitFor([&] { return main->message_lb()->rowCount() == 2; }, 20000));
    EXPECT_TRUE(held.expired());
    // Its attachment is extracted beside its bundle on arrival; wait for the end of that.
    QString withFile;
    for (int r = 0; r < main->message_lb()->rowCount(); ++r)
        if (main->message_lb()->cell(r, 4).contains("With a file")) withFile = main->message_lb()->getRowMessageID(r);
    auto arrived = c.session().messenger().getMessage(withFile);
    ASSERT_TRUE(arrived);
    auto bundle = arrived->get("encs").as<FileRef>();
    ASSERT_TRUE(bundle);
    const QString extracted = attachmentsStuff::getAttachmentFolderFromBundle(bundle->path()) + "/note.txt";
    ASSERT_TRUE(testutil::waitFor([&] { return QFile::exists(extracted); }, 20000));
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();

    // The list editors and the users window open from their commands, one
    // editor of a kind at a time.
    auto visible = [](const QString& title) {
        int n = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->windowTitle() == title) ++n;
        return n;
    };
    for (const char* command : {"EditGroups", "EditGroups", "EditTemplates", "EditFlickbacks", "EditUsers"})
        EXPECT_TRUE(c.runMenuCommand(command)) << command;
    for (const char* title : {"Groups", "Templates", "Flickbacks", "Users"}) EXPECT_EQ(visible(title), 1) << title;
    EXPECT_TRUE(desktop.alerts.isEmpty());
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowTitle() == "Groups") saveShot(*w, "program_groups");
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w != frame) w->close();
}

// ---- the main window's place -------------------------------------------------------------

namespace {
// One start of the program with its real windows over a prepared folder.
struct programRun {
    explicit programRun(const QString& base)
        : windows(desktop, clock, resources), parts(clock, desktop, windows, resources, random, process) {
        parts.dataBase = base + "/data";
        parts.configFolder = base + "/config";
        parts.sharedFolder = parts.dataBase;
        parts.bindAddress = "127.0.0.1";
        parts.broadcastAddress = "127.255.255.255";
        parts.instanceName = base + "/instance";
        c = std::make_unique<appController>(parts);
        windows.bind(c->services());
        c->start();
    }
    ~programRun() {
        c.reset();
        testutil::pumpEvents();
    }
    QMainWindow* frame() const {
        return c && c->run().theMainWin() ? qobject_cast<QMainWindow*>(c->run().theMainWin()->widget()) : nullptr;
    }
    // The main window's record as the store holds it now.
    std::shared_ptr<windowState> record() const { return c->stores().winStates().get("main").as<windowState>(); }

    platform::FakeClock clock;
    platform::FakeDesktop desktop;
    builtin::builtinResources resources;
    kavimoWindows windows;
    randomGetter random;
    platform::WindowRegistry windowList{QCoreApplication::instance()};
    platform::ProcessDeclares process{windowList};
    appParts parts;
    std::unique_ptr<appController> c;
};

void prepareFolder(const QString& base) {
    const QString data = base + "/data/Kavimo 5/Data";
    QDir().mkpath(data);
    platform::FakeDesktop desktop;
    fixedName name;
    ASSERT_TRUE(userIdentity::make(data, installationKey::keyFile(base + "/config"), name, desktop));
    auto n = KVnetworking::make(data);
    n->set_("listenPort", Value(testutil::freeTcpPort()));
    n->set_("useUDPscan", Value(false));
    n->set_("useRendezvous", Value(false));
    ASSERT_TRUE(n->save());
}

// Stores the main window's layout as a copy that quit there would have left it.
void storeMainLayout(const QString& base, QRect place) {
    auto states =
        preferences::make(base + "/data/Kavimo 5", nullptr, "window states", preferences::prefsFileType, "Preferences");
    auto r = std::make_shared<mainwindow::kavimoWinStateNew>();
    r->setTop(place.y());
    r->setLeft(place.x());
    r->setHeight(place.height());
    r->setWidth(place.width());
    r->setVisible(true);
    r->setSortColumn(5);
    r->setSortDirection(-1);
    r->setCurFolder("In");
    states->set_("main", Value(r));
    ASSERT_TRUE(states->save());
}
}  // namespace

TEST(ProgramWindows, TheMainWindowComesBackWhereItWasOnAScreen) {
    // Two screens side by side; the main one has a panel of 24 pixels at its top.
    platform::ScopedFakeScreens screens({{QRect(0, 0, 1280, 800), QRect(0, 24, 1280, 776), 24},
                                         {QRect(1280, 0, 1024, 768), QRect(1280, 0, 1024, 768), 24}});
    const QPoint onMain(5, 24 + 27);  // where a place on no screen goes
    struct row {
        const char* what;
        QRect stored;
        QRect expected;  // empty: the first-run layout instead
    };
    const row rows[]{
        {"on the main screen", QRect(60, 100, 900, 600), QRect(60, 100, 900, 600)},
        {"on the second screen", QRect(1400, 50, 800, 500), QRect(1400, 50, 800, 500)},
        {"right of every screen", QRect(5000, 100, 900, 600), QRect(onMain, QSize(900, 600))},
        {"below every screen", QRect(100, 3000, 900, 600), QRect(onMain, QSize(900, 600))},
        {"left of every screen", QRect(-3000, 100, 900, 600), QRect(onMain, QSize(900, 600))},
        {"under the main screen's panel", QRect(100, 10, 900, 600), QRect()},
    };
    for (const row& r : rows) {
        QTemporaryDir dir;
        prepareFolder(dir.path());
        storeMainLayout(dir.path(), r.stored);
        programRun run(dir.path());
        ASSERT_TRUE(testutil::waitFor([&] { return run.c->started() || run.c->endedEarly(); }, 20000)) << r.what;
        testutil::pumpEvents();
        QMainWindow* frame = run.frame();
        ASSERT_TRUE(frame) << r.what;
        EXPECT_TRUE(frame->isVisible()) << r.what;
        auto record = run.record();
        ASSERT_TRUE(record) << r.what;
        if (r.expected.isEmpty()) {
            // The record is replaced by one of the window as it opened (the
            // desktop then places it).
            EXPECT_GE(frame->width(), mainwindow::mainLayout::formWidth) << r.what;
            EXPECT_NE(record->top(), r.stored.y()) << r.what;
            EXPECT_EQ(QSize(record->width(), record->height()), frame->size()) << r.what;
        } else {
            EXPECT_EQ(frame->geometry(), r.expected) << r.what;
            // The record describes the frame, corrections included.
            EXPECT_EQ(QRect(record->left(), record->top(), record->width(), record->height()), frame->geometry())
                << r.what;
        }
    }

    // A stored size below the window's smallest is raised to it.
    {
        QTemporaryDir dir;
        prepareFolder(dir.path());
        storeMainLayout(dir.path(), QRect(60, 100, 50, 40));
        programRun run(dir.path());
        ASSERT_TRUE(testutil::waitFor([&] { return run.c->started(); }, 20000));
        QMainWindow* frame = run.frame();
        ASSERT_TRUE(frame);
        // (The content area's place: the frame's border lies outside it.)
        EXPECT_EQ(frame->geometry().topLeft(), QPoint(60, 100));
        EXPECT_EQ(frame->size(), frame->minimumSize());
        EXPECT_GE(frame->width(), mainwindow::mainLayout::formWidth);
    }
}

TEST(ProgramWindows, TheMainWindowsPlaceIsRecordedAndRestoredAtTheNextStart) {
    platform::ScopedFakeScreens screens({{QRect(0, 0, 1280, 800), QRect(0, 24, 1280, 776), 24}});
    QTemporaryDir dir;
    prepareFolder(dir.path());
    const QRect moved(300, 200, 1000, 700);
    {
        programRun run(dir.path());
        ASSERT_TRUE(testutil::waitFor([&] { return run.c->started(); }, 20000));
        QMainWindow* frame = run.frame();
        ASSERT_TRUE(frame);
        // The first start stores the window as it opened.
        ASSERT_TRUE(run.record());
        // The user moves and resizes the window.
        frame->setGeometry(moved);
        ASSERT_TRUE(testutil::waitFor([&] {
            auto r = run.record();
            return r && QRect(r->left(), r->top(), r->width(), r->height()) == moved;
        }));
        saveShot(*frame, "program_main_window_restored");
    }
    // The next start puts it back there.
    programRun run(dir.path());
    ASSERT_TRUE(testutil::waitFor([&] { return run.c->started(); }, 20000));
    ASSERT_TRUE(run.frame());
    EXPECT_EQ(run.frame()->geometry(), moved);
    EXPECT_TRUE(run.frame()->isVisible());

    // Closing the window outside a quit, on a desktop without a tray (as
    // here), minimises it: the window manager's task list leads back to it.
    // The lock hears the program go to the background.
    QMainWindow* frame = run.frame();
    EXPECT_FALSE(frame->close());
    EXPECT_TRUE(frame->isMinimized());
    EXPECT_TRUE(frame->isVisible());
    EXPECT_TRUE(run.process.isCarbonAppVisible());
    EXPECT_TRUE(run.c->run().inBackground());
    EXPECT_EQ(run.c->lockParts().hiding()->hideState, 1);  // in the background, not locked
    EXPECT_EQ(run.frame(), frame);
    // Coming back shows it again where it was.
    run.c->Activate();
    EXPECT_TRUE(testutil::waitFor([&] { return frame->isVisible(); }));
    EXPECT_EQ(frame->geometry(), moved);
}

// ---- the main window at quit ---------------------------------------------------------------

TEST(ProgramWindows, AtQuitTheMainWindowStoresItsLayoutAndEmptiesTrashAndSentAsTheSettingsSay) {
    platform::ScopedFakeScreens screens({{QRect(0, 0, 1280, 800), QRect(0, 24, 1280, 776), 24}});
    struct row {
        const char* what;
        int trashOptions, sentMailOptions;
        bool trashEmptied, sentEmptied;
        bool firstAutoDelete = false;  // the first automatic deletion asks (answered No)
    };
    const row rows[]{
        {"empty trash when quitting", -1, 720, true, false},
        {"delete sent mail when quitting", 720, -1, false, true},
        {"both when quitting", -1, -1, true, true},
        {"neither", 720, -2, false, false},
        {"the first automatic deletion refused", 720, -1, false, false, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        QTemporaryDir dir;
        prepareFolder(dir.path());
        programRun run(dir.path());
        ASSERT_TRUE(testutil::waitFor([&] { return run.c->started(); }, 20000));
        QMainWindow* frame = run.frame();
        ASSERT_TRUE(frame);
        appController& c = *run.c;
        c.stores().prefs()->set("firstAutoDelete", Value(r.firstAutoDelete));
        c.stores().prefs()->set("trashOptions", Value(r.trashOptions));
        c.stores().prefs()->set("sentMailOptions", Value(r.sentMailOptions));
        // Two old messages in the Trash, two in Sent, one in In.
        const QStringList trash{"t1", "t2"}, sent{"s1", "s2"};
        auto put = [&](const QString& id, int32_t folder) {
            auto e = std::make_shared<RLenvelope>(id, "Bob", 1000.0, "Lunch", folder, folder == RLenvelope::folderSent);
            return c.session().messenger().envelopes()->trySet(id, Value(e));
        };
        for (const QString& id : trash) ASSERT_TRUE(put(id, RLenvelope::folderTrash));
        for (const QString& id : sent) ASSERT_TRUE(put(id, RLenvelope::folderSent));
        ASSERT_TRUE(put("i1", RLenvelope::folderIn));
        // The user shows "All", which only the window's closing records.
        c.run().theMainWin()->cmdLoadFolder("All");
        ASSERT_EQ(c.run().theMainWin()->folderShown(), "All");
        const QString envelopes = c.session().messenger().dataFolder() + "/envelopes";
        const QString statesFolder = dir.path() + "/data/Kavimo 5";

        EXPECT_FALSE(c.quitRequest(true));
        EXPECT_EQ(run.desktop.quits, 1);
        EXPECT_TRUE(c.run().quitting());
        // The window closed as the program quits: not hidden, not locked.
        EXPECT_FALSE(frame->isVisible());
        EXPECT_TRUE(run.process.isCarbonAppVisible());
        EXPECT_EQ(c.lockParts().hiding()->hideState, 0);
        EXPECT_EQ(run.desktop.questions.size(), r.firstAutoDelete ? 1 : 0);

        // What the disk holds now.
        fHash store(envelopes);
        for (const QString& id : trash) EXPECT_EQ(store.defined(id), !r.trashEmptied) << id.toStdString();
        for (const QString& id : sent) EXPECT_EQ(store.defined(id), !r.sentEmptied) << id.toStdString();
        EXPECT_TRUE(store.defined("i1"));
        auto states =
            preferences::make(statesFolder, nullptr, "window states", preferences::prefsFileType, "Preferences");
        auto record = states->get("main").as<mainwindow::kavimoWinStateNew>();
        ASSERT_TRUE(record);
        EXPECT_EQ(record->curFolder(), "All");
        EXPECT_EQ(QRect(record->left(), record->top(), record->width(), record->height()), frame->geometry());

        // A second Quit runs the window's closing no more.
        ASSERT_TRUE(put("t3", RLenvelope::folderTrash));
        EXPECT_FALSE(c.quitRequest(true));
        EXPECT_EQ(run.desktop.quits, 2);
        EXPECT_TRUE(fHash(envelopes).defined("t3"));
    }
}

TEST(ProgramWindows, AQuitCancelledInItsDialogLeavesTheMainWindowOpenAndItsMailAlone) {
    struct cancel : quitOptionsAsker {
        int asked = 0;
        int32_t askQuitOptions() override {
            ++asked;
            return 0;
        }
    } asker;
    QTemporaryDir dir;
    prepareFolder(dir.path());
    programRun run(dir.path());
    ASSERT_TRUE(testutil::waitFor([&] { return run.c->started(); }, 20000));
    QMainWindow* frame = run.frame();
    ASSERT_TRUE(frame);
    appController& c = *run.c;
    c.stores().prefs()->set("quitOptions", Value(1));
    c.stores().prefs()->set("trashOptions", Value(-1));
    auto e = std::make_shared<RLenvelope>("t1", "Bob", 1000.0, "Lunch", RLenvelope::folderTrash, false);
    ASSERT_TRUE(c.session().messenger().envelopes()->trySet("t1", Value(e)));
    c.quitter()->setAsker(&asker);
    c.run().setInBackground(false);

    EXPECT_TRUE(c.quitRequest(false));
    EXPECT_EQ(asker.asked, 1);
    EXPECT_FALSE(c.run().quitting());
    EXPECT_EQ(run.desktop.quits, 0);
    EXPECT_TRUE(frame->isVisible());
    EXPECT_TRUE(fHash(c.session().messenger().dataFolder() + "/envelopes").defined("t1"));
    // The window still refuses an ordinary close and, without a tray, is minimised.
    EXPECT_FALSE(frame->close());
    EXPECT_TRUE(frame->isMinimized());
    EXPECT_TRUE(fHash(c.session().messenger().dataFolder() + "/envelopes").defined("t1"));
}

// Every control of the program's windows, as the program makes them, has an
// object name for the test driver and an accessible name for a screen reader:
// the main window in its frame, then each window a menu command opens.
TEST(ProgramWindows, EveryControlOfEveryWindowIsNamed) {
    startedProgram program;
    ASSERT_TRUE(program.start());
    appController& c = *program.controller;
    QWidget* frame = c.run().theMainWin()->widget();
    ASSERT_TRUE(frame);
    EXPECT_EQ(testutil::unnamedControls(frame), "");

    struct row {
        const char* command;
        const char* title;
    };
    const row rows[] = {
        {"EditPrefs", "Preferences"},       {"EditNetworking", "Networking"}, {"EditUsers", "Users"},
        {"EditGroups", "Groups"},           {"EditTemplates", "Templates"},   {"EditFlickbacks", "Flickbacks"},
        {"AutoRepliesEdit", "Auto Replies"}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.command);
        const QWidgetList before = QApplication::topLevelWidgets();
        EXPECT_TRUE(c.runMenuCommand(r.command));
        QList<QWidget*> opened;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w != frame && (!before.contains(w) || w->windowTitle() == r.title)) opened << w;
        ASSERT_FALSE(opened.isEmpty());
        for (QWidget* w : opened) {
            EXPECT_EQ(testutil::unnamedControls(w), "") << w->windowTitle().toStdString();
            w->close();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    EXPECT_TRUE(program.desktop.alerts.isEmpty());
}

// The preferences and networking windows stay until closed; when the
// program's windows go with them still open, they go too, so the next
// program makes its own instead of one bound to what was freed.
TEST(ProgramWindows, PreferencesLeftOpenGoWithTheProgramsWindows) {
    QList<QPointer<QWidget>> leftOpen;
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        startedProgram program;
        ASSERT_TRUE(program.start());
        EXPECT_EQ(program.windows.prefsWindow(), nullptr);
        EXPECT_EQ(program.windows.networkingWindow(), nullptr);
        ASSERT_TRUE(program.controller->runMenuCommand("EditPrefs"));
        ASSERT_TRUE(program.controller->runMenuCommand("EditNetworking"));
        QPointer<WindowPrefs> prefs = program.windows.prefsWindow();
        QPointer<windowNetworking> networking = program.windows.networkingWindow();
        ASSERT_NE(prefs, nullptr);
        ASSERT_NE(networking, nullptr);
        // Asked again, the open ones come forward.
        ASSERT_TRUE(program.controller->runMenuCommand("EditPrefs"));
        ASSERT_TRUE(program.controller->runMenuCommand("EditNetworking"));
        EXPECT_EQ(program.windows.prefsWindow(), prefs);
        EXPECT_EQ(program.windows.networkingWindow(), networking);
        leftOpen << QPointer<QWidget>(prefs.data()) << QPointer<QWidget>(networking.data());
    }
    for (const QPointer<QWidget>& w : leftOpen) EXPECT_EQ(w, nullptr);
}

// What the program hands to its windows and stores: no service is missing
// and no dialog is a stand-in that always answers "cancelled".
TEST(ProgramWindows, EveryServiceHandedToTheWindowsIsReal) {
    startedProgram program;
    ASSERT_TRUE(program.start());
    appController& c = *program.controller;

    prefsWindowServices& prefs = program.windows.services(c.services(), c.session());
    const std::pair<const char*, const void*> handed[] = {
        {"prefs", prefs.prefs.get()},
        {"networking", prefs.networking.get()},
        {"winStates", prefs.winStates.get()},
        {"soundList", prefs.soundList},
        {"picker", prefs.picker},
        {"currentPrefGroup", prefs.currentPrefGroup},
        {"scanListEditor", prefs.scanListEditor},
        {"network", prefs.network},
    };
    for (const auto& [name, service] : handed) EXPECT_NE(service, nullptr) << name;
    editors::editorServices& editing = program.windows.editorServices(c.services(), c.session());
    EXPECT_TRUE(editing.winStates && editing.flickbacks && editing.autoReplies && editing.templates && editing.groups);

    auto* main = dynamic_cast<mainWindowAdapter*>(c.run().theMainWin());
    ASSERT_TRUE(main);
    EXPECT_EQ(main->wellServices().extractions, &c.extractions());
    ASSERT_TRUE(c.hasSession());
    ASSERT_TRUE(c.session().messenger().reRegisterBonjour());

    // The networking dialog's facts come from the node and the server.
    EXPECT_FALSE(prefs.network->noBonjour());
    EXPECT_TRUE(prefs.network->serverNames().isEmpty());
    RLdestinationPtr d;
    c.session().node().destinationList->makeIfNotDefined("Relay Desk", d, QString(), "5.0", "s", 0);
    EXPECT_EQ(prefs.network->serverNames(), QStringList{"Relay Desk"});

    // The dialogs open as real windows: the reminder's "Custom…" and the scan list.
    struct opened {
        QString title;
        void watch() {
            QTimer::singleShot(50, [this] {
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (auto* dialog = qobject_cast<QDialog*>(w); dialog && dialog->isVisible()) {
                        title = dialog->windowTitle();
                        dialog->reject();
                        return;
                    }
                watch();
            });
        }
    };
    opened reminder;
    reminder.watch();
    double when = 0;
    EXPECT_FALSE(main->reminderDialog()(when, c.run().theMainWin()->widget()));
    EXPECT_FALSE(reminder.title.isEmpty());
    opened scanList;
    scanList.watch();
    QString ranges;
    int32_t timeout = 2, maxConnections = 50;
    EXPECT_FALSE(prefs.scanListEditor->init(ranges, timeout, maxConnections));
    EXPECT_EQ(scanList.title, "TCP/IP Scanning Addresses");
}

// Scans run on the schedule the networking settings give: none while it is
// off, then every time the once-a-minute check finds a minute has gone by.
TEST(ProgramWindows, ScansRunOnTheScheduleOfTheNetworkingSettings) {
    startedProgram program;
    ASSERT_TRUE(program.start());
    appController& c = *program.controller;
    struct counter : testutil::quietMessengerClient {
        int starting = 0, finished = 0;
        void RLmessengerClientNetworkScanStarting() override { ++starting; }
        void RLmessengerClientNetworkScanFinished() override { ++finished; }
    } scans;
    c.messengerWatch().addListener(&scans);
    const auto minutes = [&](int n) {
        for (int i = 0; i < n; ++i) {
            program.clock.advance(60000);
            if (!testutil::waitFor([&] { return scans.finished == scans.starting; }, 20000)) return false;
        }
        return true;
    };
    program.clock.advance(1000);  // the first scan after the start
    ASSERT_TRUE(testutil::waitFor([&] { return scans.finished == 1; }, 20000));
    ASSERT_TRUE(minutes(5));
    EXPECT_EQ(scans.starting, 1);

    c.stores().networking()->set("scheduleScanTimelength", Value(int32_t(1)));
    c.stores().networking()->set("scheduleScanTimeUnit", Value(int32_t(0)));
    c.stores().networking()->set("scheduleScan", Value(true));
    ASSERT_TRUE(minutes(5));
    EXPECT_EQ(scans.starting, 1 + 3);
    c.stores().networking()->set("scheduleScan", Value(false));
    ASSERT_TRUE(minutes(3));
    EXPECT_EQ(scans.starting, 1 + 3);
    c.messengerWatch().removeListener(&scans);
}

// The desktop activates the frame, not the main window inside it: the main
// window hears of it all the same (its folder button follows).
TEST(ProgramWindows, TheMainWindowHearsItsFramesActivation) {
    startedProgram program;
    ASSERT_TRUE(program.start());
    auto* frame = qobject_cast<QMainWindow*>(program.controller->run().theMainWin()->widget());
    ASSERT_TRUE(frame);
    auto* main = qobject_cast<mainwindow::WindowMain*>(frame->centralWidget());
    ASSERT_TRUE(main);
    QWidget other;
    other.setObjectName("other");
    other.show();
    other.activateWindow();
    ASSERT_TRUE(testutil::waitFor([&] { return other.isActiveWindow(); }, 5000));
    EXPECT_FALSE(main->folders().folders_bvb()->isEnabled());
    frame->activateWindow();
    ASSERT_TRUE(testutil::waitFor([&] { return frame->isActiveWindow(); }, 5000));
    EXPECT_TRUE(main->folders().folders_bvb()->isEnabled());
}
