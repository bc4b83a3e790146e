/*
 * Holds what is known of one user and turns it into a stored line and back. serialize writes
 * fourteen TAB-separated fields in a fixed order and unserialize reads them by position, so the
 * two have to change together and a new field belongs at the end. The named values live in a
 * dictionary that may be absent, which the readers treat like an empty one. setData applies the
 * separator checks itself, while isValidName is left for callers to apply before they build a
 * record.
 */
#include "node/rldestination.h"

#include <algorithm>
#include <cctype>

#include "foundation/betastuff.h"
#include "foundation/list.h"
#include "foundation/stringutilities.h"
#include "platform/task.h"
#include "transport/netconstants.h"

namespace {

// The leading decimal number of a stored field; empty or non-numeric text is 0.
double leadingNumber(const QString& field) {
    const QByteArray t = field.trimmed().toLatin1();
    qsizetype i = 0;
    if (i < t.size() && (t[i] == '-' || t[i] == '+')) ++i;
    while (i < t.size() && std::isdigit(uchar(t[i]))) ++i;
    if (i < t.size() && t[i] == '.') {
        ++i;
        while (i < t.size() && std::isdigit(uchar(t[i]))) ++i;
    }
    bool ok = false;
    const double d = t.left(i).toDouble(&ok);
    return ok ? d : 0.0;
}

// Clamped before it becomes a whole number: a peer's list may carry a
// colour of any number of digits.
uint8_t colourPart(const QString& field) { return uint8_t(std::clamp(leadingNumber(field), 0.0, 255.0)); }

// A plain field never holds the field separator.
QString plain(const QString& s) {
    // A TAB left in a field would shift every later field by one place when the line is read.
    QString t = s;
    return t.replace(QLatin1Char('\t'), QLatin1Char(' '));
}

}  // namespace

RLdestination::RLdestination(const QString& name_, const QString& platform_, const QString& version_,
                             const QString& flags_, double lastTimeSeenByAnyone_)
    : name(name_), platform(platform_), version(version_), flags(flags_), lastTimeSeenByAnyone(lastTimeSeenByAnyone_) {}

RLdestination::RLdestination(const RLdestination& other)
    : Object(other),
      Serializable(other),
      name(other.name),
      platform(other.platform),
      version(other.version),
      flags(other.flags),
      lastTimeSeenByAnyone(other.lastTimeSeenByAnyone) {
    TCPIPdest.available = other.TCPIPdest.available;
    TCPIPdest.ipAddr = other.TCPIPdest.ipAddr;
    displayColor = other.displayColor;
    lastTimeSeenByMe = other.lastTimeSeenByMe;
    nickname = other.nickname;
    userComments = other.userComments;
    // The copy gets a dictionary even when the source has none. Its entries are its own, so
    // removing a key from the copy leaves the source as it was.
    data.emplace();
    if (other.data) {
        for (const auto& e : *other.data) {
            data->set(e.key, e.value);
            platform::syncYield();
        }
    }
}

std::shared_ptr<TCPIPaddress> RLdestination::makeAddress(int port) {
    if (!TCPIPdest.available) return nullptr;
    auto a = std::make_shared<TCPIPaddress>(TCPIPdest.ipAddr, port);
    a->name = name;
    return a;
}

QByteArray RLdestination::serialize() {
    QString comments = userComments;
    comments.replace(QLatin1Char('\t'), QStringLiteral("    "));
    QStringList f;
    // Positions as unserialize reads them: 0 name, 1 nickname, 2 comments, 3 address, 4 to 6
    // colour, 7 platform, 8 version, 9 last seen by this node, 10 flags, 11 data, 12 on-line flag,
    // 13 last seen by anyone.
    f << plain(name) << plain(nickname) << QString::fromUtf8(CRLFstuff::CRLFencoder(comments.toUtf8()))
      << plain(TCPIPdest.ipAddr) << QString::number(displayColor.r) << QString::number(displayColor.g)
      << QString::number(displayColor.b) << plain(platform) << plain(version)
      << stringUtilities::doubleToString(lastTimeSeenByMe) << plain(flags)
      << (data ? stringUtilities::joinDictionary(*data, QStringLiteral("="), QStringLiteral("|")) : QString())
      << (TCPIPdest.available ? QStringLiteral("1") : QStringLiteral("0"))
      << (lastTimeSeenByAnyone > 0 ? stringUtilities::doubleToString(lastTimeSeenByAnyone) : QString());
    return f.join(QLatin1Char('\t')).toUtf8();
}

