// The parsed form of the networking setting "routing": either one relay
// server for all mail (a bare name), or pairs of a destination and the server
// it is reached through ("dest:server" entries joined by ","). The messenger
// only holds it; the next hops are chosen from the destination list.
#pragma once

#include <QString>
#include <optional>

#include "foundation/value.h"

class RLroutingTable : public virtual Object {
public:
    explicit RLroutingTable(const QString& text = QString());
    ~RLroutingTable() override = default;

    // The text form of the table.
    virtual QString serialize();
    // Reads a text form into the table: any ":" makes it pairs (entries
    // without ":" skipped, a destination named twice keeps its later
    // server); otherwise the whole text is the single server.
    virtual void unserialize(const QString& text);
    // Renames the single server; true when it did. Pairs never change.
    virtual bool serverNameChange(const QString& oldName, const QString& newName);

    // The one server for all mail; empty when the table holds pairs.
    const QString& singleServer() const { return singleServer_; }
    // Destination -> server; none when the table holds a single server.
    const std::optional<Dictionary>& theHash() const { return theHash_; }

private:
    QString singleServer_;
    std::optional<Dictionary> theHash_;
};
using RLroutingTablePtr = std::shared_ptr<RLroutingTable>;
