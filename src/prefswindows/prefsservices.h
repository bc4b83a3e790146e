// What the settings windows draw on, handed down by whoever opens them: the
// stores, the desktop services, the clock, the sound list, the colour picker,
// the font list, the name check, the scan-list editor and facts about the
// local network. No window looks any of these up by itself.
#pragma once

#include <QColor>
#include <QImage>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <optional>

#include "foundation/preferences.h"

class QWidget;
class sounds;
namespace platform {
class Clock;
class Desktop;
}  // namespace platform

// The modal colour picker.
class colourPicker {
public:
    virtual ~colourPicker() = default;
    // The chosen colour, or none when the user cancelled.
    virtual std::optional<QColor> pickColour(const QColor& initial, QWidget* parent) = 0;
};

// QColorDialog.
class qtColourPicker : public colourPicker {
public:
    std::optional<QColor> pickColour(const QColor& initial, QWidget* parent) override;
};

// The installed font families (QFontDatabase::families()), read once and kept.
const QStringList& installedFontFamilies();

// The application's check of a user name: refuses (showing its own alert when
// asked) a name in use by another user or holding other characters than
// letters, digits, comma, full stop, blank, apostrophe and hyphen.
class nameValidator {
public:
    virtual ~nameValidator() = default;
    virtual bool validateName(const QString& name, bool showAlerts) = 0;
};

// Opens the scan-list editor modally with the three values; true (values
// updated) when its user pressed OK, false (values untouched) otherwise.
class ipScanListOpener {
public:
    virtual ~ipScanListOpener() = default;
    virtual bool init(QString& rangeList, int32_t& timeout, int32_t& maxConnections) = 0;
};

// What the networking dialog asks of the node and the listening server.
class networkingFacts {
public:
    virtual ~networkingFacts() = default;
    // The known users flagged as servers ("s"), available or not, without
    // this node's own name, in the list's order.
    virtual QStringList serverNames() = 0;
    // A known user's IP address as text.
    virtual QString addressOf(const QString& name) = 0;
    // Whether the address lies in this machine's subnet.
    virtual bool isAddressInMySubnet(const QString& ip) = 0;
    // True when Bonjour failed to start.
    virtual bool noBonjour() = 0;
};

// Everything the preferences window and the networking dialog need.
struct prefsWindowServices {
    preferencesPtr prefs;       // the general settings (KVprefs)
    preferencesPtr networking;  // the networking settings (KVnetworking)
    preferencesPtr winStates;   // window positions; may be null
    platform::Desktop& desktop;
    platform::Clock& clock;
    sounds* soundList = nullptr;      // previews; may be null
    colourPicker* picker = nullptr;   // null: QColorDialog
    int* currentPrefGroup = nullptr;  // the tab on show at the last closing
    ipScanListOpener* scanListEditor = nullptr;
    networkingFacts* network = nullptr;         // null: no other server known, Bonjour running
    std::function<QStringList()> fontFamilies;  // empty: installedFontFamilies()
};
