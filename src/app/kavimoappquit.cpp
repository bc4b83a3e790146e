// Ending the run: the quit's sequence over the network side, the network
// closed in the order the server needs, and the clean-up that lets go of
// the messenger and the windows in turn.
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QJsonArray>
#include <QKeyEvent>
#include <QLineEdit>
#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolButton>
#include <QPointer>
#include <QItemSelectionModel>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <vector>
#include "desk/alertregistry.h"
#include "app/appsend.h"
#include "app/arrivalhandler.h"
#include "app/driverreadback.h"
#include "desk/attention.h"
#include "app/kavimoapp.h"
#include "app/messagingports.h"
#include "app/quitsequence.h"
#include "app/testdriver.h"
#include "builtin/builtinresources.h"
#include "foundation/betastuff.h"
#include "foundation/logger.h"
#include "lock/activationwatcher.h"
#include "menus/addedmenuitemstuff.h"
#include "menus/menu.h"
#include "lock/hidingdesktop.h"
#include "lock/inactivepasswordtimer.h"
#include "lock/kvhidinghandler.h"
#include "node/rldestinationlist.h"
#include "node/rlnode.h"
#include "platform/alerts.h"
#include "platform/clock.h"
#include "platform/widgets/processdeclares.h"
#include "records/rlenvelope.h"
#include "records/rlenvelopedelivery.h"
#include "records/rlmessage.h"
#include "relay/rlmessengerserver.h"
#include "settings/kvfolders.h"
#include "settings/kvnetworking.h"
#include "settings/kvprefs.h"
#include "settings/kvtemplate.h"
#include "settings/kvtemplates.h"
#include "settings/sounds.h"
#include "settings/useridentity.h"
#include "transport/rlserver.h"
#include "records/messagekeys.h"
#include <QAbstractSocket>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QDir>
#include <QIcon>
#include <QPixmap>
#include <QJsonObject>
#include <QLocale>
#include <QRegularExpression>
#include <cstdio>
#include "app/appstorage.h"
#include "app/firewall.h"
#include "app/sleephandler.h"
#include "records/extractionregistry.h"
#include "foundation/errors.h"
#include "foundation/myfactory.h"
#include "menus/programenabling.h"
#include "node/rlbonjourhandler.h"
#include "node/rlnetworkscanner.h"
#include "node/rlstuff.h"
#include "platform/files.h"
#include "platform/folderlock.h"
#include "app/controlmailkinds.h"
#include "settings/kvflickbacks.h"
#include "settings/kvgroups.h"
#include "settings/rlautoreplies.h"
#include "settings/startupitems.h"
#include "settings/widgets/armenuitem.h"
#include "transport/encryption.h"

namespace {

// The quit's view of the network side and the messenger (all there once the
// start-up has made the quit).
class appQuitNetwork : public quitNetwork {
public:
    appQuitNetwork(appController& application, networkSession& network, messagingSession& session)
        : application_(application), network_(network), session_(session) {}
    bool hasNode() const override { return true; }
    void abortScan() override {
        if (auto* scanner = session_.messenger().scanning().scanner()) scanner->abortScan();
    }
    void sendGoodBye(bool outsideSubnetOnly) override { network_.node().sendGoodBye(outsideSubnetOnly); }
    int sendQueueSize() const override { return network_.node().sendQ()->size(); }
    void clearSendQueue() override {}
    void abortReceives() override {}
    void closeServer() override {}
    // The whole closing, in the order the server needs (see networkSession::close).
    void closeNode() override { application_.closeNetwork(); }
    bool amServer() const override { return session_.messenger().amServer(); }

private:
    appController& application_;
    networkSession& network_;
    messagingSession& session_;
};

}  // namespace

// ---- quit ------------------------------------------------------------------------------------

bool appController::quitRequest(bool noDialog) {
    if (!quitter_ || networkClosed_) {
        // Before the start-up made the quit, or once more after it closed: end now.
        run_.setQuitting(true);
        closeNetwork();
        closeWindowsAtQuit();
        parts_.desktop.quit(0);
        return false;
    }
    quitter_->setInBackground(run_.inBackground());
    const bool goesOn = quitter_->quitRequest(noDialog);
    run_.setQuitting(quitter_->quitting());
    if (!goesOn) {
        closeWindowsAtQuit();
        parts_.desktop.quit(0);
    }
    // Just Hide: the program hid itself, which the lock hears as a deactivation.
    else if (!run_.quitting() && !run_.process().isCarbonAppVisible())
        lock_.hidItself();
    return goesOn;
}

void appController::makeQuit() {
    quitNet_ = std::make_unique<appQuitNetwork>(*this, *net_, *session_);
    quitter_ = std::make_unique<quitSequence>(quitSequence::parts{
        parts_.clock, parts_.desktop, *quitNet_, [this] { return static_cast<preferences*>(stores_.prefs().get()); },
        [&networking = *stores_.networking()] { return networking.get("useUDPscan").toBool(); }, parts_.quitAsker,
        [this] { return run_.process().windowList().frontToBack(); },
        [](bool on) {
            if (on) QApplication::setOverrideCursor(Qt::WaitCursor);
            else QApplication::restoreOverrideCursor();
        },
        [this] { closeWindowsAtQuit(); }});
}

void appController::closeWindowsAtQuit() {
    // Whatever ends the program, the windows close as the program quits:
    // the main window's closing goes ahead instead of hiding the program.
    run_.setQuitting(true);
    if (run_.theMainWin()) run_.theMainWin()->closeAtQuit();
}

// ---- quit ------------------------------------------------------------------------------

void appController::closeNetwork() {
    if (networkClosed_) return;
    networkClosed_ = true;
    networkReturn_.reset();
    if (run_.theLogWin()) run_.theLogWin()->closeAtQuit();
    run_.closeLogWindow();
    if (net_) net_->close();
}

void appController::quitFinalCleanup() {
    scanTimer_.reset();
    scanStarter_.reset();
    closeNetwork();
    wake_.reset();
    // What holds the messenger or the windows goes before them.
    quitter_.reset();
    quitNet_.reset();
    if (arrivals_) messengerWatch_.removeListener(arrivals_.get());
    arrivals_.reset();
    reportedWindows_.reset();
    attention_.reset();
    // The windows over the messenger end before it: the main window (its own
    // closing ran at the quit, while everything was there), the lock's parts
    // that reach it and the alerts, then the windows made over the session.
    if (session_) session_->sender().setMainWindow(nullptr);
    run_.closeMainWindow();
    lock_.endLock();
    if (session_) parts_.windows.sessionEnds();
    // Then the messenger, the sender and the network side, the node last.
    session_.reset();
    messengerView_.reset();
    opening_.reset();
    net_.reset();
    stores_.endSounds();
    mySoundMoviePlayer.reset();
}
