#include "transport/replayguard.h"

#include "records/nodefacts.h"

namespace {
const qint64 kWindow = transferCodec::kTransferWindowSeconds;

// A journal line: the id in hexadecimal, a blank, the send time in decimal;
// or "-", a blank and the time at or before which everything is refused.
QByteArray lineOf(const QByteArray& id, qint64 sentAt) { return id.toHex() + ' ' + QByteArray::number(sentAt); }
const QByteArray kFloorMark = QByteArrayLiteral("-");
}  // namespace

transferReplayGuard::transferReplayGuard(const QString& file, qint64 now, int limit) : limit_(std::max(1, limit)) {
    if (file.isEmpty()) return;
    journal_.emplace(file);
    for (const QByteArray& line : journal_->load()) {
        const QList<QByteArray> parts = line.split(' ');
        bool ok = false;
        const qint64 sentAt = parts.size() == 2 ? parts[1].toLongLong(&ok) : 0;
        if (ok && parts[0] == kFloorMark) {
            floor_ = std::max(floor_, sentAt);
            continue;
        }
        const QByteArray id = parts.isEmpty() ? QByteArray() : QByteArray::fromHex(parts[0]);
        if (!ok || id.size() != transferCodec::kTransferIdBytes || parts[0].size() != id.size() * 2) continue;
        if (!seen_.contains(id)) {
            seen_.insert(id, sentAt);
            byTime_.emplace(sentAt, id);
        }
    }
    forgetExpired(now);
    // Ids at or before the floor were forgotten once: their lines may still
    // be in the file. Past the limit (a file written with a larger one), the
    // earliest are forgotten as they would have been.
    while (!byTime_.empty() && (byTime_.begin()->first <= floor_ || int(seen_.size()) > limit_)) {
        floor_ = std::max(floor_, byTime_.begin()->first);
        seen_.remove(byTime_.begin()->second);
        byTime_.erase(byTime_.begin());
    }
    // Ids dated ahead never hold more than their share, and the floor never
    // reaches the present: a file holding more, or a later floor, was filled
    // by transfers dated ahead and would refuse every transfer sent now until
    // their date came. Only those ids go (the latest first).
    const int extra = std::max(0, heldAhead(now) - aheadCap());
    const bool lifted = floor_ > now - kSlackSeconds;
    if (extra > 0 || lifted) {
        RLstuff::RLNlog(
            3, QStringLiteral("transferReplayGuard"),
            "forgot " + QString::number(extra) + " transfer ids dated ahead" +
                (lifted ? " and the refusal of transfers sent up to " + QString::number(floor_) : QString()));
        for (int n = 0; n < extra; ++n) {
            seen_.remove(std::prev(byTime_.end())->second);
            byTime_.erase(std::prev(byTime_.end()));
        }
        floor_ = std::min(floor_, now - kSlackSeconds);
        rewriteJournal();
        return;
    }
    compactIfWorthIt();
}

QString transferReplayGuard::admit(const transferCodec::transferOpening& opening, qint64 now) {
    forgetExpired(now);
    const qint64 t = opening.sentAt;
    if (t < now - kWindow || t > now + kWindow || t <= floor_) return QStringLiteral("transfer too old");
    if (seen_.contains(opening.id)) return QStringLiteral("transfer replayed");
    if (t > now + kSlackSeconds && heldAhead(now) >= aheadCap()) return QStringLiteral("transfer too far ahead");
    if (int(seen_.size()) >= limit_) {
        // Only an id sent before the present may be forgotten, so that the
        // floor it leaves refuses no transfer sent now.
        const auto oldest = byTime_.begin();
        if (oldest->first > now - kSlackSeconds) return QStringLiteral("too many transfers");
        floor_ = std::max(floor_, oldest->first);
        seen_.remove(oldest->second);
        byTime_.erase(oldest);
        if (journal_ && !journal_->append(kFloorMark + ' ' + QByteArray::number(floor_)))
            RLstuff::RLNlog(3, QStringLiteral("transferReplayGuard"), "can't write " + journal_->path());
    }
    seen_.insert(opening.id, t);
    byTime_.emplace(t, opening.id);
    if (journal_) {
        if (!journal_->append(lineOf(opening.id, t)))
            RLstuff::RLNlog(3, QStringLiteral("transferReplayGuard"), "can't write " + journal_->path());
        compactIfWorthIt();
    }
    return QString();
}

int transferReplayGuard::aheadCap() const { return std::max(1, limit_ / kAheadShare); }

int transferReplayGuard::heldAhead(qint64 now) const {
    return int(std::distance(byTime_.upper_bound(now + kSlackSeconds), byTime_.end()));
}

// An id whose transfer would now be refused as too old needs no keeping.
void transferReplayGuard::forgetExpired(qint64 now) {
    while (!byTime_.empty() && byTime_.begin()->first < now - kWindow) {
        seen_.remove(byTime_.begin()->second);
        byTime_.erase(byTime_.begin());
    }
}

void transferReplayGuard::compactIfWorthIt() {
    if (journal_ && journal_->linesOnDisk() > 2 * qsizetype(seen_.size()) + 1024) rewriteJournal();
}

void transferReplayGuard::rewriteJournal() {
    QList<QByteArray> lines;
    lines.reserve(qsizetype(byTime_.size()));
    if (floor_ != std::numeric_limits<qint64>::min()) lines.append(kFloorMark + ' ' + QByteArray::number(floor_));
    for (const auto& [t, id] : byTime_) lines.append(lineOf(id, t));
    if (!journal_->rewrite(lines))
        RLstuff::RLNlog(3, QStringLiteral("transferReplayGuard"), "can't rewrite " + journal_->path());
}
