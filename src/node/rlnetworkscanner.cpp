/*
 * Runs network scans and asks for them on a schedule. A request creates a scanner, which steps
 * through Bonjour, UDP and batched pings on a single-shot timer it restarts after a step, then
 * reports its end through the client interface to the object holding it. That report comes from
 * inside the scanner's own call, so an ended scanner is set aside and destroyed later. The two
 * timer classes know nothing of scanners: they call scanNetwork on their messenger and leave
 * overlapping requests to it.
 */
#include "node/rlnetworkscanner.h"

#include <algorithm>
#include <cmath>

#include "foundation/betastuff.h"
#include "foundation/logger.h"
#include "node/rlnode.h"
#include "node/rlstuff.h"
#include "platform/clock.h"
#include "platform/task.h"
#include "transport/rlserver.h"

using RLstuff::RLNlog;

namespace {
const QString kScannerSource = QStringLiteral("RLnetworkScanner");
}

// ---- scan requests ---------------------------------------------------------------

RLnetworkScanning::RLnetworkScanning(RLnetworkScannerClient* owner, std::function<void()> starting)
    : owner_(owner), starting_(std::move(starting)) {}

RLnetworkScanning::~RLnetworkScanning() = default;

void RLnetworkScanning::scanNetwork() {
    // scanner_ is still null while create runs, so scanStarting_ covers that stretch; a request
    // made from a client callback inside create is dropped here too.
    if (scanner_ || scanStarting_) return;
    // The scan before this one is done with, unless its end is what runs now.
    if (!scanFinishing_) spentScanners_.clear();
    // Runs before the check below, so the callback can still supply the node or server through the
    // setters.
    if (starting_) starting_();
    if (!node_ || !server_) {
        appLog(3, QStringLiteral("RLm"), QStringLiteral("no listening server to scan with"));
        RLnetworkScannerFinished();
        return;
    }
    const IPscanSettings settings = scanSettings_ ? scanSettings_() : IPscanSettings();
    std::optional<Dictionary> ranges;
    // One over the limit is asked for, so that a list that is too long still exceeds
    // kMaxScanAddresses in buildAddressList and gets its log line.
    if (settings.IPscanningActive) ranges = settings.getScanningRangesIPlist(RLnetworkScanner::kMaxScanAddresses + 1);
    scanStarting_ = true;
    scanEndedWhileStarting_ = false;
    auto made = RLnetworkScanner::create(*node_, *server_, this, std::move(ranges), settings.IPscanningTimeout,
                                         settings.IPscanningMaxConnections);
    scanStarting_ = false;
    // A scan with nothing to do ended inside create.
    if (scanEndedWhileStarting_) spentScanners_.push_back(std::move(made));
    else scanner_ = std::move(made);
}

// scanner_ is emptied before the owner is told, so the owner may request the next scan from its
// callback. scanFinishing_ then keeps scanNetwork from destroying the scanner whose finish() is
// still on the stack.
void RLnetworkScanning::RLnetworkScannerFinished() {
    if (scanStarting_) scanEndedWhileStarting_ = true;
    // The scanner is still running the call that brought us here.
    else if (scanner_) spentScanners_.push_back(std::move(scanner_));
    scanFinishing_ = true;
    if (owner_) owner_->RLnetworkScannerFinished();
    scanFinishing_ = false;
}

void RLnetworkScanning::RLnetworkScannerScanning() {
    if (owner_) owner_->RLnetworkScannerScanning();
}

std::unique_ptr<RLnetworkScanner> RLnetworkScanner::create(RLnode& node, RLserver& server,
                                                           RLnetworkScannerClient* client,
                                                           std::optional<Dictionary> ipList, int32_t timeout,
                                                           int32_t maxConnections) {
    std::unique_ptr<RLnetworkScanner> s(
        new RLnetworkScanner(node, server, client, std::move(ipList), timeout, maxConnections));
    s->start();
    return s;
}

// A timeout of 0 gives each batch a single tick. maxConnections must be at least 1: with 0,
// sendBatch would take no address, ip would never empty and the scan would never end.
RLnetworkScanner::RLnetworkScanner(RLnode& node, RLserver& server, RLnetworkScannerClient* client,
                                   std::optional<Dictionary> list, int32_t timeout, int32_t maxConnections)
    : sender(node),
      receiver(server),
      client(client),
      timeout(std::max(timeout, 0)),
      maxConnections(std::max(maxConnections, 1)),
      ipList(std::move(list)),
      timer_(platform::theClock().createTimer()) {
    timer_->setHandler([this] { nextState(); });
}

