// A moment as a naive local wall-clock reading: year, month, day, hour,
// minute and second that can be read and set one by one, and converted to and
// from total seconds (seconds from midnight at the start of 1 January 1904,
// counted without time zones or daylight saving, as platform::totalSecondsOf
// does).
//
// Setting a field beyond its range carries into the next larger field the way
// a calendar does: day 32 of January is 1 February, month 13 is January of the
// next year, day 0 is the last day of the previous month, and a day that a new
// month does not have carries into the month after it (31 January plus one
// month is 3 March, or 2 March in a leap year). QDate::addMonths would clamp
// to the month's last day instead.
#pragma once

#include <QDateTime>
#include <cstdint>

namespace platform {

class DateValue {
public:
    // 1 January 1904, midnight.
    DateValue();
    // The wall-clock reading of t in local time.
    explicit DateValue(const QDateTime& t);
    DateValue(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);
    static DateValue fromTotalSeconds(double totalSeconds);

    int year() const { return year_; }
    int month() const { return month_; }
    int day() const { return day_; }
    int hour() const { return hour_; }
    int minute() const { return minute_; }
    int second() const { return second_; }
    // 1 is Sunday, 7 is Saturday.
    int dayOfWeek() const;

    // Each setter accepts any value and carries out of range values over.
    void setYear(int v);
    void setMonth(int v);
    void setDay(int v);
    void setHour(int v);
    void setMinute(int v);
    void setSecond(int v);

    double totalSeconds() const;
    // Whole seconds; a fraction is dropped towards minus infinity.
    void setTotalSeconds(double v);

    QDateTime toDateTime() const;
    bool operator==(const DateValue& o) const = default;

private:
    void normalize(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute, int64_t second);
    int year_ = 1904, month_ = 1, day_ = 1, hour_ = 0, minute_ = 0, second_ = 0;
};

}  // namespace platform
