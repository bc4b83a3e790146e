// The hello text by which a node introduces itself: six CR LF-terminated
// lines (two reserved, name, platform, version, flags). It answers pings and
// travels in UDP hellos and the Bonjour TXT record.
#pragma once

#include <QByteArray>
#include <QString>

// What a hello is built from; the node implements it.
class helloSource {
public:
    virtual ~helloSource() = default;
    virtual QString helloName() const = 0;
    virtual QString helloVersion() const = 0;
    virtual QString helloFlags() const = 0;
};

class helloPacket {
public:
    // Built from a node: only `packet` is set.
    explicit helloPacket(const helloSource& node);
    // Parsed from received bytes.
    explicit helloPacket(const QByteArray& text);

    QByteArray packet;
    QByteArray reserved1, reserved2;
    QString name, platform, version, flags;
    bool isValid = false;
};
