// One known user as this node sees it: name, reachability, display colour,
// what the user's node announced, when it was last seen, a nickname,
// comments and named text values. Stored as one TAB-separated line.
#pragma once

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>

#include "foundation/serializable.h"
#include "foundation/value.h"
#include "transport/address.h"

class RLdestination : public Serializable {
public:
    static inline const QString typeCode = QStringLiteral("RLdest");

    RLdestination(const QString& name, const QString& platform, const QString& version, const QString& flags,
                  double lastTimeSeenByAnyone);
    // A copy with its own address facts and its own (possibly empty) data.
    // The in-memory index is not copied.
    RLdestination(const RLdestination& other);
    RLdestination& operator=(const RLdestination&) = delete;

    // An address to open a transfer on, when the on-line flag is set (only
    // the flag is tested); none otherwise.
    virtual std::shared_ptr<TCPIPaddress> makeAddress(int port);
    QByteArray serialize() override;
    QString type() const override { return typeCode; }
    // Reads a stored line; false (and nothing changed) for fewer than 11 fields.
    bool unserialize(const QByteArray& line) override;
    // On-line flag set, an address known and seen by this node.
    virtual bool isAvailable();
    // Both times of last sighting.
    virtual void touch(double time);
    virtual QString getData(const QString& key);
    // Stores a named value. A key holding "=", "|" or TAB, or a value holding
    // "|" or TAB, could not be stored in the line: it is refused (false).
    virtual bool setData(const QString& key, const QString& value);
    virtual void clearData();
    // "1" when the on-line flag is set, "2" when not.
    virtual QString getStatus();
    virtual void removeData(const QString& key);

    // Whether a text may serve as a user name: not empty, and no TAB, CR,
    // LF or ";" (the separators of the stored line, the stores' files and
    // recipient lists), and at most 255 bytes long.
    static bool isValidName(const QString& name);
    // Whether a data key or value can be stored in the line.
    static bool isValidDataKey(const QString& key);
    static bool isValidDataValue(const QString& value);

    QString name;
    int index = 0;
    TCPIPdestInfo TCPIPdest;
    QString userComments;
    QString nickname;
    Colour displayColor;
    QString platform;
    QString version;
    double lastTimeSeenByMe = 0;
    QString flags;
    std::optional<Dictionary> data;
    double lastTimeSeenByAnyone = 0;
};
using RLdestinationPtr = std::shared_ptr<RLdestination>;
