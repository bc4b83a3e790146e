// The header put above a quoted message when replying, forwarding or
// answering with a quick reply.
#pragma once

#include <QString>

namespace TextStrings {
// The header every caller passes: a separator line and "Original message sent
// on $D by $F:"; callers put the sender's name in for "$F".
inline const QString quoteHeaderTemplate =
    QStringLiteral("$R______________________________________________$ROriginal message sent on $D by $F:$R$R");

// Every "$R" becomes a carriage return and the first "$D" the date (total
// seconds, 0 for now) in the long or short date form, a space and the long
// time. Other placeholders ("$F") stay for the caller.
QString GTsub(const QString& text, double date, bool longForm);
}  // namespace TextStrings