// The handler captures this, so it must not fire once the scanner is gone.
RLnetworkScanner::~RLnetworkScanner() { timer_->stop(); }

bool RLnetworkScanner::isRunning() const { return state < 6 || timer_->isActive(); }

void RLnetworkScanner::start() {
    if (client) client->RLnetworkScannerScanning();
    auto list = sender.destinationList;
    // The reset comes before the own entry is added; the other way round it would mark this node
    // unavailable as well.
    if (list) list->reset();
    QString address = receiver.getLocalIPaddress();
    RLstuff::RLNbadLocalIP = address.isEmpty();
    if (address.isEmpty()) address = QStringLiteral("127.0.0.1");
    if (list)
        list->addTCPIP(sender.myname(), address, true, RLstuff::RLNplatform, sender.version(), sender.myFlags(), true);
    nextState();
}

// Each call advances state by one, and the checks are separate ifs so that a skipped step falls
// through to the next in the same call. Values assigned below therefore name the state before the
// one wanted at the next tick.
void RLnetworkScanner::nextState() {
    ++state;
    if (state == 1) {
        if (receiver.useBonjour() && receiver.bonjourHandler()) {
            RLNlog(6, kScannerSource, QStringLiteral("Starting Bonjour scan"));
            receiver.bonjourHandler()->startBrowse();
            period_ = kDiscoveryStepMs;
        } else {
            state = 2;
        }
    }
    if (state == 2) {
        if (receiver.useUDP() && receiver.notifier()) {
            RLNlog(6, kScannerSource, QStringLiteral("sending UDP hello"));
            receiver.notifier()->sendHello();
            period_ = kDiscoveryStepMs;
        } else {
            state = 3;
        }
    }
    if (state == 3) {
        buildAddressList();
        period_ = kBatchTickMs;
        state = 4;
    }
    if (state == 4) {
        if (ip.isEmpty()) state = 6;
        else sendBatch();
    }
    if (state == 5) {
        // Setting 4 makes the next tick arrive here again; setting 3 makes it send the next batch
        // without rebuilding the list. With a timeout of 3, unanswered pings are counted at ticks
        // 1 to 3, dropped at tick 4, and the next batch leaves at tick 5. With no addresses left,
        // state stays 5 and the next tick finishes.
        if (sender.batchCount(batchID) > 0 && curSeconds < timeout) {
            ++curSeconds;
            state = 4;
        } else if (!ip.isEmpty()) {
            sender.clearSendQueue(batchID);
            curSeconds = 0;
            state = 3;
        }
    }
    if (state < 6) timer_->start(period_, platform::Timer::Mode::Single);
    else finish();
}

// nextState raises this to 7, which matches no step and goes straight to finish().
void RLnetworkScanner::abortScan() {
    state = 6;
    nextState();
}

void RLnetworkScanner::buildAddressList() {
    if (auto list = sender.destinationList) list->getRecentIPList(ipList);
    ip.clear();
    if (!ipList || ipList->isEmpty()) return;
    const int count = ipList->size();
    const int kept = std::min(count, kMaxScanAddresses);
    if (count > kept)
        RLNlog(5, kScannerSource,
               "scanning the first " + QString::number(kept) + " of " + QString::number(count) + " addresses");
    // Each entry's value is its place in the scan order. Places outside the kept range are
    // dropped, and gaps stay empty strings that the last loop skips.
    QVector<QString> ordered(kept);
    for (const auto& entry : *ipList) {
        const int at = entry.value.toInt();
        if (at >= 0 && at < kept) ordered[at] = entry.key;
        platform::syncYield();
    }
    for (const QString& a : ordered)
        if (!a.isEmpty()) ip << a;
}

void RLnetworkScanner::sendBatch() {
    RLNlog(6, kScannerSource, QStringLiteral("starting IP scan batch"));
    const QString local = receiver.getLocalIPaddress();
    // Tick counts name the batches; 0 would mean every connection to the queue.
    batchID = int32_t(std::max<int64_t>(platform::theClock().ticks() & 0x7fffffff, 1));
    int taken = 0;
    while (!ip.isEmpty() && taken < maxConnections) {
        const QString address = ip.takeFirst();
        ++taken;
        // Our own address is not pinged but still uses up a place in the batch.
        if (address != local) {
            QString label;
            sender.sendPing(address, batchID, label);
            RLNlog(6, label + " " + kScannerSource, "scan " + address);
        }
        platform::syncYield();
    }
}

