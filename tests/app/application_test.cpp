// The application controller in process: its start-up over the real stores,
// node, server and messenger (listening on loopback only, no broadcasts),
// with fake windows, desktop and clock.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <sys/stat.h>

#include "app/kavimoapp.h"
#include "app/arrivalhandler.h"
#include "desk/attention.h"
#include "app/messagingports.h"
#include "app/quitsequence.h"
#include "lock/inactivepasswordtimer.h"
#include "platform/audio.h"
#include "lock/kvhidinghandler.h"
#include "builtin/builtinresources.h"
#include "common/quietmessengerclient.h"
#include "common/testutil.h"
#include "foundation/errors.h"
#include "foundation/fhash.h"
#include "foundation/logger.h"
#include "records/rlmessage.h"
#include "menus/menu.h"
#include "node/rldestinationlist.h"
#include "platform/alerts.h"
#include "platform/clock.h"
#include "platform/widgets/processdeclares.h"
#include "platform/widgets/windowregistry.h"
#include "relay/rlmessengerserver.h"
#include "relay/rlroutingtable.h"
#include "settings/kvnetworking.h"
#include "settings/kvprefs.h"
#include "settings/kvtemplate.h"
#include "settings/kvtemplates.h"
#include "settings/notifyparams.h"
#include "settings/rlautoreplies.h"
#include "settings/startupitems.h"
#include "node/namestores.h"
#include "settings/kvgroups.h"
#include "settings/useridentity.h"
#include "transport/rlserver.h"

namespace {
using namespace testutil;

struct fakeMain : appMainWindow {
    QWidget w;
    QStringList calls, attached;
    QString folder = "In";
    bool headerAtBottom = false, showOnOff = true, sortLast = false, requireCmd = false, autoSpell = true;
    QWidget* widget() override { return &w; }
    void attachmentsAdd(const QStringList& files) override { attached += files; }
    void setHeaderAtBottom(bool b) override { headerAtBottom = b; }
    void setupMenus() override { calls << "setupMenus"; }
    QString folderShown() override { return folder; }
    void cmdLoadFolder(const QString& name) override {
        calls << "cmdLoadFolder " + name;
        folder = name;
    }
    void doEmptyTrash() override { calls << "doEmptyTrash"; }
    void setShowOnOff(bool on) override { showOnOff = on; }
    void setSortByLastName(bool on) override { sortLast = on; }
    void setRequireCmdKey(bool on) override { requireCmd = on; }
    void setAutoSpell(bool on) override { autoSpell = on; }
    void applyStyle(const QString& key, const Value&, const Value&) override { calls << "style " + key; }
    void ownNameChanged(const QString&) override {}
    void closeAtQuit() override { calls << "closeAtQuit"; }
    // Told as the window ends.
    std::function<void()> ending;
    ~fakeMain() override {
        if (ending) ending();
    }
};

// The lock's prompt, the announcing windows and the alerts, recording.
struct fakeLockAndAlerts : lock::passwordPrompt, messagingWindows, lock::alertWindows {
    std::deque<bool> answers;
    QStringList asked;
    int prompts = 0;
    bool checkPassword(const QString& hash) override {
        ++prompts;
        asked << hash;
        if (answers.empty()) return false;
        const bool ok = answers.front();
        answers.pop_front();
        return ok;
    }
    // The password prompt's window (none unless a test gives one).
    QWidget* prompt = nullptr;
    QWidget* promptWindow() override { return prompt; }
    QWidget* makeAlertWindow(const std::shared_ptr<RLmessage>& m) override {
        alertsMade << m->get("id").toString();
        auto* w = new QWidget;
        w->setAttribute(Qt::WA_DeleteOnClose);
        w->setWindowTitle("alert " + m->get("id").toString());
        made.emplace_back(w);
        return w;
    }
    std::unique_ptr<autoReplyWindow> makeAutoReplyWindow(const QString&) override { return nullptr; }
    void openPrefsToGroup(int group) override { prefsGroups << group; }
    bool isAlert(QWidget* w) const override {
        return std::any_of(made.begin(), made.end(), [w](const QPointer<QWidget>& p) { return p == w; });
    }
    bool topLeftSet(QWidget*) const override { return true; }
    void setTopLeftSet(QWidget*) override {}
    void closeAlert(QWidget* w) override { w->close(); }
    void closeAllAlerts() override {
        for (auto& p : made)
            if (p) p->close();
    }
    ~fakeLockAndAlerts() override {
        for (auto& p : made) delete p.data();
    }
    QStringList alertsMade;
    QList<int> prefsGroups;
    std::vector<QPointer<QWidget>> made;
};

struct fakeWindows : appWindows, namePrompt {
    QString name = "Front Desk";
    bool cancelName = false;
    std::deque<bool> passwords;
    int passwordPrompts = 0;
    fakeMain* main = nullptr;
    QStringList opened, errors;
    // What the windows' commands read of the stores and the session as they open.
    QStringList readAtOpen;
    // Runs at the name prompt and as the main window is made (the start-up goes on after).
    std::function<void()> duringStartup;
    bool askName(QString& n, const QString&) override {
        if (duringStartup) duringStartup();
        if (cancelName) return false;
        n = name;
        return true;
    }
    namePrompt& namePrompter() override { return *this; }
    bool checkPassword(userIdentity&) override {
        ++passwordPrompts;
        if (passwords.empty()) return false;
        const bool ok = passwords.front();
        passwords.pop_front();
        return ok;
    }
    fakeLockAndAlerts lock;
    lock::passwordPrompt& passwordPrompter(const lockService&, const appRun&) override { return lock; }
    messagingWindows& messagingWindowsFor(const appServiceSet&, messagingSession&) override { return lock; }
    lock::alertWindows& alertWindowsFor(const appServiceSet&, messagingSession&) override { return lock; }
    std::unique_ptr<appMainWindow> makeMainWindow(const appServiceSet&, messagingSession& session) override {
        if (duringStartup) duringStartup();
        auto m = std::make_unique<fakeMain>();
        main = m.get();
        // What the window still reaches as it ends.
        m->ending = [this, &session] {
            ends << "main window: " + session.node().myname() + (session.messenger().isOpen() ? " open" : " closed");
        };
        return m;
    }
    // The session's start and end as the windows hear of them.
    messagingSession* session = nullptr;
    QStringList ends;
    void sessionStarts(messagingSession& s) override {
        ends << QString("started with %1").arg(main ? "a main window" : "no main window");
        session = &s;
    }
    void sessionEnds() override {
        ends << "session windows: " + session->myName() + (session->messenger().isOpen() ? " open" : " closed");
        session = nullptr;
    }
    std::unique_ptr<appLogWindow> makeLogWindow(const appRun&, const settingsStores&) override { return nullptr; }
    bool openWindow(const QString& command, const appServiceSet& services, messagingSession& session) override {
        opened << command;
        const settingsStores& st = services.stores;
        QString read = command + ": " + session.myName();
        if (command == "EditNetworking") read += " port " + st.networking()->get("listenPort").toString();
        if (command == "EditGroups") read += QString(" %1 groups").arg(st.groups().len());
        if (command == "EditTemplates") read += " " + st.templates().getTemplatesList().join(',');
        if (command == "AutoRepliesEdit") read += QString(" %1 auto replies").arg(st.autoReplies().len());
        if (command == "EditPrefs") read += QString(" window states %1").arg(st.winStates().len());
        readAtOpen << read;
        return true;
    }
    bool internalError(const QString& n) override {
        errors << n;
        return false;
    }
};

class Application : public ::testing::Test {
protected:
    QTemporaryDir dir;
    platform::FakeClock clock;
    platform::FakeDesktop desktop;
    fakeWindows windows;
    builtin::builtinResources resources;
    randomGetter random;
    platform::WindowRegistry windowList{QCoreApplication::instance()};
    platform::ProcessDeclares process{windowList};
    appParts parts{clock, desktop, windows, resources, random, process};
    std::unique_ptr<appController> c;
    int port = 0;

