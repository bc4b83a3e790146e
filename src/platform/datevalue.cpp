/*
 * Calendar fields are kept in range by one routine: the constructors from a date and time, each
 * setter and the conversion from seconds all hand their raw values to normalize, which carries any
 * excess and stores all six fields. The reverse conversions read those fields directly and rely on
 * their being in range.
 */
#include "platform/datevalue.h"

#include <cmath>

namespace platform {

namespace {
// Rounds down where C++ division truncates towards zero, so negative values borrow: -1 second
// gives -1 minute here, and floorMod leaves 59 seconds.
int64_t floorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}
int64_t floorMod(int64_t a, int64_t b) { return a - floorDiv(a, b) * b; }

const int64_t kEpochJulianDay = QDate(1904, 1, 1).toJulianDay();
}  // namespace

DateValue::DateValue() = default;

DateValue::DateValue(const QDateTime& t) {
    const QDateTime local = t.toLocalTime();
    const QDate d = local.date();
    const QTime tm = local.time();
    normalize(d.year(), d.month(), d.day(), tm.hour(), tm.minute(), tm.second());
}

DateValue::DateValue(int year, int month, int day, int hour, int minute, int second) {
    normalize(year, month, day, hour, minute, second);
}

DateValue DateValue::fromTotalSeconds(double totalSeconds) {
    DateValue d;
    d.setTotalSeconds(totalSeconds);
    return d;
}

int DateValue::dayOfWeek() const {
    return QDate(year_, month_, day_).dayOfWeek() % 7 + 1;  // Qt: Monday 1 .. Sunday 7
}

// The carry happens at once, so the order of setters matters: from 31 January, setMonth(2) then
// setDay(10) ends on 10 March, not 10 February.
void DateValue::setYear(int v) { normalize(v, month_, day_, hour_, minute_, second_); }
void DateValue::setMonth(int v) { normalize(year_, v, day_, hour_, minute_, second_); }
void DateValue::setDay(int v) { normalize(year_, month_, v, hour_, minute_, second_); }
void DateValue::setHour(int v) { normalize(year_, month_, day_, v, minute_, second_); }
void DateValue::setMinute(int v) { normalize(year_, month_, day_, hour_, v, second_); }
void DateValue::setSecond(int v) { normalize(year_, month_, day_, hour_, minute_, v); }

double DateValue::totalSeconds() const {
    const int64_t days = QDate(year_, month_, day_).toJulianDay() - kEpochJulianDay;
    return double(days * 86400 + hour_ * 3600 + minute_ * 60 + second_);
}

void DateValue::setTotalSeconds(double v) {
    const int64_t s = int64_t(std::floor(v));
    // The whole count goes in as seconds; -1 becomes 31 December 1903, 23:59:59.
    normalize(1904, 1, 1, 0, 0, s);
}

QDateTime DateValue::toDateTime() const {
    return QDateTime(QDate(year_, month_, day_), QTime(hour_, minute_, second_), Qt::LocalTime);
}

void DateValue::normalize(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute, int64_t second) {
    // Seconds, minutes and hours carry upwards into whole days.
    minute += floorDiv(second, 60);
    second = floorMod(second, 60);
    hour += floorDiv(minute, 60);
    minute = floorMod(minute, 60);
    day += floorDiv(hour, 24);
    hour = floorMod(hour, 24);
    // Months carry into years; then the day counts on from the 1st of that month.
    year += floorDiv(month - 1, 12);
    // Months are shifted to start at 0 for the division, so month 0 becomes December of the year
    // before.
    month = floorMod(month - 1, 12) + 1;
    const QDate d = QDate::fromJulianDay(QDate(int(year), int(month), 1).toJulianDay() + day - 1);
    year_ = d.year();
    month_ = d.month();
    day_ = d.day();
    hour_ = int(hour);
    minute_ = int(minute);
    second_ = int(second);
}

}  // namespace platform
