/*
 * Checks network settings typed as text and turns the stored list of IP ranges into addresses to
 * scan. Digit groups go through digits and clampedInt, so an overlong run becomes a large number
 * that a range check can refuse. A stored line is parsed by IPscanRange::unserialize, which tests
 * its shape but not its limits; getScanningRangesIPlist then leaves out inactive ranges and
 * impossible addresses, while getIPscanningRanges keeps them. fromStore reads the settings and
 * sourceOf wraps it for repeated calls.
 */
#include "node/iputilities.h"

#include <QStringList>
#include <limits>

#include "foundation/betastuff.h"
#include "foundation/hash.h"
#include "foundation/stringutilities.h"
#include "platform/alerts.h"
#include "platform/task.h"

namespace {

constexpr int kCaution = 2;

// A run of decimal digits as a number; runs too long for 64 bits read as the
// largest number, which every check refuses.
int64_t digits(const QString& run) {
    // toLongLong gives 0 when the run overflows, and 0 would pass as a valid address number, so
    // the flag decides.
    bool ok = false;
    const qlonglong v = run.toLongLong(&ok);
    return ok ? v : std::numeric_limits<int64_t>::max();
}

// Limits before narrowing: a plain cast would turn the largest 64-bit number from digits into -1.
int32_t clampedInt(int64_t v) {
    return int32_t(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// The number a text begins with (sign, digits, fraction); 0 when it begins
// with none.
double leadingNumberOfText(const QString& text) {
    // "12abc" gives 12 and "-5" gives -5; "abc" gives 0.
    const auto m = RegExStuff::REsearch(text.trimmed(), QStringLiteral("^([-+]?[0-9]*\\.?[0-9]+)"));
    if (!m) return 0;
    return m->at(1).toDouble();
}

}  // namespace

namespace IPutilities {

bool IPutilsValidatePort(int64_t port, bool showAlert) {
    if (port >= 1024 && port <= 65535) return true;
    if (showAlert)
        platform::desktop().systemAlert(kCaution, QStringLiteral("Invalid Port Number"),
                                        QStringLiteral("The port number must be between 1024 and 65535, inclusive."));
    return false;
}

bool IPutilsValidateIPAddress(const QString& address, bool showAlert) {
    const auto m = RegExStuff::REsearch(address, QStringLiteral("([0-9]+)\\.([0-9]+)\\.([0-9]+)\\.([0-9]+)"));
    bool ok = bool(m);
    for (int i = 1; ok && i <= 4; ++i) ok = digits(m->at(i)) < 256;
    if (!ok && showAlert)
        platform::desktop().systemAlert(
            kCaution, QStringLiteral("Invalid IP address"),
            QStringLiteral("IP addresses consist of four numbers separated by dots, e.g. 192.168.1.1"));
    return ok;
}

bool IPutilsValidateIPrange(const QString& start, const QString& end, bool showAlert, QString& prefix, int32_t& first) {
    const auto m = RegExStuff::REsearch(start, QStringLiteral("([0-9]+\\.[0-9]+\\.[0-9]+\\.)([0-9]+)"));
    if (!m) return false;
    // Both outputs are set before end is looked at, so they hold the start address even when the
    // result is false because of end.
    prefix = m->at(1);
    first = clampedInt(digits(m->at(2)));
    if (end.isEmpty()) return true;
    // Text without a leading number counts as 0, so "abc" passes the 0..255 check and is then
    // refused unless first is 0.
    const double last = leadingNumberOfText(end);
    if (last > 255 || last < 0) {
        if (showAlert)
            platform::desktop().systemAlert(kCaution, QStringLiteral("The IP range number must be between 0 and 255"),
                                            QString());
        return false;
    }
    // As last is at most 255 here, this also refuses a start number above 255: 300 with an end of
    // 254 fails.
    if (last < first) {
        if (showAlert)
            platform::desktop().systemAlert(
                kCaution, QStringLiteral("The beginning IP number is less than the ending number!"), QString());
        return false;
    }
    return true;
}

}  // namespace IPutilities

QString IPscanRange::serialize() const {
    return prefix + QString::number(ipstart) + "-" + QString::number(ipend) + ":" + QString::number(port) + ":" +
           (active ? "t" : "f") + "=" + userComment;
}

bool IPscanRange::unserialize(const QString& line) {
    const auto m = RegExStuff::REsearch(
        line, QStringLiteral("([0-9]+\\.[0-9]+\\.[0-9]+\\.)([0-9]+)-([0-9]*):([0-9]+):([tf])=(.*)"));
    if (!m) return false;
    prefix = m->at(1);
    ipstart = clampedInt(digits(m->at(2)));
    // digits would read an empty run as the largest number, and the scan would then go up to 255;
    // a missing last number is stored as 0 instead.
    ipend = m->at(3).isEmpty() ? 0 : clampedInt(digits(m->at(3)));
    port = clampedInt(digits(m->at(4)));
    active = m->at(5) == QLatin1String("t");
    userComment = m->at(6);
    return true;
}

namespace {
// The three leading groups of a range's prefix ("10.0.0.") name an address
// only when each is 0..255.
bool prefixNamesAddresses(const QString& prefix) {
    // The prefix ends in a dot, which would otherwise add an empty fourth group.
    const QStringList groups = prefix.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    if (groups.size() != 3) return false;
    for (const QString& g : groups) {
        bool ok = false;
        // toUInt sets ok before it is tested; a failed conversion returns 0, so the value alone
        // would not show it.
        if (g.size() > 3 || g.toUInt(&ok) > 255 || !ok) return false;
    }
    return true;
}
}  // namespace

std::optional<Dictionary> IPscanSettings::getScanningRangesIPlist(int limit) const {
    if (!IPscanningRangeList) return std::nullopt;
    Dictionary out;
    for (const QString& piece : IPscanningRangeList->split(QLatin1Char(','))) {
        IPscanRange r;
        if (!r.unserialize(piece) || !r.active || !prefixNamesAddresses(r.prefix)) continue;
        // The upper limit also keeps the loop short and n from overflowing when ipend was clamped
        // to the largest int32_t. A range of 300-400 gives from 300 and to 255, so no addresses.
        const int32_t from = std::max(r.ipstart, 0), to = std::min(r.ipend, 255);
        for (int32_t n = from; n <= to && out.size() < limit; ++n) {
            const QString a = r.prefix + QString::number(n);
            if (!out.contains(a)) out.set(a, Value(int32_t(out.size())));
        }
    }
    return out;
}

std::optional<std::vector<IPscanRange>> IPscanSettings::getIPscanningRanges() const {
    if (!IPscanningRangeList) return std::nullopt;
    return getIPscanningRanges(*IPscanningRangeList);
}

std::optional<std::vector<IPscanRange>> IPscanSettings::getIPscanningRanges(const QString& text) {
    if (text.isEmpty()) return std::nullopt;
    std::vector<IPscanRange> out;
    for (const QString& piece : text.split(QLatin1Char(','))) {
        IPscanRange r;
        // Inactive ranges are kept too, and a text with no readable range gives an empty vector,
        // not none.
        if (r.unserialize(piece)) out.push_back(r);
        platform::syncYield();
    }
    return out;
}

IPscanSettings IPscanSettings::fromStore(hash& store) {
    IPscanSettings s;
    // Nil stands for both a missing value and one of the wrong kind, and leaves the default in s
    // untouched.
    auto read = [&store](const char* key, Value::Kind kind) {
        const Value v = store.get(QString::fromLatin1(key));
        return v.kind() == kind ? v : Value();
    };
    if (const Value v = read("IPscanningActive", Value::Boolean); !v.isNil()) s.IPscanningActive = v.toBool();
    if (const Value v = read("IPscanningTimeout", Value::Integer); !v.isNil()) s.IPscanningTimeout = v.toInt();
    if (const Value v = read("IPscanningMaxConnections", Value::Integer); !v.isNil())
        s.IPscanningMaxConnections = v.toInt();
    if (const Value v = read("IPscanningRangeList", Value::Text); !v.isNil() && !v.toString().isEmpty())
        s.IPscanningRangeList = v.toString();
    return s;
}

std::function<IPscanSettings()> IPscanSettings::sourceOf(const std::shared_ptr<hash>& store) {
    // The weak pointer lets the store go while the function is still held; lock keeps it alive for
    // the length of one read.
    return [weak = std::weak_ptr<hash>(store)] {
        const auto s = weak.lock();
        return s ? fromStore(*s) : IPscanSettings();
    };
}
