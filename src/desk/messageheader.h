// The header text of a message: the first line names the kind, the sender
// and the date; then the recipients, the attachments and, for a message this
// user sent, its delivery notes. Lines are separated by a carriage return.
// The reading pane, the saved and printed text and the alert window's title
// (no id, no recipients, no attachments, short date) all use it.
#pragma once

#include <QDateTime>
#include <QHash>
#include <QLocale>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "platform/timetexts.h"

class RLenvelope;

namespace messageHeader {
// The date and time of headers shown one after another (a search reads
// thousands): the locale's long time form without its zone is looked up
// once (and its times made by hand where they can be), and each day's text
// made once, for the locale last asked for.
class headerDates {
public:
    // The time of day with seconds, a space, the date: what follows " at ".
    QString text(const QLocale& locale, const QDateTime& date, bool shortDate);

private:
    static constexpr qsizetype maxDays = 4096;
    std::optional<QLocale> locale_;
    std::optional<platform::TimeTexts> times_;
    QHash<qint64, QString> days_[2];  // long, short
};

// Where the header reads the user's own name and the stored envelopes.
struct headerSources {
    std::function<QString()> ownName;
    // The stored envelope of an id; none when there is none.
    std::function<std::shared_ptr<RLenvelope>(const QString&)> envelope;
    // Time and date forms; the system's unless a caller pins one.
    QLocale locale = QLocale::system();
    // Kept date texts, when the caller keeps them; none makes each anew.
    headerDates* dates = nullptr;
};

// The word that opens the first line for a kind; empty for an unknown kind.
QString kindLabel(const QString& kind);

// A time form without its time zone ("t" runs and the white space before
// them), trimmed: the time of day the header shows.
QString withoutTimeZone(const QString& format);

// A null date gives the first line without " at ...". The sender's name and
// the other texts are taken as they stand, never read as placeholders.
QString makeMessageHeader(const headerSources& sources, const QString& id, const QString& kind, const QString& from,
                          const QString& to, const QString& cc, const QString& bcc, const QDateTime& date,
                          bool shortDate, const QString& attachments);
}  // namespace messageHeader
