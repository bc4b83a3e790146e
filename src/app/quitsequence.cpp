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
    if (!server_ || !server_->receiveQ) return;
    for (auto& c : server_->receiveQ->connections()) c->abort();
}

void coreQuitNetwork::closeServer() {
    if (server_) server_->close();
}

void coreQuitNetwork::closeNode() {
    if (node_) node_->close();
}

// ---------------------------------------------------------------- quit timer

quitTimer::quitTimer(quitSequence& owner, platform::Clock& clock, bool server)
    : endTicks(clock.ticks() + (server ? kServerTicks : kClientTicks)),
      owner_(owner),
      clock_(clock),
      timer_(clock.createTimer()) {
    timer_->setHandler([this] { action(); });
    timer_->start(kPeriodMs, platform::Timer::Mode::Multiple);
}

void quitTimer::action() {
    if (owner_.p.network.sendQueueSize() == 0 || endTicks < clock_.ticks()) {
        timer_->stop();
        owner_.finish();
    }
}

// ---------------------------------------------------------------- sequence

quitSequence::quitSequence(parts parts_) : p(std::move(parts_)) {}

quitSequence::~quitSequence() = default;

bool quitSequence::quitRequest(bool noDialog) {
    // While the quit timer waits, a further Quit does nothing.
    if (timer) return true;
    preferences* prefs = p.prefs ? p.prefs() : nullptr;
    const bool ask = prefs && prefs->get(QStringLiteral("quitOptions")).toInt() == 1 &&
                     !(p.desktop.keyboardModifiers() & Qt::AltModifier) && !noDialog && !inBackground && p.asker;
    if (ask && p.asker->askQuitOptions() != 1) return true;
    quitting = true;
    p.network.abortScan();
    if (p.network.hasNode()) {
        sendGoodBye();
        if (p.network.sendQueueSize() > 0) {
            if (p.waitCursor) p.waitCursor(true);
            timer = std::make_unique<quitTimer>(*this, p.clock, p.network.amServer());
            return true;
        }
    }
    quitFinalCleanup();
    return false;
}

void quitSequence::sendGoodBye() { p.network.sendGoodBye(p.useUDPscan ? p.useUDPscan() : false); }

void quitSequence::quitFinalCleanup() {
    p.network.clearSendQueue();
    p.network.abortReceives();
    p.network.closeServer();
    p.network.closeNode();
    if (!p.windows) return;
    // Sheets (window-modal dialogs) left open, from the backmost window to the frontmost.
    std::vector<QPointer<QWidget>> walk;
    for (QWidget* w : p.windows()) walk.emplace_back(w);
    for (auto it = walk.rbegin(); it != walk.rend(); ++it) {
        QWidget* w = it->data();
        if (w && w->isVisible() && w->windowModality() == Qt::WindowModal) w->close();
        platform::syncYield();
    }
}

void quitSequence::finish() {
    quitFinalCleanup();
    if (p.waitCursor) p.waitCursor(false);
    if (p.closeWindows) p.closeWindows();
    p.desktop.quit(0);
}
