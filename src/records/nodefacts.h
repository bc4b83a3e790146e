// What the records need of the local node and of the networking module: the
// node's identity for new messages, its attachments folder for stored
// bundles, and the network log hook. The node implements RLnodeFacts; until
// it exists, tests and callers hand in their own.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>

#include "platform/services.h"

class logger;

class RLnodeFacts {
public:
    virtual ~RLnodeFacts() = default;
    // This user's name on the network.
    virtual QString myname() const = 0;
    // The program version this node announces.
    virtual QString version() const = 0;
    // This node's flag letters.
    virtual QString myFlags() const = 0;
    // The folder that holds received and sent attachment bundles.
    virtual QString attachmentsFolder() const = 0;
    // Whether bundles may be compressed.
    virtual bool useCompression() const = 0;
};

// The networking module's log line and platform text live here, at the lowest
// layer that logs network lines; transport/netconstants.h and the node add
// the rest of RLstuff.
namespace RLstuff {
// The platform text this node announces ("plat", the hello text); this
// system's nodes announce the empty text.
extern const QString RLNplatform;
// Writes one network log line to the network log of the current services
// (platform/services.h); nothing while there is none. Control characters of
// source and text are escaped, because both often carry what a peer sent
// (names, addresses, refusal texts).
void RLNlog(int32_t level, const QString& source, const QString& text);
// The network log that writes to the logger (none for nullptr), for a
// services object.
std::function<void(int32_t, const QString&, const QString&)> networkLogTo(logger* log);
// The current services with the network log going to the logger, for the
// lifetime of this object.
class ScopedNetworkLog {
public:
    explicit ScopedNetworkLog(logger* log);

private:
    platform::ServicesScope scope_;
};
}  // namespace RLstuff
