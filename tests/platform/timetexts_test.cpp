// The short time of day made by hand against the system's own text, over
// every minute of a day in locales of several patterns.
#include "platform/shorttimes.h"

#include <gtest/gtest.h>

namespace {

struct localeCase {
    const char* name;
    bool ownMade;  // a pattern of digits, separators and a morning or afternoon text
};

TEST(ShortTimes, EveryMinuteReadsAsTheSystemWritesIt) {
    const localeCase cases[] = {
        {"C", true},     {"en_US", true}, {"en_GB", true}, {"de_DE", true},
        {"fr_FR", true}, {"ja_JP", true}, {"ko_KR", true}, {"ar_EG", false},  // Arabic-Indic digits
    };
    for (const localeCase& c : cases) {
        const QLocale locale(QString::fromLatin1(c.name));
        const platform::ShortTimes times(locale);
        EXPECT_EQ(times.ownMade(), c.ownMade) << c.name << " " << locale.timeFormat(QLocale::ShortFormat).toStdString();
        for (int minute = 0; minute < 24 * 60; ++minute)
            for (const int second : {0, 9, 37}) {
                const QTime t(minute / 60, minute % 60, second);
                ASSERT_EQ(times.text(t), locale.toString(t, QLocale::ShortFormat)) << c.name << " " << minute;
            }
    }
}

}  // namespace
