// The date entry field: three two-digit sub-fields (day, month and year) in
// the order and with the dividers of the locale's short date, always with a
// two-digit year (read back as 2000-2099).
//
// The form is learned once, from the positions of d, M and y in the default
// locale's short-date pattern: the day/month order and the two dividers come
// from the pattern, and a year-first pattern (yyyy-MM-dd) keeps its day/month
// order and dividers with the year moved last (MM-dd-yy). A divider longer
// than one character is replaced by its first non-blank character.
#pragma once

#include <QLocale>

#include "controls/datetimething.h"
#include "platform/datevalue.h"

namespace controls {

class dateThing : public dateTimeThing {
    Q_OBJECT
public:
    dateThing(platform::Desktop& desktop, platform::Clock& clock, QWidget* parent = nullptr,
              const QLocale& locale = QLocale());

    int amEndDate = 0;
    bool dayMonthOrder = true;
    bool fullYear = false;

    void increaseSelectedField() override;
    void decreaseSelectedField() override;
    void checkText() override;
    void doTyping(const QString& key) override;
    void fillWithSpecifiedInfo(double totalSeconds) override;
    void fillWithTodaysInfo() override;
    void formatText() override;
    void init() override {}

    void makeEndDate() { amEndDate = 1; }
    void fillWithSpecifiedInfo(const platform::DateValue& d);
    // The shown day at midnight; d is left as it was when the text is no date.
    void getDate(platform::DateValue& d) const;
    QString getShortDate(const platform::DateValue& d) const;
    // A numeric date in the field's order: one- or two-digit day and month, a
    // two- or four-digit year; true for a real calendar date.
    bool parseDate(const QString& text, platform::DateValue* out) const;

private:
    void step(int by);
};

}  // namespace controls
