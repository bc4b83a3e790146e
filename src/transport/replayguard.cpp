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
        if (!seen_.contains(id)) remember(id, sentAt);
    }
    forgetExpired(now);
    compactIfWorthIt();
}

QString transferReplayGuard::admit(const transferCodec::transferOpening& opening, qint64 now) {
    forgetExpired(now);
    const qint64 t = opening.sentAt;
    if (t < now - kWindow || t > now + kWindow || t <= floor_) return QStringLiteral("transfer too old");
    if (seen_.contains(opening.id)) return QStringLiteral("transfer replayed");
    remember(opening.id, t);
    if (journal_) {
        if (!journal_->append(lineOf(opening.id, t)))
            RLstuff::RLNlog(3, QStringLiteral("transferReplayGuard"), "can't write " + journal_->path());
        compactIfWorthIt();
    }
    return QString();
}

void transferReplayGuard::remember(const QByteArray& id, qint64 sentAt) {
    if (int(seen_.size()) >= limit_) {
        const auto oldest = byTime_.begin();
        floor_ = std::max(floor_, oldest->first);
        seen_.remove(oldest->second);
        byTime_.erase(oldest);
        if (journal_ && !journal_->append(kFloorMark + ' ' + QByteArray::number(floor_)))
            RLstuff::RLNlog(3, QStringLiteral("transferReplayGuard"), "can't write " + journal_->path());
    }
    seen_.insert(id, sentAt);
    byTime_.emplace(sentAt, id);
}

// An id whose transfer would now be refused as too old needs no keeping.
void transferReplayGuard::forgetExpired(qint64 now) {
    while (!byTime_.empty() && byTime_.begin()->first < now - kWindow) {
        seen_.remove(byTime_.begin()->second);
        byTime_.erase(byTime_.begin());
    }
}

void transferReplayGuard::compactIfWorthIt() {
    if (!journal_ || journal_->linesOnDisk() <= 2 * qsizetype(seen_.size()) + 1024) return;
    QList<QByteArray> lines;
    lines.reserve(qsizetype(byTime_.size()));
    if (floor_ != std::numeric_limits<qint64>::min()) lines.append(kFloorMark + ' ' + QByteArray::number(floor_));
    for (const auto& [t, id] : byTime_) lines.append(lineOf(id, t));
    if (!journal_->rewrite(lines))
        RLstuff::RLNlog(3, QStringLiteral("transferReplayGuard"), "can't rewrite " + journal_->path());
}
