/*
 * Formats times of day from a pattern split once into parts, with the locale's own formatter as
 * the fallback. The constructor compiles the form and then checks the result against QLocale on
 * sample times. Only a full match sets own_, the flag by which text() chooses its path.
 */
#include "platform/timetexts.h"

namespace platform {

TimeTexts::TimeTexts(const QLocale& locale) : TimeTexts(locale, locale.timeFormat(QLocale::ShortFormat)) {}

TimeTexts::TimeTexts(const QLocale& locale, const QString& form) : locale_(locale), form_(form) {
    // A refused form can leave some parts behind; text() doesn't read them while own_ is false.
    if (!compile(form)) return;
    for (int h = 0; h < 24; ++h)
        for (const QTime t : {QTime(h, 0, 0), QTime(h, 7, 5), QTime(h, 59, 58)})
            if (made(t) != locale.toString(t, form)) {
                parts_.clear();
                return;
            }
    own_ = true;
}

QString TimeTexts::text(const QTime& t) const { return own_ ? made(t) : locale_.toString(t, form_); }

// Each pass takes one run of equal characters and turns it into a part; returning false leaves the
// whole form to the locale.
bool TimeTexts::compile(const QString& form) {
    const qsizetype n = form.size();
    bool halves = false;
    for (qsizetype i = 0; i < n;) {
        const QChar c = form[i];
        qsizetype run = 1;
        while (i + run < n && form[i + run] == c) ++run;
        if (c == u'\'') {
            // Two quotes stand for one, also inside quoted text.
            QString literal;
            qsizetype j = i + 1;
            if (j < n && form[j] == u'\'') {
                literal = QStringLiteral("'");
            } else {
                // A doubled quote adds one quote and skips its twin, so 'o''clock' gives o'clock.
                // The loop stops on the closing quote, or at the end of the form when there is
                // none.
                for (; j < n; ++j) {
                    if (form[j] != u'\'') literal += form[j];
                    else if (j + 1 < n && form[j + 1] == u'\'') literal += form[++j];
                    else break;
                }
            }
            parts_.push_back({kind::literal, 1, literal});
            i = j + 1;
            continue;
        }
        if (c == u'H' || c == u'h' || c == u'm' || c == u's') {
            if (run > 2) return false;
            const kind k = c == u'H'   ? kind::hour24
                           : c == u'h' ? kind::hour12
                           : c == u'm' ? kind::minute
                                       : kind::second;
            parts_.push_back({k, int(run), {}});
        } else if (c == u'A' || c == u'a') {
            // "AP" or "A" upper case, "ap" or "a" lower case; mixed forms are the system's.
            const bool two = i + 1 < n && (form[i + 1] == u'P' || form[i + 1] == u'p');
            // Refuses repeats such as "AA" and mixed case such as "Ap".
            if (run > 1 || (two && form[i + 1] != (c == u'A' ? u'P' : u'p'))) return false;
            parts_.push_back({c == u'A' ? kind::upperHalf : kind::lowerHalf, 1, {}});
            // Applied only after the loop, because in "h:mm AP" the hour is read before the half.
            halves = true;
            run = two ? 2 : 1;
        } else if (c.isLetter()) {
            return false;  // a zone, milliseconds or anything else
        } else {
            // A run of other characters stays together: two spaces make one literal part.
            parts_.push_back({kind::literal, 1, QString(run, c)});
        }
        i += run;
    }
    // "h" counts to twelve only beside a morning or afternoon text.
    if (!halves)
        for (part& p : parts_)
            if (p.k == kind::hour12) p.k = kind::hour24;
    am_ = locale_.amText();
    pm_ = locale_.pmText();
    return true;
}

QString TimeTexts::made(const QTime& t) const {
    QString out;
    out.reserve(16);
    const auto number = [&out](int v, int width) {
        // Width 2 pads, width 1 doesn't: 7 gives "07" or "7", while 12 gives "12" either way.
        if (width == 2 || v >= 10) out += QChar(u'0' + v / 10);
        out += QChar(u'0' + v % 10);
    };
    for (const part& p : parts_) {
        switch (p.k) {
            case kind::literal: out += p.text; break;
            case kind::hour24: number(t.hour(), p.width); break;
            // Hours 0 and 12 both show as 12, and 13 shows as 1.
            case kind::hour12: number(t.hour() % 12 == 0 ? 12 : t.hour() % 12, p.width); break;
            case kind::minute: number(t.minute(), p.width); break;
            case kind::second: number(t.second(), p.width); break;
            case kind::upperHalf: out += (t.hour() < 12 ? am_ : pm_).toUpper(); break;
            case kind::lowerHalf: out += (t.hour() < 12 ? am_ : pm_).toLower(); break;
        }
    }
    return out;
}

}  // namespace platform
