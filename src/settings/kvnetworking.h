// The networking settings: the listening port, the discovery methods (Bonjour,
// UDP hello and bye, IP-range scans, scheduled scans), the traffic cipher and
// its pass phrase, compression, and the relay settings. The file
// "networking" in the data folder, private to the user.
#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "foundation/preferences.h"
#include "node/iputilities.h"
#include "node/rlnetworkscanner.h"
#include "settings/settingrule.h"

class KVnetworking : public preferences {
public:
    static constexpr const char* fileName = "networking";
    static constexpr int keyCount = 19;

    // Opens the store on the data folder, adding (with one save) every
    // default key the file lacks.
    static std::shared_ptr<KVnetworking> make(const QString& dataFolder);

    // Writes the 19 keys with their defaults into the map, in table order.
    static void getDefaults(hash& defaults);

    // The ranges of the stored "IPscanningRangeList", in the text's order;
    // none when the text is empty.
    std::optional<std::vector<IPscanRange>> getIPscanningRanges();
    // The ranges of a range list text (ranges joined by ","); pieces that
    // are not a range are skipped; none for an empty text.
    static std::optional<std::vector<IPscanRange>> getIPscanningRanges(const QString& text);
    // The addresses of the active stored ranges, each numbered in the order
    // first added; none when the stored text is empty. The scanner's rule
    // bounds the set: address groups and host numbers 0..255 only, and at
    // most `limit` addresses (one more than the scanner pings, so that it can
    // tell a list was cut).
    std::optional<Dictionary> getScanningRangesIPlist(int limit = RLnetworkScanner::kMaxScanAddresses + 1);

    // The scan settings the messenger reads (its scanSettings function):
    // "IPscanningActive", "IPscanningTimeout", "IPscanningMaxConnections" and
    // the range list (none when empty). A value of the wrong kind reads as
    // the default.
    IPscanSettings scanSettings();
    // What the messenger's scanSettings calls: the store's current scan
    // settings, or the defaults once the store is gone.
    static std::function<IPscanSettings()> scanSettingsSource(const std::shared_ptr<KVnetworking>& store);

    // The kind and range each key accepts.
    static const settingRules& rules();

    [[nodiscard]] bool save() override;
    void initialize(const QString& folder, hashPtr defaults, const QString& fileName, const QString& fileType,
                    const QString& subfolder) override;
};
using KVnetworkingPtr = std::shared_ptr<KVnetworking>;
