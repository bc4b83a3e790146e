/*
 * Keeps one UTC offset per calendar day, so a run of readings costs at most three time zone
 * lookups a day. toDateTime asks plain first and builds from the kept offset. Days with a clock
 * change and invalid dates go to the value's own conversion.
 */
#include "platform/localdays.h"

namespace platform {

bool LocalDays::plain(const QDate& date, int* offsetFromUtc) {
    auto day = days_.constFind(date.toJulianDay());
    if (day == days_.constEnd()) {
        int offset = 0;
        bool first = true;
        for (const QTime& t : {QTime(0, 0, 0), QTime(12, 0, 0), QTime(23, 59, 59)}) {
            const QDateTime local(date, t, Qt::LocalTime);
            // Offsets of 3600 at midnight and 7200 at noon, for example, mark a day of change.
            if (!local.isValid() || local.date() != date || local.time() != t ||
                (!first && local.offsetFromUtc() != offset)) {
                offset = noOffset;
                break;
            }
            offset = local.offsetFromUtc();
            first = false;
        }
        day = days_.insert(date.toJulianDay(), offset);
    }
    if (*day == noOffset) return false;
    if (offsetFromUtc) *offsetFromUtc = *day;
    return true;
}

QDateTime LocalDays::toDateTime(const DateValue& v) {
    const QDate date(v.year(), v.month(), v.day());
    int offset = 0;
    if (!date.isValid() || !plain(date, &offset)) return v.toDateTime();
    return QDateTime(date, QTime(v.hour(), v.minute(), v.second()), Qt::OffsetFromUTC, offset);
}

}  // namespace platform
