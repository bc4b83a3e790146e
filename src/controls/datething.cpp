/*
 * Shows and edits a date as three two-digit parts whose order and dividers are worked out once, in
 * the constructor, from the locale's short-date pattern. Typing and stepping both build a new text
 * and hand it to setFieldText. checkText then either normalises the text and remembers it in
 * oldText, or restores the last good one. parseDate and getShortDate are the two directions of the
 * same format and must agree on order and dividers. The editing code relies on fixed positions:
 * parts start at 0, 3 and 6, which is why dividers are cut to one character.
 */
#include "controls/datething.h"

#include <QDate>
#include <QRegularExpression>

#include "platform/clock.h"

namespace controls {

namespace {
// Pads to at least two digits and doesn't cut longer numbers: 5 gives "05", 123 stays "123".
QString two(int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); }

// One character for a divider taken from a pattern: its first non-blank
// character, or a blank when it is all blanks.
QString oneCharDivider(const QString& raw) {
    // For ". " this returns ".", for two blanks one blank, and for an empty string "/".
    for (QChar c : raw)
        if (!c.isSpace()) return QString(c);
    return raw.isEmpty() ? QStringLiteral("/") : raw.left(1);
}

// A stretch of equal letters in the pattern. A start of -1 means that the letter hasn't been
// found.
struct Run {
    QChar kind;
    qsizetype start = -1, end = -1;  // [start, end)
    qsizetype length() const { return end - start; }
};
}  // namespace

dateThing::dateThing(platform::Desktop& desktop, platform::Clock& clock, QWidget* parent, const QLocale& locale)
    : dateTimeThing(desktop, clock, parent) {
    fieldUB = 2;
    // The first run of each of d, M and y in the short-date pattern, skipping
    // quoted literals; a run of three or more d is a weekday name, not the day.
    const QString pattern = locale.dateFormat(QLocale::ShortFormat);
    Run day{'d'}, month{'M'}, year{'y'};
    bool quoted = false;
    for (qsizetype i = 0; i < pattern.size();) {
        const QChar c = pattern.at(i);
        // A doubled quote flips the flag twice, so it leaves the quoted state as it was.
        if (c == QLatin1Char('\'')) {
            quoted = !quoted;
            ++i;
            continue;
        }
        qsizetype j = i + 1;
        if (!quoted && (c == 'd' || c == 'M' || c == 'y')) {
            while (j < pattern.size() && pattern.at(j) == c) ++j;
            Run* r = c == 'd' ? &day : c == 'M' ? &month : &year;
            // Later runs of the same letter are ignored. In "ddd d/M/yy" the three-letter run is
            // passed over, so the day is the single d.
            if (r->start < 0 && !(c == 'd' && j - i > 2)) {
                r->start = i;
                r->end = j;
            }
        }
        i = j;
    }
    firstDivider = lastDivider = QStringLiteral("/");
    // Without all three parts there are no gaps to take dividers from, so both stay "/".
    if (day.start < 0 || month.start < 0 || year.start < 0) {
        dayMonthOrder = true;  // not a numeric form we know: day/month/year
    } else {
        Run runs[3] = {day, month, year};
        // Sorting by position makes the gaps between neighbours the dividers. For "yyyy-MM-dd" the
        // runs start at 0, 5 and 8, both dividers are "-", and the month comes first because 5 is
        // less than 8.
        std::sort(std::begin(runs), std::end(runs), [](const Run& a, const Run& b) { return a.start < b.start; });
        auto between = [&](const Run& a, const Run& b) {
            return oneCharDivider(pattern.mid(a.end, b.start - a.end).remove(QLatin1Char('\'')));
        };
        firstDivider = between(runs[0], runs[1]);
        lastDivider = between(runs[1], runs[2]);
        dayMonthOrder = day.start < month.start;
        fullYear = year.length() > 2;
    }
    // In either order this is the index of the day part.
    defaultField = dayMonthOrder ? 0 : 1;
}

QString dateThing::getShortDate(const platform::DateValue& d) const {
    // The extra +100 and second % keep the result in 0-99 for negative years, since % keeps the
    // sign in C++: -1 becomes 99.
    const QString yy = two(((d.year() % 100) + 100) % 100);
    const QString first = two(dayMonthOrder ? d.day() : d.month());
    const QString second = two(dayMonthOrder ? d.month() : d.day());
    return first + firstDivider + second + lastDivider + yy;
}

