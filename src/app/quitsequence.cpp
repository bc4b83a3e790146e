/*
 * Runs the quit from the request to the exit. quitRequest may ask first, then stops the scan and
 * says good-bye. With transfers still queued it hands over to a quitTimer, which calls finish to
 * clean up and end the program; otherwise it cleans up at once and leaves the quitting to its
 * caller. Both paths share quitFinalCleanup, and the network side is reached through quitNetwork,
 * which coreQuitNetwork carries out on pointers that may be null.
 */
#include "app/quitsequence.h"

#include <QPointer>
#include <QWidget>

#include "engine/rlmessenger.h"
#include "foundation/preferences.h"
#include "node/rlnode.h"
#include "platform/alerts.h"
#include "platform/task.h"
#include "transport/rlserver.h"

// ---------------------------------------------------------------- core view

coreQuitNetwork::coreQuitNetwork(RLnode* node, RLserver* server, RLmessenger* messenger, std::function<bool()> amServer)
    : node_(node), server_(server), messenger_(messenger), amServer_(std::move(amServer)) {}

void coreQuitNetwork::abortScan() {
    if (messenger_ && messenger_->scanning().scanner()) messenger_->scanning().scanner()->abortScan();
}

void coreQuitNetwork::sendGoodBye(bool outsideSubnetOnly) {
    if (node_) node_->sendGoodBye(outsideSubnetOnly);
}

int coreQuitNetwork::sendQueueSize() const { return node_ ? node_->sendQ()->size() : 0; }

void coreQuitNetwork::clearSendQueue() {
    if (node_) node_->clearSendQueue(0);
}

void coreQuitNetwork::abortReceives() {
    // A served connection that ends after the listener has stopped makes it
    // resume accepting on a closed socket: they end first.
    if (!server_ || !server_->receiveQ()) return;
    for (auto& c : server_->receiveQ()->connections()) c->abort();
}

void coreQuitNetwork::closeServer() {
    if (server_) server_->close();
}

void coreQuitNetwork::closeNode() {
    if (node_) node_->close();
}

// ---------------------------------------------------------------- quit timer

quitTimer::quitTimer(quitSequence& owner, platform::Clock& clock, bool server)
    : endTicks_(clock.ticks() + (server ? kServerTicks : kClientTicks)),
      owner_(owner),
      clock_(clock),
      timer_(clock.createTimer()) {
    timer_->setHandler([this] { action(); });
    timer_->start(kPeriodMs, platform::Timer::Mode::Multiple);
}

void quitTimer::action() {
    // For a client whose wait starts at tick 1000 the deadline is 1150: tick 1150 still waits, and
    // 1151 ends the wait even with transfers queued.
    if (owner_.sendQueueSize() == 0 || endTicks_ < clock_.ticks()) {
        // Stopped first, because the clean-up yields between windows and a further tick must not
        // enter it again.
        timer_->stop();
        owner_.finish();
    }
}

// ---------------------------------------------------------------- sequence

quitSequence::quitSequence(parts p) : p_(std::move(p)) {}

quitSequence::~quitSequence() = default;

bool quitSequence::quitRequest(bool noDialog) {
    // While the quit timer waits, a further Quit does nothing.
    if (timer_) return true;
    preferences* prefs = p_.prefs ? p_.prefs() : nullptr;
    const bool ask = prefs && prefs->get(QStringLiteral("quitOptions")).toInt() == 1 &&
                     !(p_.desktop.keyboardModifiers() & Qt::AltModifier) && !noDialog && !inBackground_ && p_.asker;
    // Any answer but 1 cancels, before the scan, the node or quitting_ has been touched.
    if (ask && p_.asker->askQuitOptions() != 1) return true;
    quitting_ = true;
    p_.network.abortScan();
    if (p_.network.hasNode()) {
        sendGoodBye();
        // Read after the good-bye, so that transfers it may queue are waited for too.
        if (p_.network.sendQueueSize() > 0) {
            if (p_.waitCursor) p_.waitCursor(true);
            timer_ = std::make_unique<quitTimer>(*this, p_.clock, p_.network.amServer());
            return true;
        }
    }
    quitFinalCleanup();
    return false;
}

void quitSequence::sendGoodBye() { p_.network.sendGoodBye(p_.useUDPscan ? p_.useUDPscan() : false); }

void quitSequence::quitFinalCleanup() {
    p_.network.clearSendQueue();
    p_.network.abortReceives();
    p_.network.closeServer();
    p_.network.closeNode();
    if (!p_.windows) return;
    // Sheets (window-modal dialogs) left open, from the backmost window to the frontmost.
    std::vector<QPointer<QWidget>> walk;
    // Closing one window or yielding can destroy another; its guarded pointer then turns null and
    // the walk skips it.
    for (QWidget* w : p_.windows()) walk.emplace_back(w);
    for (auto it = walk.rbegin(); it != walk.rend(); ++it) {
        QWidget* w = it->data();
        if (w && w->isVisible() && w->windowModality() == Qt::WindowModal) w->close();
        platform::syncYield();
    }
}

void quitSequence::finish() {
    // timer_ stays set: the quitTimer's own action calls this, and a reset here would destroy that
    // object while it is still running.
    quitFinalCleanup();
    if (p_.waitCursor) p_.waitCursor(false);
    if (p_.closeWindows) p_.closeWindows();
    p_.desktop.quit(0);
}
