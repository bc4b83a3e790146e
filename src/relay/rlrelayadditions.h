// What a product adds to the relay messenger without deriving from it:
// message types of its own consumed before filing and their subjects,
// settings kinds carried by control mail beside the relay's own, the
// administrator's push of one kind, and renames followed in its stores.
// The relay messenger holds one (none: the relay alone) and calls it where
// the relay's own handling of each of these ends.
#pragma once

#include <QString>
#include <optional>
#include <vector>

#include "foundation/list.h"
#include "records/rlmessage.h"
#include "relay/rlsettingskind.h"

class RLrelayAdditions {
public:
    // One settings kind of control mail: its key ("+" after it flags a
    // merge) and its store (none: not carried).
    struct settingsKind {
        QString key;
        RLsettingsKind* store;
    };

    virtual ~RLrelayAdditions() = default;

    // The subject of a message of the product's own type; none for others.
    virtual std::optional<QString> envelopeSubject(RLmessage& message) = 0;
    // A message of the product's own type: consumed before filing (true),
    // with the reply in result; false for every other type.
    virtual bool takeMessage(const RLmessagePtr& message, const QString& type, QString& result) = 0;
    // The product's settings kinds, in the order control mail carries them:
    // sent to a trusted sender that asks for them, taken from a trusted
    // sender's settings mail.
    virtual std::vector<settingsKind> settingsKinds() = 0;
    // The administrator's push of one settings kind by its label.
    virtual void sendSettings(const QString& label, bool addEnabled, bool addChosen, const list& recipients) = 0;
    // A user was renamed: the product's stores that hold names follow.
    virtual void nameChanged(const QString& oldName, const QString& newName) = 0;
};
