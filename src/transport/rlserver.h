// The receiving side of a node: the TCP listener on the node port, the UDP
// notifier and the Bonjour handler, kept running with restarts after a
// pause, switched on and off as the settings say, and closed with a UDP bye.
// Every accepted connection becomes one receive connection.
//
// The UDP notifier and the Bonjour handler belong to discovery; the server
// drives them through the interfaces below and makes them through an
// RLdiscoveryMaker. Without one it runs stand-ins that do nothing (no UDP,
// Bonjour unavailable).
#pragma once

#include <QHostAddress>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/clock.h"
#include "records/networksettings.h"
#include "transport/endpoint.h"
#include "transport/rlconn.h"

// A one-shot timer on the installed clock that calls its client once.
class starter {
public:
    starter();
    // Arms the timer once; a second call replaces client and period.
    void start(int64_t ms, starterClient* client);
    void stop();
    bool isActive() const { return timer_->isActive(); }
    int64_t period() const { return timer_->period(); }

private:
    std::unique_ptr<platform::Timer> timer_;
    starterClient* client_ = nullptr;
};

class UDPnotifierClient {
public:
    virtual ~UDPnotifierClient() = default;
    // The notifier's socket failed.
    virtual void UDPerror(int32_t code) = 0;
};

// The UDP hello and bye socket on the node port.
class UDPnotifier {
public:
    virtual ~UDPnotifier() = default;
    // Broadcasts the "bye" datagram.
    virtual void sendGoodbye() = 0;
    // Broadcasts the "hello" datagram (the network scan's UDP step).
    virtual void sendHello() {}
    // Closes the socket.
    virtual void close() = 0;
};

// The Bonjour registration and browser of the node.
class RLbonjourHandler {
public:
    virtual ~RLbonjourHandler() = default;
    virtual void close() = 0;
    // Advertises the node again with its current name, port and hello text.
    virtual void register_() = 0;
    // Starts a new browse, so that every registered node is reported again.
    virtual void startBrowse() {}
    // Whether a service browser was made, and whether it reports the
    // discovery service available.
    virtual bool hasBrowser() const = 0;
    virtual bool serviceAvailable() const = 0;
};

class RLdiscoveryMaker {
public:
    virtual ~RLdiscoveryMaker() = default;
    // A notifier bound to the node port; it reports failures to client.
    virtual std::unique_ptr<UDPnotifier> makeUDPnotifier(UDPnotifierClient& client, RLconnNode& node) = 0;
    // A handler that registers the node and starts browsing.
    virtual std::unique_ptr<RLbonjourHandler> makeBonjourHandler(RLconnNode& node) = 0;
};

// What the owner gives a server at its making. Every part may stay empty.
struct serverOptions {
    // The address the listener binds to.
    QHostAddress bindAddress = QHostAddress::Any;
    // The networking module's "no usable local address" flag; none: never.
    std::function<bool()> badLocalIP{};
    // Told of the first listening error on a port (the socket's code and the
    // port), after the restart is armed: the owner tells the user. Told
    // again only once the listener has listened in between, or for another port.
    std::function<void(int32_t code, int32_t port)> listenerFailed{};
    // How the listener is made; none: a PF5listener on bindAddress.
    std::function<std::unique_ptr<listener>(listenerClient*, int32_t port)> listenerMaker{};
};

class RLserver : public listenerClient, public starterClient, public UDPnotifierClient {
public:
    // Restart pauses, and the UDP error at which restarts stop.
    static constexpr int64_t kRestartMs = 10000;
    static constexpr int64_t kBadAddressRestartMs = 60000;
    static constexpr int kUDPErrorsRestarted = 5;
    // Receive connections one peer address may hold at once (of the ten served).
    static constexpr int kMaxPerAddress = 5;
    // A stranger's connection this young is not closed for another stranger.
    static constexpr int64_t kYoungMs = 1000;

    // Starts nothing; the owner calls startListening. discovery may be none
    // (stand-ins); it must outlive the server.
    RLserver(int32_t port, RLconnNode& node, bool useUDP, bool useBonjour, RLdiscoveryMaker* discovery = nullptr,
             serverOptions options = {});
    ~RLserver() override;

    void startListening();
    void stopListening();
    void startIPlistener();
    void stopIPlistener();
    void restartIPListener();
    void setPort(int32_t port);
    void startUDPnotifier();
    void stopUDPnotifier();
    void setUseUDP(bool on);
    void startBonjour(bool onlyIfEnabled);
    void stopBonjour();
    void setUseBonjour(bool on);
    void registerBonjour();
    // Applies the network settings the server owns: the listening port (a
    // new one restarts the listening), UDP hellos and Bonjour.
    void apply(const networkSettings& settings);
    QString getLocalIPaddress();
    // Says goodbye over UDP first, then stops listening.
    void close();
    // Later connections join a new registry; running ones finish in theirs.
    void stopReceives();

    int32_t port() const { return port_; }
    bool useUDP() const { return useUDP_; }
    bool useBonjour() const { return useBonjour_; }
    // Starting Bonjour found no browser or the browse failed.
    bool noBonjour() const { return noBonjour_; }
    // The running parts, none while stopped.
    listener* listenerIP() const { return listenerIP_.get(); }
    UDPnotifier* notifier() const { return notifier_.get(); }
    RLbonjourHandler* bonjourHandler() const { return bonjourHandler_.get(); }
    // The registry new receive connections join.
    const RLconnRegistryPtr& receiveQ() const { return receiveQ_; }
    // UDP errors counted towards giving up; -1 once given up.
    int errorCount() const { return errorCount_; }

    void listenerNewConnection(endpointPtr e) override;
    // Closes the connection furthest from its end, never one from a known
    // user's address for a stranger, nor one younger than kYoungMs for a
    // stranger; a connection answered kYoungMs ago or more goes first.
    bool listenerMakeRoom(const QString& address) override;
    // The listener listens: a later failure is told again.
    void listenerBound() override;
    void listenerError(int32_t code, listener* l) override;
    // The address holds kMaxPerAddress unanswered connections already.
    bool addressFull(const QString& from) const;
    void UDPerror(int32_t code) override;
    void starterGo() override;

private:
    // Calls the listener's startListening when the restarter fires.
    class listenerRestart : public starterClient {
    public:
        explicit listenerRestart(RLserver& server) : server_(server) {}
        void starterGo() override;

    private:
        RLserver& server_;
    };

    serverOptions options_;
    // The port the listener keeps failing on; -1 while it listens.
    int32_t failingPort_ = -1;
    std::unique_ptr<listener> listenerIP_;
    std::unique_ptr<starter> IPListenerRestarter_;
    std::unique_ptr<UDPnotifier> notifier_;
    std::unique_ptr<starter> UDPrestarter_;
    std::unique_ptr<RLbonjourHandler> bonjourHandler_;
    int errorCount_ = 0;
    int32_t port_;
    bool useUDP_;
    bool useBonjour_;
    bool noBonjour_ = false;
    RLconnRegistryPtr receiveQ_;
    RLconnNode& node_;
    listenerRestart listenerRestart_{*this};
    RLdiscoveryMaker* discovery_;
};
