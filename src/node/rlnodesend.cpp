// The outgoing side of the node: building user messages, one send connection
// per recipient, the node's own messages, and the send queue.
#include "foundation/betastuff.h"
#include "node/rlnode.h"
#include "node/nodetext.h"
#include "node/rlstuff.h"
#include "platform/task.h"
#include "records/rlattacher.h"
#include "transport/pf5endpoint.h"
#include "records/messagekeys.h"

namespace {
using nodeText::nodeLog;
using nodeText::sameText;
}  // namespace

// Given to the client when the name has no entry in the destination list, or when there is no
// list; the next text is for a listed recipient whose entry yields no address.
const QString RLnode::kUnknownRecipient = QStringLiteral("unknown recipient");
const QString RLnode::kRecipientUnavailable = QStringLiteral("recipient is not available");

RLmessagePtr RLnode::makeIDMessage(const QString& id, const list& recipients, const Value& text, RLattacher* attacher) {
    auto m = std::make_shared<RLmessage>(QStringLiteral("msg"), *this, listUtilities::joinList(recipients, ";"));
    m->set(messageKeys::id, Value(id));
    m->set(messageKeys::text, text);
    if (text.textEncoding() != platform::encodings::None)
        m->set(QStringLiteral("encoding"), Value(int32_t(text.textEncoding())));
    if (attacher && attacher->getCount() > 0) {
        // One recipient on a Mac is enough to have the attachments bundled as macbin for
        // everybody, since the bundle is made once for the shared message.
        const bool macBinary = !getPlatformDests(QStringLiteral("mac"), recipients).isEmpty();
        m->set(messageKeys::attachmentNames, Value(attacher->getText(QStringLiteral(", "))));
        auto set = attacher->bundleAttachments(attachmentsFolder_, useCompression_,
                                               macBinary ? QStringLiteral("macbin") : QStringLiteral("none"));
        if (set) m->setAttachments(set.get(), macBinary);
    }
    return m;
}

QString RLnode::getPlatformDests(const QString& platform_, const list& names) {
    QStringList out;
    for (int i = 0; i < names.len(); ++i) {
        const QString name = names.get(i).toString();
        auto d = destinationList ? destinationList->dest(name) : nullptr;
        // Only the first three characters count, so a platform text of "macintosh" would match
        // "mac". Names missing from the list are left out.
        if (d && sameText(d->platform.left(3), platform_.left(3))) out << name;
        platform::syncYield();
    }
    return out.join(QLatin1Char(';'));
}

void RLnode::sendMessage(const RLmessagePtr& message, const list& names, RLtransferProgressInterface* progress,
                         RLnodeSenderClient* client) {
    const QString id = message->get(messageKeys::id).toString();
    for (int i = 0; i < names.len(); ++i) {
        const QString name = names.get(i).toString();
        if (realSendToSelf || !isMe(name)) {
            sendTo(message, name, progress, client, true);
        } else {
            const QString type = message->get(QStringLiteral("type")).toString();
            // The receiver gets a copy, because the same message object still serves the other
            // recipients in the loop.
            auto copy = message->cloneMessage();
            RLarrival here;
            here.local = true;
            if (RLreceiverClient* receiver = receiveClients.value(type, nullptr))
                receiver->RLreceiverClientReceiveMessageFrom(copy, type, true, here);
            if (client) client->RLsenderClientFinishedWithoutConnection(id, name, QString());
        }
        platform::syncYield();
    }
}

namespace {
// Gives null for a queue entry of another kind or one whose myQ is gone; the queue walks below
// skip those nulls.
std::shared_ptr<RLsendConn> asSend(const std::shared_ptr<RLconn>& c) {
    auto s = std::dynamic_pointer_cast<RLsendConn>(c);
    return s && s->myQ ? s : nullptr;  // still live
}
}  // namespace

void RLnode::sendTo(const RLmessagePtr& message, const QString& name, RLtransferProgressInterface* progress,
                    RLnodeSenderClient* client, bool mayWait) {
    // The address is looked up before the limit is tested, so a recipient without one is reported
    // at once and takes no place in the waiting line.
    auto d = destinationList ? destinationList->dest(name) : nullptr;
    auto address = d ? d->makeAddress(port_) : nullptr;
    if (!address) {
        // A recipient without a transfer is told at once, so that it can't
        // stay "in progress".
        const QString why = d ? kRecipientUnavailable : kUnknownRecipient;
        nodeLog(5, "not sent to " + name + ": " + why);
        if (client)
            client->RLsenderClientFinishedWithoutConnection(message->get(messageKeys::id).toString(), name, why);
        return;
    }
    // A new transfer also waits when anything else is waiting, even for another address, so it
    // can't overtake earlier ones. startWaitingSends passes mayWait as false; otherwise the
    // entries it has already put back would send each later one back to the line too.
    if (mayWait && (liveSendsTo(address->address) >= kMaxSendsPerAddress || !deferredSends.empty())) {
        deferredSends.push_back(deferredSend{message, name, progress, client});
        nodeLog(6, "transfer to " + name + " waits for a free connection");
        return;
    }
    RLsendConn::create(*message, *address, d->platform, *this, progress, client);
}

int RLnode::liveSendsTo(const QString& ip) {
    // What the peer counts against its limit: each of our connections it
    // has not answered yet, pings included. One whose reply has come is
    // only closing.
    int n = 0;
    for (const auto& c : sendQueue->connections())
        if (auto s = asSend(c); s && !s->done && s->conn && s->conn->getAddress() == ip) ++n;
    return n;
}