    QString base() const { return dir.filePath("data"); }
    QString dataFolder() const { return dir.filePath("data/Kavimo 5/Data"); }

    void SetUp() override {
        parts.dataBase = base();
        parts.configFolder = dir.filePath("config");
        parts.sharedFolder = base();
        parts.bindAddress = "127.0.0.1";
        parts.broadcastAddress = "127.255.255.255";
        parts.instanceName = dir.filePath("instance");
        parts.secondsSinceBoot = [] { return 100000.0; };
        port = freeTcpPort();
        // Loopback only, no broadcasts, no Bonjour.
        QDir().mkpath(dataFolder());
        auto n = KVnetworking::make(dataFolder());
        n->set_("listenPort", Value(port));
        n->set_("useUDPscan", Value(false));
        n->set_("useRendezvous", Value(false));
        ASSERT_TRUE(n->save());
    }
    void TearDown() override { c.reset(); }

    // Runs the start-up to its end (or to its early end).
    int runs = 0;
    void run() {
        // A meeting point of its own for each run (the fixture keeps one process object).
        parts.instanceName = dir.filePath("instance" + QString::number(++runs));
        c = std::make_unique<appController>(parts);
        c->start();
        ASSERT_TRUE(waitFor([&] { return c->started() || c->endedEarly(); }, 20000));
    }
    void setNetworking(const QString& key, const Value& v) {
        auto n = KVnetworking::make(dataFolder());
        EXPECT_TRUE(n->setSave(key, v));
    }
    std::shared_ptr<userIdentity> identityNow() {
        return userIdentity::make(dataFolder(), installationKey::keyFile(parts.configFolder), windows, desktop);
    }
};

const QStringList kAllSteps{"random",    "single instance", "serialFactory", "storage",     "prefs",
                            "theLog",    "data stores",     "identity",      "launch lock", "networking",
                            "node",      "server",          "listening",     "messenger",   "listeners",
                            "theLogWin", "theMainWin",      "timers",        "appVersion"};

// The private notes are the data folder's "notes": a note is dropped with
// its user there, and a "notes" file in the folder the program started in
// is never touched.
TEST_F(Application, PrivateNotesLiveInTheDataFolder) {
    QDir().mkpath(dataFolder());
    {
        corePrivateNotes notes(dataFolder() + "/notes");
        ASSERT_TRUE(notes.writeNote("Bob", "owes lunch"));
    }
    const QString elsewhere = dir.filePath("started here");
    QDir().mkpath(elsewhere);
    QFile unrelated(elsewhere + "/notes");
    ASSERT_TRUE(unrelated.open(QIODevice::WriteOnly));
    unrelated.write("the user's own notes\n");
    unrelated.close();
    const QString was = QDir::currentPath();
    QDir::setCurrent(elsewhere);
    run();
    QDir::setCurrent(was);
    ASSERT_TRUE(c->started());
    c->session().node().destinationList->delete_("Bob", 1.0, true);
    corePrivateNotes reread(dataFolder() + "/notes");
    EXPECT_EQ(reread.note("Bob"), QString());
    QFile again(elsewhere + "/notes");
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    EXPECT_EQ(again.readAll(), QByteArray("the user's own notes\n"));
}

TEST_F(Application, StartUpMakesItsObjectsInOrderAndRecordsTheVersionOnce) {
    run();
    ASSERT_TRUE(c->started());
    EXPECT_EQ(c->made(), kAllSteps);
    EXPECT_TRUE(c->hasSession());
    EXPECT_TRUE(c->hasSleeper());
    EXPECT_FALSE(c->messagesToDeliver().holding());
    EXPECT_EQ(c->session().node().myname(), "Front Desk");
    EXPECT_EQ(c->session().server().port(), port);
    EXPECT_TRUE(c->session().server().listenerIP());
    EXPECT_EQ(c->lockParts().identity()->get("appVersion").toString(), appStuff::shortVersion());
    EXPECT_EQ(c->startLine().right(19), QString("Kavimo starting up") + QChar(13));
    // Stores private to the user.
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(dataFolder() + "/networking").constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u);
    // A later start finds the version and does not write the identity again.
    c.reset();
    const QFileInfo before(dataFolder() + "/identity");
    const QDateTime written = before.lastModified();
    run();
    EXPECT_TRUE(c->started());
    EXPECT_FALSE(c->lockParts().identity()->firstLaunch);
    EXPECT_EQ(QFileInfo(dataFolder() + "/identity").lastModified(), written);
}

TEST_F(Application, TheOldPortMovesToTheNewOneAndOthersStay) {
    for (const auto& [stored, expected] : {std::pair{3484, 3762}, std::pair{3485, 3485}}) {
        setNetworking("listenPort", Value(stored));
        // The port is used only to listen on loopback; a taken port only fails the listener.
        run();
        ASSERT_TRUE(c->started());
        EXPECT_EQ(c->session().node().port(), expected) << stored;
        EXPECT_EQ(KVnetworking::make(dataFolder())->get("listenPort").toInt(), expected) << "saved";
        c.reset();
    }
}

