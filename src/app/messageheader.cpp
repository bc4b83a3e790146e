/*
 * Builds a message's header by appending to one string: the kind's label and the sender, then the
 * date, the recipients and the attachments, and last the delivery status. The date goes through
 * headerDates, which keeps the zone-free time form and the day texts already made for one locale.
 * Sources that carry their own headerDates keep that cache from one header to the next; otherwise
 * a fresh one serves a single call.
 */
#include "app/messageheader.h"

#include "records/rlenvelopedelivery.h"

namespace messageHeader {

QString kindLabel(const QString& kind) {
    static const std::pair<const char*, const char*> labels[] = {{"mail", "Mail"},
                                                                 {"alert", "Flick"},
                                                                 {"ret", "Return Mail"},
                                                                 {"rr", "Return Reciept"},
                                                                 {"ctrl", "Control message"}};
    for (const auto& [k, label] : labels)
        if (kind.compare(QLatin1String(k), Qt::CaseInsensitive) == 0) return QString::fromLatin1(label);
    return {};
}

QString withoutTimeZone(const QString& format) {
    // Every run of "t" goes, with the ASCII white space just before it.
    const auto blank = [](QChar c) {
        // Only ASCII white space counts, so a no-break space before the zone is not skipped with
        // it; the final trim removes it if it ends up last.
        return c == u' ' || c == u'\t' || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r';
    };
    QString out;
    out.reserve(format.size());
    const qsizetype n = format.size();
    for (qsizetype i = 0; i < n;) {
        qsizetype j = i;
        while (j < n && blank(format[j])) ++j;
        // "HH:mm:ss tttt" becomes "HH:mm:ss": the blank and the four letters are skipped together.
        // Blanks before anything else are copied as they stand.
        if (j < n && format[j] == u't') {
            while (j < n && format[j] == u't') ++j;
        } else {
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
    // The cached texts hold for one locale, so another locale replaces the time form and empties
    // the day tables.
    if (!locale_ || !(*locale_ == locale)) {
        locale_ = locale;
        timeForm_ = longTimeForm(locale);
        for (auto& days : days_) days.clear();
    }
    auto& days = days_[shortDate ? 1 : 0];
    const QDate day = date.date();
    auto known = days.constFind(day.toJulianDay());
    if (known == days.constEnd()) {
        // A full table is emptied before the new day goes in, which bounds its size; the insert
        // then supplies a valid iterator in place of the old one.
        if (days.size() >= maxDays) days.clear();
        known = days.insert(day.toJulianDay(), dateText(locale, day, shortDate));
    }
    return locale.toString(date.time(), timeForm_) + u' ' + *known;
}

QString makeMessageHeader(const headerSources& sources, const QString& id, const QString& kind, const QString& from,
                          const QString& to, const QString& cc, const QString& bcc, const QDateTime& date,
                          bool shortDate, const QString& attachments) {
    const QChar cr(u'\r');
    // Each placeholder of "$1 From: $2 at $3" is filled once, in one pass, so
    // that a "$3" inside a sender's name stays as typed.
    QString text;
    text.reserve(96 + from.size() + to.size() + cc.size() + bcc.size() + attachments.size());
    text += kindLabel(kind) + QStringLiteral(" From: ") + from;
    if (date.isValid()) {
        headerDates once;
        text += QStringLiteral(" at ") + (sources.dates ? *sources.dates : once).text(sources.locale, date, shortDate);
    }
    if (!to.isEmpty()) text += cr + QStringLiteral("To: ") + to;
    if (!cc.isEmpty()) text += cr + QStringLiteral("cc: ") + cc;
    const QString own = sources.ownName ? sources.ownName() : QString();
    // The blind copies are shown only when the sender is the user, compared in any letter case.
    if (!bcc.isEmpty() && from.compare(own, Qt::CaseInsensitive) == 0) text += cr + QStringLiteral("bcc:  ") + bcc;
    if (!attachments.isEmpty()) {
        const bool several = attachments.contains(u',');
        text += cr + (several ? QStringLiteral("Attachments:  ") : QStringLiteral("Attachment: ")) + attachments;
    }
    if (!id.isEmpty() && sources.envelope) {
        // The cast gives null for no envelope as well as for another envelope type, so either way
        // the header ends without a status.
        if (auto delivery = std::dynamic_pointer_cast<RLenvelopeDelivery>(sources.envelope(id))) {
            if (!text.endsWith(cr)) text += cr;
            text += delivery->getDeliveryStatusAsString();
        }
    }
    return text;
}
}  // namespace messageHeader
