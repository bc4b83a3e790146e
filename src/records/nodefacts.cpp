/*
 * Passes network log lines to the current services' hook with their texts escaped, and builds
 * services whose hook writes to a given logger.
 */
#include "records/nodefacts.h"

#include "foundation/logger.h"
#include "platform/task.h"

namespace RLstuff {

const QString RLNplatform;

void RLNlog(int32_t level, const QString& source, const QString& text) {
    // A record decoded on a worker thread logs through the loop.
    if (platform::onWorkerThread()) {
        // Captures copies, since the caller's strings may be gone when the loop runs this.
        platform::postToLoop([level, source, text] { RLNlog(level, source, text); });
        return;
    }
    const auto& sink = platform::services().networkLog;
    if (sink) sink(level, logSafe(source), logSafe(text));
}

std::function<void(int32_t, const QString&, const QString&)> networkLogTo(logger* log) {
    if (!log) return {};
    // Holds a bare pointer, so the logger must outlive this function.
    return [log](int32_t level, const QString& source, const QString& text) { log->log(level, source, text); };
}

namespace {
platform::Services withLog(logger* log) {
    // Starts from a copy of the current services, so only the log hook differs.
    platform::Services s = platform::services();
    s.networkLog = networkLogTo(log);
    return s;
}
}  // namespace

ScopedNetworkLog::ScopedNetworkLog(logger* log) : scope_(withLog(log)) {}

}  // namespace RLstuff
