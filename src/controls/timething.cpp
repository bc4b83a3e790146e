/*
 * Reads, checks and writes a 12-hour time held as text at fixed character positions. Typing and
 * stepping both build a complete new text and set it; checkText then either accepts it, refreshing
 * myTotalSeconds and oldText, or puts oldText back. Stepping starts from myTotalSeconds, so it
 * relies on an earlier accepted text. init must come before any of this, because the dividers and
 * useSeconds define the layout that parsing expects.
 */
#include "controls/timething.h"

#include "platform/clock.h"

namespace controls {

namespace {
QString two(int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); }
// ASCII digits only; QChar::isDigit would also accept the digits of other scripts.
bool isDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }
bool at(const QString& t, qsizetype i, const QString& s) { return t.mid(i, 1) == s; }
// AM or PM (either case) at positions i, i+1; upper-case result in ampm.
bool amPm(const QString& t, qsizetype i, QString& ampm) {
    const QString s = t.mid(i, 2).toUpper();
    if (s != QStringLiteral("AM") && s != QStringLiteral("PM")) return false;
    ampm = s;
    return true;
}
// 12 is the special hour: 12 AM gives 0, 12 PM stays 12, 1 PM gives 13.
int to24(int hour, const QString& ampm) {
    if (ampm == QStringLiteral("PM") && hour != 12) return hour + 12;
    if (ampm == QStringLiteral("AM") && hour == 12) return 0;
    return hour;
}
}  // namespace

void timeThing::init(int lastField) {
    firstDivider = QStringLiteral(":");
    lastDivider = QStringLiteral(" ");
    defaultField = 1;
    // fieldUB is the index of the AM/PM sub-field, the last one: 2 without seconds, 3 with them.
    fieldUB = lastField;
    useSeconds = lastField != 2;
    if (useSeconds) secondsDivider = firstDivider;
}

bool timeThing::parseTimeNoSec(QString& text, int& hour, int& minute) const {
    // Also ends the recursion below: 5 + 1 + 2 characters make 8, while an empty divider would
    // rebuild 7 characters and recurse forever.
    if (lastDivider.size() != 1) return false;
    if (text.size() == 7) {
        text = text.left(5) + lastDivider + text.right(2);
        return parseTimeNoSec(text, hour, minute);
    }
    if (text.size() < 8) return false;
    QString ampm;
    if (!isDigit(text.at(0)) || !isDigit(text.at(1)) || !at(text, 2, firstDivider) || !isDigit(text.at(3)) ||
        !isDigit(text.at(4)) || !at(text, 5, lastDivider) || !amPm(text, 6, ampm))
        return false;
    text = text.left(6) + ampm;
    const int h = text.mid(0, 2).toInt();
    const int m = text.mid(3, 2).toInt();
    const bool valid = h >= 1 && h <= 12 && m <= 59;
    // The outputs are written even when the numbers are out of range (13:05 PM gives hour 25), so
    // callers must test the result before using them.
    hour = to24(h, ampm);
    minute = m;
    return valid;
}

bool timeThing::parseTimeNoSec(QString& text) const {
    int h = 0, m = 0;
    return parseTimeNoSec(text, h, m);
}

bool timeThing::parseTimeSec(QString& text, int& hour, int& minute, int& second) const {
    if (lastDivider.size() != 1) return false;
    // Ten characters means the blank before AM/PM is missing; putting it back makes the 11 of the
    // full layout.
    if (text.size() == 10) {
        text = text.left(8) + lastDivider + text.right(2);
        return parseTimeSec(text, hour, minute, second);
    }
    if (text.size() < 11) return false;
    QString ampm;
    if (!isDigit(text.at(0)) || !isDigit(text.at(1)) || !at(text, 2, firstDivider) || !isDigit(text.at(3)) ||
        !isDigit(text.at(4)) || !at(text, 5, secondsDivider) || !isDigit(text.at(6)) || !isDigit(text.at(7)) ||
        !at(text, 8, lastDivider) || !amPm(text, 9, ampm))
        return false;
    text = text.left(9) + ampm;
    const int h = text.mid(0, 2).toInt();
    const int m = text.mid(3, 2).toInt();
    const int s = text.mid(6, 2).toInt();
    const bool valid = h >= 1 && h <= 12 && m <= 59 && s <= 59;
    hour = to24(h, ampm);
    minute = m;
    second = s;
    return valid;
}

bool timeThing::parseTimeSec(QString& text) const {
    int h = 0, m = 0, s = 0;
    return parseTimeSec(text, h, m, s);
}

bool timeThing::parseTime(QString& text) const { return useSeconds ? parseTimeSec(text) : parseTimeNoSec(text); }

