#include "relay/rlroutingtable.h"

#include "foundation/stringutilities.h"

RLroutingTable::RLroutingTable(const QString& text) { unserialize(text); }

QString RLroutingTable::serialize() {
    if (!singleServer.isEmpty()) return singleServer;
    if (!theHash) return QString();
    return stringUtilities::joinDictionary(*theHash, QStringLiteral(":"), QStringLiteral(","));
}

void RLroutingTable::unserialize(const QString& text) {
    singleServer.clear();
    theHash.reset();
    if (text.contains(QLatin1Char(':')))
        theHash = stringUtilities::splitToDictionary(text, QStringLiteral(":"), QStringLiteral(","));
    else singleServer = text;
}

bool RLroutingTable::serverNameChange(const QString& oldName, const QString& newName) {
    if (singleServer.isEmpty() || singleServer.compare(oldName, Qt::CaseInsensitive) != 0) return false;
    singleServer = newName;
    return true;
}
