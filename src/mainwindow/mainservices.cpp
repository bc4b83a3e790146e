/*
 * Builds the default message header by lending the shared header maker this object's name,
 * envelope lookup, locale and kept date texts, so a host that overrides those methods sees its own
 * values in the header.
 */
#include "mainwindow/mainservices.h"

#include "desk/messageheader.h"
#include "records/rlenvelope.h"

namespace mainwindow {

QString mainServices::makeMessageHeader(const QString& id, const QString& kind, const QString& from, const QString& to,
                                        const QString& cc, const QString& bcc, const QDateTime& date, bool shortDate,
                                        const QString& attachmentNames) {
    messageHeader::headerSources sources;
    sources.ownName = [this] { return myName(); };
    sources.envelope = [this](const QString& envelopeID) { return getEnvelope(envelopeID); };
    sources.locale = locale();
    // Passed by address, so the maker works on this object's own store.
    sources.dates = &headerDates_;
    return messageHeader::makeMessageHeader(sources, id, kind, from, to, cc, bcc, date, shortDate, attachmentNames);
}

}  // namespace mainwindow