TEST_F(Application, ARebuildMakesTheMessengerBeforeListening) {
    parts.rebuild = true;
    run();
    ASSERT_TRUE(c->started());
    EXPECT_LT(c->made().indexOf("messenger"), c->made().indexOf("listening"));
    c.reset();
    parts.rebuild = false;
    run();
    EXPECT_LT(c->made().indexOf("listening"), c->made().indexOf("messenger"));
}

TEST_F(Application, EndingEarlyMakesNothingLater) {
    // Another copy runs: ends at once.
    run();
    ASSERT_TRUE(c->started());
    {
        platform::ProcessDeclares second(windowList);
        appParts p2(clock, desktop, windows, resources, random, second);
        p2.instanceName = parts.instanceName;  // the first copy's
        p2.dataBase = dir.filePath("other");
        appController other(p2);
        other.start();
        ASSERT_TRUE(waitFor([&] { return other.endedEarly(); }));
        EXPECT_EQ(other.made(), QStringList{"random"});
        EXPECT_EQ(other.exitStatus(), 0);
        EXPECT_FALSE(QFileInfo::exists(dir.filePath("other")));
    }
    c.reset();

    struct step {
        const char* what;
        std::function<void()> arrange;
        QString lastMade;
        int prompts;
    };
    const std::vector<step> steps{
        {"storage can't be made",
         [&] {
             QDir(base()).removeRecursively();
             writeFile(base(), "a file where the folder should be");
         },
         "serialFactory", 0},
        {"name cancelled",
         [&] {
             QFile::remove(base());
             QDir().mkpath(dataFolder());
             windows.cancelName = true;
         },
         "data stores", 0},
        {"launch password wrong",
         [&] {
             windows.cancelName = false;
             EXPECT_TRUE(identityNow()->setSave("onLaunch", Value(true)));
             windows.passwords = {false};
         },
         "identity", 1},
        {"once-password wrong",
         [&] {
             auto id = identityNow();
             id->set_("onLaunch", Value(false));
             EXPECT_TRUE(id->setSave("onLaunchOnce", Value(true)));
             windows.passwords = {false};
         },
         "identity", 1},
    };
    for (const auto& s : steps) {
        s.arrange();
        windows.passwordPrompts = 0;
        run();
        EXPECT_TRUE(c->endedEarly()) << s.what;
        EXPECT_EQ(c->made().last(), s.lastMade) << s.what;
        EXPECT_FALSE(c->hasNetwork()) << s.what;
        EXPECT_EQ(windows.passwordPrompts, s.prompts) << s.what;
        c.reset();
    }
    // Both locks on: one right password is enough, and the once-lock is cleared.
    auto id = identityNow();
    id->set_("onLaunch", Value(true));
    EXPECT_TRUE(id->setSave("onLaunchOnce", Value(true)));
    windows.passwords = {true};
    windows.passwordPrompts = 0;
    run();
    EXPECT_TRUE(c->started());
    EXPECT_EQ(windows.passwordPrompts, 1);
    EXPECT_FALSE(identityNow()->get("onLaunchOnce").toBool());
}

// A networking file damaged in its pass phrase: without the user's answer
// the start-up ends before any node exists; with the office's phrase entered
// it goes on and runs with it.
TEST_F(Application, ADamagedPassPhraseWaitsForTheUsersWordBeforeAnyNetwork) {
    const QString file = QDir(dataFolder()).filePath("networking");
    const QByteArray text = readFile(file);
    const QByteArray cut = text.left(text.indexOf("lemontig") + 3);
    writeFile(file, cut);
    // The stores ask through the services' desktop.
    platform::Services services = platform::services();
    services.desktop = &desktop;
    platform::ServicesScope scope(services);
    run();
    EXPECT_TRUE(c->endedEarly());
    EXPECT_EQ(c->exitStatus(), 1);
    EXPECT_EQ(c->made().last(), "launch lock");
    EXPECT_FALSE(c->hasNetwork());
    EXPECT_EQ(desktop.choices.size(), 1);
    EXPECT_EQ(readFile(file), cut);
    c.reset();

    desktop.choiceAnswers = {0};
    desktop.textAnswers = {QStringLiteral("Blue Harbor")};
    run();
    ASSERT_TRUE(c->started());
    EXPECT_EQ(desktop.choices.size(), 2);
    EXPECT_EQ(c->stores().networking()->get("netPass").toString(), "Blue Harbor");
    EXPECT_EQ(c->stores().networking()->get("listenPort").toInt(), port);
}

TEST_F(Application, FilesAndArrivalsDuringTheStartUpWaitForTheMainWindowInOrder) {
    parts.files = {"/tmp/a", "/tmp/b"};
    c = std::make_unique<appController>(parts);
    c->start();
    // Before the loop runs the start-up: these wait.
    c->OpenDocument({"/tmp/c"});
    // Two flicks: each is announced with an alert window.
    auto flick = [](const QString& id) {
        auto m = std::make_shared<RLmessage>();
        m->set("id", Value(id));
        m->set("KVtype", Value(QString("alert")));
        return m;
    };
    c->messengerWatch().RLmessengerClientNewMessage(flick("11"), nullptr);
    c->messengerWatch().RLmessengerClientNewMessage(flick("12"), nullptr);
    ASSERT_TRUE(waitFor([&] { return c->started(); }, 20000));
    ASSERT_TRUE(windows.main);
    EXPECT_EQ(windows.main->attached, (QStringList{"/tmp/c", "/tmp/a", "/tmp/b"}));
    EXPECT_EQ(windows.lock.alertsMade, (QStringList{"11", "12"}));
    EXPECT_EQ(c->messagesToDeliver().size(), 0u);
    // Later ones go straight on.
    c->OpenDocument({"/tmp/d"});
    EXPECT_EQ(windows.main->attached.last(), "/tmp/d");
}

TEST(ApplicationHide, AtLoginOnlyWithBothFlagsAndAtLogin) {
    struct row {
        bool launch, background, autostart;
        double sinceBoot;
        bool hides;
    };
    const row rows[]{
        {true, true, true, 100000, true},  // started by the autostart entry
        {true, true, false, 60, true},     // within three minutes of boot
        {true, true, false, 179.9, true}, {true, true, false, 180, false}, {true, true, false, -1, false},
        {true, false, true, 10, false},   {false, true, true, 10, false},  {false, false, false, 10, false},
    };
    for (const row& r : rows)
        EXPECT_EQ(appController::hideAtLogin(r.launch, r.background, r.autostart, r.sinceBoot), r.hides)
            << r.launch << r.background << r.autostart << " " << r.sinceBoot;
}

