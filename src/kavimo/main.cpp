// Kavimo's entry point: builds the program's services once, hands them to
// the application object and runs the loop. The application's start-up runs
// from the loop (see appController::runStartup).
//
//   kavimo [--bind ADDRESS] [--broadcast ADDRESS] [--rebuild-store]
//          [--autostart] [--set-admin-code] [--help] [--version] [FILE...]
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QStyleHints>
#include <cstdio>
#include <ctime>
#include <sys/stat.h>

#include "kavimo/kavimowindows.h"
#include "kavimo/manualfolder.h"
#include "app/kavimoapp.h"
#include "app/testdriver.h"
#include "appwindows/windowquitoptions.h"
#include "engine/widgets/windowrebuild.h"
#include "platform/audio.h"
#include "settings/kvprefs.h"
#include "settings/sounds.h"
#include "builtin/builtinresources.h"
#include "foundation/betastuff.h"
#include "foundation/dialogs_widgets.h"
#include "foundation/logger.h"
#include "foundation/preferences.h"
#include "foundation/storewritenotice.h"
#include "menus/menu.h"
#include "platform/alerts.h"
#include "platform/clock.h"
#include "platform/desktopnotices.h"
#include "platform/widgets/processdeclares.h"
#include "platform/services.h"
#include "platform/widgets/windowregistry.h"
#include "platform/widgets/widgetdesktop.h"
#include "settings/startupitems.h"
#include "settings/widgets/textattributesappliers.h"
#include "settings/useridentity.h"
#include "app/appstorage.h"
#include "tools/windowadmin.h"

