// The networking module. The transport's slice (log hook, send-buffer size,
// platform text, limits) lives in transport/netconstants.h; this adds the
// receive-buffer size, the "no usable local address" flag, the users' display
// colours, the node-flag test, the subnet rule shared by the node and its
// destination list, the maker of stored destination records and the
// module's set-up.
#pragma once

#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/serializable.h"
#include "foundation/value.h"
#include "transport/netconstants.h"

class logger;

namespace RLstuff {

// The receive-buffer size.
extern const int32_t RLNbufferReceiveSize;
// Set by the network scanner while the machine has no usable local address.
extern bool RLNbadLocalIP;
// The 21 user colours.
extern const std::vector<Colour> userColorTable;
// The process's registrar of networking records ("RLdest", "attachmentsCatalog", "RLme").
extern std::shared_ptr<serializableFactory> networkingObjectsFactory;

// Registers the networking records with the serializer registry; the
// application calls it before it makes the node. Calling it again changes
// nothing. (The network log is a service: platform/services.h.)
void RLNinitializeNetworking();
// The display colour of a user, from the name alone.
Colour RLNuserColorPickRandom(const QString& name);
// The 1-based entry of the colour table that the name picks (0 when the
// table is empty).
int RLNuserColorIndex(const QString& name);
// True when the flag letters contain the flag, ignoring letter case. An empty
// flag is never contained.
bool RLNhasNodeFlag(const QString& flags, const QString& flag);

// Whether a user name keeps to the characters names may hold: letters A to
// Z and a to z, digits, comma, full stop, space, apostrophe and hyphen. The
// empty name passes (callers that need a name test for it).
bool RLNnameCharactersValid(const QString& name);

// Whether two IPv4 addresses (dotted text) lie in the same subnet under the
// mask (dotted text): their masked bits agree. Malformed addresses are on no
// subnet; an empty or malformed mask makes only equal addresses count.
bool sameSubnet(const QString& ip1, const QString& ip2, const QString& mask);

// A new empty destination record, as stored records are read into.
SerializablePtr makeEmptyDestination();

}  // namespace RLstuff
