// The notification setting that announces an arriving message, chosen by
// the message's kind and priority.
#pragma once

#include <QString>

namespace notifyKeys {
// The settings key for a kind ("mail", "alert", "ret"; any letter case) and a
// priority ("1", "2", "3"; anything else takes the key without a digit).
// Empty for any other kind: such a message is not announced. Two keys are
// irregular and stored exactly so: "notifymail1" (lower-case m) and
// "notifyAlert3" followed by a carriage return.
QString getNotifyKey(const QString& kind, const QString& priority);
}  // namespace notifyKeys