TEST_F(Application, SettingsChangesReachTheRunningObjects) {
    run();
    ASSERT_TRUE(c->started());
    fakeMain& main = *windows.main;
    auto& net = *c->stores().networking();
    auto& prefs = *c->stores().prefs();

    // The port: stop, new port on node and server, listen, scan.
    const int newPort = freeTcpPort();
    net.set("listenPort", Value(newPort));
    EXPECT_EQ(c->session().node().port(), newPort);
    EXPECT_EQ(c->session().server().port(), newPort);
    EXPECT_TRUE(c->session().server().listenerIP());

    net.set("server", Value(true));
    EXPECT_TRUE(c->session().node().myFlags().contains("s"));
    RLdestinationPtr d;
    c->session().node().destinationList->makeIfNotDefined("North Desk", d, QString(), "5.0", QString(), 0);
    net.set("server", Value(false));
    EXPECT_FALSE(c->session().node().myFlags().contains("s"));
    EXPECT_FALSE(c->session().node().destinationList->dest("North Desk"));

    net.set("routing", Value(QString("Hub")));
    EXPECT_TRUE(c->session().messenger().routingTable());
    net.set("routing", Value(QString()));
    EXPECT_FALSE(c->session().messenger().routingTable());
    net.set("directToServer", Value(true));
    EXPECT_TRUE(c->session().messenger().directToServer());
    net.set("maxHops", Value(9));
    EXPECT_EQ(c->session().messenger().maxHopCount(), 9);
    net.set("serverAutoDelete", Value(true));
    EXPECT_TRUE(c->session().messenger().deleteServerMailAfterDelivery());

    // Wrong kinds are ignored and leave the objects as they were.
    net.set("maxHops", Value(QString("many")));
    EXPECT_EQ(c->session().messenger().maxHopCount(), 9);
    net.set("directToServer", Value(QString("yes")));
    EXPECT_TRUE(c->session().messenger().directToServer());
    // ... also when another setting changes later.
    net.set("serverAutoDelete", Value(false));
    EXPECT_EQ(c->session().messenger().maxHopCount(), 9);
    EXPECT_TRUE(c->session().messenger().directToServer());
    EXPECT_FALSE(c->session().messenger().deleteServerMailAfterDelivery());
    // (the start-up applied the stored value, off by default)
    EXPECT_FALSE(main.showOnOff);
    prefs.set("showDestOnOff", Value(QString("yes")));
    EXPECT_FALSE(main.showOnOff);

    // The header takes the value: pushed again unchanged, it stays.
    prefs.set("headerAtBottom", Value(true));
    prefs.set("headerAtBottom", Value(true));
    EXPECT_TRUE(main.headerAtBottom);

    // No Trash: menus rebuilt, Trash emptied, In shown instead of Trash.
    main.folder = "Trash";
    main.calls.clear();
    prefs.set("trashOptions", Value(0));
    EXPECT_EQ(main.calls, (QStringList{"setupMenus", "doEmptyTrash", "cmdLoadFolder In"}));
    main.calls.clear();
    prefs.set("trashOptions", Value(1));
    EXPECT_EQ(main.calls, QStringList{"setupMenus"});

    prefs.set("returnMailAfterUnit", Value(1));
    prefs.set("returnMailAfterVal", Value(2));
    EXPECT_DOUBLE_EQ(c->session().messenger().returnAfterDelta(), 7200.0);
    prefs.set("sentMailOptions", Value(0));  // empties Sent; nothing there to check beyond no failure

    prefs.set("showDestOnOff", Value(true));
    prefs.set("requireCmdKey", Value(true));
    prefs.set("sortlast", Value(true));
    EXPECT_TRUE(main.showOnOff);
    EXPECT_TRUE(main.requireCmd);
    EXPECT_TRUE(main.sortLast);
    prefs.set("autoSpell", Value(false));
    EXPECT_FALSE(main.autoSpell);
    EXPECT_TRUE(c->bar()->item("ToolsCheckSpelling")->isVisible());
    prefs.set("autoSpell", Value(true));
    EXPECT_FALSE(c->bar()->item("ToolsCheckSpelling")->isVisible());
    prefs.set("styleHeader", prefs.get("styleHeader"));
    EXPECT_TRUE(main.calls.contains("style styleHeader"));

    // The name: the others are told first, then the rename happens here.
    QStringList renames;
    c->setRenameMail([&](const QString& o, const QString& n, const list&) {
        renames << o + ">" + n + " while " + c->session().node().myname();
    });
    c->lockParts().identity()->set("name", Value(QString("Back Office")));
    EXPECT_EQ(renames, QStringList{"Front Desk>Back Office while Front Desk"});
    EXPECT_EQ(c->session().node().myname(), "Back Office");
}

TEST_F(Application, TheMessengerCarriesTheSettingsAndTellsOthersOfARename) {
    run();
    ASSERT_TRUE(c->started());
    ASSERT_TRUE(c->hasSession());
    // Every settings store control mail reads and writes is attached.
    EXPECT_NE(c->session().messenger().generalSettings(), nullptr);
    EXPECT_NE(c->session().messenger().networkingSettings(), nullptr);
    ASSERT_NE(c->session().messenger().additions(), nullptr);
    const auto productKinds = c->session().messenger().additions()->settingsKinds();
    EXPECT_EQ(productKinds.size(), 4u);
    for (const RLrelayAdditions::settingsKind& k : productKinds) EXPECT_NE(k.store, nullptr) << k.key.toStdString();

    // A rename goes out as "chgName" control mail to the known users, built
    // under the old name.
    RLdestinationPtr d;
    c->session().node().destinationList->makeIfNotDefined("North Desk", d, QString(), "5.0", QString(), 0);
    c->stores().groups().set_("Team", Value(QString("Front Desk;North Desk")));
    int bonjourRegistrations = 0;
    c->session().messenger().setReRegisterBonjour([&] { ++bonjourRegistrations; });
    c->lockParts().identity()->set("name", Value(QString("Back Office")));
    EXPECT_EQ(c->session().node().myname(), "Back Office");
    // The messenger's rename: the groups follow, Bonjour registers the new
    // name, and the old name is gone from the list.
    EXPECT_EQ(c->stores().groups().get("Team").toString(), "Back Office;North Desk");
    EXPECT_EQ(bonjourRegistrations, 1);
    EXPECT_FALSE(c->session().node().destinationList->dest("Front Desk"));
    // Dated now, so that a server's list naming the old name does not bring it back.
    ASSERT_TRUE(c->session().node().destinationList->deletedNames);
    EXPECT_GT(c->session().node().destinationList->deletedNames->deletionTime("Front Desk"), 0);
    QStringList kinds;
    list ids;
    c->session().messenger().messages()->keysAsStringList(ids);
    for (const Value& id : ids.a) {
        auto m = c->session().messenger().getMessage(id.toString());
        if (m) kinds << m->get("KVctrlType").toString() + " from " + m->get("orig").toString();
    }
    EXPECT_TRUE(kinds.contains("chgName from Front Desk")) << kinds.join(", ").toStdString();
}

