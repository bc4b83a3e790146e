#include "transport/replayguard.h"

#include "records/nodefacts.h"

namespace {
const qint64 kWindow = transferCodec::kTransferWindowSeconds;

// A journal line: the id in hexadecimal, a blank, the send time in decimal,
// and when it has one a blank and the sender's address; or "-", a blank and
// the time at or before which everything is refused.
QByteArray lineOf(const QByteArray& id, qint64 sentAt, const QString& sender) {
    QByteArray line = id.toHex() + ' ' + QByteArray::number(sentAt);
    if (!sender.isEmpty()) line += ' ' + sender.toUtf8();
    return line;
}
// An address text that can stand in a line (no blank, no line end, short).
bool fitsALine(const QString& sender) {
    return sender.size() <= 64 && !sender.contains(QLatin1Char(' ')) && !sender.contains(QLatin1Char('\n')) &&
           !sender.contains(QLatin1Char('\r'));
}
const QByteArray kFloorMark = QByteArrayLiteral("-");
}  // namespace

transferReplayGuard::transferReplayGuard(const QString& file, qint64 now, int limit) : limit_(std::max(1, limit)) {
    if (file.isEmpty()) return;
    journal_.emplace(file);
    for (const QByteArray& line : journal_->load()) {
        const QList<QByteArray> parts = line.split(' ');
        bool ok = false;
        const qint64 sentAt = parts.size() == 2 || parts.size() == 3 ? parts[1].toLongLong(&ok) : 0;
        if (ok && parts[0] == kFloorMark && parts.size() == 2) {
            floor_ = std::max(floor_, sentAt);
            continue;
        }
        const QByteArray id = parts.isEmpty() ? QByteArray() : QByteArray::fromHex(parts[0]);
        if (!ok || id.size() != transferCodec::kTransferIdBytes || parts[0].size() != id.size() * 2) continue;
        const QString sender = parts.size() == 3 ? QString::fromUtf8(parts[2]) : QString();
        if (!seen_.contains(id) && fitsALine(sender)) remember(id, sentAt, sender);
    }
    forgetExpired(now);
    // Ids at or before the floor were forgotten once: their lines may still
    // be in the file. Past the limit (a file written with a larger one), the
    // earliest are forgotten as they would have been.
    while (!byTime_.empty() && (byTime_.begin()->first <= floor_ || int(seen_.size()) > limit_))
        forgetWithFloor(byTime_.begin());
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
        for (int n = 0; n < extra; ++n) forget(std::prev(byTime_.end()));
        floor_ = std::min(floor_, now - kSlackSeconds);
        rewriteJournal();
        return;
    }
    compactIfWorthIt();
}

QString transferReplayGuard::admit(const transferCodec::transferOpening& opening, qint64 now, const QString& from) {
    forgetExpired(now);
    const QString sender = fitsALine(from) ? from : from.left(64).replace(QLatin1Char(' '), QLatin1Char('_'));
    const qint64 t = opening.sentAt;
    if (t < now - kWindow || t > now + kWindow || t <= floor_) return QStringLiteral("transfer too old");
    if (seen_.contains(opening.id)) return QStringLiteral("transfer replayed");
    if (t > now + kSlackSeconds && heldAhead(now) >= aheadCap()) return QStringLiteral("transfer too far ahead");
    // Only an id sent before the present may be forgotten, so that the floor
    // it leaves refuses no transfer sent now.
    timeIndex::iterator oldest = byTime_.end();
    if (!sender.isEmpty() && heldBy(sender) >= senderCap()) {
        const auto& own = *bySender_.find(sender);
        for (auto [i, end] = byTime_.equal_range(own.begin()->first); i != end && oldest == byTime_.end(); ++i)
            if (i->second == own.begin()->second) oldest = i;
    } else if (int(seen_.size()) >= limit_) {
        oldest = byTime_.begin();
    }
    if (oldest != byTime_.end()) {
        if (oldest->first > now - kSlackSeconds) return QStringLiteral("too many transfers");
        forgetWithFloor(oldest);
        if (journal_ && !journal_->append(kFloorMark + ' ' + QByteArray::number(floor_)))
            RLstuff::RLNlog(3, QStringLiteral("transferReplayGuard"), "can't write " + journal_->path());
    }
    remember(opening.id, t, sender);
    if (journal_) {
        if (!journal_->append(lineOf(opening.id, t, sender)))
            RLstuff::RLNlog(3, QStringLiteral("transferReplayGuard"), "can't write " + journal_->path());
        compactIfWorthIt();
    }
    return QString();
}

int transferReplayGuard::heldBy(const QString& sender) const {
    const auto it = bySender_.find(sender);
    return it == bySender_.end() ? 0 : int(it->size());
}

int transferReplayGuard::senderCap() const { return std::max(1, limit_ / kSenderShare); }

void transferReplayGuard::remember(const QByteArray& id, qint64 sentAt, const QString& sender) {
    seen_.insert(id, sentAt);
    byTime_.emplace(sentAt, id);
    if (sender.isEmpty()) return;
    senderOf_.insert(id, sender);
    bySender_[sender].emplace(sentAt, id);
}

void transferReplayGuard::forget(timeIndex::iterator it) {
    const QByteArray id = it->second;
    const qint64 sentAt = it->first;
    byTime_.erase(it);
    seen_.remove(id);
    const auto s = senderOf_.find(id);
    if (s == senderOf_.end()) return;
    const auto own = bySender_.find(*s);
    if (own != bySender_.end()) {
        for (auto [i, end] = own->equal_range(sentAt); i != end; ++i) {
            if (i->second == id) {
                own->erase(i);
                break;
            }
        }
        if (own->empty()) bySender_.erase(own);
    }
    senderOf_.erase(s);
}

void transferReplayGuard::forgetWithFloor(timeIndex::iterator it) {
    // Whatever id of that time is forgotten, the floor is the same.
    floor_ = std::max(floor_, it->first);
    forget(it);
}

int transferReplayGuard::aheadCap() const { return std::max(1, limit_ / kAheadShare); }

int transferReplayGuard::heldAhead(qint64 now) const {
    return int(std::distance(byTime_.upper_bound(now + kSlackSeconds), byTime_.end()));
}

// An id whose transfer would now be refused as too old needs no keeping.
void transferReplayGuard::forgetExpired(qint64 now) {
    while (!byTime_.empty() && byTime_.begin()->first < now - kWindow) forget(byTime_.begin());
}

void transferReplayGuard::compactIfWorthIt() {
    if (journal_ && journal_->linesOnDisk() > 2 * qsizetype(seen_.size()) + 1024) rewriteJournal();
}

void transferReplayGuard::rewriteJournal() {
    QList<QByteArray> lines;
    lines.reserve(qsizetype(byTime_.size()));
    if (floor_ != std::numeric_limits<qint64>::min()) lines.append(kFloorMark + ' ' + QByteArray::number(floor_));
    for (const auto& [t, id] : byTime_) lines.append(lineOf(id, t, senderOf_.value(id)));
    if (!journal_->rewrite(lines))
        RLstuff::RLNlog(3, QStringLiteral("transferReplayGuard"), "can't rewrite " + journal_->path());
}
