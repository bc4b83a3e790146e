// Quitting: the confirmation dialog when the settings ask for it, the
// good-bye to the other users, a short wait (polled by the quit timer) for
// the transfers still queued, then the clean-up that aborts what is left,
// closes the listening server and the node, and closes the sheets left open.
// The application object owns one and wires it to its node, server,
// messenger, settings and window registry.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "desk/quitoptions.h"
#include "platform/clock.h"

class QWidget;
class RLnode;
class RLserver;
class RLmessenger;
class preferences;

namespace platform {
class Desktop;
}

// What the quit needs of the network side. Every operation does nothing when
// the part it reaches does not exist.
class quitNetwork {
public:
    virtual ~quitNetwork() = default;
    virtual bool hasNode() const = 0;
    // Stops a running network scan of the messenger.
    virtual void abortScan() = 0;
    // The node's TCP good-bye; with outsideSubnetOnly only to users outside the own subnet.
    virtual void sendGoodBye(bool outsideSubnetOnly) = 0;
    // The transfers still in the node's send queue.
    virtual int sendQueueSize() const = 0;
    // Aborts every queued transfer.
    virtual void clearSendQueue() = 0;
    // Aborts the running receive connections (each deletes the bundle it was writing).
    virtual void abortReceives() = 0;
    // The server's UDP "bye", then it stops listening.
    virtual void closeServer() = 0;
    virtual void closeNode() = 0;
    // This node is a relay server (it waits longer for its queue).
    virtual bool amServer() const = 0;
};

// The quit's view of the core objects; each may be none.
class coreQuitNetwork : public quitNetwork {
public:
    coreQuitNetwork(RLnode* node, RLserver* server, RLmessenger* messenger, std::function<bool()> amServer = {});
    bool hasNode() const override { return node_ != nullptr; }
    void abortScan() override;
    void sendGoodBye(bool outsideSubnetOnly) override;
    int sendQueueSize() const override;
    void clearSendQueue() override;
    void abortReceives() override;
    void closeServer() override;
    void closeNode() override;
    bool amServer() const override { return amServer_ && amServer_(); }

private:
    RLnode* node_;
    RLserver* server_;
    RLmessenger* messenger_;
    std::function<bool()> amServer_;
};

class quitSequence;

// Polls the send queue every 33 ms until it is empty or the deadline has
// passed (strictly), then cleans up and ends the program with status 0.
class quitTimer {
public:
    static constexpr int64_t kPeriodMs = 33;
    static constexpr int64_t kClientTicks = 150;  // 2.5 s
    static constexpr int64_t kServerTicks = 600;  // 10 s
    quitTimer(quitSequence& owner, platform::Clock& clock, bool server);
    // The tick after which the wait ends.
    int64_t endTicks() const { return endTicks_; }

private:
    void action();
    int64_t endTicks_;
    quitSequence& owner_;
    platform::Clock& clock_;
    std::unique_ptr<platform::Timer> timer_;
};

class quitSequence {
public:
    struct parts {
        platform::Clock& clock;
        platform::Desktop& desktop;
        quitNetwork& network;
        // The general settings ("quitOptions"); none before they exist.
        std::function<preferences*()> prefs;
        // The networking setting "useUDPscan".
        std::function<bool()> useUDPscan;
        // The dialog; none never asks.
        quitOptionsAsker* asker = nullptr;
        // The program's windows, front to back.
        std::function<std::vector<QWidget*>()> windows;
        // Shows or takes back the wait cursor.
        std::function<void(bool)> waitCursor;
        // The windows' own closing as the program ends (after the clean-up,
        // before the loop is asked to stop).
        std::function<void()> closeWindows;
    };
    explicit quitSequence(parts p);
    ~quitSequence();

    // True: the program must not quit now (cancelled, hidden, or the quit
    // timer ends it later). False: cleaned up; the caller quits at once.
    bool quitRequest(bool noDialog);
    void sendGoodBye();
    void quitFinalCleanup();
    // The quit timer's end: clean up, end the program (status 0).
    void finish();

    // The quit has begun (not cancelled).
    bool quitting() const { return quitting_; }
    // The program is in the background (the dialog is not asked then).
    void setInBackground(bool inBackground) { inBackground_ = inBackground; }
    // The wait for the send queue, while it runs.
    const quitTimer* timer() const { return timer_.get(); }
    // Who asks the confirmation (none: never asked).
    void setAsker(quitOptionsAsker* asker) { p_.asker = asker; }
    // The transfers still queued, as the quit timer polls them.
    int sendQueueSize() const { return p_.network.sendQueueSize(); }

private:
    bool quitting_ = false;
    bool inBackground_ = false;
    std::unique_ptr<quitTimer> timer_;
    parts p_;
};
