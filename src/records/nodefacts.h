// What the records need of the local node and of the networking module: the
// node's identity for new messages, its attachments folder for stored
// bundles, and the network log hook. The node implements RLnodeFacts; until
// it exists, tests and callers hand in their own.
#pragma once

#include <QString>
#include <cstdint>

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

    // The application's node, which stored messages use to find their
    // bundles; nullptr until the application installs one.
    static RLnodeFacts* appNode();
    static void setAppNode(RLnodeFacts* node);
};

// The networking module's log hook and platform text live here, at the lowest
// layer that logs network lines; transport/netconstants.h and the node add
// the rest of RLstuff.
namespace RLstuff {
// The platform text this node announces ("plat", the hello text); this
// system's nodes announce the empty text.
extern QString RLNplatform;
// The application's network log; none until the application installs it.
extern logger* theLogger;
// Writes one network log line through theLogger; nothing while there is none.
// Control characters of source and text are escaped, because both often carry
// what a peer sent (names, addresses, refusal texts).
void RLNlog(int32_t level, const QString& source, const QString& text);
// Installs the logger that RLNlog writes to (nullptr forgets it).
void RLNsetLogger(logger* log);
}  // namespace RLstuff