bool RLdestination::unserialize(const QByteArray& line) {
    const listPtr fields = listUtilities::splitList(QString::fromUtf8(line), QStringLiteral("\t"));
    const int n = fields->len();
    // Fields 0 to 10 are required. Fields 11 to 13 are read when present, and what a shorter line
    // lacks keeps its earlier value.
    if (n < 11) return false;
    auto field = [&](int i) { return fields->get(i).toString(); };
    name = field(0);
    nickname = field(1);
    userComments = QString::fromUtf8(CRLFstuff::CRLFdecoder(field(2).toUtf8()));
    // An empty address, like an empty data field below, leaves the value already held instead of
    // clearing it.
    if (!field(3).isEmpty()) TCPIPdest.ipAddr = field(3);
    displayColor = Colour{colourPart(field(4)), colourPart(field(5)), colourPart(field(6))};
    platform = field(7);
    version = field(8);
    lastTimeSeenByMe = leadingNumber(field(9));
    flags = field(10);
    if (n > 11 && !field(11).isEmpty())
        data = stringUtilities::splitToDictionary(field(11), QStringLiteral("="), QStringLiteral("|"));
    if (n > 12) TCPIPdest.available = field(12) == QLatin1String("1");
    if (n > 13) lastTimeSeenByAnyone = leadingNumber(field(13));
    return true;
}

// A record added without a sighting has lastTimeSeenByMe at 0, so it is not available even with
// its flag set, although getStatus then answers "1".
bool RLdestination::isAvailable() { return TCPIPdest.available && !TCPIPdest.ipAddr.isEmpty() && lastTimeSeenByMe > 0; }

void RLdestination::touch(double time) {
    lastTimeSeenByMe = time;
    lastTimeSeenByAnyone = time;
}

QString RLdestination::getData(const QString& key) {
    if (!data) return QString();
    const Value* v = data->find(key);
    return v ? v->toString() : QString();
}

bool RLdestination::setData(const QString& key, const QString& value) {
    if (!isValidDataKey(key) || !isValidDataValue(value)) return false;
    // An empty value is stored as an entry of its own. getData answers an empty text both for that
    // and for a missing key, so callers can't tell them apart.
    if (!data) data.emplace();
    data->set(key, Value(value));
    return true;
}

void RLdestination::clearData() { data.reset(); }

QString RLdestination::getStatus() { return TCPIPdest.available ? QStringLiteral("1") : QStringLiteral("2"); }

void RLdestination::removeData(const QString& key) {
    if (data) data->remove(key);
}

bool RLdestination::isValidName(const QString& name) {
    // The first length test spares encoding a huge text, since UTF-8 needs at least one byte for
    // each UTF-16 unit. The second catches the rest: 200 letters "é" pass the first but take 400
    // bytes.
    if (name.isEmpty() || name.size() > RLstuff::limits::kNameBytes ||
        name.toUtf8().size() > RLstuff::limits::kNameBytes)
        return false;
    for (QChar c : name)
        if (c == QLatin1Char('\t') || c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QLatin1Char(';'))
            return false;
    return true;
}

bool RLdestination::isValidDataKey(const QString& key) {
    // A key "a=b" with the value "c" would be written "a=b=c", which leaves the end of the key
    // open. Values may therefore hold "=" while keys may not.
    return !key.contains(QLatin1Char('=')) && !key.contains(QLatin1Char('|')) && !key.contains(QLatin1Char('\t'));
}

bool RLdestination::isValidDataValue(const QString& value) {
    return !value.contains(QLatin1Char('|')) && !value.contains(QLatin1Char('\t'));
}
