// The application's reactions to settings changes, its menu commands and
// their enabling, and the user-name check.
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTimer>
#include <QUrl>

#include "app/kavimoapp.h"
#include "foundation/betastuff.h"
#include "foundation/list.h"
#include "foundation/logger.h"
#include "lock/inactivepasswordtimer.h"
#include "lock/kvhidinghandler.h"
#include "menus/menu.h"
#include "menus/programenabling.h"
#include "node/rldestinationlist.h"
#include "node/rlstuff.h"
#include "platform/alerts.h"
#include "platform/widgets/processdeclares.h"
#include "relay/rlmessengerserver.h"
#include "relay/rlroutingtable.h"
#include "settings/kvnetworking.h"
#include "settings/kvprefs.h"
#include "settings/rlautoreplies.h"
#include "settings/startupitems.h"
#include "settings/useridentity.h"
#include "transport/encryption.h"
#include "transport/rlserver.h"

namespace {
bool isStyleKey(const QString& key) {
    return key == "styleMessageText" || key == "styleMessageList" || key == "styleDestList" || key == "styleHeader" ||
           key == "styleSpellError" || key == "styleWebLink";
}
}  // namespace

// ---- settings changes ---------------------------------------------------------------

void appController::prefChanged(const QString& key, const Value& newValue, const Value& oldValue) {
    // The identity's lock options: the inactivity lock reads them anew.
    if (key == QLatin1String("onInactive") || key == userIdentity::passTimeKey) {
        if (lock_.inactiveTimer() && lock_.identity()) lock_.inactiveTimer()->update(*lock_.identity());
        return;
    }
    // A stored value of the wrong kind is set aside here, so that a bad file
    // can't stop the program at every start. Only key names reach the log.
    const bool identityKey =
        key.compare("name", Qt::CaseInsensitive) == 0 || key.compare("password", Qt::CaseInsensitive) == 0;
    bool kindOk = true;
    if (identityKey) kindOk = newValue.kind() == Value::Text || (key == "password" && newValue.isNil());
    else if (KVnetworking::rules().find(key)) kindOk = KVnetworking::rules().kindMatches(key, newValue);
    else kindOk = KVprefs::rules().kindMatches(key, newValue);
    if (!kindOk) {
        run_.log(2, QStringLiteral("app.prefChanged"), QStringLiteral("ignored a value of the wrong kind for ") + key);
        return;
    }
    if (identityKey) {
        if (key.compare("name", Qt::CaseInsensitive) == 0) {
            const QString oldName = net_ ? net_->node().myname() : oldValue.toString();
            const QString newName = newValue.toString();
            if (!net_ || newName.isEmpty() || newName == oldName) return;
            listPtr recipients = net_->node().destinationList->getAllNamesAsList(oldName);
            if (renameMail_) renameMail_(oldName, newName, *recipients);
            // The messenger's rename dates it now and carries the groups,
            // the templates, the routing and the Bonjour registration along.
            if (session_) session_->messenger().handleNameChange(oldName, newName, 0);
            else net_->node().doChangeName(oldName, newName, parts_.clock.totalSeconds());
        }
        // "password": the hiding handler checks against the new digest.
        if (key.compare("password", Qt::CaseInsensitive) == 0 && lock_.hiding())
            lock_.hiding()->setPassword(newValue.toString());
        return;
    }
    if (KVnetworking::rules().find(key)) {
        const auto field = networkSettings::fieldOf(key);
        // The networking store exists from before the network side on.
        if (field && net_) {
            const networkSettings& settings = net_->apply(*stores_.networking(), *field);
            if (session_) session_->apply(settings, *field);
        }
    } else applyGeneral(key, newValue, oldValue);
}

void appController::applyGeneral(const QString& key, const Value& v, const Value& old) {
    if (isStyleKey(key)) {
        if (run_.theMainWin()) run_.theMainWin()->applyStyle(key, v, old);
    } else if (key == "headerAtBottom") {
        // The window takes the value itself, so a value pushed again unchanged moves nothing.
        if (run_.theMainWin()) run_.theMainWin()->setHeaderAtBottom(v.toBool());
    } else if (key == "trashOptions") {
        if (!run_.theMainWin()) return;
        run_.theMainWin()->setupMenus();
        if (v.toInt() == 0) {
            run_.theMainWin()->doEmptyTrash();
            if (run_.theMainWin()->folderShown() == QLatin1String("Trash")) run_.theMainWin()->cmdLoadFolder("In");
        }
    } else if (key == "sentMailOptions") {
        if (v.toInt() == 0 && session_) session_->messenger().deleteMailOlderThan(0, 2);
    } else if (key == "returnMailAfterUnit" || key == "returnMailAfterVal") {
        // The general settings exist from before the session on.
        if (session_) session_->messenger().setReturnAfterDelta(stores_.prefs()->returnAfterToSeconds());
    } else if (key == "showDestOnOff") {
        if (run_.theMainWin()) run_.theMainWin()->setShowOnOff(v.toBool());
    } else if (key == "requireCmdKey") {
        if (run_.theMainWin()) run_.theMainWin()->setRequireCmdKey(v.toBool());
    } else if (key == "sortlast") {
        if (run_.theMainWin()) run_.theMainWin()->setSortByLastName(v.toBool());
    } else if (key == "startupState") {
        if (auto state = v.as<startupItemsState>())
            startupItemsUtils::startupItemsUtilsSetStartupState(QCoreApplication::applicationFilePath(), *state,
                                                                parts_.configFolder);
    } else if (key == "autoSpell") {
        if (run_.theMainWin()) run_.theMainWin()->setAutoSpell(v.toBool());
        if (bar_)
            if (auto* item = bar_->item("ToolsCheckSpelling")) item->setVisible(!v.toBool());
    }
}

