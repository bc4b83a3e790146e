/*
 * Checks the calendar arithmetic of DateValue: weekday numbers, conversion to and from a count of
 * seconds, and the carrying of out-of-range fields. Most cases are table rows whose outcome is
 * compared as one formatted string, so a wrong carry in any field shows up. The seconds count is
 * also held against the clock's own function, since the two must agree on the same moment.
 */
#include "platform/datevalue.h"

#include <gtest/gtest.h>

#include "platform/clock.h"

using platform::DateValue;

namespace {
// Fixed-width, zero-padded text lets one comparison cover all six fields.
QString show(const DateValue& d) {
    return QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d", d.year(), d.month(), d.day(), d.hour(), d.minute(),
                             d.second());
}
}  // namespace

// QDate::dayOfWeek counts Monday as 1 and Sunday as 7, so its result can't stand in here
// unconverted.
TEST(DateValue, DayOfWeekCountsSundayAsOne) {
    struct Case {
        int y, m, d, dow;
    } cases[] = {
        {2024, 1, 7, 1},   // Sunday
        {2024, 1, 8, 2},   // Monday
        {2024, 1, 10, 4},  // Wednesday
        {2024, 1, 13, 7},  // Saturday
        {1904, 1, 1, 6},   // Friday
    };
    for (const auto& c : cases) EXPECT_EQ(DateValue(c.y, c.m, c.d).dayOfWeek(), c.dow) << c.d;
}

TEST(DateValue, TotalSecondsCountFrom1904AsWallClock) {
    EXPECT_EQ(DateValue(1904, 1, 1).totalSeconds(), 0.0);
    // One day of 86400 seconds plus one second.
    EXPECT_EQ(DateValue(1904, 1, 2, 0, 0, 1).totalSeconds(), 86401.0);
    EXPECT_EQ(DateValue(1903, 12, 31, 23, 59, 59).totalSeconds(), -1.0);
    // The same count the clock keeps for stored moments.
    const QDateTime t(QDate(2024, 3, 31), QTime(2, 30, 15));  // inside a DST change in many zones
    EXPECT_EQ(DateValue(t).totalSeconds(), platform::totalSecondsOf(t));
    // Some zones skip this hour, so a round trip through local time could shift it; the plain
    // count brings back the same fields.
    const DateValue back = DateValue::fromTotalSeconds(DateValue(2024, 3, 31, 2, 30, 15).totalSeconds());
    EXPECT_EQ(show(back), "2024-03-31 02:30:15");
    // Counts before 1904 are negative and borrow from the day, month and year.
    EXPECT_EQ(show(DateValue::fromTotalSeconds(-60)), "1903-12-31 23:59:00");
    // A part of a second is dropped, not rounded up.
    EXPECT_EQ(show(DateValue::fromTotalSeconds(0.7)), "1904-01-01 00:00:00");
}

TEST(DateValue, FieldsCarryLikeACalendar) {
    struct Case {
        const char* what;
        DateValue start;
        // The setters share one signature, so a member pointer lets each row pick its own.
        void (DateValue::*set)(int);
        // The field's new value, not an amount to add: 28 June with day 35 is five days past 30
        // June, so 5 July. A day too large for the new month spills over: 31 January set to month
        // 2 of 2023 becomes 3 March.
        int value;
        const char* expected;
    } cases[] = {
        {"day 32 of January", {2004, 1, 1}, &DateValue::setDay, 32, "2004-02-01 00:00:00"},
        {"day 0 of March (leap)", {2004, 3, 5}, &DateValue::setDay, 0, "2004-02-29 00:00:00"},
        {"day 0 of March", {2005, 3, 5}, &DateValue::setDay, 0, "2005-02-28 00:00:00"},
        {"31 Jan + 1 month", {2023, 1, 31}, &DateValue::setMonth, 2, "2023-03-03 00:00:00"},
        {"31 Jan + 1 month (leap)", {2024, 1, 31}, &DateValue::setMonth, 2, "2024-03-02 00:00:00"},
        {"month 13", {2004, 12, 15}, &DateValue::setMonth, 13, "2005-01-15 00:00:00"},
        {"month 0", {2004, 1, 15}, &DateValue::setMonth, 0, "2003-12-15 00:00:00"},
        {"month -13", {2004, 5, 15}, &DateValue::setMonth, -13, "2002-11-15 00:00:00"},
        {"29 Feb + 1 year", {2004, 2, 29}, &DateValue::setYear, 2005, "2005-03-01 00:00:00"},
        {"28 June + 7 days", {2024, 6, 28, 10, 15, 30}, &DateValue::setDay, 35, "2024-07-05 10:15:30"},
        {"30 Dec + 2 days", {2023, 12, 30, 10, 15, 30}, &DateValue::setDay, 32, "2024-01-01 10:15:30"},
        {"hour 24", {2023, 12, 31, 5}, &DateValue::setHour, 24, "2024-01-01 00:00:00"},
        {"minute -1", {2024, 1, 1}, &DateValue::setMinute, -1, "2023-12-31 23:59:00"},
        {"second 3600", {2024, 1, 1}, &DateValue::setSecond, 3600, "2024-01-01 01:00:00"},
    };
    // Each row is copied because the setter changes the value it is called on.
    for (auto c : cases) {
        (c.start.*c.set)(c.value);
        EXPECT_EQ(show(c.start), c.expected) << c.what;
    }
}

TEST(DateValue, ConstructorNormalisesOutOfRangeFields) {
    // Month 13 gives January 2005, day 32 gives 1 February, hour 25 gives 01:00 on the 2nd, and 61
    // minutes and 61 seconds make that 02:02:01.
    EXPECT_EQ(show(DateValue(2004, 13, 32, 25, 61, 61)), "2005-02-02 02:02:01");
}
