// The start-up's firewall check: when the desktop's own firewall settings
// file says the firewall is on and no enabled entry opens the listen port,
// the user gets a caution alert. Any problem with the file ends the check
// silently.
#pragma once

#include <QString>
#include <cstdint>

namespace platform {
class Desktop;
}

namespace firewallCheck {
constexpr const char* settingsFileName = "com.apple.sharing.firewall.plist";
// The machine-wide settings folder that holds the firewall's file: none on Linux.
QString localPreferencesFolder();
}  // namespace firewallCheck

// Reads "com.apple.sharing.firewall.plist" in the given folder (none: nothing to check).
void checkFirewall(int32_t port, const QString& localPreferencesFolder, platform::Desktop& desktop);
