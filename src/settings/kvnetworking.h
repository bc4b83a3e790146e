// The networking settings: the listening port, the discovery methods (Bonjour,
// UDP hello and bye, IP-range scans, scheduled scans), the traffic cipher and
// its pass phrase, compression, and the relay settings. The file
// "networking" in the data folder, private to the user.
#pragma once

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>

#include "foundation/preferences.h"
#include "settings/settingrule.h"
#include "settings/settingsfiles.h"

class KVnetworking : public preferences {
public:
    static constexpr const char* fileName = "networking";
    static constexpr int keyCount = 19;

    // Opens the store on the data folder, adding (with one save) every
    // default key the file lacks.
    static std::shared_ptr<KVnetworking> make(const QString& dataFolder);

    // Writes the 19 keys with their defaults into the map, in table order.
    static void getDefaults(hash& defaults);
    // The listening port a damaged networking file still shows: the first
    // whole "listenPort" pair of a port number, wherever it stands.
    static std::optional<int> portShownIn(const QByteArray& text);

    // The kind and range each key accepts.
    static const settingRules& rules();

    // An office names its control senders once for every account of a
    // machine: a line "controlSenders = names" in this file under the
    // system-wide configuration folders (platform::officeConfigFile).
    static constexpr const char* officeFile = "Kavimo/networking.conf";
    // The names that file gives; empty without one. They count while the
    // user's own "controlSenders" names nobody (the user's file overrides).
    static QString officeControlSenders();
    // Reads the office file's text (other keys and "#" lines are skipped).
    static QString officeControlSendersIn(const QByteArray& text);

    // The choice shown when a damaged file lost the pass phrase: the first
    // asks for the office's phrase, the second keeps the built-in one.
    static constexpr const char* enterPassPhraseButton = "Enter Pass Phrase\u2026";
    static constexpr const char* keepBuiltInButton = "Use Built-in Phrase";
    // True when the file was damaged, its pass phrase lost, and nobody chose
    // one (no desktop could ask, or the program quit meanwhile): the store
    // runs on the built-in phrase, which this copy must not go on the
    // network with. Nothing was written; the next start asks again.
    bool passPhraseUnconfirmed() const { return passPhraseUnconfirmed_; }

    [[nodiscard]] bool save() override;
    bool load() override;
    void initialize(const QString& folder, hashPtr defaults, const QString& fileName, const QString& fileType,
                    const QString& subfolder) override;

private:
    // The user's answer to the damaged file's choice: true once the
    // built-in phrase is confirmed or another is entered (and set).
    bool userChosePassPhrase(const settingsFiles::damageReport& report);
    bool readingDamaged_ = false;
    bool passPhraseUnconfirmed_ = false;
};
using KVnetworkingPtr = std::shared_ptr<KVnetworking>;
