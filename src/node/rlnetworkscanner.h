// One network scan, and the two timers that ask for scans. A scan marks
// every known user unavailable and gives them three ways to show up again: a
// fresh Bonjour browse, a UDP hello, and TCP pings in batches to the
// configured addresses and the known users who have not answered yet.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <optional>

#include <functional>
#include <vector>

#include "foundation/preferences.h"
#include "foundation/value.h"
#include "node/iputilities.h"

class RLnode;
class RLserver;
namespace platform {
class Clock;
class Timer;
}  // namespace platform

class RLnetworkScannerClient {
public:
    virtual ~RLnetworkScannerClient() = default;
    virtual void RLnetworkScannerFinished() = 0;
    virtual void RLnetworkScannerScanning() = 0;
};

// Whoever starts scans (the messenger); one scan at a time.
class networkScanRequester {
public:
    virtual ~networkScanRequester() = default;
    virtual void scanNetwork() = 0;
};

class RLnetworkScanner {
public:
    // The most addresses one scan pings; the rest of a longer list is left
    // out (logged).
    static constexpr int kMaxScanAddresses = 4096;
    static constexpr int64_t kDiscoveryStepMs = 2000;
    static constexpr int64_t kBatchTickMs = 1000;

    // Prepares the scan and runs its first step at once: a scan with nothing
    // to wait for has finished (and told its client) before create returns.
    // maxConnections below 1 counts as 1. node, server and client must
    // outlive the scanner.
    static std::unique_ptr<RLnetworkScanner> create(RLnode& node, RLserver& server, RLnetworkScannerClient* client,
                                                    std::optional<Dictionary> ipList, int32_t timeout,
                                                    int32_t maxConnections);
    virtual ~RLnetworkScanner();

    virtual void nextState();
    // Finishes the scan at once.
    virtual void abortScan();
    bool isRunning() const;

    RLnode& sender;
    RLserver& receiver;
    RLnetworkScannerClient* client;
    int32_t state = 0;
    int32_t timeout;
    int32_t maxConnections;
    int32_t curSeconds = 0;
    int32_t batchID = 0;
    std::optional<Dictionary> ipList;
    QStringList ip;

protected:
    RLnetworkScanner(RLnode& node, RLserver& server, RLnetworkScannerClient* client, std::optional<Dictionary> ipList,
                     int32_t timeout, int32_t maxConnections);
    virtual void start();
    void buildAddressList();
    void sendBatch();
    void finish();

    std::unique_ptr<platform::Timer> timer_;
    int64_t period_ = kDiscoveryStepMs;
};

// The scans a messenger asks for: one at a time; a request while one runs
// is dropped. A scan reads the networking settings when it starts and goes
// through the listening server; without a server (or a node) a request
// starts nothing and is reported as ended at once.
class RLnetworkScanning : private RLnetworkScannerClient {
public:
    // owner hears each scan's progress and end; starting is called just
    // before a scan starts. The owner must outlive the scans.
    RLnetworkScanning(RLnetworkScannerClient* owner, std::function<void()> starting);
    ~RLnetworkScanning() override;
    RLnetworkScanning(const RLnetworkScanning&) = delete;
    RLnetworkScanning& operator=(const RLnetworkScanning&) = delete;

    void scanNetwork();
    // The node that scans (it must outlive the scans).
    void setNode(RLnode* node) { node_ = node; }
    // The running scan; none when idle.
    RLnetworkScanner* scanner() const { return scanner_.get(); }
    // The listening server scans go through (it must outlive the scans).
    RLserver* server() const { return server_; }
    void setServer(RLserver* server) { server_ = server; }
    // The networking settings a scan reads; the defaults when unset.
    void setScanSettings(std::function<IPscanSettings()> settings) { scanSettings_ = std::move(settings); }

private:
    void RLnetworkScannerFinished() override;
    void RLnetworkScannerScanning() override;

    RLnode* node_ = nullptr;
    RLnetworkScannerClient* owner_;
    std::function<void()> starting_;
    RLserver* server_ = nullptr;
    std::function<IPscanSettings()> scanSettings_;
    std::unique_ptr<RLnetworkScanner> scanner_;
    // Scans that ended, kept until no call of theirs can be running.
    std::vector<std::unique_ptr<RLnetworkScanner>> spentScanners_;
    bool scanStarting_ = false;
    bool scanEndedWhileStarting_ = false;
    bool scanFinishing_ = false;
};

// Asks for a scan on the schedule of three networking settings:
// "scheduleScan", "scheduleScanTimelength" and "scheduleScanTimeUnit"
// (0 minutes, 1 hours, 2 days), on whole minutes from the switch: the first
// a minute after it, then the first minute past the span since the last
// scan. The timer wakes only at that minute (an hour at most at a time) and
// rests while the schedule has no unit.
class scanTimer : public prefsClient {
public:
    static constexpr int64_t kPeriodMs = 60000;

    // settings may be none (the owner then passes the values to prefChanged).
    scanTimer(networkScanRequester* messenger, preferences* settings);
    scanTimer(networkScanRequester* messenger, preferences* settings, platform::Clock& clock);
    ~scanTimer() override;
    virtual void doRegistration();
    void prefChanged(const QString& key, const Value& newValue, const Value& oldValue) override;
    bool isActive() const;

    int32_t myTimeLength = 0;
    int32_t myTimeUnit = 0;
    double lastScanTotalSeconds = 0;

private:
    void tick();
    // The schedule's span in seconds; negative with no unit.
    double span() const;
    // Starts the timer for the next due scan.
    void arm();
    networkScanRequester* messenger_;
    preferences* settings_;
    platform::Clock& clock_;
    std::unique_ptr<platform::Timer> timer_;
    bool on_ = false;
};

// Asks for the first scan one second after start-up.
class scanStarter {
public:
    static constexpr int64_t kDelayMs = 1000;
    explicit scanStarter(networkScanRequester* messenger);
    ~scanStarter();

private:
    networkScanRequester* messenger_;
    std::unique_ptr<platform::Timer> timer_;
};
