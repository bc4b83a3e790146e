/*
 * Turns a stored setting's key into the field it affects, by exact, case-sensitive name first and
 * then by prefix.
 */
#include "records/networksettings.h"

#include <QLatin1String>

std::optional<networkSettings::field> networkSettings::fieldOf(const QString& key) {
    static const struct {
        const char* key;
        field f;
    } keys[] = {
        {"listenPort", field::listenPort},
        {"routing", field::routing},
        {"directToServer", field::directToServer},
        {"server", field::server},
        {"maxHops", field::maxHops},
        {"useRendezvous", field::useRendezvous},
        {"useUDPscan", field::useUDPscan},
        {"serverAutoDelete", field::serverAutoDelete},
        {"netPass", field::encryption},
        {"useEncryption", field::encryption},
        {"useCompression", field::useCompression},
    };
    // netPass and useEncryption both give encryption, so a change to either is handled as the same
    // field.
    for (const auto& k : keys)
        if (key == QLatin1String(k.key)) return k.f;
    // Matches by prefix, so whatever follows it gives scanning.
    if (key.startsWith(QLatin1String("IPscanning"))) return field::scanning;
    return std::nullopt;
}
