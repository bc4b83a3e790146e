/*
 * Connects the application object to its windows: it builds the main and log windows, asks for the
 * name and password, and maps commands to windows. The name prompt and the settings services are
 * held by kavimoWindows and reused from call to call. bind has to run before names are really
 * checked, because until then validateName accepts any name.
 */
#include "app/exe/kavimowindows.h"

#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPageSetupDialog>
#include <QPrinter>
#include <QVBoxLayout>

#include "app/windowrlinternalerrorwindow.h"
#include "menus/menu.h"
#include "node/rlnode.h"
#include "platform/alerts.h"
#include "prefswindows/prefspictures.h"
#include "prefswindows/windowabout.h"
#include "prefswindows/windownetworking.h"
#include "prefswindows/windowprefs.h"
#include "platform/processdeclares.h"
#include "tools/windowlog.h"
#include "settings/kvnetworking.h"
#include "settings/kvprefs.h"
#include "settings/useridentity.h"

// ---- the main window's stand-in ------------------------------------------------------

WindowMain::WindowMain(appController& application) {
    setObjectName(QStringLiteral("WindowMain"));
    // release gives up the bar, and setMenuBar makes the window its owner.
    if (auto bar = application.takeMenuBar()) setMenuBar(bar.release());
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    folders_bvb = new QLabel(folder, central);
    message_lb = new QListWidget(central);
    message_lb->setObjectName(QStringLiteral("message_lb"));
    attachments = new QListWidget(central);
    attachments->setObjectName(QStringLiteral("attachments"));
    attachments->setMaximumHeight(80);
    layout->addWidget(folders_bvb);
    layout->addWidget(message_lb, 1);
    layout->addWidget(new QLabel(tr("Attachments:"), central));
    layout->addWidget(attachments);
    setCentralWidget(central);
    resize(640, 420);
    ownNameChanged(application.node ? application.node->myname() : QString());
}

void WindowMain::attachmentsAdd(const QStringList& files) {
    for (const QString& f : files) attachments->addItem(f);
}

void WindowMain::cmdLoadFolder(const QString& name) {
    // folderShown returns this field and not the label's text, so the two have to change together.
    folder = name;
    folders_bvb->setText(name);
}

void WindowMain::ownNameChanged(const QString& name) {
    setWindowTitle(name.isEmpty() ? QStringLiteral("Kavimo") : QStringLiteral("Kavimo – ") + name);
}

void WindowMain::messageArrived(const QString& id) { message_lb->addItem(id); }

// ---- the windows --------------------------------------------------------------------

kavimoWindows::kavimoWindows(platform::Desktop& desktop, platform::Clock& clock) : desktop_(desktop), clock_(clock) {
    // The prompt gets this object as its validator, and the lambda looks up the own name each time
    // it is called, so the prompt can be built while app_ is still null.
    prompt_ = std::make_unique<windowNamePrompt>(
        desktop_, clock_, *this, [this] { return app_ && app_->node ? app_->node->myname() : QString(); },
        prefsPictures::logoBig());
}

bool kavimoWindows::validateName(const QString& name, bool showAlerts) {
    return app_ ? app_->validateName(name, showAlerts) : true;
}

bool kavimoWindows::checkPassword(userIdentity& identity) {
    // Stand-in for the password prompt of the lock.
    bool ok = false;
    const QString text = QInputDialog::getText(nullptr, QStringLiteral("Kavimo"), QStringLiteral("Password:"),
                                               QLineEdit::Password, QString(), &ok);
    // A cancelled dialog leaves ok false, so nothing is compared. An empty text that was confirmed
    // still goes to passwordMatches.
    return ok && identity.passwordMatches(text);
}

std::unique_ptr<appMainWindow> kavimoWindows::makeMainWindow(appController& application) {
    return std::make_unique<WindowMain>(application);
}

namespace {
// Lets the application drive the log window through appLogWindow. window has to be set before
// either method is called, as makeLogWindow does right after building the object.
struct logWindow : appLogWindow {
    std::unique_ptr<tools::WindowLog> window;
    void insertStartLine(const QString& line) override { window->appendText(line); }
    void closeAtQuit() override { window->Event_Close(); }
};
}  // namespace

std::unique_ptr<appLogWindow> kavimoWindows::makeLogWindow(appController& a) {
    auto w = std::make_unique<logWindow>();
    // theLog must exist by now, because it is dereferenced. The lambdas hold a by reference and
    // read quitting and process when they are called, so a has to outlive the log window.
    w->window = tools::WindowLog::create(tools::WindowLog::services{
        *a.theLog, a.prefs, a.winStates, a.dataFolder(), [&a] { return a.quitting; }, [&a] {
            if (a.process) a.process->ProcessShowHideApp(false);
        }});
    return w;
}

prefsWindowServices& kavimoWindows::services(appController& a) {
    // Built at the first call and kept. Later calls return the same object without looking at
    // their argument, so one application is expected for the life of this object.
    if (!services_)
        services_.reset(new prefsWindowServices{a.prefs, a.networking, a.winStates, desktop_, clock_, nullptr, nullptr,
                                                &a.currentPrefGroup, nullptr, nullptr, {}});
    return *services_;
}

// Each branch returns true, the alert at the end included. A command whose store is missing fails
// its condition and falls through to that alert, as EditPrefs does without prefs.
bool kavimoWindows::openWindow(const QString& command, appController& a) {
    if (command == "EditPrefs" && a.prefs) {
        WindowPrefs::instance(services(a))->openToGroup(a.currentPrefGroup);
        return true;
    }
    if (command == "EditNetworking" && a.networking) {
        auto* w = windowNetworking::instance(services(a));
        w->show();
        w->raise();
        return true;
    }
    if (command == "AppleAbout") {
        windowAbout box(desktop_, clock_, prefsPictures::aboutBox(), prefsPictures::logoBig());
        box.init(appStuff::shortVersion());
        return true;
    }
    if (command == "EditNamePassword" && a.identity) {
        QString name = a.identity->get("name").toString();
        // The name is saved only when askName returns true and the name is not empty, so an empty
        // one cannot replace the stored name.
        if (prompt_->askName(name, QStringLiteral("Change your name")) && !name.isEmpty())
            a.identity->setSave("name", Value(name));
        return true;
    }
    if (command == "FilePageSetup") {
        QPrinter printer;
        QPageSetupDialog dialog(&printer);
        dialog.exec();
        return true;
    }
    desktop_.systemAlert(1, QStringLiteral("This window is not available yet."), QString());
    return true;
}

bool kavimoWindows::internalError(const QString& name) {
    WindowRLInternalErrorWindow w(desktop_);
    w.init(name);
    return w.quitChosen;
}