// A window listens to the store through the session's watch; the
// application's own listeners stay.
TEST_F(Application, WindowsHearTheMessengerThroughTheWatch) {
    run();
    ASSERT_TRUE(c->hasSession());
    ASSERT_EQ(c->session().messenger().client(), &c->messengerWatch());
    struct listener : testutil::quietMessengerClient {
        QList<int32_t> folders;
        void RLmessengerClientFolderChanged(int32_t folderID) override { folders << folderID; }
    };
    listener window;
    {
        QObject owner;
        c->messengerWatch().addListener(&window, &owner);
        c->session().messenger().client()->RLmessengerClientFolderChanged(3);
        EXPECT_EQ(window.folders, QList<int32_t>{3});
    }  // the window closes
    c->session().messenger().client()->RLmessengerClientFolderChanged(4);
    EXPECT_EQ(window.folders, QList<int32_t>{3});
    EXPECT_EQ(c->messengerWatch().listenerCount(), 2);  // the controller and the arrival handler
}

TEST_F(Application, SendingAndCiphersGoThroughTheSender) {
    run();
    ASSERT_TRUE(c->started());
    ASSERT_TRUE(c->hasSession());
    // The node's cipher factory: "std" in any letter case, nothing else.
    QString error;
    EXPECT_TRUE(c->RLnodeClientMakeCrypter("STD", error));
    EXPECT_FALSE(c->RLnodeClientMakeCrypter("rot13", error));
    EXPECT_EQ(error, "unknown encryption type");

    // A message sent through the application is stored by the messenger
    // with the sender's keys.
    RLdestinationPtr d;
    c->session().node().destinationList->makeIfNotDefined("North Desk", d, QString(), "5.0", QString(), 0);
    sendRequest hello;
    hello.kind = "mail";
    hello.text = "hello";
    hello.recipients = {"North Desk"};
    hello.ccNames = "Cc One";
    c->session().send(hello);
    QStringList found;
    ASSERT_TRUE(waitFor(
        [&] {
            list ids;
            c->session().messenger().messages()->keysAsStringList(ids);
            found.clear();
            for (const Value& id : ids.a)
                if (auto m = c->session().messenger().getMessage(id.toString()))
                    found << m->get("KVtype").toString() + " " + m->get("ccDestNames").toString();
            return found.contains("mail Cc One");
        },
        5000))
        << found.join(", ").toStdString();
}

TEST_F(Application, NamesAreCheckedForClashesAndCharacters) {
    run();
    ASSERT_TRUE(c->started());
    RLdestinationPtr d;
    c->session().node().destinationList->makeIfNotDefined("North Desk", d, QString(), "5.0", QString(), 0);
    struct row {
        QString name;
        bool ok;
        QString alert;
    };
    const row rows[]{
        {"North Desk", false, "1:That name is already in use."},
        {"north desk", false, "1:That name is already in use."},
        {"front desk", true, ""},  // a case change of one's own name
        {"Ren\u00e9e", false, "1:Invalid name."},
        {"a;b", false, "1:Invalid name."},
        {"a_b", false, "1:Invalid name."},
        {"O'Neil, Jr. A-B", true, ""},
        {"", true, ""},
    };
    for (const row& r : rows) {
        desktop.alerts.clear();
        EXPECT_EQ(c->validateName(r.name, true), r.ok) << r.name.toStdString();
        EXPECT_EQ(desktop.alerts.value(0), r.alert) << r.name.toStdString();
        desktop.alerts.clear();
        c->validateName(r.name, false);
        EXPECT_TRUE(desktop.alerts.isEmpty());
    }
}

// The windows over the messaging session end before it: the main window
// first, then what the window maker made over the session; both still
// reach the node and an open messenger then.
TEST_F(Application, TheWindowsOverTheSessionEndWhileTheMessengerIsThere) {
    run();
    ASSERT_TRUE(c->started());
    c->quitRequest(true);
    c.reset();
    EXPECT_EQ(windows.ends, (QStringList{"started with no main window", "main window: Front Desk open",
                                         "session windows: Front Desk open"}));
    EXPECT_EQ(windows.session, nullptr);
}

TEST_F(Application, MenuCommandsAndEnabling) {
    c = std::make_unique<appController>(parts);
    Menu& bar = *c->bar();
    // Before the start-up has finished the settings entries are off; Help is on.
    bar.refresh(Qt::NoModifier);
    EXPECT_FALSE(bar.item("EditPrefs")->isEnabled());
    EXPECT_TRUE(bar.item("HelpLocal")->isEnabled());
    c.reset();
    run();
    ASSERT_TRUE(c->started());
    c->bar()->refresh(Qt::NoModifier);
    EXPECT_TRUE(c->bar()->item("EditPrefs")->isEnabled());

    // Quit twice: both end the run, nothing fails.
    EXPECT_TRUE(c->bar()->runCommand("FileQuit"));
    EXPECT_TRUE(c->bar()->runCommand("FileQuit"));
    EXPECT_EQ(desktop.quits, 2);
    EXPECT_TRUE(c->run().quitting());

    // Without a host the web pages' entries are not offered, nor their
    // separator; the manual is.
    c->bar()->refresh(Qt::NoModifier);
    for (const char* name : {"HelpBKWwebsite", "HelpDownloadPDF", "HelpNewVersion", "HelpSupport", "UntitledMenu0"})
        EXPECT_FALSE(c->bar()->item(name)->isVisible()) << name;
    EXPECT_TRUE(c->bar()->item("HelpLocal")->isVisible());

    // Help without the manual, and the web pages without a host.
    EXPECT_TRUE(c->runMenuCommand("HelpLocal"));
    EXPECT_EQ(desktop.alerts.value(0), "1:The Kavimo help pages can't be found.");
    desktop.alerts.clear();
    EXPECT_TRUE(c->runMenuCommand("HelpSupport"));
    EXPECT_EQ(desktop.alerts.value(0), "1:No web site is set up for Kavimo.");
    EXPECT_TRUE(desktop.urls.isEmpty());
    // The windows' commands go to the windows.
    c->runMenuCommand("EditPrefs");
    c->runMenuCommand("EditUsers");
    EXPECT_EQ(windows.opened, (QStringList{"EditPrefs", "EditUsers"}));
}

