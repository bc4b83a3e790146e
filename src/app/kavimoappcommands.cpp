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
#include "platform/processdeclares.h"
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
        if (inactiveTimer && identity) inactiveTimer->update(*identity);
        return;
    }
    // A stored value of the wrong kind is set aside here, so that a bad file
    // can't stop the program at every start. Only key names reach the log.
    const bool identityKey = key.compare("name", Qt::CaseInsensitive) == 0 ||
                             key.compare("password", Qt::CaseInsensitive) == 0;
    bool kindOk = true;
    if (identityKey)
        kindOk = newValue.kind() == Value::Text || (key == "password" && newValue.isNil());
    else if (KVnetworking::rules().find(key))
        kindOk = KVnetworking::rules().kindMatches(key, newValue);
    else
        kindOk = KVprefs::rules().kindMatches(key, newValue);
    if (!kindOk) {
        if (theLog) theLog->log(2, QStringLiteral("app.prefChanged"), QStringLiteral("ignored a value of the wrong kind for ") + key);
        return;
    }
    if (identityKey) {
        if (key.compare("name", Qt::CaseInsensitive) == 0) {
            const QString oldName = node ? node->myname() : oldValue.toString();
            const QString newName = newValue.toString();
            if (!node || newName.isEmpty() || newName == oldName) return;
            listPtr recipients = node->destinationList->getAllNamesAsList(oldName);
            if (sendRenameMail) sendRenameMail(oldName, newName, *recipients);
            // The messenger's rename dates it now and carries the groups,
            // the templates, the routing and the Bonjour registration along.
            if (messenger)
                messenger->handleNameChange(oldName, newName, 0);
            else
                node->doChangeName(oldName, newName, parts_.clock.totalSeconds());
        }
        // "password": the hiding handler checks against the new digest.
        if (key.compare("password", Qt::CaseInsensitive) == 0 && hiding) hiding->setPassword(newValue.toString());
        return;
    }
    if (KVnetworking::rules().find(key))
        applyNetworking(key, newValue);
    else
        applyGeneral(key, newValue, oldValue);
}

void appController::applyNetworking(const QString& key, const Value& v) {
    if (key == "listenPort") {
        if (!server || !node) return;
        server->stopListening();
        node->port = v.toInt();
        server->port = v.toInt();
        startBonjourAfterScan = true;
        server->startListening();
        if (messenger) messenger->scanNetwork();
    } else if (key == "routing") {
        if (!messenger) return;
        messenger->setRoutingTable(v.toString().isEmpty() ? nullptr : std::make_shared<RLroutingTable>(v.toString()));
    } else if (key == "directToServer") {
        if (messenger) messenger->directToServer = v.toBool();
    } else if (key == "server") {
        if (!node) return;
        if (v.toBool()) {
            node->myFlagsSet(RLnode::kServerFlag);
        } else {
            node->destinationList->clearList();
            node->myFlagsClear(RLnode::kServerFlag);
        }
        if (messenger) messenger->scanNetwork();
    } else if (key == "maxHops") {
        if (messenger) messenger->maxHopCount = v.toInt();
    } else if (key == "useRendezvous") {
        if (server) server->setUseBonjour(v.toBool());
    } else if (key == "useUDPscan") {
        if (server) server->setUseUDP(v.toBool());
    } else if (key == "serverAutoDelete") {
        if (messenger) messenger->deleteServerMailAfterDelivery = v.toBool();
    } else if (key == "netPass" || key == "useEncryption") {
        // Traffic is enciphered with the phrase in force from now on.
        if (!node || !networking) return;
        node->setCrypter(networking->get("useEncryption").toBool()
                             ? std::make_shared<RLencryptionStandard>(networking->get("netPass").toString())
                             : nullptr);
    } else if (key == "useCompression") {
        if (node) node->setUseCompression(v.toBool());
    } else if (key.startsWith(QLatin1String("IPscanning"))) {
        // One scan after the whole batch of changes, with the new ranges.
        if (messenger)
            QTimer::singleShot(0, this, betaStuff::guarded("appController.scanNetwork", [this] {
                                   if (messenger) messenger->scanNetwork();
                               }));
    }
}

