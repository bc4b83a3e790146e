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

// The networking module's log hook and platform text. They live here, in the
// lowest layer that logs network records; the transport and the node use the
// same ones.
namespace RLstuff {
// The application's log; none until the application installs it.
extern logger* theLogger;
// The platform text this node announces as "plat"; empty on this system (it
// is no Mac, so peers never send it MacBinary).
extern QString RLNplatform;
// Writes one network log line through theLogger; nothing while there is none.
// Control characters of source and text are escaped, because both often carry
// what a peer sent (names, addresses, refusal texts).
void RLNlog(int32_t level, const QString& source, const QString& text);
// Keeps the logger that RLNlog writes to (nullptr forgets it).
void RLNsetLogger(logger* log);
}  // namespace RLstuff
