/*
 * Builds a message's header text in one buffer, leaving out each part that has no value. The date
 * part comes from headerDates, which keeps its time form and day texts between calls as long as
 * the locale stays the same. A caller making many headers passes one headerDates in the sources;
 * otherwise a temporary one does the work for a single header.
 */
#include "desk/messageheader.h"

#include "records/rlenvelopedelivery.h"

namespace messageHeader {

QString kindLabel(const QString& kind) {
    static const std::pair<QLatin1String, QString> labels[] = {
        {QLatin1String("mail"), QStringLiteral("Mail")},
        {QLatin1String("alert"), QStringLiteral("Flick")},
        {QLatin1String("ret"), QStringLiteral("Return Mail")},
        {QLatin1String("rr"), QStringLiteral("Return Reciept")},
        {QLatin1String("ctrl"), QStringLiteral("Control message")}};
    for (const auto& [k, label] : labels)
        if (kind.compare(k, Qt::CaseInsensitive) == 0) return label;
    return {};
}

// Walks the format in steps: a run of blanks is dropped together with the "t" run that follows it,
// and copied if something else follows. For "HH:mm:ss t", the blank at index 8 leads to the "t" at
// 9, both are skipped, and "HH:mm:ss" remains.
QString withoutTimeZone(const QString& format) {
    // Every run of "t" goes, with the ASCII white space just before it.
    const auto blank = [](QChar c) {
        return c == u' ' || c == u'\t' || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r';
    };
    QString out;
    out.reserve(format.size());
    const qsizetype n = format.size();
    for (qsizetype i = 0; i < n;) {
        qsizetype j = i;
        while (j < n && blank(format[j])) ++j;
        if (j < n && format[j] == u't') {
            while (j < n && format[j] == u't') ++j;
        } else {
            // With no blank at i, j still equals i; taking at least one character keeps the loop
            // moving.
            j = std::max(j, i + 1);
            out += QStringView(format).mid(i, j - i);
        }
        i = j;
    }
    return out.trimmed();
}

namespace {
// The locale's long time form without its time zone: the time of day with seconds.
QString longTimeForm(const QLocale& locale) { return withoutTimeZone(locale.timeFormat(QLocale::LongFormat)); }

QString dateText(const QLocale& locale, const QDate& date, bool shortDate) {
    return locale.toString(date, shortDate ? QLocale::ShortFormat : QLocale::LongFormat);
}
}  // namespace

QString headerDates::text(const QLocale& locale, const QDateTime& date, bool shortDate) {
    // Both the time form and the day texts depend on the locale, so a change replaces them
    // together. The first call also comes through here, which guarantees that times_ is set below.
    if (!locale_ || !(*locale_ == locale)) {
        locale_ = locale;
        times_.emplace(locale, longTimeForm(locale));
        for (auto& days : days_) days.clear();
    }
    auto& days = days_[shortDate ? 1 : 0];
    const QDate day = date.date();
    auto known = days.constFind(day.toJulianDay());
    if (known == days.constEnd()) {
        // A full table is emptied before the insert, so the iterator taken from the insert stays
        // valid for the return.
        if (days.size() >= maxDays) days.clear();
        known = days.insert(day.toJulianDay(), dateText(locale, day, shortDate));
    }
    return times_->text(date.time()) + u' ' + *known;
}

QString makeMessageHeader(const headerSources& sources, const QString& id, const QString& kind, const QString& from,
                          const QString& to, const QString& cc, const QString& bcc, const QDateTime& date,
                          bool shortDate, const QString& attachments) {
    const QChar cr(u'\r');
    // Each placeholder of "$1 From: $2 at $3" is filled once, in one pass, so
    // that a "$3" inside a sender's name stays as typed.
    // Appended piece by piece into one buffer: a search makes a header for
    // each of 100,000 messages.
    QString text;
    text.reserve(128 + from.size() + to.size() + cc.size() + bcc.size() + attachments.size());
    // An unknown kind adds nothing, and the line then starts with the blank of " From: ".
    text += kindLabel(kind);
    text += QLatin1String(" From: ");
    text += from;
    if (date.isValid()) {
        headerDates once;
        text += QLatin1String(" at ");
        text += (sources.dates ? *sources.dates : once).text(sources.locale, date, shortDate);
    }
    const auto line = [&text, cr](QLatin1String label, const QString& value) {
        text += cr;
        text += label;
        text += value;
    };
    if (!to.isEmpty()) line(QLatin1String("To: "), to);
    if (!cc.isEmpty()) line(QLatin1String("cc: "), cc);
    // Blind copies are listed just for mail whose sender is the user, compared without regard to
    // case. With no ownName the comparison is against an empty string.
    if (!bcc.isEmpty() && from.compare(sources.ownName ? sources.ownName() : QString(), Qt::CaseInsensitive) == 0)
        line(QLatin1String("bcc:  "), bcc);
    // The comma decides between plural and singular: "a.txt,b.txt" gets "Attachments:".
    if (!attachments.isEmpty())
        line(attachments.contains(u',') ? QLatin1String("Attachments:  ") : QLatin1String("Attachment: "), attachments);
    if (!id.isEmpty() && sources.envelope) {
        // A missing envelope, or one that is not an RLenvelopeDelivery, fails the cast and adds no
        // notes.
        if (auto delivery = std::dynamic_pointer_cast<RLenvelopeDelivery>(sources.envelope(id))) {
            // A preceding value may itself end in a carriage return; a second one would leave a
            // blank line.
            if (!text.endsWith(cr)) text += cr;
            text += delivery->getDeliveryStatusAsString();
        }
    }
    return text;
}
}  // namespace messageHeader
