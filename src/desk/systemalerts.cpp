/*
 * Forwards alerts to the desktop services: the shorter forms fill in defaults and end in the one
 * that takes an explanation.
 */
#include "desk/systemalerts.h"

#include "platform/alerts.h"

namespace SystemAlerts {

void SystemAlert(platform::Desktop& desktop, const QString& message) { SystemAlert(desktop, 1, message, QString()); }

void SystemAlert(platform::Desktop& desktop, int32_t type, const QString& message) {
    SystemAlert(desktop, type, message, QString());
}

void SystemAlert(platform::Desktop& desktop, int32_t type, const QString& message, const QString& explanation) {
    desktop.systemAlert(type, message, explanation);
}

// This form goes through question instead of systemAlert because the caller needs the user's
// choice back.
bool SystemAlert(platform::Desktop& desktop, int32_t type, const QString& message, const QString& explanation,
                 bool okCancel) {
    return desktop.question(type, message, explanation, okCancel);
}

}  // namespace SystemAlerts
