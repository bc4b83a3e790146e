/*
 * Fills in the line breaks and the date of a quoted message's header, working on a copy so the
 * template can be used again.
 */
#include "settings/textstrings.h"

#include "foundation/stringutilities.h"

namespace TextStrings {

QString GTsub(const QString& text, double date, bool longForm) {
    const QString dateText = dateUtilities::dateToString(date, longForm);
    QString result = text;
    result.replace(QLatin1String("$R"), QString(QChar(13)));
    const qsizetype at = result.indexOf(QLatin1String("$D"));
    if (at >= 0) result.replace(at, 2, dateText);
    return result;
}

}  // namespace TextStrings
