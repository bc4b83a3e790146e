// The time of day in a locale's form, for many times in a row.
#pragma once

#include <QLocale>
#include <QString>
#include <QTime>
#include <vector>

namespace platform {

// The time of day in a locale's form, made from its pattern by hand: the
// system's own formatting of each of 100,000 times is a third of a large
// folder's load. Only a pattern of hours, minutes, seconds, the morning and
// afternoon texts and literal text is taken, and only when every hour of a
// day (with minutes and seconds of one and two digits) comes out as the
// system writes it; otherwise each time is asked of the system.
class TimeTexts {
public:
    // The locale's short time of day.
    explicit TimeTexts(const QLocale& locale);
    // The time in a form of the locale's time format patterns.
    TimeTexts(const QLocale& locale, const QString& form);
    // The same text as locale.toString(t, form) (QLocale::ShortFormat for
    // the short time).
    QString text(const QTime& t) const;
    // Whether the texts are made here, not asked of the system.
    bool ownMade() const { return own_; }

private:
    enum class kind { literal, hour24, hour12, minute, second, upperHalf, lowerHalf };
    struct part {
        kind k;
        int width = 1;
        QString text;
    };
    bool compile(const QString& form);
    QString made(const QTime& t) const;

    const QLocale locale_;
    const QString form_;
    std::vector<part> parts_;
    QString am_, pm_;
    bool own_ = false;
};

}  // namespace platform
