// The network settings as one typed record, read from the networking store.
// The node, the listening server and the relay messenger each apply the part
// they own; the application reads the record and hands it to each of them.
#pragma once

#include <QString>
#include <optional>

struct networkSettings {
    int listenPort = 0;
    QString routing;
    bool directToServer = false;
    bool server = false;
    // The relay's own limit until a setting says otherwise.
    int maxHops = 5;
    bool useRendezvous = false;
    bool useUDPscan = false;
    bool serverAutoDelete = false;
    bool useEncryption = false;
    QString netPass;
    bool useCompression = false;

    // Which of them changed; each is applied on its own, as it changes.
    enum class field {
        listenPort,
        routing,
        directToServer,
        server,
        maxHops,
        useRendezvous,
        useUDPscan,
        serverAutoDelete,
        encryption,  // "useEncryption" or "netPass"
        useCompression,
        scanning,  // one of the "IPscanning" settings
    };
    // The field a stored key sets; none for a key the session does not apply.
    static std::optional<field> fieldOf(const QString& key);
};
