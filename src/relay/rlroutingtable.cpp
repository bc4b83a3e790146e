/*
 * Holds one of two forms at a time: unserialize empties both before filling one, so serialize can
 * test the single server first and then the pairs.
 */
#include "relay/rlroutingtable.h"

#include "foundation/stringutilities.h"

RLroutingTable::RLroutingTable(const QString& text) { unserialize(text); }

QString RLroutingTable::serialize() {
    if (!singleServer_.isEmpty()) return singleServer_;
    if (!theHash_) return QString();
    return stringUtilities::joinDictionary(*theHash_, QStringLiteral(":"), QStringLiteral(","));
}

void RLroutingTable::unserialize(const QString& text) {
    singleServer_.clear();
    theHash_.reset();
    // "a:s1,b:s2" becomes two pairs and "s1" the single server; empty text leaves both forms unset
    // and serializes back to empty text.
    if (text.contains(QLatin1Char(':')))
        theHash_ = stringUtilities::splitToDictionary(text, QStringLiteral(":"), QStringLiteral(","));
    else singleServer_ = text;
}

bool RLroutingTable::serverNameChange(const QString& oldName, const QString& newName) {
    if (singleServer_.isEmpty() || singleServer_.compare(oldName, Qt::CaseInsensitive) != 0) return false;
    singleServer_ = newName;
    return true;
}
