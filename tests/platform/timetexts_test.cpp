// The time of day made by hand against the system's own text, over every
// minute of a day in locales of several patterns.
#include "platform/timetexts.h"

#include <gtest/gtest.h>

namespace {

struct localeCase {
    const char* name;
    bool ownMade;  // a pattern of digits, separators and a morning or afternoon text
};

TEST(TimeTexts, EveryShortTimeReadsAsTheSystemWritesIt) {
    const localeCase cases[] = {
        {"C", true},     {"en_US", true}, {"en_GB", true}, {"de_DE", true},
        {"fr_FR", true}, {"ja_JP", true}, {"ko_KR", true}, {"ar_EG", false},  // Arabic-Indic digits
    };
    for (const localeCase& c : cases) {
        const QLocale locale(QString::fromLatin1(c.name));
        const platform::TimeTexts times(locale);
        EXPECT_EQ(times.ownMade(), c.ownMade) << c.name << " " << locale.timeFormat(QLocale::ShortFormat).toStdString();
        for (int minute = 0; minute < 24 * 60; ++minute)
            for (const int second : {0, 9, 37}) {
                const QTime t(minute / 60, minute % 60, second);
                ASSERT_EQ(times.text(t), locale.toString(t, QLocale::ShortFormat)) << c.name << " " << minute;
            }
    }
}

// The header's form: the locale's long time without its zone, and forms
// with quoted text, hours of one digit and a zone (left to the system).
TEST(TimeTexts, EveryTimeInAGivenFormReadsAsTheSystemWritesIt) {
    const struct {
        const char* locale;
        const char* form;
        bool ownMade;
    } cases[] = {
        {"C", "HH:mm:ss", true},        {"en_US", "h:mm:ss AP", true},  {"en_US", "h:mm:ss ap", true},
        {"de_DE", "HH:mm:ss", true},    {"ja_JP", "H:mm:ss", true},     {"fr_FR", "HH 'h' mm''ss", true},
        {"en_GB", "HH:mm:ss t", false}, {"ar_EG", "h:mm:ss AP", false},
    };
    for (const auto& c : cases) {
        const QLocale locale(QString::fromLatin1(c.locale));
        const QString form = QString::fromUtf8(c.form);
        const platform::TimeTexts times(locale, form);
        EXPECT_EQ(times.ownMade(), c.ownMade) << c.locale << " " << c.form;
        for (int minute = 0; minute < 24 * 60; ++minute)
            for (const int second : {0, 9, 37}) {
                const QTime t(minute / 60, minute % 60, second);
                ASSERT_EQ(times.text(t), locale.toString(t, form)) << c.locale << " " << c.form << " " << minute;
            }
    }
}

}  // namespace
