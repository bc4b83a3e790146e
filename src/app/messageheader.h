// The header text of a message: the first line names the kind, the sender
// and the date; then the recipients, the attachments and, for a message this
// user sent, its delivery notes. Lines are separated by a carriage return.
// The reading pane, the saved and printed text and the alert window's title
// (no id, no recipients, no attachments, short date) all use it.
#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <functional>
#include <memory>

class RLenvelope;

namespace messageHeader {
// Where the header reads the user's own name and the stored envelopes.
struct headerSources {
    std::function<QString()> ownName;
    // The stored envelope of an id; none when there is none.
    std::function<std::shared_ptr<RLenvelope>(const QString&)> envelope;
    // Time and date forms; the system's unless a caller pins one.
    QLocale locale = QLocale::system();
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
