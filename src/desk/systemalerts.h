// The program's standard modal alert in its four forms, on the desktop
// services the caller hands in. Kinds: 0 stop, 1 note, 2 caution. The desktop
// brings the program forward (all its windows) before it shows the alert.
#pragma once

#include <QString>

namespace platform {
class Desktop;
}

namespace SystemAlerts {
// A note with one button and no explanation.
void SystemAlert(platform::Desktop& desktop, const QString& message);
void SystemAlert(platform::Desktop& desktop, int32_t type, const QString& message);
void SystemAlert(platform::Desktop& desktop, int32_t type, const QString& message, const QString& explanation);
// Two buttons, "OK" and "Cancel" or "Yes" and "No"; true when the first was chosen.
bool SystemAlert(platform::Desktop& desktop, int32_t type, const QString& message, const QString& explanation,
                 bool okCancel);
}  // namespace SystemAlerts