void RLnode::startWaitingSends() {
    // Cleared before the pass, so that a value set while the pass runs is kept.
    startPosted = false;
    // Each waiting transfer is looked at once, in order; those whose
    // address is still full keep their place.
    std::deque<deferredSend> pending;
    // The line is emptied into a local one, so entries put back during the pass aren't met again
    // and the loop ends. With A, B and C waiting and only B's address free, B starts and A and C
    // remain, in that order.
    pending.swap(deferredSends);
    while (!pending.empty()) {
        deferredSend next = std::move(pending.front());
        pending.pop_front();
        // Looked up anew, as the destination may have changed during the wait. If it no longer has
        // an address, sendTo reports that to the client and the entry is gone.
        auto d = destinationList ? destinationList->dest(next.name) : nullptr;
        auto address = d ? d->makeAddress(port_) : nullptr;
        if (address && liveSendsTo(address->address) >= kMaxSendsPerAddress) deferredSends.push_back(std::move(next));
        else sendTo(next.message, next.name, next.progress, next.client, false);
    }
}

void RLnode::sendMessage(const RLmessagePtr& message, const QString& names) {
    sendMessage(message, *listUtilities::splitList(names, QStringLiteral(";")), nullptr, nullptr);
}

RLmessagePtr RLnode::makeNodeMessage(const QString& type) {
    return std::make_shared<RLmessage>(type, *this, QString());
}

// Goes straight to the given address, past the destination list and the waiting line. When no
// connection is made, label keeps the caller's value.
void RLnode::sendPing(const QString& ip, int32_t batch, QString& label) {
    TCPIPaddress address(ip, port_);
    auto conn =
        RLsendConn::create(*makeNodeMessage(QStringLiteral("ping")), address, QStringLiteral("any"), *this, nullptr);
    if (!conn) return;
    label = conn->label;
    conn->setBatchID(batch);
}

void RLnode::sendToAvailable(const RLmessagePtr& message, bool outsideSubnetOnly) {
    if (!destinationList) return;
    listPtr users;
    destinationList->getAvailableList(users);
    for (int i = 0; users && i < users->len(); ++i) {
        auto d = users->get(i).as<RLdestination>();
        // Connections are created directly rather than through sendTo, so these messages neither
        // wait for a free connection nor report a recipient without an address.
        if (d && !isMe(d->name) && !(outsideSubnetOnly && isAddressInMySubnet(d->TCPIPdest.ipAddr))) {
            if (auto address = d->makeAddress(port_))
                RLsendConn::create(*message, *address, QStringLiteral("any"), *this, nullptr);
        }
        platform::syncYield();
    }
}

void RLnode::sendGoodBye(bool outsideSubnetOnly) {
    sendToAvailable(makeNodeMessage(QStringLiteral("bye")), outsideSubnetOnly);
}

void RLnode::sendDeleteName(const QString& name) {
    auto m = makeNodeMessage(QStringLiteral("delname"));
    m->set(QStringLiteral("name"), Value(name));
    sendToAvailable(m, false);
}

// ---- the send queue ----------------------------------------------------------------

int32_t RLnode::batchCount(int32_t batch) {
    int32_t n = 0;
    for (const auto& c : sendQueue->connections())
        if (auto s = asSend(c); s && s->batchID() == batch) ++n;
    return n;
}

// Gathers first and leaves the acting to abortAll, so the aborts happen outside the walk over the
// queue; the shared pointers keep the connections alive meanwhile.
std::vector<std::shared_ptr<RLsendConn>> RLnode::collect(const std::function<bool(RLsendConn&)>& wanted) {
    std::vector<std::shared_ptr<RLsendConn>> out;
    for (const auto& c : sendQueue->connections()) {
        if (auto s = asSend(c); s && wanted(*s)) out.push_back(s);
        platform::syncYield();
    }
    return out;
}

void RLnode::abortAll(const std::vector<std::shared_ptr<RLsendConn>>& conns) {
    for (const auto& c : conns) {
        c->abort();
        platform::syncYield();
    }
}

// Batch 0 stands for everything. The waiting line is cleared before the aborts, so that a
// connection they free can't be taken by a transfer that was meant to go too.
void RLnode::clearSendQueue(int32_t batch) {
    if (batch == 0) deferredSends.clear();  // waiting transfers belong to no batch
    abortAll(collect([&](RLsendConn& c) { return batch == 0 || c.batchID() == batch; }));
}

std::shared_ptr<RLsendConn> RLnode::isMessageInSendQueue(const QString& id) {
    // An empty id would match a connection whose msgID is empty.
    if (id.isEmpty()) return nullptr;
    // Returns the first match only, though a message to several recipients can have several.
    // Transfers still in deferredSends aren't looked at.
    for (const auto& c : sendQueue->connections()) {
        if (auto s = asSend(c); s && sameText(s->msgID, id)) return s;
        platform::syncYield();
    }
    return nullptr;
}

// A message to several recipients has one live transfer per recipient; all go.
void RLnode::abortMessageSend(const QString& id) {
    if (id.isEmpty()) return;
    // Waiting transfers of the message never start; none has begun, so
    // nothing is reported for them.
    std::erase_if(deferredSends,
                  [&](const deferredSend& w) { return sameText(w.message->get(messageKeys::id).toString(), id); });
    abortAll(collect([&](RLsendConn& c) { return sameText(c.msgID, id); }));
}

void RLnode::pollSendQueue() {
    for (const auto& c : sendQueue->connections()) {
        // The cast gives null for other kinds of endpoint and for a connection without one, so
        // both are passed over.
        if (auto s = asSend(c))
            if (auto* e = dynamic_cast<PF5endpoint*>(s->conn.get())) e->poll();
        platform::syncYield();
    }
}
