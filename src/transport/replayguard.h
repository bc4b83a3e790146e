// The enciphered transfers a receiver has admitted, so that none is admitted
// twice: a transfer whose send time lies more than the window from now is
// "transfer too old", one whose id was admitted before is "transfer
// replayed". The ids are kept while their transfer could still be admitted
// (send time within the window of now), in memory and, given a file, in a
// journal that a restart reads back, so a restart doesn't reopen the window.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <limits>
#include <map>
#include <optional>

#include "platform/linejournal.h"
#include "transport/transfercodec.h"

class transferReplayGuard {
public:
    // Ids held at most; past it the oldest is forgotten and transfers sent
    // no later than it are refused as too old, so none can come back. Only
    // an id sent more than kSlackSeconds ago is forgotten: with none such,
    // a new transfer is "too many transfers".
    static constexpr int kMaxRemembered = 100000;
    // A clock this far from ours either way is still taken for now.
    static constexpr qint64 kSlackSeconds = 600;
    // Transfers dated further ahead hold at most this share of the ids (one
    // in ten, "transfer too far ahead" past it), so that they can't fill the
    // memory with ids none of which may be forgotten.
    static constexpr int kAheadShare = 10;
    // One sender (a peer's address) holds at most this share of the ids (one
    // in ten): past it, its own id sent earliest goes when it was sent more
    // than kSlackSeconds ago, else its transfer is "too many transfers".
    // Only that sender is turned away: a flood from one address can't fill
    // the room everyone else's transfers need.
    static constexpr int kSenderShare = 10;

    // file: the journal (empty: memory only); now: seconds since 1970 UTC;
    // limit: ids held at most.
    transferReplayGuard(const QString& file, qint64 now, int limit = kMaxRemembered);

    // Empty when the transfer is admitted (its id is then remembered), else
    // the refusal text. now: the receiver's clock, seconds since 1970 UTC;
    // sender: the peer's address (empty: one of no sender's share).
    QString admit(const transferCodec::transferOpening& opening, qint64 now, const QString& sender = QString());
    int remembered() const { return int(seen_.size()); }
    // The ids a sender holds.
    int heldBy(const QString& sender) const;

private:
    void forgetExpired(qint64 now);
    void compactIfWorthIt();
    void rewriteJournal();
    int heldAhead(qint64 now) const;
    int aheadCap() const;
    int senderCap() const;
    using timeIndex = std::multimap<qint64, QByteArray>;
    void remember(const QByteArray& id, qint64 sentAt, const QString& sender);
    // Forgets one id, found in byTime_.
    void forget(timeIndex::iterator it);
    // Forgets an id sent at t; the floor then refuses everything sent up to t.
    void forgetWithFloor(timeIndex::iterator it);

    std::optional<platform::lineJournal> journal_;
    QHash<QByteArray, qint64> seen_;                     // id -> send time
    timeIndex byTime_;                                   // send time -> id
    QHash<QByteArray, QString> senderOf_;                // id -> sender, for those that have one
    QHash<QString, timeIndex> bySender_;                 // sender -> its ids by send time
    qint64 floor_ = std::numeric_limits<qint64>::min();  // sent at or before: refused
    int limit_;
};