// The windows' commands chosen while the start-up runs (before the loop
// turns, at the name prompt, as the main window is made), from the menu bar
// or as the driver chooses them, open nothing and say nothing; once the
// start-up has ended the same commands open their windows over the stores
// and the session.
TEST_F(Application, WindowCommandsBeforeTheStartUpEndsDoNothingAndWorkAfter) {
    const QStringList commands{"EditNetworking", "EditGroups",  "EditTemplates",   "AutoRepliesEdit",
                               "EditPrefs",      "EditUsers",   "EditFlickbacks",  "FilePageSetup",
                               "AppleAbout",     "appHideLock", "EditNamePassword"};
    int early = 0;
    auto chooseAll = [&] {
        ++early;
        for (const QString& k : commands) {
            EXPECT_FALSE(c->runMenuCommand(k)) << qPrintable(k);
            EXPECT_TRUE(c->bar()->runCommand(k)) << qPrintable(k);
        }
    };
    windows.duringStartup = chooseAll;
    parts.instanceName = dir.filePath("instance-early");
    c = std::make_unique<appController>(parts);
    c->start();
    chooseAll();
    ASSERT_TRUE(waitFor([&] { return c->started() || c->endedEarly(); }, 20000));
    ASSERT_TRUE(c->started());
    windows.duringStartup = nullptr;
    EXPECT_EQ(early, 3);
    EXPECT_TRUE(windows.opened.isEmpty());
    EXPECT_TRUE(desktop.alerts.isEmpty());

    for (const char* k : {"EditNetworking", "EditGroups", "EditTemplates", "AutoRepliesEdit", "EditPrefs"})
        EXPECT_TRUE(c->runMenuCommand(k)) << k;
    EXPECT_EQ(windows.readAtOpen.join('\n').toStdString(),
              QStringList({"EditNetworking: Front Desk port " + QString::number(port),
                           "EditGroups: Front Desk 0 groups", "EditTemplates: Front Desk Mail,Phone,Broadcast",
                           "AutoRepliesEdit: Front Desk 6 auto replies", "EditPrefs: Front Desk window states 0"})
                  .join('\n')
                  .toStdString());
}

TEST_F(Application, TheAutoRepliesMenuOffersTheRepliesAndTicksTheArrivalHandlersActiveOne) {
    QWidget prompt;
    windows.lock.prompt = &prompt;
    run();
    ASSERT_TRUE(c->started());
    ASSERT_TRUE(c->arrivals());
    Menu& bar = *c->bar();
    QMenu* menu = bar.menuNamed("AutoRepliesMenu");
    ASSERT_TRUE(menu);
    auto texts = [&] {
        QStringList out;
        for (QAction* a : menu->actions()) out << (a->isSeparator() ? QString("-") : a->text());
        return out;
    };
    auto ticked = [&] {
        bar.refresh(Qt::NoModifier);
        QStringList out;
        for (QAction* a : menu->actions())
            if (a->isChecked()) out << a->text();
        return out;
    };
    auto choose = [&](const QString& text) {
        for (QAction* a : menu->actions())
            if (a->text() == text) a->trigger();
    };
    // The stored replies in their order, above the separator and the edit item.
    EXPECT_EQ(texts(),
              (QStringList{"Unavailable", "Gone Home", "Back Soon", "Gone To Lunch", "On Vacation", "-", "&Edit..."}));
    EXPECT_TRUE(ticked().isEmpty());
    for (QAction* a : menu->actions()) EXPECT_TRUE(a->isSeparator() || a->isEnabled()) << a->text().toStdString();

    // A choice goes to the arrival handler, the one keeper of the active
    // reply; the tick follows it.
    choose("Gone Home");
    EXPECT_EQ(c->arrivals()->autoReplyActive(), "Gone Home");
    EXPECT_EQ(c->autoReplyActive(), "Gone Home");
    EXPECT_EQ(ticked(), QStringList{"Gone Home"});
    choose("Gone To Lunch");
    EXPECT_EQ(c->arrivals()->autoReplyActive(), "Gone To Lunch");
    EXPECT_EQ(ticked(), QStringList{"Gone To Lunch"});
    // Choosing the active one again keeps it (its tick comes back at the next look).
    choose("Gone To Lunch");
    EXPECT_EQ(c->arrivals()->autoReplyActive(), "Gone To Lunch");
    EXPECT_EQ(ticked(), QStringList{"Gone To Lunch"});
    // Turned off where the notice window's closing turns it off: no tick.
    c->arrivals()->setAutoReplyActive("");
    EXPECT_TRUE(c->autoReplyActive().isEmpty());
    EXPECT_TRUE(ticked().isEmpty());
    // Turned on elsewhere (the test driver, the notice window): the menu shows it.
    c->setAutoReplyActive("On Vacation");
    EXPECT_EQ(ticked(), QStringList{"On Vacation"});

    // While the password prompt shows, every reply and the edit item are off.
    prompt.show();
    bar.refresh(Qt::NoModifier);
    for (QAction* a : menu->actions()) EXPECT_TRUE(a->isSeparator() || !a->isEnabled()) << a->text().toStdString();
    prompt.hide();

    // A change of the list (the editor's OK, control mail) rebuilds the items.
    aHash changes;
    changes.set("In A Meeting", Value("I'm in a meeting."));
    changes.set("_", Value("In A Meeting"));
    EXPECT_TRUE(c->stores().autoReplies().applyChanges(changes));
    EXPECT_EQ(texts().mid(0, 2), (QStringList{"In A Meeting", "Unavailable"}));
    EXPECT_EQ(texts().mid(texts().size() - 2), (QStringList{"-", "&Edit..."}));
    EXPECT_EQ(ticked(), QStringList{"On Vacation"});
    choose("In A Meeting");
    EXPECT_EQ(c->arrivals()->autoReplyActive(), "In A Meeting");

    // The open menu, for a look.
    menu->popup(QPoint(40, 40));
    ASSERT_TRUE(waitFor([&] { return menu->isVisible(); }));
    const QString shots = QDir(QCoreApplication::applicationDirPath()).filePath("screenshots");
    QDir().mkpath(shots);
    EXPECT_TRUE(menu->grab().save(QDir(shots).filePath("app_autoreplies_menu.png")));
    menu->hide();
}