// ---- the user name ------------------------------------------------------------------

bool appController::validateName(const QString& name, bool showAlerts) {
    if (net_ && net_->node().destinationList) {
        if (auto d = net_->node().destinationList->dest(name)) {
            const bool caseOfOwnName = d->name != name && name.compare(net_->node().myname(), Qt::CaseInsensitive) == 0;
            if (!caseOfOwnName) {
                if (showAlerts)
                    parts_.desktop.systemAlert(1, QStringLiteral("That name is already in use."),
                                               QStringLiteral("Please choose a different name."));
                return false;
            }
        }
    }
    if (!RLstuff::RLNnameCharactersValid(name)) {
        if (showAlerts)
            parts_.desktop.systemAlert(1, QStringLiteral("Invalid name."),
                                       QStringLiteral("Names may only contain numbers and letters."));
        return false;
    }
    return true;
}

// ---- menu commands ---------------------------------------------------------------------

namespace {
// The commands the application serves, by entry name.
const QStringList& commandNames() {
    static const QStringList n{
        "EditPrefs",        "AppleAbout",     "HelpLocal",     "HelpBKWwebsite",  "HelpDownloadPDF", "HelpNewVersion",
        "EditNamePassword", "EditNetworking", "EditGroups",    "FilePageSetup",   "EditUsers",       "FileQuit",
        "HelpSupport",      "EditFlickbacks", "EditTemplates", "AutoRepliesEdit", "appHideLock"};
    return n;
}
}  // namespace

void appController::registerMenuHandlers(Menu& bar) {
    for (const QString& name : commandNames()) bar.addHandler(name, [this, name] { return runMenuCommand(name); });
    bar.setProgramEnabling([this](Menu& b) { EnableMenuItems(b); });
}

QString appController::helpPage(const QString& command) const {
    if (parts_.helpHost.isEmpty()) return QString();
    const QString base = QStringLiteral("https://") + parts_.helpHost;
    if (command == "HelpBKWwebsite") return base + '/';
    // The site's PDF is the manual of another system's program; this one's
    // is installed with it (HelpLocal).
    if (command == "HelpSupport") return base + "/support";
    if (command == "HelpNewVersion")
        return base + QStringLiteral("/cgi/vcheck.cgi?p=13&v=$1").replace("$1", appStuff::shortVersion());
    return QString();
}

bool appController::runMenuCommand(const QString& name) {
    // Every command is activity for the inactivity lock.
    lock_.resetInactivity();
    if (name == "FileQuit") {
        quitRequest();
        return true;
    }
    if (name == "HelpLocal") {
        const QString page = QDir(parts_.manualFolder).filePath("index.html");
        if (parts_.manualFolder.isEmpty() || !QFileInfo::exists(page)) {
            parts_.desktop.systemAlert(1, QStringLiteral("The Kavimo help pages can't be found."),
                                       QStringLiteral("Reinstall Kavimo to get them back."));
            return true;
        }
        parts_.desktop.openURL(QUrl::fromLocalFile(page).toString());
        return true;
    }
    if (name.startsWith("Help")) {
        const QString url = helpPage(name);
        if (url.isEmpty())
            parts_.desktop.systemAlert(1, QStringLiteral("No web site is set up for Kavimo."),
                                       QStringLiteral("Ask your administrator for the address of Kavimo's pages."));
        else parts_.desktop.openURL(url);
        return true;
    }
    // The windows' commands open over the stores, the lock and the session:
    // before the start-up has made them all (the menu's entries are off
    // until it has ended) and once the session has ended they do nothing.
    if (!commandsReady_ || !session_) return false;
    return parts_.windows.openWindow(name, services_, *session_);
}

void appController::EnableMenuItems(Menu& bar) {
    menus::ProgramEnablingState state;
    QWidget* prompt = lock_.hiding() && lock_.hiding()->theWindowEnterPassworddow
                          ? lock_.hiding()->theWindowEnterPassworddow->promptWindow()
                          : nullptr;
    state.passwordWindowExists = started_;
    state.passwordWindowHidden = !prompt || !prompt->isVisible();
    // The auto replies enable their items themselves and tick the active one.
    state.autoRepliesEnable = autoRepliesEnable_;
    state.autoRepliesUnenable = autoRepliesUnenable_;
    menus::programEnablingStep(bar, state);
    // A Help entry with nowhere to go is not offered (nor its separator).
    bool anyPage = false;
    for (const char* name : {"HelpBKWwebsite", "HelpDownloadPDF", "HelpNewVersion", "HelpSupport"})
        if (MenuItem* item = bar.item(QString::fromLatin1(name))) {
            const bool page = !helpPage(QString::fromLatin1(name)).isEmpty();
            item->setVisible(page);
            anyPage = anyPage || page;
        }
    if (MenuItem* divider = bar.item(QStringLiteral("UntitledMenu0"))) divider->setVisible(anyPage);
}