bool dateThing::parseDate(const QString& text, platform::DateValue* out) const {
    // The dividers are escaped because one such as "." would otherwise match any character. The
    // anchors refuse extra text around the date, and a three-digit year matches neither
    // alternative.
    const QRegularExpression re(QStringLiteral("^(\\d{1,2})") + QRegularExpression::escape(firstDivider) +
                                QStringLiteral("(\\d{1,2})") + QRegularExpression::escape(lastDivider) +
                                QStringLiteral("(\\d{2}|\\d{4})$"));
    const auto m = re.match(text);
    if (!m.hasMatch()) return false;
    const int a = m.captured(1).toInt();
    const int b = m.captured(2).toInt();
    int y = m.captured(3).toInt();
    if (m.captured(3).size() == 2) y += 2000;
    const int day = dayMonthOrder ? a : b;
    const int month = dayMonthOrder ? b : a;
    // The pattern checks only the shape, so 30 February is refused here. out is written only on
    // success and may be null when just the answer is wanted.
    if (!QDate::isValid(y, month, day)) return false;
    if (out) *out = platform::DateValue(y, month, day);
    return true;
}

void dateThing::getDate(platform::DateValue& d) const {
    platform::DateValue parsed;
    if (parseDate(text(), &parsed)) d = parsed;
}

void dateThing::checkText() {
    platform::DateValue d;
    if (parseDate(text(), &d)) {
        // An end date counts to the last second of its day: 86399 is 23:59:59 after midnight.
        myTotalSeconds = d.totalSeconds() + amEndDate * 86399;
        setFieldText(getShortDate(d));
        formatText();
        oldText = text();
    } else {
        beep();
        setFieldText(oldText);
    }
    // Setting the cursor drops the selection, so the highlight has to come after it.
    setCursorPosition(oldSelStart);
    highlightField(currentField);
}

// Pads single digits from left to right, because each test relies on the earlier parts having full
// width. "1/2/24" becomes "01/2/24", then "01/02/24"; "01/02/4" is caught by its length of 7 and
// becomes "01/02/04".
void dateThing::formatText() {
    QString t = text();
    if (t.size() > 1 && QString(t.at(1)) == firstDivider) {
        t = QStringLiteral("0") + t;
        setFieldText(t);
    }
    if (t.size() > 4 && QString(t.at(4)) == lastDivider) {
        t = t.left(3) + QStringLiteral("0") + t.mid(3, 4);
        setFieldText(t);
    }
    if (t.size() == 7) {
        t = t.left(6) + QStringLiteral("0") + t.right(1);
        setFieldText(t);
    }
}

// A digit pushes the part's old last digit to the left. With month first, typing 5 on the day of
// "01/31/24" gives "01/15/24". If the result is no date, the digit stands alone: typing 1 on the
// month of "12/31/24" tries 21, then falls back to 01.
void dateThing::doTyping(const QString& key) {
    const QString k = key.left(1);
    if (k.compare(QStringLiteral("A"), Qt::CaseInsensitive) == 0 ||
        k.compare(QStringLiteral("P"), Qt::CaseInsensitive) == 0)
        return;
    const QString t = text();
    if (t.size() < 8) return;
    QString candidate, fallback;
    switch (currentField) {
        case 0:
            candidate = t.mid(1, 1) + k + t.mid(2, 6);
            fallback = QStringLiteral("0") + k + t.mid(2, 6);
            break;
        case 1:
            candidate = t.left(3) + t.mid(4, 1) + k + t.mid(5, 3);
            fallback = t.left(3) + QStringLiteral("0") + k + t.mid(5, 3);
            break;
        case 2:
            candidate = t.left(6) + t.mid(7, 1) + k;
            fallback = t.left(6) + QStringLiteral("0") + k;
            break;
        default: return;
    }
    // A zero has no fallback, since "00" is neither a day nor a month. The fallback isn't parsed
    // here; checkText judges it.
    if (parseDate(candidate, nullptr)) setFieldText(candidate);
    else if (k != QStringLiteral("0")) setFieldText(fallback);
}

void dateThing::step(int by) {
    platform::DateValue d;
    if (!parseDate(text(), &d)) return;
    // The arrow buttons reach this without passing through keyDown, so the text for undo has to be
    // saved here as well.
    lastText = text();
    enum { Day, Month, Year, None } which = None;
    switch (currentField) {
        case 0: which = dayMonthOrder ? Day : Month; break;
        case 1: which = dayMonthOrder ? Month : Day; break;
        case 2: which = Year; break;
        // With the whole field selected, stepping moves the day.
        case 5: which = Day; break;
        default: return;
    }
    // The sum can leave the normal range, such as 31 + 1 = 32, and is handed to DateValue as it
    // is.
    if (which == Day) d.setDay(d.day() + by);
    if (which == Month) d.setMonth(d.month() + by);
    if (which == Year) d.setYear(d.year() + by);
    fillWithSpecifiedInfo(d);
}

void dateThing::increaseSelectedField() { step(+1); }
void dateThing::decreaseSelectedField() { step(-1); }

void dateThing::fillWithSpecifiedInfo(double totalSeconds) {
    fillWithSpecifiedInfo(platform::DateValue::fromTotalSeconds(totalSeconds));
}

void dateThing::fillWithSpecifiedInfo(const platform::DateValue& d) { setFieldText(getShortDate(d)); }

void dateThing::fillWithTodaysInfo() { fillWithSpecifiedInfo(platform::DateValue(clock().now())); }

}  // namespace controls