TEST_F(Application, StoredSettingsRecordsReadBackAsRecordsAtTheNextStart) {
    run();
    ASSERT_TRUE(c->started());
    // A notification setting, the start-up choice and a template, as the
    // windows change them.
    auto mail = std::make_shared<notifyParams>(true, false, true, false, "Kavimo Bing!", 30);
    ASSERT_TRUE(c->stores().prefs()->setSave("notifyMail", Value(mail)));
    ASSERT_TRUE(c->stores().prefs()->setSave("startupState", Value(std::make_shared<startupItemsState>(true, true))));
    c->stores().templates().set("Lunch", Value(std::make_shared<KVtemplate>("Lunch?", "", "All", QImage())));
    ASSERT_TRUE(c->stores().templates().save());
    c.reset();

    run();
    ASSERT_TRUE(c->started());
    auto notify = c->stores().prefs()->get("notifyMail").as<notifyParams>();
    ASSERT_TRUE(notify);
    EXPECT_TRUE(notify->alert);
    EXPECT_EQ(notify->volume, 30);
    auto state = c->stores().prefs()->get("startupState").as<startupItemsState>();
    ASSERT_TRUE(state);
    EXPECT_TRUE(state->launch && state->inBackground);
    auto lunch = c->stores().templates().get("Lunch").as<KVtemplate>();
    ASSERT_TRUE(lunch);
    EXPECT_EQ(lunch->group, "All");
    // The start-up's reading of them wrote nothing back over them.
    EXPECT_TRUE(readFile(c->stores().prefs()->file).contains("Kavimo Bing!"));
}

TEST_F(Application, WebPagesAndManualOpenWhenSetUp) {
    parts.helpHost = "kavimo.example";
    parts.manualFolder = dir.filePath("help");
    QDir().mkpath(parts.manualFolder);
    writeFile(parts.manualFolder + "/index.html", "<html></html>");
    c = std::make_unique<appController>(parts);
    for (const char* cmd : {"HelpBKWwebsite", "HelpSupport", "HelpNewVersion", "HelpLocal"}) c->runMenuCommand(cmd);
    EXPECT_EQ(desktop.urls, (QStringList{"https://kavimo.example/", "https://kavimo.example/support",
                                         "https://kavimo.example/cgi/vcheck.cgi?p=13&v=5.0",
                                         QUrl::fromLocalFile(parts.manualFolder + "/index.html").toString()}));
    // The site's pages are offered; its PDF, another system's manual, is not.
    c->bar()->refresh(Qt::NoModifier);
    for (const char* name : {"HelpBKWwebsite", "HelpNewVersion", "HelpSupport", "UntitledMenu0"})
        EXPECT_TRUE(c->bar()->item(name)->isVisible()) << name;
    EXPECT_FALSE(c->bar()->item("HelpDownloadPDF")->isVisible());
}

TEST_F(Application, KnownErrorKindsOpenTheInternalErrorWindowOthersDoNot) {
    c = std::make_unique<appController>(parts);
    EXPECT_TRUE(c->UnhandledException(std::make_exception_ptr(NilObjectException())));
    EXPECT_TRUE(c->UnhandledException(std::make_exception_ptr(RegExException())));
    EXPECT_FALSE(c->UnhandledException(std::make_exception_ptr(std::out_of_range("x"))));
    EXPECT_FALSE(c->UnhandledException(std::make_exception_ptr(std::runtime_error("x"))));
    EXPECT_EQ(windows.errors, (QStringList{"NilObjectException", "RegExException"}));
}

TEST(FileTypes, FiveInOrder) {
    QStringList names;
    for (const auto& t : FileTypes::all()) names << t.name;
    EXPECT_EQ(names, (QStringList{"prefs", "special/any", "destlist", "mailastext", "sound"}));
    ASSERT_TRUE(FileTypes::named("sound"));
    EXPECT_TRUE(FileTypes::named("sound")->macType.isEmpty());
    EXPECT_EQ(appStuff::kBonjourServiceType(), "_bkw-kv5._tcp.");
}

}  // namespace

// ---- the running parts: lock, arrivals, template pictures ----------------------------

TEST_F(Application, TheLockFollowsActivationIdleTimeAndThePassword) {
    {
        auto id = identityNow();
        id->storePassword("Open Sesame");
        id->set_("usePassword", Value(true));
        id->set_("onInactive", Value(true));
        id->set_(userIdentity::passTimeKey, Value(int32_t(0)));
        ASSERT_TRUE(id->save());
    }
    run();
    ASSERT_TRUE(c->started());
    ASSERT_TRUE(c->lockParts().hiding() && c->lockParts().inactiveTimer());
    EXPECT_EQ(c->lockParts().hiding()->hideState, 0);
    EXPECT_EQ(c->lockParts().hiding()->password, c->lockParts().identity()->get("password").toString());
    QWidget* main = windows.main->widget();
    EXPECT_TRUE(main->isVisible());

    // Another program in front: in the background, still visible; back again.
    c->Deactivate();
    EXPECT_EQ(c->lockParts().hiding()->hideState, 1);
    c->Activate();
    EXPECT_EQ(c->lockParts().hiding()->hideState, 0);

    // Idle past "passTime" (0 minutes): locked within the 10-s check, every
    // window out of sight, the lock remembered for the next launch, the idle
    // count paused.
    EXPECT_TRUE(c->lockParts().inactiveTimer()->isOn());
    clock.advance(9000);
    EXPECT_EQ(c->lockParts().hiding()->hideState, 0);
    clock.advance(1500);
    EXPECT_EQ(c->lockParts().hiding()->hideState, 3);
    EXPECT_FALSE(main->isVisible());
    EXPECT_TRUE(identityNow()->get("onLaunchOnce").toBool());
    EXPECT_FALSE(c->lockParts().inactiveTimer()->isOn());

    // Coming back asks: a wrong answer locks again, the right one brings the
    // window back and restarts the idle count.
    windows.lock.answers = {false};
    c->Activate();
    EXPECT_EQ(windows.lock.prompts, 1);
    EXPECT_EQ(windows.lock.asked.value(0), c->lockParts().identity()->get("password").toString());
    EXPECT_EQ(c->lockParts().hiding()->hideState, 3);
    EXPECT_FALSE(main->isVisible());
    windows.lock.answers = {true};
    c->Activate();
    EXPECT_EQ(windows.lock.prompts, 2);
    EXPECT_EQ(c->lockParts().hiding()->hideState, 0);
    EXPECT_TRUE(main->isVisible());
    EXPECT_TRUE(c->run().process().isCarbonAppVisible());
    EXPECT_TRUE(c->lockParts().inactiveTimer()->isOn());

    // A command is activity; Hide and lock goes to the lock's window commands.
    clock.advance(9000);
    c->runMenuCommand("appHideLock");
    clock.advance(5000);
    EXPECT_EQ(c->lockParts().hiding()->hideState, 0);
    EXPECT_EQ(windows.opened.value(0), "appHideLock");

    // Switching the idle lock off stops it.
    EXPECT_TRUE(c->lockParts().identity()->setSave("onInactive", Value(false)));
    EXPECT_FALSE(c->lockParts().inactiveTimer()->isOn());
    // A new password reaches the lock at once.
    EXPECT_TRUE(c->lockParts().identity()->setSave("password", Value(QString("digest"))));
    EXPECT_EQ(c->lockParts().hiding()->password, "digest");
}

