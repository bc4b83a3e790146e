// The networking module's shared values that the transport reads: the log
// hook, buffer sizes, this node's platform text, the random source of
// connection labels, and the limits of what a peer can make us hold.
//
// This is the transport's slice of RLstuff; the node layer adds the user
// colours, the bad-local-IP flag and the serializer factory here (or moves the
// namespace to its own folder and keeps these names).
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>

#include "records/nodefacts.h"

class logger;
class randomGetter;

namespace RLstuff {

// RLNlog and RLNplatform: records/nodefacts.h.

// The send-buffer size a send connection asks for (pings excepted).
extern int32_t RLNbufferSendSize;  // 64000

// The random source of connection labels (labels only tell connections
// apart in the log).
randomGetter& labelRandom();

// The largest single write handed to an endpoint, and the size of the chunks
// an attachment file is read in.
constexpr int32_t kMaxSendSize = 128000;
// What sealing and framing add to one piece at most (the length and its dot,
// a nonce and a tag, or the identity cipher's associated data): an
// enciphered piece goes to the endpoint in one write.
constexpr int32_t kMaxBlockFraming = 64;
// Listener: sockets kept ready (listen backlog) and connections served at once.
constexpr int kListenReady = 5;
constexpr int kListenMaxLive = 10;

// The five-byte text whose enciphered form proves a shared pass phrase.
inline const QByteArray kHandshakeTestString = QByteArrayLiteral("KVok5");

// Bounds on what a peer can make a reader hold.
namespace limits {
constexpr int kHeaderMark = 64;                  // "~type~digits." must fit in this
constexpr int kTestBlock = 4096;                 // the enciphered test block
constexpr int kKeyLine = 4096;                   // a key line, CR LF included
constexpr int kValueLine = 16 * 1024 * 1024;     // a one-line value, CR LF included
constexpr int kBlock = 17 * 1024 * 1024;         // one enciphered block's cipher bytes
constexpr int64_t kInMemory = 64 * 1024 * 1024;  // all lines and counted values of one transfer, pairs charged below
constexpr int64_t kPairCost = 256;               // what one pair costs held in a message, beside its bytes
constexpr int kPairs = 100000;                   // pairs of one transfer
constexpr int kNameBytes = 255;                  // a user name, platform, version or flags text from a peer
constexpr int kReply = 64 * 1024;                // a reply, end line included
}  // namespace limits

// Time bounds of an incoming transfer: its leading pairs (through the sender's
// name) within kLeadingPairsMs of the connect, then at least kMinRate bytes a
// second averaged over kRateWindowMs, or the connection is closed.
namespace timeouts {
constexpr int64_t kLeadingPairsMs = 10000;
constexpr int64_t kRateWindowMs = 30000;
constexpr int64_t kMinRate = 1024;
}  // namespace timeouts

}  // namespace RLstuff
