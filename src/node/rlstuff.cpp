/*
 * Holds the networking layer's shared values and its small rules on names, flags, colours and
 * subnets. The rules work from their arguments and the constant colour table alone, so they need
 * no set-up. The factory for stored records does: it is null until RLNinitializeNetworking has
 * run.
 */
#include "node/rlstuff.h"

#include "records/rlmessage.h"

#include <QHostAddress>

#include "foundation/betastuff.h"
#include "foundation/logger.h"
#include "foundation/serializable.h"
#include "node/rldestination.h"
#include "platform/task.h"

namespace RLstuff {

const int32_t RLNbufferReceiveSize = 65000;
bool RLNbadLocalIP = false;
// The order matters: a name picks its entry by position, so moving, adding or removing entries
// changes users' colours.
const std::vector<Colour> userColorTable = {
    {127, 0, 0},   {0, 127, 0},  {0, 0, 127},   {127, 63, 0},  {127, 0, 63},  {63, 127, 0},  {0, 127, 63},
    {63, 0, 127},  {0, 63, 127}, {127, 127, 0}, {127, 0, 127}, {127, 127, 0}, {0, 127, 255}, {127, 0, 127},
    {0, 127, 127}, {190, 63, 0}, {190, 0, 63},  {63, 190, 0},  {0, 190, 63},  {63, 0, 190},  {0, 63, 190},
};
std::shared_ptr<serializableFactory> networkingObjectsFactory;

namespace {

// A dotted IPv4 text as a number; false when it is not one.
bool ipv4(const QString& text, quint32& out) {
    // The protocol test below turns away IPv6 text that ends in a dotted IPv4 part, which also has
    // three dots.
    QHostAddress a;
    if (text.count(QLatin1Char('.')) != 3 || !a.setAddress(text.trimmed()) ||
        a.protocol() != QAbstractSocket::IPv4Protocol)
        return false;
    out = a.toIPv4Address();
    return true;
}

}  // namespace

SerializablePtr makeEmptyDestination() {
    return std::make_shared<RLdestination>(QString(), QString(), QString(), QString(), 0.0);
}

void RLNinitializeNetworking() {
    // The records' registrar makes "RLdest", "attachmentsCatalog" and "RLme";
    // destination records come from this layer.
    networkingObjectsFactory = RLserializableFactory::create(makeEmptyDestination);
}

int RLNuserColorIndex(const QString& name) {
    const qint64 n = qint64(userColorTable.size());
    if (n == 0) return 0;
    // Each step leaves h between 1 and n, so the product stays small. With 21 entries, "A" (65)
    // gives 19 * 65 = 1235, remainder 17, so 18. An empty name keeps the start value 19, so a
    // table in use needs at least 19 entries.
    qint64 h = 19;
    for (char32_t code : name.toUcs4()) {
        h = (h * qint64(code)) % n + 1;
        platform::syncYield();
    }
    return int(h);
}

Colour RLNuserColorPickRandom(const QString& name) {
    const int i = RLNuserColorIndex(name);
    return i == 0 ? Colour{} : userColorTable[size_t(i - 1)];
}

bool RLNhasNodeFlag(const QString& flags, const QString& flag) {
    return !flag.isEmpty() && flags.contains(flag, Qt::CaseInsensitive);
}

bool sameSubnet(const QString& ip1, const QString& ip2, const QString& mask) {
    quint32 a = 0, b = 0, m = 0;
    if (!ipv4(ip1, a) || !ipv4(ip2, b)) return false;
    // With a last mask octet of 240, last octets 18 and 30 both become 16 and agree, while 33
    // becomes 32.
    if (!ipv4(mask, m)) return a == b;
    return (a & m) == (b & m);
}

bool RLNnameCharactersValid(const QString& name) {
    for (QChar c : name) {
        const char16_t u = c.unicode();
        const bool ok = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u',' ||
                        u == u'.' || u == u' ' || u == u'\'' || u == u'-';
        if (!ok) return false;
    }
    return true;
}

}  // namespace RLstuff