void timeThing::checkText() {
    QString t = text();
    if (parseTime(t)) {
        int hour = t.mid(0, 2).toInt();
        if (hour == 12) hour = 0;
        const int minute = t.mid(3, 2).toInt();
        const int second = fieldUB == 3 ? t.mid(6, 2).toInt() : 0;
        // Read from the rewritten text, whose AM/PM is the one shown.
        const int pm = t.contains(QLatin1Char('p'), Qt::CaseInsensitive) ? 1 : 0;
        // 08:05 PM gives 28800 + 300 + 43200 = 72300; 12:30 AM gives 1800, because hour 12 was
        // turned into 0 above.
        myTotalSeconds = hour * 3600 + minute * 60 + second + pm * 43200;
        setFieldText(t);
        // The accepted text becomes the one that the next refused change falls back to.
        oldText = text();
    } else {
        beep();
        setFieldText(oldText);
    }
    setCursorPosition(oldSelStart);
    highlightField(currentField);
}

// Digits enter a sub-field from the right. In 08:05 PM with the hour selected, 1 makes 81, which
// does not parse, so the fallback 01 is set; a following 2 makes 12, which does.
void timeThing::doTyping(const QString& key) {
    const QString k = key.left(1);
    const QString t = text();
    const int ampmField = useSeconds ? 3 : 2;
    if (currentField == ampmField) {
        if (k.compare(QStringLiteral("A"), Qt::CaseInsensitive) == 0)
            setFieldText(t.left(useSeconds ? 9 : 6) + QStringLiteral("AM"));
        else if (k.compare(QStringLiteral("P"), Qt::CaseInsensitive) == 0)
            setFieldText(t.left(useSeconds ? 9 : 6) + QStringLiteral("PM"));
        return;
    }
    // The slices below count on the complete layout, so a shorter text is left alone.
    if (t.size() < (useSeconds ? 11 : 8)) return;
    QString candidate, fallback;
    switch (currentField) {
        case 0:
            candidate = t.mid(1, 1) + k + t.mid(2);
            fallback = QStringLiteral("0") + k + t.mid(2);
            break;
        case 1:
            candidate = t.left(3) + t.mid(4, 1) + k + t.mid(5);
            fallback = t.left(3) + QStringLiteral("0") + k + t.mid(5);
            break;
        case 2:  // seconds (only with seconds: otherwise field 2 is AM/PM)
            candidate = t.left(6) + t.mid(7, 1) + k + t.mid(8);
            fallback = t.left(6) + QStringLiteral("0") + k + t.mid(8);
            break;
        default: return;
    }
    const bool parses = useSeconds ? parseTimeSec(candidate) : parseTimeNoSec(candidate);
    // The parse has already normalised candidate. When it fails, 0 typed into the hour is dropped,
    // since the fallback 00 is no valid 12-hour value.
    if (parses) setFieldText(candidate);
    else if (!(currentField == 0 && k == QStringLiteral("0"))) setFieldText(fallback);
}

void timeThing::step(int sign) {
    lastText = text();
    int amount = 0;
    switch (currentField) {
        case 0: amount = 3600; break;
        case 1: amount = 60; break;
        case 2: amount = useSeconds ? 1 : 43200; break;
        case 3: amount = useSeconds ? 43200 : 0; break;
        case 5: amount = 60; break;
        default: amount = 0;
    }
    // Stepping the total instead of the digits carries into the other sub-fields: 08:59 AM is
    // 32340, plus 60 is 32400, shown as 09:00 AM. A PM time stepped up by 43200 passes midnight
    // and shows AM.
    myTotalSeconds += sign * amount;
    fillWithSpecifiedInfo(myTotalSeconds);
}

void timeThing::increaseSelectedField() { step(+1); }
void timeThing::decreaseSelectedField() { step(-1); }

void timeThing::fillWithSpecifiedInfo(double totalSeconds) {
    fillWithSpecifiedInfo(platform::DateValue::fromTotalSeconds(totalSeconds));
}

void timeThing::fillWithTodaysInfo() { fillWithSpecifiedInfo(platform::DateValue(clock().now())); }

// Midnight shows as 12 AM, noon as 12 PM and 13 as 01 PM. The text is set in one go, so the check
// on change sees only a whole time.
void timeThing::fillWithSpecifiedInfo(const platform::DateValue& d) {
    const int h24 = d.hour();
    const int h12 = h24 == 0 ? 12 : h24 > 12 ? h24 - 12 : h24;
    const QString ampm = h24 < 12 ? QStringLiteral("AM") : QStringLiteral("PM");
    QString t = two(h12) + firstDivider + two(d.minute());
    if (useSeconds) t += secondsDivider + two(d.second());
    setFieldText(t + lastDivider + ampm);
}

void timeThing::getTime(platform::DateValue& d) const {
    // Parsing may rewrite its argument, so it works on a copy and the field keeps its text.
    QString t = text();
    int h = 0, m = 0, s = 0;
    const bool ok = useSeconds ? parseTimeSec(t, h, m, s) : parseTimeNoSec(t, h, m);
    if (!ok) return;
    d.setHour(h);
    d.setMinute(m);
    // Without a seconds sub-field the seconds become 0, so d does not keep its old ones.
    d.setSecond(useSeconds ? s : 0);
}

}  // namespace controls
