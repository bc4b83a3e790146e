/*
 * Checks how TextStrings::GTsub fills the marks in a text: $D becomes the date in long or short
 * form and $R a carriage return, while $F comes through untouched.
 */
#include <gtest/gtest.h>

#include "foundation/stringutilities.h"
#include "platform/clock.h"
#include "settings/textstrings.h"

TEST(TextStrings, GTsub) {
    // The row with date 0 means the current time, so the call and the expected text must read the
    // same fake clock.
    platform::ScopedFakeClock clock;
    const double date = platform::totalSecondsOf(QDateTime(QDate(2024, 3, 7), QTime(14, 5, 9)));
    const QString longDate = dateUtilities::dateToString(date, true);
    const QString cr(QChar(13));
    ASSERT_FALSE(longDate.isEmpty());

    // The size adds up as four $R marks (8), 46 underscores, 25 characters of wording, $D (2) and
    // " by $F:" (7).
    EXPECT_EQ(TextStrings::quoteHeaderTemplate.size(), 88);
    const QString header = TextStrings::GTsub(TextStrings::quoteHeaderTemplate, date, true);
    EXPECT_EQ(header, cr + QString(46, '_') + cr + "Original message sent on " + longDate + " by $F:" + cr + cr);

    // The first row shows that one $D is replaced per text, the third that repeated $R marks all
    // are.
    struct Case {
        QString text;
        double date;
        bool longForm;
        QString expected;
    } cases[] = {
        {"$D and $D", date, true, longDate + " and $D"},
        {"no placeholders", date, true, "no placeholders"},
        {"$R$R$F", date, true, cr + cr + "$F"},
        {"on $D", date, false, "on " + dateUtilities::dateToString(date, false)},
        {"now: $D", 0, true, "now: " + dateUtilities::dateToString(platform::totalSecondsOf(clock.fake.now()), true)},
        {"", date, true, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TextStrings::GTsub(c.text, c.date, c.longForm), c.expected) << c.text.toStdString();
}