namespace {

// A name prompt that never asks: setting the code needs a user who has
// already chosen a name.
struct noNamePrompt : namePrompt {
    bool askName(QString&, const QString&) override { return false; }
};

// The --set-admin-code run: the code comes from the first line of standard
// input (so it never shows in the process list), its digest goes into the
// identity. A running copy would write its own identity over it later, so
// the program must not be running.
int setAdminCodeFromInput(platform::ProcessDeclares& process, platform::Desktop& desktop, const QString& dataBase,
                          const QString& configFolder) {
    if (process.macProcessSameCreatorRunning(QStringLiteral("BKWK"))) {
        std::fputs("Kavimo is running: quit it first, then set the administrator code.\n", stderr);
        return 1;
    }
    const QString keyFile = installationKey::keyFile(configFolder);
    appStorage storage(
        appStorage::parts{dataBase, desktop, keyFile, QString(), QCoreApplication::applicationDirPath(), [](int) {}});
    const QString data = storage.getFolderData();
    if (data.isEmpty()) return 1;
    noNamePrompt noName;
    auto identity = userIdentity::make(data, keyFile, noName, desktop);
    if (!identity || identity->userCancel) {
        std::fputs("Kavimo has no user yet: start it once and choose your name first.\n", stderr);
        return 1;
    }
    QFile input;
    if (!input.open(stdin, QIODevice::ReadOnly)) return 1;
    QString error;
    const int rc = tools::setAdminCode(*identity, input, error);
    std::fputs(rc == 0 ? "The administrator code is set.\n" : (error + '\n').toLocal8Bit().constData(),
               rc == 0 ? stdout : stderr);
    return rc;
}

// The reporter's view of the application: its log and whether it is quitting.
class appReporter : public betaStuff::ReporterHost {
public:
    explicit appReporter(const app& application) : application_(application) {}
    logger* theLog() override {
        appController* c = application_.controller();
        return c && c->run().theLog() ? c->run().theLog() : &fallback_;
    }
    bool quitting() override {
        appController* c = application_.controller();
        return c && c->run().quitting();
    }

private:
    const app& application_;
    // Where a report goes before the log exists (and after it has gone).
    logger fallback_;
};

// The program's options. They are read before the application object is
// made, so that --help, --version and a wrong option answer on a terminal
// without a display.
struct commandLine : QCommandLineParser {
    commandLine() {
        setApplicationDescription(QStringLiteral("Kavimo, a messenger for an office on one local network."));
        addOptions({{{"h", "help"}, "show this help and end"},
                    {"version", "show the version and end"},
                    {"bind", "listen for TCP connections on this address", "address"},
                    {"broadcast", "send the UDP announcements to this address", "address"},
                    {"rebuild-store", "rebuild the message store from its files before listening"},
                    {startupItemsUtils::autostartSwitch + 2, "started at login (the autostart entry gives it)"},
                    {"help-host", "host of the Help web pages", "host"},
                    {tools::setAdminCodeSwitch + 2,
                     "set the administrator code from the first line of standard input, with Kavimo not running"}});
        addPositionalArgument("files", "files to attach to a new message", "[FILE...]");
        // Qt's own options (the application object takes them out of the
        // arguments it hands on): known here, so they are no wrong options,
        // and not shown.
        setSingleDashWordOptionMode(ParseAsLongOptions);
        for (const char* name : {"platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry",
                                 "qwindowicon", "qwindowtitle", "style", "stylesheet", "display", "geometry", "session",
                                 "name", "title", "qmljsdebugger"})
            addHidden(name, true);
        for (const char* name : {"reverse", "widgetcount", "sync", "nograb", "dograb"}) addHidden(name, false);
    }
    void addHidden(const char* name, bool takesValue) {
        QCommandLineOption o(QString::fromLatin1(name), QString(), takesValue ? QStringLiteral("value") : QString());
        o.setFlags(QCommandLineOption::HiddenFromHelp);
        addOption(o);
    }
    QString usage() {
        // QCommandLineParser names the program by the application object,
        // which does not exist yet.
        QString text = helpText();
        const int end = text.indexOf('\n');
        return QStringLiteral("Usage: kavimo [options] [FILE...]") + text.mid(end);
    }
};

// Answers --help, --version and a wrong option: the exit status, or -1 to
// go on with the program.
int answerCommandLine(commandLine& p, const QStringList& arguments) {
    if (!p.parse(arguments)) {
        std::fprintf(stderr, "kavimo: %s\n\n%s", p.errorText().toLocal8Bit().constData(),
                     p.usage().toLocal8Bit().constData());
        return 2;
    }
    if (p.isSet("help")) {
        std::fputs(p.usage().toLocal8Bit().constData(), stdout);
        return 0;
    }
    if (p.isSet("version")) {
        std::printf("kavimo %s\n", KAVIMO_VERSION);
        return 0;
    }
    return -1;
}

// Lets go of a key derived ahead (waiting for its thread) when it goes.
class releaseBefore {
public:
    explicit releaseBefore(std::shared_ptr<platform::cipher::KeyAhead>& key) : key_(key) {}
    releaseBefore(const releaseBefore&) = delete;
    releaseBefore& operator=(const releaseBefore&) = delete;
    ~releaseBefore() { key_.reset(); }

private:
    std::shared_ptr<platform::cipher::KeyAhead>& key_;
};

double secondsSinceBoot() {
    timespec t{};
    if (::clock_gettime(CLOCK_BOOTTIME, &t) != 0) return -1;
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
    // Everything the program writes is the user's alone.
    ::umask(077);
    commandLine p;
    {
        QStringList arguments;
        for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
        if (const int rc = answerCommandLine(p, arguments); rc >= 0) return rc;
    }
    // An identity of the earlier form ("KVS1", the first start after an
    // upgrade) has a key that takes a tenth of a second to derive: from here
    // on it is derived beside the program's own start, which takes it then.
    // In a child process: while the derivation fills its memory, the loading
    // of the window system's libraries and fonts here would wait for it. The
    // current form's key takes microseconds: nothing is derived ahead.
    auto identityKey =
        userIdentity::deriveKeyAhead(QDir(QDir(PreferencesStuff::preferencesGetOSDataFolder())
                                              .filePath(QString::fromLatin1(PreferencesStuff::storageFolderName)))
                                         .filePath(QString::fromLatin1(PreferencesStuff::dataSubfolderName)),
                                     installationKey::keyFile(PreferencesStuff::preferencesGetOSPrefsFolder()),
                                     platform::cipher::KeyAhead::Beside::childProcess);
    app application(argc, argv);
    // Its thread is waited for before the application object goes, on
    // every way out of here.
    const releaseBefore keyBeforeApplication{identityKey};
    QApplication::setApplicationName(QStringLiteral("Kavimo"));
    QApplication::setOrganizationName(QStringLiteral("Kavimo"));
    QApplication::setQuitOnLastWindowClosed(false);
    // A blinking text caret repaints its window twice a second for as long
    // as its field has the focus (an open alert's reply field: hours on
    // end): the caret stands still, and an idle program costs nothing.
    QGuiApplication::styleHints()->setCursorFlashTime(0);
    // Stored styles name "Geneva": the installed sans fonts stand in for it.
    fontUtilities::installGenevaSubstitute();

    // The process-wide services, built once here and handed down.
    platform::WindowRegistry windowList(&application);
    platform::ProcessDeclares process(windowList);
    // New mail told on the desktop beside the tray: its notifications and
    // the count on the launcher entry of the program's desktop file.
    platform::DBusDesktopNotices notices(QStringLiteral("kavimo"), QStringLiteral("Kavimo"));
    process.setNotices(&notices);
    platform::widgetDesktop desktop(&process);
    platform::Clock& clock = platform::theClock();
    appReporter reporter(application);
    platform::Services services = platform::Services::real();
    services.desktop = &desktop;
    betaStuff::reportTo(services, reporter);
    betaStuff::reportLoopFailures(services);
    // Save As and Print ask through the desktop's own file and print dialogs.
    foundationDialogs::useWidgetDialogs(services);
    // A store that can't be written is told to the user once.
    storeWriteNotice storeWrites;
    services.storeWrites = &storeWrites;
    platform::ServicesScope servicesScope(services);
    // A store rebuild (--rebuild-store) shows its progress window.
    engineWidgets::rebuildWindows rebuildWindows;

    builtin::builtinResources resources;
    randomGetter random;
    kavimoWindows windows(desktop, clock, resources);
    // Sounds: the sound system (its module loaded at the first sound, see
    // platform/audio.h), or under the test driver a silent one that tells
    // each play.
    std::unique_ptr<platform::audio> audio;
    if (testDriver::enabled())
        audio = std::make_unique<reportingAudio>([&application](const QString& name, int volume) {
            if (appController* c = application.controller())
                c->driverEvent(QStringLiteral("sound"), {{"name", name}, {"volume", volume}});
        });
    else
        audio = platform::createLoadingAudio([&clock] {
            const QString program = QApplication::applicationDirPath();
            return platform::loadQtAudioModule({program, program + QStringLiteral("/../lib/kavimo/modules")}, clock);
        });
    windowQuitOptionsAsker quitAsker(
        clock,
        [&application] {
            appController* c = application.controller();
            return c ? static_cast<preferences*>(c->stores().prefs().get()) : nullptr;
        },
        &process);

    if (p.isSet(tools::setAdminCodeSwitch + 2))
        return setAdminCodeFromInput(process, desktop, PreferencesStuff::preferencesGetOSDataFolder(),
                                     PreferencesStuff::preferencesGetOSPrefsFolder());

    appParts parts(clock, desktop, windows, resources, random, process);
    parts.dataBase = PreferencesStuff::preferencesGetOSDataFolder();
    parts.configFolder = PreferencesStuff::preferencesGetOSPrefsFolder();
    parts.sharedFolder = parts.dataBase;
    parts.bindAddress = p.value("bind");
    parts.broadcastAddress = p.value("broadcast");
    parts.rebuild = p.isSet("rebuild-store");
    parts.rebuildWindows = &rebuildWindows;
    parts.autostart = p.isSet(startupItemsUtils::autostartSwitch + 2);
    parts.files = p.positionalArguments();
    parts.secondsSinceBoot = secondsSinceBoot;
    parts.helpHost = p.value("help-host");
    parts.manualFolder = kavimoManualFolder(QApplication::applicationDirPath());
    parts.resourcesFolder = kavimoResourcesFolder(QApplication::applicationDirPath());
    parts.audio = audio.get();
    parts.soundFolders = sounds::freedesktopSoundFolders();
    parts.quitAsker = &quitAsker;
    parts.identityKey = identityKey;

    appController& controller = application.makeController(parts);
    windows.bind(controller.services());
    // The bar's keys work in every window, its enabling worked out first.
    controller.bar()->watchShortcuts(&application);
    controller.start();
    int rc = QApplication::exec();
    if (controller.endedEarly()) rc = controller.exitStatus();
    application.endController();
    return rc;
}
