/*
 * Remembers received messages in two hash tables, one for those filed under another id and one for
 * recent deletions, both keyed by the same encoded text of writer, id and date. Construction
 * replays the journal into the tables; after that each change goes to the tables first and is then
 * appended to the journal. Lookups read only the tables. When the journal has grown well past what
 * the tables hold, it is rewritten from them.
 */
#include "engine/rlfilingledger.h"

#include <QList>

#include "records/nodefacts.h"
#include "records/messagekeys.h"

namespace {
// Journal lines, fields separated by TAB and percent-encoded:
//   "f" storedID orig writerID date      filed under another id
//   "d" seconds  orig writerID date      deleted at that time
QByteArray field(const QString& s) { return s.toUtf8().toPercentEncoding(); }
QString unfield(const QByteArray& b) { return QString::fromUtf8(QByteArray::fromPercentEncoding(b)); }
// One comparable text of a key's three parts.
QByteArray keyText(const RLfilingLedger::key& k) {
    // Percent-encoding turns a TAB inside a part into %09, so the separators stay unambiguous and
    // different keys cannot give the same text.
    return field(k.orig) + '\t' + field(k.writerID) + '\t' + field(k.date);
}
}  // namespace

std::optional<RLfilingLedger::key> RLfilingLedger::keyOf(RLmessage& message) {
    key k;
    k.orig = message.get(messageKeys::orig).toString();
    k.writerID = message.defined(messageKeys::idorig) ? message.get(messageKeys::idorig).toString()
                                                      : message.get(messageKeys::id).toString();
    k.date = message.get(messageKeys::date).toString();
    if (k.orig.isEmpty() || k.writerID.isEmpty()) return std::nullopt;
    return k;
}

QByteArray RLfilingLedger::noteOf(RLmessage& message) {
    const auto k = keyOf(message);
    return k ? keyText(*k) : QByteArray();
}

RLfilingLedger::RLfilingLedger(const QString& file, qint64 now) {
    if (file.isEmpty()) return;
    journal_.emplace(file);
    for (const QByteArray& line : journal_->load()) {
        const QList<QByteArray> p = line.split('\t');
        // An empty date still counts as a field, because split keeps empty parts; a line with any
        // other number of fields is skipped.
        if (p.size() != 5) continue;
        // The parts stay encoded, so the joined text equals what keyText makes and serves as the
        // hash key directly.
        const QByteArray k = p[2] + '\t' + p[3] + '\t' + p[4];
        if (p[0] == "f") {
            filed_.insert(k, unfield(p[1]));
        } else if (p[0] == "d") {
            bool ok = false;
            const qint64 at = p[1].toLongLong(&ok);
            // The filing is forgotten even when the deletion itself is too old to keep, since the
            // message is no longer stored under that id.
            filed_.remove(k);
            if (ok && at >= now - kDeletedKeptSeconds) deleted_.insert(k, at);
            else deleted_.remove(k);
        }
    }
    compactIfWorthIt();
}

void RLfilingLedger::filedUnder(const key& k, const QString& storedID) {
    const QByteArray t = keyText(k);
    filed_.insert(t, storedID);
    deleted_.remove(t);
    write("f\t" + field(storedID) + '\t' + t);
}

void RLfilingLedger::deleted(const key& k, qint64 now) { deletedAll({keyText(k)}, now); }

void RLfilingLedger::deletedAll(const QList<QByteArray>& notes, qint64 now) {
    QList<QByteArray> lines;
    lines.reserve(notes.size());
    const QByteArray at = "d\t" + QByteArray::number(now) + '\t';
    for (const QByteArray& t : notes) {
        // noteOf gives an empty note for a message without a key; there is nothing to remember it
        // by.
        if (t.isEmpty()) continue;
        noteDeleted(t, now);
        lines.append(at + t);
    }
    writeAll(lines);
}

void RLfilingLedger::noteDeleted(const QByteArray& t, qint64 now) {
    filed_.remove(t);
    deleted_.insert(t, now);
    // Entries past their time go now and then (each time the ledger has
    // doubled), so it stays about as small as the last three days' deletions
    // and a deletion of many messages stays linear.
    if (deleted_.size() > 2 * prunedSize_ + 64) {
        // The first pruning comes with the 65th entry, as prunedSize_ starts at 0. If 100 entries
        // survive a pruning, the next one comes at 265.
        for (auto it = deleted_.begin(); it != deleted_.end();) {
            if (it.value() < now - kDeletedKeptSeconds) it = deleted_.erase(it);
            else ++it;
        }
        prunedSize_ = deleted_.size();
    }
}

std::optional<QString> RLfilingLedger::storedUnder(const key& k) const {
    const auto it = filed_.constFind(keyText(k));
    if (it == filed_.constEnd()) return std::nullopt;
    return *it;
}

bool RLfilingLedger::deletedRecently(const key& k, qint64 now) const {
    const auto it = deleted_.constFind(keyText(k));
    // The age is checked again here because expired entries stay in the table until a pruning.
    return it != deleted_.constEnd() && *it >= now - kDeletedKeptSeconds;
}

void RLfilingLedger::writeAll(const QList<QByteArray>& lines) {
    if (!journal_ || lines.isEmpty()) return;
    if (!journal_->appendAll(lines))
        RLstuff::RLNlog(3, QStringLiteral("RLfilingLedger"), "can't write " + journal_->path());
    compactIfWorthIt();
}

void RLfilingLedger::compactIfWorthIt() {
    // With 100 entries in the tables the journal may hold 456 lines before it is rewritten; the
    // fixed 256 keeps a small ledger from being rewritten every few changes.
    if (!journal_ || journal_->linesOnDisk() <= 2 * qsizetype(size()) + 256) return;
    QList<QByteArray> lines;
    for (auto it = filed_.cbegin(); it != filed_.cend(); ++it) lines.append("f\t" + field(*it) + '\t' + it.key());
    for (auto it = deleted_.cbegin(); it != deleted_.cend(); ++it)
        lines.append("d\t" + QByteArray::number(*it) + '\t' + it.key());
    if (!journal_->rewrite(lines))
        RLstuff::RLNlog(3, QStringLiteral("RLfilingLedger"), "can't rewrite " + journal_->path());
}