void RLnetworkScanner::finish() {
    RLNlog(6, kScannerSource, QStringLiteral("scan finished"));
    timer_->stop();
    // Written beside the loop: a failure is logged; the next save writes it all.
    if (auto list = sender.destinationList) list->saveBesideTheLoop();
    if (batchID != 0) sender.clearSendQueue(batchID);
    // Must stay last: the client may start another scan from this call.
    if (client) client->RLnetworkScannerFinished();
}

// ---------------------------------------------------------------- schedule

scanTimer::scanTimer(networkScanRequester* messenger, preferences* settings)
    : scanTimer(messenger, settings, platform::theClock()) {}

scanTimer::scanTimer(networkScanRequester* messenger, preferences* settings, platform::Clock& clock)
    : messenger_(messenger), settings_(settings), clock_(clock), timer_(clock.createTimer()) {
    timer_->setHandler([this] { tick(); });
    doRegistration();
}

// settings_ is used here, so the preferences must outlive this object.
scanTimer::~scanTimer() {
    if (settings_) settings_->unregisterPrefClientAll(this);
}

void scanTimer::doRegistration() {
    if (!settings_) return;
    for (const char* key : {"scheduleScan", "scheduleScanTimelength", "scheduleScanTimeUnit"})
        settings_->registerPrefClient(this, QString::fromLatin1(key));
}

bool scanTimer::isActive() const { return timer_->isActive(); }

void scanTimer::prefChanged(const QString& key, const Value& newValue, const Value&) {
    if (key.compare(QLatin1String("scheduleScan"), Qt::CaseInsensitive) == 0) {
        on_ = newValue.toBool();
        if (on_) {
            // The first look a minute from now.
            timer_->start(kPeriodMs, platform::Timer::Mode::Single);
        } else {
            // A unit of -1 makes span() negative, so after a later switch-on the first tick rests
            // unless a unit has arrived by then.
            timer_->stop();
            myTimeLength = 1000;
            myTimeUnit = -1;
        }
        return;
    }
    if (key.compare(QLatin1String("scheduleScanTimelength"), Qt::CaseInsensitive) == 0) myTimeLength = newValue.toInt();
    else if (key.compare(QLatin1String("scheduleScanTimeUnit"), Qt::CaseInsensitive) == 0)
        myTimeUnit = newValue.toInt();
    else return;
    // A timer already running is left alone; the new values count from its next wake.
    if (on_ && !timer_->isActive()) arm();
}

// Computed in double because 30000 days, for one, is more seconds than an int32_t holds.
double scanTimer::span() const {
    switch (myTimeUnit) {
        case 0: return double(myTimeLength) * 60;
        case 1: return double(myTimeLength) * 3600;
        case 2: return double(myTimeLength) * 86400;
        default: return -1;
    }
}

void scanTimer::arm() {
    const double interval = span();
    if (!on_ || interval < 0) {
        timer_->stop();
        return;
    }
    // The scans keep to the minutes counted from the switch: the first of
    // them after the span has passed since the last scan.
    const double left = lastScanTotalSeconds + interval - clock_.totalSeconds();
    // The extra minute is needed because tick() wants strictly more than the span to have passed.
    // A 5 minute span just after a scan leaves 300 seconds, giving 6 minutes; 2 hours gives 121,
    // cut to 60, and tick() arms again. An overdue scan waits 1 minute.
    const int64_t minutes = std::clamp<int64_t>(int64_t(std::floor(left / 60)) + 1, 1, 60);
    timer_->start(minutes * kPeriodMs, platform::Timer::Mode::Single);
}

void scanTimer::tick() {
    const double now = clock_.totalSeconds();
    const double interval = span();
    if (interval < 0) return;  // no unit: rests until one comes
    if (interval < now - lastScanTotalSeconds) {
        // Stamped before asking, so a request dropped because a scan is running still begins a new
        // span.
        lastScanTotalSeconds = now;
        if (messenger_) messenger_->scanNetwork();
    }
    arm();
}

scanStarter::scanStarter(networkScanRequester* messenger)
    : messenger_(messenger), timer_(platform::theClock().createTimer()) {
    timer_->setHandler([this] {
        if (messenger_) messenger_->scanNetwork();
    });
    timer_->start(kDelayMs, platform::Timer::Mode::Single);
}

scanStarter::~scanStarter() { timer_->stop(); }
