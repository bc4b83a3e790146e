/*
 * Decides for outgoing mail which recipients are reached directly and which through a relay
 * server, and carries on arriving mail that names this node as a relay. The engine calls in
 * through a policy object whose methods pass on to the messenger. New mail runs from queueRouted
 * through shouldForward, which works out the next hops and the table, to setMessageForwarding,
 * which writes that table into the message before it is stored. An arrival whose table names this
 * node loses the table in takeArrival and enters the same path with the recipients listed for this
 * node. The hop count stays in the message across relays, so withinHopLimit can stop mail that
 * circles.
 */
#include "relay/rlmessengerserver.h"

#include "platform/files.h"

#include <cmath>
#include <limits>

#include "node/rlnode.h"
#include "node/rlstuff.h"
#include "platform/task.h"
#include "records/messagekeys.h"
#include "records/nodefacts.h"
#include "relay/rlroutingtable.h"

namespace {

// Key in a destination's data under which shouldForward finds the name of the server recorded for
// a user this node has not seen itself.
const QString kServerData = QStringLiteral("s");

bool sameName(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// Changes the first occurrence, where QString::replace with two strings would change them all; a
// text without the placeholder stays as it is.
void replaceFirstOnce(QString& text, const QString& what, const QString& with) {
    const qsizetype at = text.indexOf(what);
    if (at >= 0) text.replace(at, what.size(), with);
}

void relayLog(int level, const QString& text) { RLstuff::RLNlog(level, QStringLiteral("RLmessengerServer"), text); }

}  // namespace

RLmessengerServer::RLmessengerServer(randomGetter& random) : RLmessengerServer(random, platform::theClock()) {}

// The relay's choices as the engine asks for them: every one is the relay
// messenger's own operation.
class RLmessengerServer::relayPolicy final : public MessengerPolicy {
public:
    explicit relayPolicy(RLmessengerServer& m) : m_(m) {}
    void route(RLmessagePtr message, const list& recipients, RLtransferProgressInterface* progress,
               int32_t folderAfterSend) override {
        m_.queueRouted(std::move(message), recipients, progress, folderAfterSend);
    }
    bool mayGoOut(RLenvelopeDelivery& delivery, RLmessage& message, const list& nextHops) override {
        return m_.withinHopLimit(delivery, message, nextHops);
    }
    std::optional<QString> take(RLmessagePtr message, bool sentByMe) override {
        return m_.takeArrival(std::move(message), sentByMe);
    }
    listPtr requeue(RLmessagePtr message, RLenvelopeDelivery& delivery) override {
        return m_.requeueRoute(std::move(message), delivery);
    }
    bool keepHandedOn(RLenvelopeDelivery& delivery, const QString& name, RLmessage* message) override {
        return m_.recordHandOver(delivery, name, message);
    }
    double keepFor(RLmessage& message, double usual) override { return m_.controlMailDelay(message, usual); }
    void forgetRoute(RLmessage& message) override { dropRelayKeys(message); }

private:
    // A plain reference is enough: the messenger owns this object through relayChoices_ and so
    // outlives it.
    RLmessengerServer& m_;
};

RLmessengerServer::RLmessengerServer(randomGetter& random, platform::Clock& clock)
    : random_(random), clock_(clock), relayChoices_(std::make_unique<relayPolicy>(*this)) {
    maxHopCount_ = 5;
    myServerSettingsPushTimer_ = std::make_unique<serverSettingsPushTimer>(*this, clock_);
    // The engine gets a bare pointer while relayChoices_ keeps the ownership, so the destructor
    // has to take the pointer back.
    setPolicy(relayChoices_.get());
}

RLmessengerServer::~RLmessengerServer() {
    // The product's part calls into the relay: it goes before the relay's own parts.
    additions_.reset();
    // Withdraws only its own registration; an authority set by someone else in the meantime stays
    // in place.
    if (node() && node()->nameAuthority() == this) node()->setNameAuthority(nullptr);
    // Members are destroyed before the base class destructor runs, so without this the engine
    // would still point at a deleted policy object.
    setPolicy(nullptr);
}

// Applied to server and recipient names alike, since both become parts of the text "S1:a;b/S2:c".
bool RLmessengerServer::isForwardableName(const QString& name) {
    return !name.isEmpty() && RLstuff::RLNnameCharactersValid(name);
}

std::optional<int32_t> RLmessengerServer::hopCountOf(RLmessage& message) {
    constexpr int64_t top = std::numeric_limits<int32_t>::max();
    const Value v = message.get(kHopCount);
    int64_t n = -1;
    switch (v.kind()) {
        case Value::Integer: n = v.toInt(); break;
        case Value::Double: {
            const double d = v.toDouble();
            // Written as !(d >= 0) so that NaN is refused along with negative numbers. Infinity
            // passes the floor test and is capped by the next step.
            if (!(d >= 0) || d != std::floor(d)) return std::nullopt;
            // The comparison comes before the conversion because converting a double beyond the
            // int64_t range is undefined.
            n = d >= double(top) ? top : int64_t(d);
            break;
        }
        case Value::Text: {
            const QString t = v.toString();
            // Starts false for empty text, then demands plain digits throughout, so "-1", "+5" and
            // "5 " are no counts.
            bool digits = !t.isEmpty();
            for (QChar c : t) digits = digits && c >= u'0' && c <= u'9';
            if (!digits) return std::nullopt;
            // Any length: past the 32-bit range is the top.
            bool ok = false;
            // As the text is known to be all digits, a failed parse can only mean a number too big
            // for 64 bits, which reads as the top value.
            const qulonglong parsed = t.toULongLong(&ok);
            n = ok ? int64_t(std::min<qulonglong>(parsed, qulonglong(top))) : top;
            break;
        }
        default: return std::nullopt;
    }
    // Only the integer case can still be negative here; the other two have refused it already.
    if (n < 0) return std::nullopt;
    return int32_t(std::min(n, top));
}

// ---- the forward table ----------------------------------------------------------

std::optional<Dictionary> RLmessengerServer::getForwarding(RLmessage* message) {
    // None means there is no table at all. A "forward" key whose entries are all skipped gives an
    // empty table instead, and callers that test the optional still enter their table branch.
    if (!message || !message->defined(kForward)) return std::nullopt;
    // "S1:a;b/S2:c" becomes the entries S1 with "a;b" and S2 with "c"; the recipients stay one
    // text until someone splits it at the semicolons.
    const Dictionary parsed =
        stringUtilities::splitToDictionary(message->get(kForward).toString(), QStringLiteral(":"), QStringLiteral("/"));
    Dictionary table;
    for (const auto& entry : parsed) {
        // A bad recipient name spoils only itself: the relay returns the
        // message for it and delivers to the others.
        const listPtr names = listUtilities::splitList(entry.value.toString(), QStringLiteral(";"));
        // Tests the server's name and that recipients are listed, but not the recipients' names;
        // takeArrival sorts those out on the relay.
        if (isForwardableName(entry.key) && names->len() > 0) table.set(entry.key, entry.value);
        else
            relayLog(3, "skipped the forward entry \"" + entry.key + ":" + entry.value.toString() + "\" of message " +
                            message->get(messageKeys::id).toString());
    }
    return table;
}

// An unknown message id gives the empty string, the same answer as a message without an entry for
// the server.
QString RLmessengerServer::getForwarding(const QString& messageID, const QString& server) {
    RLmessagePtr message = getMessage(messageID);
    return message ? getForwarding(message.get(), server) : QString();
}

QString RLmessengerServer::getForwarding(RLmessage* message, const QString& server) {
    const auto table = getForwarding(message);
    return table ? getForwarding(*table, server) : QString();
}

// Walks the entries instead of looking up the key so that "s1" finds "S1"; the first match wins.
// An empty result means the name is no server of this table, which recordHandOver and requeueRoute
// rely on.
QString RLmessengerServer::getForwarding(const Dictionary& table, const QString& server) {
    for (const auto& entry : table)
        if (sameName(entry.key, server)) return entry.value.toString();
    return QString();
}

// The first table sets the count to 0 and each later call adds one: a writer sending through S1
// writes 0, and S1 passing the mail on through S2 writes 1. Call it only for a new route, as even
// an unchanged table raises the count.
void RLmessengerServer::setMessageForwarding(RLmessage& message, const Dictionary& forward) {
    if (forward.isEmpty()) return;
    if (!message.defined(kHopCount)) {
        message.set(kHopCount, Value(int32_t(0)));
        // The writer starts the chain of hops with its first table.
        if (sameName(message.get(messageKeys::orig).toString(), node()->myname()) && !message.defined(kReceivedChain))
            message.set(kReceivedChain, Value(QString()));
    } else if (const auto count = hopCountOf(message)) {
        const int32_t top = std::numeric_limits<int32_t>::max();
        // Stays at the top value, since adding one there would overflow a signed 32-bit integer.
        message.set(kHopCount, Value(*count == top ? top : *count + 1));
    }
    // A count that is no whole number stays as it is, over every limit.
    message.set(kForward, Value(stringUtilities::joinDictionary(forward, QStringLiteral(":"), QStringLiteral("/"))));
}

void RLmessengerServer::apply(const networkSettings& s) {
    // The optional is empty before the first call and so differs from any text, which makes the
    // first call set the table even when the routing text is empty. Later calls with the same text
    // keep the table already built.
    if (appliedRouting_ != s.routing) {
        appliedRouting_ = s.routing;
        setRoutingTable(s.routing.isEmpty() ? nullptr : std::make_shared<RLroutingTable>(s.routing));
    }
    directToServer_ = s.directToServer;
    maxHopCount_ = s.maxHops;
    deleteServerMailAfterDelivery_ = s.serverAutoDelete;
}

// The automatic deletion setting wins over the type. Without it, relayed "alert" and "mail"
// messages stay in the Sent folder and other types are deleted once handed on.
int32_t RLmessengerServer::getFolderAfterSendingServerMail(RLmessage& message) {
    if (deleteServerMailAfterDelivery_) return 0;
    const QString type = message.get(messageKeys::KVtype).toString();
    if (sameName(type, QStringLiteral("alert")) || sameName(type, QStringLiteral("mail")))
        return RLenvelope::folderSent;
    return 0;
}

// ---- the relay decision -----------------------------------------------------------

bool RLmessengerServer::amServer() { return RLstuff::RLNhasNodeFlag(node()->myFlags(), RLnode::kServerFlag); }

// The table holds shared lists at this stage, so appending through the pointer changes the stored
// entry. shouldForward turns the lists into text before the table leaves it.
void RLmessengerServer::pushForForwarding(const QString& recipient, const QString& server, list&, Dictionary& forward) {
    Value* entry = forward.find(server);
    if (!entry) {
        forward.set(server, Value(std::make_shared<list>()));
        // Looked up again because the pointer has to refer to the value now held in the table.
        entry = forward.find(server);
    }
    if (auto names = entry->as<list>()) names->append(Value(recipient));
}

QString RLmessengerServer::chooseServer(const list& servers) {
    RLdestinationList* known = node()->destinationList.get();
    list available;
    for (const Value& s : servers.a)
        if (known && known->isAvailable(s.toString())) available.append(s);
    // When no server is available the choice falls on any of the given ones, so the mail still
    // gets a route and can wait for that server.
    const list& pool = available.len() > 0 ? available : servers;
    const int n = pool.len();
    if (n == 0) return QString();
    if (n == 1) return pool.get(0).toString();
    return pool.get(random_.getRandom(n - 1, 0)).toString();
}

// Sorts recipients into direct next hops and entries of the new table, then tidies the table. With
// c seen directly and a and b recorded behind server S1, the next hops are c and S1 and the table
// is "S1:a;b". The message itself is not changed; the callers write the table.
listPtr RLmessengerServer::shouldForward(RLmessage*, const list& recipients, std::optional<Dictionary>& forward) {
    forward = Dictionary();
    auto nextHops = std::make_shared<list>();
    const QString me = node()->myname();
    RLdestinationList* known = node()->destinationList.get();
    const listPtr servers =
        known ? known->getFlagNamesList(RLnode::kServerFlag, false, true, true, QString()) : std::make_shared<list>();
    const bool server = amServer();
    const list names = recipients;  // the names taken at the start
    // Through a server, unless a name could not stand in the table.
    auto through = [&](const QString& r, const QString& s) {
        // Both names must fit into the table's text; if either does not, the recipient becomes a
        // direct next hop instead of being lost.
        if (isForwardableName(r) && isForwardableName(s)) {
            pushForForwarding(r, s, *nextHops, *forward);
        } else {
            relayLog(3, "sending to " + r + " directly: \"" + r + "\" through \"" + s + "\" can't be forwarded");
            nextHops->append(Value(r));
        }
    };
    for (const Value& v : names.a) {
        const QString r = v.toString();
        auto d = known ? known->dest(r) : nullptr;
        // Nothing is known about this name, so there is no server to derive and it is tried
        // directly.
        if (!d) {
            nextHops->append(Value(r));
        } else if (d->lastTimeSeenByMe > 0) {
            // Applies to a user this node has seen itself. A server delivers directly here;
            // another node goes through a server if one is known and either directToServer_ is set
            // or the user has no available TCP/IP destination.
            if (!server && servers->len() >= 1 && (directToServer_ || !d->TCPIPdest.available))
                through(r, chooseServer(*servers));
            else nextHops->append(Value(r));
        } else {
            QString s = d->getData(kServerData);
            auto recorded = s.isEmpty() ? nullptr : known->dest(s);
            // The recorded name counts only while the destination list still shows that node as a
            // server; otherwise the choice below is made among the known servers.
            if (recorded && RLstuff::RLNhasNodeFlag(recorded->flags, RLnode::kServerFlag)) {
                // The recorded server while it is there; else another that is.
                if (!known->isAvailable(s) && !sameName(s, me)) {
                    // The loop only finds out whether some server is available; the pick itself is
                    // made by chooseServer among all available ones. If none is, the recorded
                    // server stays.
                    for (const Value& k : servers->a) {
                        if (known->isAvailable(k.toString())) {
                            s = chooseServer(*servers);
                            break;
                        }
                    }
                }
                through(r, s);
            } else {
                // With no known server the recorded name is used as it stands, and with neither
                // the recipient becomes a direct next hop.
                if (servers->len() >= 1) s = chooseServer(*servers);
                if (!s.isEmpty()) through(r, s);
                else nextHops->append(Value(r));
            }
        }
        platform::syncYield();
    }
    // Tidy from the last entry to the first.
    for (int i = forward->size() - 1; i >= 0; --i) {
        const QString s = forward->keyAt(i);
        listPtr l = forward->valueAt(i).as<list>();
        if (!l || l->len() == 0) {
            forward->remove(s);
        } else if (sameName(s, me)) {
            // This node is the server for these recipients, so it delivers to them itself. Keeping
            // the entry would make the node its own next hop.
            nextHops->appendList(*l);
            forward->remove(s);
        } else {
            // A server that is also a direct next hop gets one copy for both purposes. For
            // recipients S1 and a, with a behind S1, the next hop is S1 and the table "S1:a;S1",
            // so S1 finds itself among the recipients to serve.
            if (!listUtilities::inStringList(s, *nextHops)) nextHops->append(Value(s));
            else l->append(Value(s));
            // From here on the value is text such as "a;b", the form joinDictionary needs.
            forward->set(s, Value(listUtilities::joinList(*l, QStringLiteral(";"))));
        }
        platform::syncYield();
    }
    // An empty table is turned into none, so callers do not write a "forward" key or raise the hop
    // count for purely direct mail.
    if (forward->isEmpty()) forward.reset();
    listUtilities::stringListRemoveDuplicates(*nextHops);
    return nextHops;
}

// ---- queueing and the hop limit -------------------------------------------------------

bool RLmessengerServer::queueRouted(RLmessagePtr message, const list& recipients, RLtransferProgressInterface* progress,
                                    int32_t folderAfterSend) {
    std::optional<Dictionary> forward;
    const listPtr nextHops = shouldForward(message.get(), recipients, forward);
    // Must come before the delivery record is made and the message stored, so that both are built
    // from the message with its final route.
    if (forward) setMessageForwarding(*message, *forward);
    auto delivery = std::make_shared<RLenvelopeDelivery>(*message, createEnvelopeSubject(*message), *nextHops,
                                                         recipients, getReturnAfterDelta(*message));
    delivery->folderAfterSend = folderAfterSend;
    // Stored and synced in one round with others when the node batches them.
    return storeAndSend(delivery, message, *nextHops, progress);
}

bool RLmessengerServer::withinHopLimit(RLenvelopeDelivery& delivery, RLmessage& message, const list& nextHops) {
    // No count means no table was ever written for this message, so there is nothing to limit.
    if (!message.defined(kHopCount)) return true;
    const auto count = hopCountOf(message);
    // The limit itself still passes: with a limit of 5 the counts 0 to 5 go out and 6 is returned.
    // A count that cannot be read is returned as well.
    if (count && *count <= maxHopCount_) return true;
    QString reason = QStringLiteral("hop count exceeded when forwarding message originally to $1, to $2");
    replaceFirstOnce(reason, QStringLiteral("$1"), message.getTo());
    replaceFirstOnce(reason, QStringLiteral("$2"), listUtilities::joinList(nextHops, QStringLiteral(", ")));
    returnMessageToSender(delivery.id, reason);
    return false;
}

// ---- arrival at a relay -------------------------------------------------------------------

QString RLmessengerServer::RLreceiverClientReceiveMessageFrom(const RLmessagePtr& message, const QString& type,
                                                              bool isLocal, const RLarrival& arrival) {
    // Kept for this message only: a local delivery may arrive inside it.
    std::optional<RLarrival> outer = std::move(arrival_);
    arrival_ = arrival;
    const QString reply = RLreceiverClientReceiveMessage(message, type, isLocal);
    // After a nested arrival the outer message's origin is back in place, so its remaining checks
    // do not judge it by the inner one's addresses.
    arrival_ = std::move(outer);
    return reply;
}

// Must run while "from" still names the previous hop and before that hop joins the chain, because
// chainIsTrusted looks at the chain as it arrived. Mail this node sent itself or received locally
// needs no address check; otherwise an unknown sender or a differing address fails at once.
bool RLmessengerServer::previousHopIsBound(RLmessage& message, bool sentByMe) {
    if (sentByMe || (arrival_ && arrival_->local)) return true;
    if (!arrival_ || !arrival_->senderKnown) return false;
    if (!RLnode::sameAddress(arrival_->senderAddress, arrival_->peerAddress)) return false;
    // The writer at the address we knew it at, or a relay this copy trusts
    // as a server at that address, after a chain that holds so far.
    if (sameName(message.get(messageKeys::from).toString(), message.get(messageKeys::orig).toString())) return true;
    return isControlServer(message.get(messageKeys::from).toString(), arrival_->senderFlags) && chainIsTrusted(message);
}

// The empty string means accepted and dealt with, a text is the reply to the sender, and none
// leaves the message to be filed as ordinary mail for this node.
std::optional<QString> RLmessengerServer::takeArrival(RLmessagePtr message, bool sentByMe) {
    const auto table = getForwarding(message.get());
    const QString me = node()->myname();
    if (table && table->contains(me)) {
        const QString mine = getForwarding(*table, me);
        // The chain grows by the previous hop: mail from A reaches S1 with an empty chain, which
        // becomes ";A", and S2 then makes it ";A;S1". Once dropped it stays away, since
        // setMessageForwarding starts a chain only on the writer's own node.
        if (message->defined(kReceivedChain)) {
            if (previousHopIsBound(*message, sentByMe))
                message->set(kReceivedChain, Value(message->get(kReceivedChain).toString() + ";" +
                                                   message->get(messageKeys::from).toString()));
            else message->delete_(kReceivedChain);
        }
        // The old table must go before the new decision: if all recipients are now direct, no new
        // one is written and the old entries would travel on. "hopCount" stays, so a new table
        // counts as a further hop.
        message->delete_(kForward);
        // A name no user can have is returned at once as unknown; the others are relayed.
        auto recipients = std::make_shared<list>();
        list unknown;
        const listPtr named = listUtilities::splitList(mine, QStringLiteral(";"));
        for (const Value& v : named->a)
            if (!v.toString().isEmpty()) (isForwardableName(v.toString()) ? *recipients : unknown).append(v);
        if (unknown.len() > 0) returnForUnknownNames(*message, unknown);
        // With no valid recipient left there is nothing to relay, and the empty reply still
        // accepts the message.
        if (recipients->len() == 0) return QString();
        QString line = QStringLiteral("Arrival from $1 for forwarding to $2");
        replaceFirstOnce(line, QStringLiteral("$1"), message->get(messageKeys::orig).toString());
        replaceFirstOnce(line, QStringLiteral("$2"), listUtilities::joinList(*recipients, QStringLiteral(";")));
        makeLogEntry(line, loggingLevelUserStatus());
        // The next hop must see this node as the sender, while "orig" keeps naming the writer.
        // This has to follow the check of the previous hop, which reads the old "from".
        message->set(messageKeys::from, Value(me));
        message->set(messageKeys::fromFlags, Value(node()->myFlags()));
        message->set(messageKeys::plat, Value(RLstuff::RLNplatform));
        message->set(messageKeys::vers, Value(node()->version()));
        const int32_t folder = getFolderAfterSendingServerMail(*message);
        // Accepted only once it is ours to deliver.
        if (!queueRouted(message, *recipients, nullptr, folder)) return QStringLiteral("- unable to store the message");
        return QString();
    }
    QString result;
    if (handleMessageTypes(message, message->get(messageKeys::KVtype).toString(), result)) return result;
    return std::nullopt;
}

void RLmessengerServer::returnForUnknownNames(RLmessage& message, const list& names) {
    const QString id = message.get(messageKeys::id).toString();
    const QString who = listUtilities::joinList(names, QStringLiteral(", "));
    // Types that may not be returned are dropped for these names with a log line; the valid
    // recipients are still served by takeArrival.
    if (!canReturnThisMailType(message.get(messageKeys::KVtype).toString())) {
        relayLog(3, "dropped the unknown recipients " + who + " of message " + id);
        return;
    }
    // A copy of its own goes back, so the relayed message keeps its id,
    // record and attachments.
    RLmessagePtr copy = message.cloneMessage();
    for (const QString& key :
         {messageKeys::encs, messageKeys::encsMac, messageKeys::encsCat, QStringLiteral("encsCatMac")})
        copy->delete_(key);
    // The tick count makes a new id, for example "m1" at tick 5000 becomes "m1-5000", so storing
    // the copy does not overwrite the relayed message or its record.
    copy->set(messageKeys::id, Value(id + "-" + QString::number(clock_.ticks())));
    // A temporary record, needed only to tell returnMessageResetKeys which names failed; it is not
    // queued.
    RLenvelopeDelivery record(*copy, QString(), names, names, 0);
    const QString author = returnMessageResetKeys(*copy, &record, RLnode::kUnknownRecipient);
    relayLog(3, "returned message " + id + " to " + author + " for the unknown recipients " + who);
    // The return travels as new mail of its own, with the author as its one recipient.
    queueNewMessage(copy, list{Value(author)}, nullptr, 0);
}

// ---- delivery records, re-queueing and return ----------------------------------------------

bool RLmessengerServer::recordHandOver(RLenvelopeDelivery& delivery, const QString& name, RLmessage* message) {
    const QString forwarded = getForwarding(message, name);
    // No entry means the name is not a server of this route; false reports that nothing was
    // recorded here.
    if (forwarded.isEmpty()) return false;
    // For S1 with the entry "a;b" this becomes "Forwarded to $1 for delivery to a;b on $2"; the
    // other two placeholders are passed on to deliveredTo unfilled.
    QString line = QStringLiteral("Forwarded to $1 for delivery to $0 on $2");
    replaceFirstOnce(line, QStringLiteral("$0"), forwarded);
    delivery.deliveredTo(name, line);
    return true;
}

// Goes back from the waiting next hops to the real recipients, decides their route again, keeps
// entries of transfers under way, and updates message, states and store where something changed.
listPtr RLmessengerServer::requeueRoute(RLmessagePtr message, RLenvelopeDelivery& delivery) {
    // The message is changed in place below, so its old route and count are kept to tell at the
    // end whether it must be stored again.
    const bool hadForward = message->defined(kForward);
    const QString oldForward = message->get(kForward).toString();
    const bool hadCount = message->defined(kHopCount);
    const Value oldCount = message->get(kHopCount);

    listPtr pending = delivery.getUndeliveredList();
    // Nothing waits (every next hop is under way or done): the route stays.
    if (pending->len() == 0) return pending;
    const auto table = getForwarding(message.get());
    if (table) {
        // Servers are replaced by the names behind them: waiting hops S1 and c with the table
        // "S1:a;b" give a, b and c. Without this the new decision would treat S1 as the recipient
        // and lose a and b.
        auto expanded = std::make_shared<list>();
        for (const Value& v : pending->a) {
            const QString name = v.toString();
            const QString behind = getForwarding(*table, name);
            if (!behind.isEmpty()) expanded->appendList(*listUtilities::splitList(behind, QStringLiteral(";")));
            else expanded->append(v);
            platform::syncYield();
        }
        pending = expanded;
    }
    // Removed first so that a route which is now entirely direct leaves no outdated table in the
    // message.
    message->delete_(kForward);
    std::optional<Dictionary> forward;
    listPtr nextHops = shouldForward(message.get(), *pending, forward);
    // Servers whose transfer is under way keep their entries: should that
    // transfer fail, the stored table still says whom they carried it for.
    if (table) {
        for (const auto& entry : *table) {
            if (!delivery.state->defined(entry.key) ||
                delivery.state->get(entry.key).toInt() != RLenvelopeDelivery::stateInProgress)
                continue;
            // The new decision may have needed no server, yet the running transfer still needs its
            // entry, so a table is started for it.
            if (!forward) forward = Dictionary();
            if (Value* now = forward->find(entry.key)) {
                // Chosen again: its entry names both (a copy more rather than a recipient lost).
                const listPtr names = listUtilities::splitList(now->toString(), QStringLiteral(";"));
                // Adds the old names not yet listed: a new entry "S1:c" and an old one "S1:a;b"
                // give "S1:c;a;b".
                for (const Value& n : listUtilities::splitList(entry.value.toString(), QStringLiteral(";"))->a)
                    if (!listUtilities::inStringList(n.toString(), *names)) names->append(n);
                *now = Value(listUtilities::joinList(*names, QStringLiteral(";")));
            } else {
                forward->set(entry.key, entry.value);
            }
        }
    }
    if (forward) {
        const QString text = stringUtilities::joinDictionary(*forward, QStringLiteral(":"), QStringLiteral("/"));
        // The same route again is no further hop: counting it would let mail
        // that waits for a server through many re-queues run out of hops.
        if (hadForward && text == oldForward) message->set(kForward, Value(oldForward));
        else setMessageForwarding(*message, *forward);
    }

    // Read again from the record because pending now holds the expanded recipients, while the
    // comparison must set old next hops against new ones.
    const listPtr old = delivery.getUndeliveredList();
    const bool hopsChanged = !listUtilities::listsSimilar(*old, *nextHops);
    if (hopsChanged) {
        for (const Value& v : old->a) {
            // A hop that is no longer used must lose its state, or the record would go on waiting
            // for it.
            if (!listUtilities::inStringList(v.toString(), *nextHops)) delivery.clearState(v.toString());
            platform::syncYield();
        }
        for (const Value& v : nextHops->a) {
            delivery.setState(v.toString(), RLenvelopeDelivery::statePending);
            platform::syncYield();
        }
    }
    // The stored keys follow the route whenever it changed, so a later
    // re-queue expands the servers of the route actually taken.
    const bool keysChanged = hadForward != message->defined(kForward) ||
                             oldForward != message->get(kForward).toString() ||
                             hadCount != message->defined(kHopCount) || !oldCount.same(message->get(kHopCount));
    if (hopsChanged || keysChanged) {
        std::shared_ptr<RLenvelopeDelivery> record =
            requeuing().get() == &delivery ? requeuing() : getDelivery(delivery.id);
        // The store needs a shared owner, which a plain reference cannot give. If neither the
        // record being re-queued nor the stored one is this very object, a copy is made through
        // its serialized form, with the new states already in it.
        if (record.get() != &delivery) {
            record = std::make_shared<RLenvelopeDelivery>();
            record->unserialize(delivery.serialize());
        }
        const QString id = message->get(messageKeys::id).toString();
        // The record is tried only after the message was stored. A failure is logged, and the new
        // next hops are still returned for this attempt.
        if (!messages()->trySet(id, Value(message)) || !envelopes()->trySet(id, Value(record)))
            relayLog(3, "could not store the new route of message " + id);
    }
    return nextHops;
}

// A returned message starts afresh: with the old count, one sent back for too many hops would be
// over the limit again on its way home. Without the keys, a new table starts the count at 0.
void RLmessengerServer::dropRelayKeys(RLmessage& message) {
    message.delete_(kHopCount);
    message.delete_(kForward);
    message.delete_(kReceivedChain);
}
