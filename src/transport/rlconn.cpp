/*
 * Keeps connections alive while they are in use and ends each one through a single path. Entering
 * a registry gives a connection a shared owner; an abort, a disconnect or an error all lead to
 * deQueue, which detaches the endpoint and gives up that ownership. The watchdog stands apart and
 * compares clock ticks with the last activity.
 */
#include "transport/rlconn.h"

#include <algorithm>

#include "foundation/betastuff.h"
#include "transport/netconstants.h"

// ---------------------------------------------------------------- registry

void RLconnRegistry::add(std::shared_ptr<RLconn> c) {
    if (c && !contains(c.get())) items_.push_back(std::move(c));
}

bool RLconnRegistry::remove(RLconn* c) {
    auto it = std::find_if(items_.begin(), items_.end(), [c](const auto& p) { return p.get() == c; });
    if (it == items_.end()) return false;
    // Erasing the entry first means that a destructor or callback looking into the registry no
    // longer finds this connection.
    auto held = std::move(*it);  // released after the entry is gone
    items_.erase(it);
    if (onRemoved_) onRemoved_();
    return true;
}

bool RLconnRegistry::contains(const RLconn* c) const {
    return std::any_of(items_.begin(), items_.end(), [c](const auto& p) { return p.get() == c; });
}

// ---------------------------------------------------------------- watchdog

connWatchdog::connWatchdog(int64_t limitMs, std::function<void()> onIdle)
    : timer_(platform::theClock().createTimer()), limitTicks_(limitMs * 60 / 1000), onIdle_(std::move(onIdle)) {
    lastFired = platform::theClock().ticks();
    timer_->setHandler([this] {
        // Limits are held in ticks, 60 to the second: 25000 ms gives 1500, first exceeded at the
        // 30 s check (1800), so the call can come up to about 10 s late.
        if (platform::theClock().ticks() - lastFired > limitTicks_) {
            timer_->stop();
            auto f = onIdle_;  // may destroy this watchdog
            f();
        }
    });
    timer_->start(10000, platform::Timer::Mode::Multiple);
}

void connWatchdog::activity() { lastFired = platform::theClock().ticks(); }
void connWatchdog::stop() { timer_->stop(); }

// ---------------------------------------------------------------- connection

RLconn::~RLconn() = default;

void RLconn::log(int32_t level, const QString& text) const { RLstuff::RLNlog(level, nodeType, text); }

void RLconn::enqueue(const QString& source, endpointPtr e, RLconnRegistryPtr registry) {
    nodeType = source;
    conn = std::move(e);
    // Without a registry of its own the connection stands in a private
    // one, so that it still lives until it ends and ends only once.
    myQ = registry ? std::move(registry) : std::make_shared<RLconnRegistry>();
    // Needs a shared pointer already owning this object, so it can't be called from a constructor.
    myQ->add(shared_from_this());
}

void RLconn::deQueue() {
    // The registry may own the last reference; without this one the object could be destroyed
    // inside remove.
    auto hold = keep();
    if (conn) conn->setClient(nullptr);
    if (myQ) {
        // Emptying myQ before remove makes a nested deQueue, say from the onRemoved callback, find
        // nothing left to do.
        auto q = std::move(myQ);
        myQ.reset();
        q->remove(this);
    }
}

void RLconn::abort() {
    auto hold = keep();
    QString text = QStringLiteral("aborting connection");
    if (conn) text += " to " + conn->getPrintableAddress();
    log(6, text);
    if (conn) conn->abortConnection();
    deQueue();
}

void RLconn::Close() {
    if (conn) conn->closeConnection();
}

void RLconn::endpointConnected(endpoint*) { log(6, QStringLiteral("connected")); }

void RLconn::endpointDisconnected(endpoint* e) {
    auto hold = keep();
    log(6, "disconnected from " + (e ? e->getPrintableAddress() : QString()));
    deQueue();
}

void RLconn::endpointError(endpoint*, int32_t code) {
    auto hold = keep();
    lastErr = code;
    if (code == endpointErrors::kHostUnreachable) log(6, QStringLiteral("host unreachable"));
    else log(3, "error: " + QString::number(code));
    deQueue();
}

void RLconn::endpointSendComplete(endpoint*) { log(6, QStringLiteral("sendComplete")); }
