// Local dates and times of many stored wall-clock readings in a row.
#pragma once

#include <QDateTime>
#include <QHash>

#include "platform/datevalue.h"

namespace platform {

// Wall-clock readings in local time, with the system asked once per
// calendar day met whether the clock changes that day (the day's first,
// middle and last second keep their times and agree on the offset from
// UTC). Asking the system for each reading looks at the time zone each
// time; keep one of these for a run of readings (a load, a search): a
// change of the time zone during the run is not seen.
class LocalDays {
public:
    // Whether no change of the clock falls on that day; its offset from UTC
    // in seconds when so.
    bool plain(const QDate& date, int* offsetFromUtc = nullptr);
    // The same date and time as v.toDateTime() (and moment, but in a
    // repeated hour, which the system guesses): on a plain day without
    // asking the system again.
    QDateTime toDateTime(const DateValue& v);
    void clear() { days_.clear(); }

private:
    // The day's offset from UTC by its Julian day; noOffset where the clock
    // changes that day.
    static constexpr int noOffset = 1 << 30;
    QHash<qint64, int> days_;
};

}  // namespace platform
