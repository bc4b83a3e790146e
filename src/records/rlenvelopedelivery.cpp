/*
 * Keeps, for a message being sent, one state and one growing log per destination in two maps keyed
 * by name, and stores both after the plain envelope text. A destination starts pending; success
 * makes it delivered, a failure puts one in progress back to pending, and an abort closes those
 * not delivered. The queries start from the state map, while the log map is filled only as
 * attempts are logged. For storage, serialize replaces the separator in names and logs so that
 * splitStoredForm can cut the parts from the end.
 */
#include "records/rlenvelopedelivery.h"

#include "foundation/logger.h"
#include "foundation/serializable.h"
#include "foundation/stringutilities.h"
#include "platform/task.h"
#include "records/icontable.h"
#include "records/nodefacts.h"
#include "records/rlmessage.h"
#include "records/messagekeys.h"

namespace {

// Only the first match is replaced, so the same placeholder further on in the text stays as it is.
void replaceFirst(QString& text, const QString& placeholder, const QString& by) {
    const qsizetype at = text.indexOf(placeholder);
    if (at >= 0) text.replace(at, placeholder.size(), by);
}

// Numbers of the stored form read as the typed-value reader reads numbers.
double numberOf(const QByteArray& text) {
    Value v;
    SerializableStuff::typedStringToVariant("f" + text, v);
    return v.toDouble();
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// TAB separates the stored fields, so names and logs lose theirs; CR and LF
// in a name would break the map text.
QString storableName(QString name) {
    for (QChar& c : name)
        if (c == QLatin1Char('\t') || c == QLatin1Char('\r') || c == QLatin1Char('\n')) c = QLatin1Char(' ');
    return name;
}
QByteArray storableLog(QByteArray text) {
    text.replace('\t', ' ');
    return text;
}

}  // namespace

RLenvelopeDelivery::RLenvelopeDelivery() { initialize(); }

RLenvelopeDelivery::RLenvelopeDelivery(RLmessage& message, const QString& subject_, const list& destinations,
                                       const list& recipients, double returnDelta) {
    initialize();
    id = message.get(messageKeys::id).toString();
    date = message.get(messageKeys::date).toDouble();
    sentByMe = true;
    who = listUtilities::joinList(recipients, QStringLiteral(", "));
    folderID = folderSent;
    double base;
    if (message.defined(messageKeys::Mdelay)) {
        delay = message.get(messageKeys::Mdelay).toDouble();
        status = deliveryStatus::delayed;
        base = delay;
    } else {
        status = deliveryStatus::sending;
        base = date;
    }
    enclosures = message.hasAttachments() ? 0 : -1;
    subject = subject_;
    if (message.defined(messageKeys::Micon)) setIconText(message.get(messageKeys::Micon).toString());
    else iconIndex = -1;
    if (message.defined(messageKeys::priority)) setFlag(message.get(messageKeys::priority).toString());
    // With date 1000 and returnDelta 300 the record returns at 1300; with Mdelay 5000 it returns
    // at 5300, so waiting for the send time does not use up the delivery time.
    returnDate = base + returnDelta;
    for (const auto& name : destinations.a) {
        setState(name.toString(), statePending);
        platform::syncYield();
    }
}

void RLenvelopeDelivery::initialize() {
    delivery = std::make_shared<aHash>();
    state = std::make_shared<aHash>();
}

// ---- states and logs ----

int32_t RLenvelopeDelivery::stateOf(const QString& name) { return state->get(name).toInt(); }

QStringList RLenvelopeDelivery::stateNames() {
    list keys;
    state->keysAsStringList(keys);
    return listUtilities::toStrings(keys);
}

void RLenvelopeDelivery::setState(const QString& name, int32_t s) { state->set(name, Value(s)); }

void RLenvelopeDelivery::deliveredTo(const QString& name, const QString& templateText) {
    addDeliveryMessage(templateText, name);
    setState(name, stateDelivered);
}

// Appends one line ending in CR to the name's log; a name without a log starts from an empty text.
// The state is not touched, so callers set it themselves.
void RLenvelopeDelivery::addDeliveryMessage(const QString& templateText, const QString& name) {
    QString line = templateText;
    replaceFirst(line, QStringLiteral("$1"), name);
    replaceFirst(line, QStringLiteral("$2"), dateUtilities::dateToString(0, false));
    const QString log = delivery->get(name).toString() + line;
    delivery->set(name, Value(log + QLatin1Char('\r')));
    RLstuff::RLNlog(6, QStringLiteral("RLenvelopeDelivery"), logSafe(log));
}

void RLenvelopeDelivery::deliveryFailed(const QString& name, const QString& reason) {
    QString templateText = QStringLiteral("Delivery attempt to $1 failed on $2 ($3)");
    // The reason goes in before addDeliveryMessage fills $1 and $2. Being last in the template, it
    // may hold those marks itself without being changed.
    replaceFirst(templateText, QStringLiteral("$3"), reason);
    addDeliveryMessage(templateText, name);
    // Only a destination in progress goes back to pending: one already delivered or aborted keeps
    // its state, and a name not in the map is not added.
    if (state->defined(name) && stateOf(name) == stateInProgress) setState(name, statePending);
}

void RLenvelopeDelivery::deliveryAbort(const QString& reason) {
    // stateNames gives a copy of the keys, so the map can be written during the loop.
    for (const QString& name : stateNames()) {
        if (stateOf(name) != stateDelivered) {
            setState(name, stateAborted);
            QString templateText = QStringLiteral("Delivery to $1 aborted on $2 ($3)");
            replaceFirst(templateText, QStringLiteral("$3"), reason);
            addDeliveryMessage(templateText, name);
        }
        platform::syncYield();
    }
}

bool RLenvelopeDelivery::isMessagePending(const QString& name) {
    return state->defined(name) && stateOf(name) == statePending;
}

bool RLenvelopeDelivery::isMessageNotDelvered() {
    const int n = state->len();
    for (int i = 0; i < n; ++i) {
        const int32_t s = state->nthValue(i).toInt();
        // Aborted counts as settled, so the answer is false once each destination is delivered or
        // aborted, and also for an empty map.
        if (s == statePending || s == stateInProgress) return true;
        platform::syncYield();
    }
    return false;
}

bool RLenvelopeDelivery::isMessageInProgress() {
    const int n = state->len();
    for (int i = 0; i < n; ++i) {
        if (state->nthValue(i).toInt() == stateInProgress) return true;
        platform::syncYield();
    }
    return false;
}

QString RLenvelopeDelivery::getDeliveryStatusAsString() {
    // Indexed by state number, so the order must match the enum: pending, delivered, aborted, in
    // progress. With A delivered and B pending, the logs are followed by "Delivery pending to: B"
    // and then "Message delivered to: A".
    static const QString labels[4] = {QStringLiteral("Delivery pending to: "), QStringLiteral("Message delivered to: "),
                                      QStringLiteral("Delivery aborted to: "),
                                      QStringLiteral("Message in progress to: ")};
    QString result;
    QStringList groups[4];
    for (const QString& name : stateNames()) {
        if (delivery->defined(name)) result += delivery->get(name).toString();
        const int32_t s = stateOf(name);
        // A stored map can hold other numbers, so a state outside 0 to 3 goes into no group and
        // only its log is shown.
        if (s >= 0 && s < 4) groups[s] << name;
        platform::syncYield();
    }
    for (int s = 0; s < 4; ++s) {
        if (!groups[s].isEmpty()) result += labels[s] + groups[s].join(QStringLiteral("; ")) + QLatin1Char('\r');
        platform::syncYield();
    }
    result.chop(1);
    return result;
}

QString RLenvelopeDelivery::getUndeliveredListAsString() {
    QStringList names;
    for (const QString& name : stateNames()) {
        // Takes in aborted and in-progress destinations too, unlike getUndeliveredList, which
        // gives only the pending ones.
        if (stateOf(name) != stateDelivered) names << name;
        platform::syncYield();
    }
    return names.join(QStringLiteral(", "));
}

listPtr RLenvelopeDelivery::getUndeliveredList() {
    auto out = std::make_shared<list>();
    const int n = state->len();
    for (int i = 0; i < n; ++i) {
        QString name;
        Value s;
        state->nthPair(i, name, s);
        if (s.toInt() == statePending) out->append(Value(name));
        platform::syncYield();
    }
    return out;
}

// The log stays, but getDeliveryStatusAsString no longer shows it, since it goes through the state
// names.
void RLenvelopeDelivery::clearState(const QString& name) { state->delete_(name); }

void RLenvelopeDelivery::clearInProgress() {
    const int n = state->len();
    for (int i = 0; i < n; ++i) {
        QString name;
        Value s;
        state->nthPair(i, name, s);
        if (s.toInt() == stateInProgress) setState(name, statePending);
        platform::syncYield();
    }
}

// ---- stored form ----

QByteArray RLenvelopeDelivery::serialize() {
    // Adjusted copies are stored, so the live maps keep their names and logs unchanged.
    aHash states, logs;
    for (int i = 0; i < state->len(); ++i) {
        QString name;
        Value s;
        state->nthPair(i, name, s);
        states.set(storableName(name), s);
    }
    for (int i = 0; i < delivery->len(); ++i) {
        QString name;
        Value log;
        delivery->nthPair(i, name, log);
        logs.set(storableName(name), Value::fromBytes(storableLog(log.textBytes()), log.textEncoding()));
    }
    QByteArray out = RLenvelope::serialize();
    out += "%|%";
    out += stringUtilities::doubleToString(returnDate).toUtf8();
    out += '\t';
    out += CRLFstuff::CRLFencoder(hashStuff::serializeHash(states));
    out += '\t';
    out += CRLFstuff::CRLFencoder(hashStuff::serializeHash(logs));
    out += '\t';
    // Must be 0 to 9, because splitStoredForm accepts exactly one digit between the last two TABs.
    out += stringUtilities::integerToString(folderAfterSend).toUtf8();
    out += '\t';
    out += stringUtilities::doubleToString(delay).toUtf8();
    return out;
}

std::optional<RLenvelopeDelivery::StoredParts> RLenvelopeDelivery::splitStoredForm(const QByteArray& text) {
    // Each part takes as much as it can, earlier parts first. The tail
    // TAB digit TAB digit ends the log part at its last occurrence; the
    // state and return-date parts end at the two TABs before it; the
    // envelope ends at the last "%|%" before both of those TABs.
    const char* p = text.constData();
    const qsizetype n = text.size();
    qsizetype q = -1;
    // Starts where four characters still fit, so a shorter text skips the loop. In
    // "E%|%5\tS\tL\t2\t0", with \t for TAB, q is 9, t2 is 7, t1 is 5 and the mark is at 1, giving
    // E, 5, S, L, 2 and 0.
    for (qsizetype i = n - 4; i >= 0; --i) {
        if (p[i] == '\t' && isDigit(p[i + 1]) && p[i + 2] == '\t' && isDigit(p[i + 3])) {
            q = i;
            break;
        }
    }
    if (q < 0) return std::nullopt;
    // Qt takes a start of -1 as the last character, so q = 0 must not reach lastIndexOf.
    const qsizetype t2 = q > 0 ? text.lastIndexOf('\t', q - 1) : -1;
    if (t2 < 0) return std::nullopt;
    const qsizetype t1 = t2 > 0 ? text.lastIndexOf('\t', t2 - 1) : -1;
    if (t1 < 3) return std::nullopt;
    const qsizetype mark = text.lastIndexOf("%|%", t1 - 3);
    if (mark < 0) return std::nullopt;

    StoredParts parts;
    parts.envelope = text.left(mark);
    parts.returnDate = text.mid(mark + 3, t1 - mark - 3);
    parts.state = text.mid(t1 + 1, t2 - t1 - 1);
    parts.delivery = text.mid(t2 + 1, q - t2 - 1);
    parts.folderAfterSend = p[q + 1];
    qsizetype end = q + 3;
    while (end < n && isDigit(p[end])) ++end;
    parts.delay = text.mid(q + 3, end - q - 3);
    return parts;
}

bool RLenvelopeDelivery::unserialize(const QByteArray& text) {
    // Splitting comes before any assignment, which is what leaves the record unchanged on failure.
    const auto parts = splitStoredForm(text);
    if (!parts) return false;
    RLenvelope::unserialize(parts->envelope);
    returnDate = numberOf(parts->returnDate);
    hashStuff::unserializeHash(*state, CRLFstuff::CRLFdecoder(parts->state));
    hashStuff::unserializeHash(*delivery, CRLFstuff::CRLFdecoder(parts->delivery));
    folderAfterSend = parts->folderAfterSend - '0';
    delay = numberOf(parts->delay);
    return true;
}
