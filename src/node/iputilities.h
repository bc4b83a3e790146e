// Checks of what a user types into the networking settings (a TCP port, an
// IPv4 address, an IP range), each optionally showing a caution alert, and
// the configured IP ranges of the network scan with their one-line text.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "foundation/value.h"

class hash;

namespace IPutilities {
// 1024 to 65535, both included.
bool IPutilsValidatePort(int64_t port, bool showAlert);
// The first run of four dot-joined digit groups in the text, each below 256.
bool IPutilsValidateIPAddress(const QString& address, bool showAlert);
// A start address (its first three groups and its last number go to prefix
// and first as soon as they are found) and an optional last host number.
bool IPutilsValidateIPrange(const QString& start, const QString& end, bool showAlert, QString& prefix, int32_t& first);
}  // namespace IPutilities

// One configured range of addresses for the network scan.
class IPscanRange {
public:
    virtual ~IPscanRange() = default;
    // prefix, first-last, port, t/f, comment: "192.168.1.1-254:3762:t=Office".
    virtual QString serialize() const;
    // False (the range unchanged) when the text holds no range.
    virtual bool unserialize(const QString& line);
    QString prefix;
    int32_t ipstart = 0;
    int32_t ipend = 0;
    int32_t port = 0;
    QString userComment;
    bool active = false;
};

// The scan settings the node's discovery reads; the settings store passes
// its values (these are its defaults).
struct IPscanSettings {
    bool IPscanningActive = false;
    int32_t IPscanningTimeout = 2;
    int32_t IPscanningMaxConnections = 50;
    // The ranges' lines joined by ","; none when the setting is not stored.
    std::optional<QString> IPscanningRangeList;

    // The addresses of every active range in first-seen order, each mapped to
    // its position; none without a stored list. Host numbers outside 0..255
    // name no address and are left out, and so is a range whose address
    // groups are not all 0..255; at most `limit` addresses are taken.
    std::optional<Dictionary> getScanningRangesIPlist(int limit) const;

    // The ranges of the stored "IPscanningRangeList"; none without one.
    std::optional<std::vector<IPscanRange>> getIPscanningRanges() const;
    // The ranges of a range list text (ranges joined by ","), in the text's
    // order; pieces that are not a range are skipped; none for an empty text.
    static std::optional<std::vector<IPscanRange>> getIPscanningRanges(const QString& text);

    // The scan settings a settings store holds under "IPscanningActive",
    // "IPscanningTimeout", "IPscanningMaxConnections" and
    // "IPscanningRangeList" (none when empty); a value missing or of the
    // wrong kind reads as the default.
    static IPscanSettings fromStore(hash& store);
    // What the messenger's scanSettings calls: the store's current scan
    // settings, or the defaults once the store is gone.
    static std::function<IPscanSettings()> sourceOf(const std::shared_ptr<hash>& store);
};
