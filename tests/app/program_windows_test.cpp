// The program's windows over a real start-up in process: the main window of
// src/mainwindow in its frame with the menu bar, and an arriving flick
// announced with its sound and its alert window (offscreen, fake desktop,
// clock and sound system; the network on loopback only).
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QMainWindow>
#include <QTemporaryDir>

#include "alert/windowalert.h"
#include "app/alertregistry.h"
#include "app/arrivalhandler.h"
#include "app/attention.h"
#include "app/exe/kavimowindows.h"
#include "app/exe/mainwindowadapter.h"
#include "builtin/builtinresources.h"
#include "common/testutil.h"
#include "editing/speller.h"
#include "lock/kvhidinghandler.h"
#include "mainwindow/messagelist.h"
#include "mainwindow/windowmain.h"
#include "menus/bevelpopup.h"
#include "menus/menu.h"
#include "platform/alerts.h"
#include "platform/audio.h"
#include "platform/clock.h"
#include "platform/processdeclares.h"
#include "platform/widgets/windowregistry.h"
#include "records/attachmentsstuff.h"
#include "records/rlattacher.h"
#include "records/rlmessage.h"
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
            if (!userIdentity::make(data, installationKey::keyFile(dir.filePath("config")), name, desktop)) return false;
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
        windows.bind(*controller);
        controller->start();
        return testutil::waitFor([&] { return controller->started || controller->endedEarly; }, 20000) &&
               controller->started;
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
    auto* frame = qobject_cast<QMainWindow*>(c.theMainWin->widget());
    ASSERT_TRUE(frame);
    auto* main = qobject_cast<mainwindow::WindowMain*>(frame->centralWidget());
    ASSERT_TRUE(main);
    EXPECT_EQ(frame->menuBar(), bar);
    EXPECT_FALSE(c.takeMenuBar());
    EXPECT_EQ(frame->windowTitle(), QString("Kavimo – Front Desk"));
    EXPECT_TRUE(frame->isVisible());
    EXPECT_EQ(c.theMainWin->folderShown(), "In");
    // The spell checker's word list comes from the program's resources, read
    // while the window answers; then Check Spelling is offered.
    ASSERT_TRUE(testutil::waitFor([&] { return main->spellerInitialized; }, 20000));
    EXPECT_TRUE(main->outBox()->autoSpelling);
    // The bar's Folders, Move to, Set Status to and Templates menus are the window's.
    EXPECT_EQ(main->theFolderMenu, bar->menuNamed("theFolderMenu"));
    EXPECT_EQ(main->MailMoveTo, bar->menuNamed("MailMoveTo"));
    EXPECT_EQ(main->mailStatus, bar->menuNamed("mailStatus"));
    EXPECT_EQ(main->theTemplateMenu, bar->menuNamed("theTemplateMenu"));
    QStringList folderTexts;
    for (QAction* a : bar->menuNamed("theFolderMenu")->actions()) folderTexts << a->text();
    EXPECT_TRUE(folderTexts.contains("In")) << folderTexts.join("|").toStdString();
    EXPECT_FALSE(folderTexts.contains("Edit...."));
    EXPECT_EQ(bar->menuNamed("mailStatus")->actions().size(), 8);
    EXPECT_GE(frame->width(), mainwindow::WindowMain::formWidth);
    EXPECT_EQ(c.hiding->hideState, 0);
    EXPECT_EQ(c.hiding->notifyWindow(), frame);
    saveShot(*frame, "program_main_window");

    // Files opened become attachments of the message being composed.
    c.OpenDocument({"/tmp/a.txt"});
    ASSERT_TRUE(main->attachments);
    EXPECT_EQ(main->attachments->getCount(), 1);
    EXPECT_EQ(main->attachments->menuItems(true).back().first, QString("/tmp/a.txt"));
    EXPECT_EQ(main->attachments_bvb()->smallNum, 1);

    // A flick arrives while the program is in the background: its sound, the
    // mark, and its alert window, placed and shown by the lock's handler.
    c.Deactivate();
    EXPECT_EQ(c.hiding->hideState, 1);
    auto flick = std::make_shared<RLmessage>();
    flick->set("id", Value(QString("77")));
    flick->set("orig", Value(QString("Ann Lee")));
    flick->set("KVtype", Value(QString("alert")));
    flick->set("date", Value(QString("3000000000")));
    flick->set("text", Value(QString("Lunch at noon?")));
    c.RLmessengerClientNewMessage(flick, nullptr);
    EXPECT_EQ(audio.played, QStringList{"Kavimo Bing!.wav@0.9"});
    ASSERT_TRUE(c.arrivals->notify);
    EXPECT_TRUE(c.arrivals->notify->pending());
    auto* alert = qobject_cast<WindowAlert*>(c.alerts->window("77"));
    ASSERT_TRUE(alert);
    EXPECT_TRUE(alert->isVisible());
    EXPECT_TRUE(alert->windowTitle().contains("Ann Lee"));
    EXPECT_TRUE(alert->topLeftSet);
    saveShot(*alert, "program_alert");

    // Coming back takes the mark down; Open closes the alert and shows the main window.
    c.Activate();
    EXPECT_FALSE(c.arrivals->notify);
    alert->doOpen();
    EXPECT_TRUE(testutil::waitFor([&] { return !c.alerts->window("77"); }));
    EXPECT_TRUE(frame->isVisible());

    // Mail to oneself travels the real network side and lands in the list shown.
    EXPECT_EQ(main->message_lb()->rowCount(), 0);
    c.send("mail", "Note to self", {"Front Desk"}, nullptr, QString(), nullptr, false, nullptr, 0, false, QString(),
           QString(), QString());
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
    main->app().send("mail", "With a file", {"Front Desk"}, std::move(attacher), QString(), nullptr, false, nullptr, 0,
                     false, QString(), QString(), QString());
    EXPECT_FALSE(held.expired());
    ASSERT_TRUE(testutil::waitFor([&] { return main->message_lb()->rowCount() == 2; }, 20000));
    EXPECT_TRUE(held.expired());
    // Its attachment is extracted beside its bundle on arrival; wait for the end of that.
    QString withFile;
    for (int r = 0; r < main->message_lb()->rowCount(); ++r)
        if (main->message_lb()->cell(r, 4).contains("With a file")) withFile = main->message_lb()->getRowMessageID(r);
    auto arrived = c.messenger->getMessage(withFile);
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

// Every control of the program's windows, as the program makes them, has an
// object name for the test driver and an accessible name for a screen reader:
// the main window in its frame, then each window a menu command opens.
TEST(ProgramWindows, EveryControlOfEveryWindowIsNamed) {
    startedProgram program;
    ASSERT_TRUE(program.start());
    appController& c = *program.controller;
    QWidget* frame = c.theMainWin->widget();
    ASSERT_TRUE(frame);
    EXPECT_EQ(testutil::unnamedControls(frame), "");

    struct row {
        const char* command;
        const char* title;
    };
    const row rows[] = {{"EditPrefs", "Preferences"},       {"EditNetworking", "Networking"},
                        {"EditUsers", "Users"},             {"EditGroups", "Groups"},
                        {"EditTemplates", "Templates"},     {"EditFlickbacks", "Flickbacks"},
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
