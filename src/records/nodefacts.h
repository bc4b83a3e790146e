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

namespace RLstuff {
// The platform text of this node, sent as "plat".
extern const QString RLNplatform;
// Hands the line to the kept logger; nothing when none is kept.
void RLNlog(int32_t level, const QString& source, const QString& text);
// Keeps the logger that RLNlog writes to (nullptr forgets it).
void RLNsetLogger(logger* log);
}  // namespace RLstuff
