#include "engine/rlfiling.h"

#include <algorithm>

#include "engine/rlmessagestore.h"
#include "platform/clock.h"
#include "platform/task.h"
#include "records/messagekeys.h"
#include "records/rlenvelope.h"

namespace {

qint64 filingUnixNow() { return platform::theClock().now().toSecsSinceEpoch(); }

bool allDigitsID(const QString& s) {
    if (s.isEmpty()) return false;
    return std::all_of(s.begin(), s.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

}  // namespace

void RLfiling::open(const QString& dataFolder) {
    ledger_ = std::make_unique<RLfilingLedger>(dataFolder + '/' + filingLedgerFile, filingUnixNow());
}

QString RLfiling::nextLocalID() {
    // The microsecond count, moved past every id drawn before in this run.
    lastLocalID_ = std::max(platform::theClock().microseconds(), lastLocalID_ + 1);
    return QString::number(lastLocalID_);
}

QString RLfiling::uniqueOutgoingID(const QString& wanted) {
    QString id = allDigitsID(wanted) ? wanted : nextLocalID();
    while (issued_.contains(id) || store_.holds(id)) id = nextLocalID();
    issued_.insert(id);
    return id;
}

bool RLfiling::isAcceptableReceivedID(const QString& id) {
    if (id.isEmpty() || id.size() > maxReceivedIDLength || id == QLatin1String(".") || id == QLatin1String(".."))
        return false;
    return std::all_of(id.begin(), id.end(), [](QChar c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'.' ||
               c == u'_' || c == u'-';
    });
}

void RLfiling::ensureUniqueMessageID(RLmessage& message) {
    const bool hadID = message.defined(messageKeys::id);
    const QString oldID = message.get(messageKeys::id).toString();
    QString id = isAcceptableReceivedID(oldID) ? oldID : nextLocalID();
    while (store_.holds(id) || issued_.contains(id)) {
        id = nextLocalID();
        platform::syncYield();
    }
    // Not kept as issued: a message refused because it could not be
    // stored comes again under the same id and must keep it.
    if (id != oldID) {
        // The first renumbering keeps the writer's id for read receipts.
        if (hadID && !message.defined(messageKeys::idorig)) message.set(messageKeys::idorig, Value(oldID));
        message.set(messageKeys::id, Value(id));
    }
}

bool RLfiling::alreadyFiled(RLmessage& message) {
    const auto k = RLfilingLedger::keyOf(message);
    if (!k || !ledger_) return false;
    // A received message stored under an id, with the same writer, id and date.
    const auto holds = [&](const QString& id) {
        if (!fHash::validKey(id) || !store_.messages()->defined(id)) return false;
        // A message file without its envelope (the program stopped between
        // the two writes) is listed in no folder: no filing of it. The own
        // outgoing copy of a message to oneself is none either.
        auto envelope = store_.envelopes()->get(id).as<RLenvelope>();
        if (!envelope || std::dynamic_pointer_cast<RLenvelopeDelivery>(envelope)) return false;
        RLmessagePtr stored = store_.getMessage(id);
        const auto storedKey = stored ? RLfilingLedger::keyOf(*stored) : std::nullopt;
        return storedKey && *storedKey == *k;
    };
    if (holds(k->writerID)) return true;
    if (const auto id = ledger_->storedUnder(*k); id && holds(*id)) return true;
    return ledger_->deletedRecently(*k, filingUnixNow());
}

void RLfiling::filedUnder(RLmessage& message, const QString& id) {
    if (const auto k = RLfilingLedger::keyOf(message); k && ledger_ && k->writerID != id) ledger_->filedUnder(*k, id);
}
