// What the users and administration windows ask of the application's
// messenger: the control mail that pushes settings and the one that deletes
// users everywhere. The relay's messenger implements it.
#pragma once

#include <QString>
#include <QStringList>

namespace tools {

class toolsMessenger {
public:
    virtual ~toolsMessenger() = default;
    // Sends the local settings of one kind ("Groups", "Networking", ...) to
    // the users as "settingsAdmin" control mail; the merge flag goes with
    // the kinds that have one when addEnabled and addSelected both hold.
    virtual void sendSettings(const QString& kind, bool addEnabled, bool addSelected, const QStringList& users) = 0;
    // For each name in turn, a "delName" control mail to every known user
    // but that one, this copy included.
    virtual void sendControlMailToAllDeleteName(const QStringList& names) = 0;
};

}  // namespace tools
