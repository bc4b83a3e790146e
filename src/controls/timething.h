// The time-of-day entry field, always 12-hour: hh:mm AM, or hh:mm:ss PM with
// seconds. It does not follow the locale's time format.
#pragma once

#include "controls/datetimething.h"
#include "platform/datevalue.h"

namespace controls {

class timeThing : public dateTimeThing {
    Q_OBJECT
public:
    timeThing(platform::Desktop& desktop, platform::Clock& clock, QWidget* parent = nullptr)
        : dateTimeThing(desktop, clock, parent) {}

    QString secondsDivider;

    void increaseSelectedField() override;
    void decreaseSelectedField() override;
    void checkText() override;
    void doTyping(const QString& key) override;
    void fillWithSpecifiedInfo(double totalSeconds) override;
    void fillWithTodaysInfo() override;
    void init() override { init(2); }

    // 2: without seconds; 3: with seconds.
    void init(int lastField);
    // Each parse may rewrite text (a missing blank before AM/PM put back, the
    // AM/PM in capitals, anything after it dropped); hour comes back 0-23.
    bool parseTimeNoSec(QString& text, int& hour, int& minute) const;
    bool parseTimeNoSec(QString& text) const;
    bool parseTimeSec(QString& text, int& hour, int& minute, int& second) const;
    bool parseTimeSec(QString& text) const;
    bool parseTime(QString& text) const;
    void fillWithSpecifiedInfo(const platform::DateValue& d);
    // Sets the time of day of d from the text; its date stays. Unchanged when
    // the text does not parse.
    void getTime(platform::DateValue& d) const;

private:
    void step(int sign);
};

}  // namespace controls