void appController::applyGeneral(const QString& key, const Value& v, const Value& old) {
    if (isStyleKey(key)) {
        if (theMainWin) theMainWin->applyStyle(key, v, old);
    } else if (key == "headerAtBottom") {
        // The window takes the value itself, so a value pushed again unchanged moves nothing.
        if (theMainWin) theMainWin->setHeaderAtBottom(v.toBool());
    } else if (key == "trashOptions") {
        if (!theMainWin) return;
        theMainWin->setupMenus();
        if (v.toInt() == 0) {
            theMainWin->doEmptyTrash();
            if (theMainWin->folderShown() == QLatin1String("Trash")) theMainWin->cmdLoadFolder("In");
        }
    } else if (key == "sentMailOptions") {
        if (v.toInt() == 0 && messenger) messenger->deleteMailOlderThan(0, 2);
    } else if (key == "returnMailAfterUnit" || key == "returnMailAfterVal") {
        if (messenger && prefs) messenger->setReturnAfterDelta(prefs->returnAfterToSeconds());
    } else if (key == "showDestOnOff") {
        if (theMainWin) theMainWin->setShowOnOff(v.toBool());
    } else if (key == "requireCmdKey") {
        if (theMainWin) theMainWin->setRequireCmdKey(v.toBool());
    } else if (key == "sortlast") {
        if (theMainWin) theMainWin->setSortByLastName(v.toBool());
    } else if (key == "startupState") {
        if (auto state = v.as<startupItemsState>())
            startupItemsUtils::startupItemsUtilsSetStartupState(QCoreApplication::applicationFilePath(), *state,
                                                                parts_.configFolder);
    } else if (key == "autoSpell") {
        if (theMainWin) theMainWin->setAutoSpell(v.toBool());
        if (bar_)
            if (auto* item = bar_->item("ToolsCheckSpelling")) item->setVisible(!v.toBool());
    }
}

// ---- the user name ------------------------------------------------------------------

bool appController::validateName(const QString& name, bool showAlerts) {
    if (node && node->destinationList) {
        if (auto d = node->destinationList->dest(name)) {
            const bool caseOfOwnName =
                d->name != name && name.compare(node->myname(), Qt::CaseInsensitive) == 0;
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
    static const QStringList n{"EditPrefs",        "AppleAbout",       "HelpLocal",      "HelpBKWwebsite",
                               "HelpDownloadPDF",  "HelpNewVersion",   "EditNamePassword", "EditNetworking",
                               "EditGroups",       "FilePageSetup",    "EditUsers",      "FileQuit",
                               "HelpSupport",      "EditFlickbacks",   "EditTemplates",  "AutoRepliesEdit",
                               "appHideLock"};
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
    if (command == "HelpDownloadPDF") return base + "/download/files/Kavimo_5_Mac_Manual.pdf";
    if (command == "HelpSupport") return base + "/support";
    if (command == "HelpNewVersion")
        return base + QStringLiteral("/cgi/vcheck.cgi?p=13&v=$1").replace("$1", appStuff::shortVersion());
    return QString();
}

bool appController::runMenuCommand(const QString& name) {
    // Every command is activity for the inactivity lock.
    if (inactiveTimer) inactiveTimer->doReset();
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
        else
            parts_.desktop.openURL(url);
        return true;
    }
    return parts_.windows.openWindow(name, *this);
}

void appController::EnableMenuItems(Menu& bar) {
    menus::ProgramEnablingState state;
    QWidget* prompt = hiding && hiding->theWindowEnterPassworddow ? hiding->theWindowEnterPassworddow->promptWindow()
                                                                   : nullptr;
    state.passwordWindowExists = started;
    state.passwordWindowHidden = !prompt || !prompt->isVisible();
    // The auto replies enable their items themselves and tick the active one.
    state.autoRepliesEnable = [this](Menu&) {
        if (autoReplies) autoReplies->enableMenuItems();
    };
    state.autoRepliesUnenable = [this](Menu&) {
        if (autoReplies) autoReplies->unenableMenuItems();
    };
    menus::programEnablingStep(bar, state);
}