TEST_F(Application, ArrivalsAreAnnouncedWithSoundMarkAndAlertAsTheSettingsSay) {
    platform::FakeAudio audio;
    parts.audio = &audio;
    run();
    ASSERT_TRUE(c->started());
    ASSERT_TRUE(c->arrivals() && c->stores().soundList());
    auto message = [](const QString& id, const QString& kind) {
        auto m = std::make_shared<RLmessage>();
        m->set("id", Value(id));
        m->set("orig", Value(QString("Ann Lee")));
        m->set("KVtype", Value(kind));
        m->set("date", Value(QString("3000000000")));
        m->set("text", Value(QString("Lunch?")));
        return m;
    };
    // In the background: mail sounds and puts the mark up, a flick sounds and
    // opens its alert; one mark for both.
    c->Deactivate();
    c->messengerWatch().RLmessengerClientNewMessage(message("21", "mail"), nullptr);
    EXPECT_EQ(audio.played, QStringList{"Kavimo Strum.wav@0.75"});
    ASSERT_TRUE(c->arrivals()->notify());
    EXPECT_TRUE(windows.lock.alertsMade.isEmpty());
    c->messengerWatch().RLmessengerClientNewMessage(message("22", "alert"), nullptr);
    EXPECT_EQ(audio.played, (QStringList{"Kavimo Strum.wav@0.75", "Kavimo Bing!.wav@0.9"}));
    EXPECT_EQ(windows.lock.alertsMade, QStringList{"22"});
    ASSERT_FALSE(windows.lock.made.empty());
    EXPECT_TRUE(windows.lock.made.back()->isVisible());
    // Coming back takes the mark down; an unknown kind is not announced.
    c->Activate();
    EXPECT_FALSE(c->arrivals()->notify());
    c->messengerWatch().RLmessengerClientNewMessage(message("23", "xyz"), nullptr);
    EXPECT_EQ(audio.played.size(), 2);
    // In front, mail makes no mark.
    c->messengerWatch().RLmessengerClientNewMessage(message("24", "mail"), nullptr);
    EXPECT_FALSE(c->arrivals()->notify());
    EXPECT_EQ(audio.played.size(), 3);
}

TEST_F(Application, TheBuiltInTemplatesGetTheirPicturesInMemoryOnly) {
    // Templates stored without pictures (as an earlier version left them).
    {
        auto t = KVtemplates::create(dataFolder(), resources, [] { return static_cast<settingsMainWindow*>(nullptr); });
        for (const char* name : {"Phone", "Broadcast"})
            t->set(name, Value(std::make_shared<KVtemplate>("", "", "", QImage())));
        ASSERT_TRUE(t->save());
    }
    run();
    ASSERT_TRUE(c->started());
    auto picture = [&](const char* name) {
        auto t = c->stores().templates().get(name).as<KVtemplate>();
        return t ? t->picture : QImage();
    };
    ASSERT_TRUE(resources.iconPhone() && resources.iconBugle());
    EXPECT_EQ(picture("Phone"), *resources.iconPhone());
    EXPECT_EQ(picture("Broadcast"), *resources.iconBugle());
    // The picture is given in memory; nothing is written for it (the
    // store's next save takes it along).
    c->stores().templates().get("Phone").as<KVtemplate>()->picture = QImage();
    const QByteArray before = readFile(dataFolder() + "/templates");
    const QDateTime written = QFileInfo(dataFolder() + "/templates").lastModified();
    c->set41DefaultTemplateIcons("Phone", resources.iconPhone());
    EXPECT_EQ(picture("Phone"), *resources.iconPhone());
    EXPECT_EQ(readFile(dataFolder() + "/templates"), before);
    EXPECT_EQ(QFileInfo(dataFolder() + "/templates").lastModified(), written);
    // A template with a picture keeps it.
    QImage red(16, 16, QImage::Format_ARGB32);
    red.fill(Qt::red);
    c->stores().templates().get("Phone").as<KVtemplate>()->picture = red;
    c->set41DefaultTemplateIcons("Phone", resources.iconPhone());
    EXPECT_EQ(picture("Phone"), red);
    // No such template: nothing happens.
    c->set41DefaultTemplateIcons("Nobody", resources.iconPhone());
    EXPECT_FALSE(c->stores().templates().defined("Nobody"));
}

TEST_F(Application, JustHideIsHidingItselfForTheLock) {
    // The quit dialog answers Just Hide: it hides the program itself.
    struct justHide : quitOptionsAsker {
        platform::ProcessDeclares* process = nullptr;
        int asked = 0;
        int32_t askQuitOptions() override {
            ++asked;
            process->ProcessShowHideApp(false);
            return 2;
        }
    } asker;
    asker.process = &process;
    parts.quitAsker = &asker;
    for (const bool lockOnHiding : {false, true}) {
        {
            auto id = identityNow();
            id->storePassword("Sesame");
            id->set_("usePassword", Value(lockOnHiding));
            id->set_("onHiding", Value(lockOnHiding));
            ASSERT_TRUE(id->save());
        }
        run();
        ASSERT_TRUE(c->started());
        EXPECT_TRUE(c->runMenuCommand("FileQuit"));
        EXPECT_FALSE(c->run().quitting()) << lockOnHiding;
        EXPECT_EQ(desktop.quits, 0) << lockOnHiding;
        EXPECT_EQ(c->lockParts().hiding()->hideState, lockOnHiding ? 3 : 2) << lockOnHiding;
        EXPECT_EQ(identityNow()->get("onLaunchOnce").toBool(), lockOnHiding);
        c.reset();
        process.ProcessShowHideApp(true);
    }
    EXPECT_EQ(asker.asked, 2);
}
