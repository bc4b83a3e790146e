// Exactly-once filing. A received message is known by its writer ("orig"),
// the writer's id for it ("idorig" when the message carries one, else "id")
// and its "date". A message that arrives again under the same three, because
// its sender's reply was lost and it tries again, is answered as accepted
// and not filed a second time.
//
// The message store answers for most messages (the writer's id names the
// stored file); this ledger remembers the rest: which id holds a message
// that was filed under another id than its writer's, and the messages
// deleted within the last kDeletedKeptSeconds. It is kept in a journal in
// the Data folder ("filing ledger"), so a restart forgets nothing.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <optional>
#include <vector>

#include "platform/linejournal.h"
#include "records/rlmessage.h"

class RLfilingLedger {
public:
    // How long a deleted message is still known (seconds): a sender returns
    // what it could not deliver within three days, so no retry comes later.
    static constexpr qint64 kDeletedKeptSeconds = 3 * 24 * 3600;

    struct key {
        QString orig, writerID, date;
        bool operator==(const key&) const = default;
    };
    // The key of a received message; none without a writer or an id.
    static std::optional<key> keyOf(RLmessage& message);
    // The key of a received message as the ledger notes it (empty without
    // one). It touches nothing but the message, so a thread beside the loop
    // that read the message may make it.
    static QByteArray noteOf(RLmessage& message);

    // file: the journal (empty: memory only); now: seconds since 1970 UTC.
    RLfilingLedger(const QString& file, qint64 now);

    // The message was filed under storedID, which is not its writer's id.
    void filedUnder(const key& k, const QString& storedID);
    // The message was deleted from the store at `now`.
    void deleted(const key& k, qint64 now);
    // The messages of these notes (noteOf) were deleted at `now`: noted in one write.
    void deletedAll(const QList<QByteArray>& notes, qint64 now);
    // The id a message was filed under when that is not its writer's id.
    std::optional<QString> storedUnder(const key& k) const;
    // Whether the message was deleted within kDeletedKeptSeconds of now.
    bool deletedRecently(const key& k, qint64 now) const;
    int size() const { return int(filed_.size() + deleted_.size()); }

private:
    void write(const QByteArray& line) { writeAll({line}); }
    void writeAll(const QList<QByteArray>& lines);
    void noteDeleted(const QByteArray& text, qint64 now);
    void compactIfWorthIt();

    std::optional<platform::lineJournal> journal_;
    QHash<QByteArray, QString> filed_;   // key text -> stored id
    QHash<QByteArray, qint64> deleted_;  // key text -> deletion time
    qsizetype prunedSize_ = 0;           // deleted_'s size after the last pruning
};
