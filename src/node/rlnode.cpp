#include "node/rlnode.h"
#include "node/nodetext.h"

#include "platform/task.h"
#include "records/attachmentsstuff.h"

#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QNetworkInterface>

#include "foundation/betastuff.h"
#include "node/rlstuff.h"
#include "transport/transfercodec.h"
#include "platform/clock.h"
#include "platform/localnetwork.h"
#include "transport/rlreceiveconn.h"
#include "records/messagekeys.h"

namespace {
const QString kType = QStringLiteral("type");
const QString kFrom = QStringLiteral("from");

using nodeText::nodeLog;
using nodeText::sameText;

// A cipher the owner made for a peer's header. It becomes the node's own
// only when the first block it reads, the header's test block, gives the
// test text: a peer with another pass phrase can't switch the node to
// enciphering its own transfers.
class adoptOnTest : public RLencryption {
public:
    adoptOnTest(RLencryptionPtr inner, std::weak_ptr<RLnode> node) : inner_(std::move(inner)), node_(std::move(node)) {}
    QByteArray encryptBlock(const QByteArray& data) override { return inner_->encryptBlock(data); }
    std::optional<QByteArray> decryptBlock(const QByteArray& data) override {
        auto plain = inner_->decryptBlock(data);
        if (!tested_) {
            tested_ = true;
            auto node = node_.lock();
            if (node && !node->crypter() && transferCodec::passesHandshakeTest(plain)) node->setCrypter(inner_);
        }
        return plain;
    }
    QByteArray encryptForSend(const QByteArray& data) override { return inner_->encryptForSend(data); }
    QByteArray sealBlock(const QByteArray& data, const QByteArray& ad) override { return inner_->sealBlock(data, ad); }
    std::optional<QByteArray> openBlock(const QByteArray& data, const QByteArray& ad) override {
        return inner_->openBlock(data, ad);
    }
    QString type() const override { return inner_->type(); }
    // The body's blocks only pass through: the workers' cipher is the inner one's.
    RLencryptionPtr forWorkers() override { return inner_->forWorkers(); }

private:
    RLencryptionPtr inner_;
    std::weak_ptr<RLnode> node_;
    bool tested_ = false;
};
}  // namespace

// ---- the receive connection as the node answers it ------------------------------

void receiveConnReply::returnResult(const QString& text) { conn_.returnResult(text.toUtf8()); }
void receiveConnReply::returnOK() { conn_.returnOK(); }
void receiveConnReply::returnError(const QString& text) { conn_.returnError(text); }
QString receiveConnReply::peerAddress() { return conn_.conn ? conn_.conn->getAddress() : QString(); }

// The destination list as announcements reach it through the node.
class RLnode::registrar : public RLdestinationRegistrar {
public:
    explicit registrar(RLnode& node) : node_(node) {}
    void addTCPIP(const QString& name, const QString& ip, bool available, const QString& platform,
                  const QString& version, const QString& flags, bool touch) override {
        node_.announce(name, ip, available, platform, version, flags, touch);
    }
    // A hello heard (Bonjour): a known user moves only as a claim does.
    void addTCPIP(const helloPacket& packet, const QString& ip, bool available) override {
        if (!available) {
            node_.announce(packet.name, ip, available, packet.platform, packet.version, packet.flags, true);
            return;
        }
        node_.registerClaim(packet.name, ip, packet.platform, packet.version, packet.flags);
    }
    void addPingAnswer(const helloPacket& packet, const QString& ip) override { node_.registerPingAnswer(packet, ip); }
    void addTransferSender(const QString& name, const QString& ip, const QString& platform, const QString& version,
                           const QString& flags, bool enciphered) override {
        node_.registerTransferSender(name, ip, platform, version, flags, enciphered);
    }
    void setUnavailable(const QString& name) override {
        if (node_.destinationList) node_.destinationList->setUnavailable(name);
    }
    QSet<QString> knownAddresses() override {
        return node_.destinationList ? node_.destinationList->knownAddresses() : QSet<QString>();
    }
    // Announcements come in bursts: one write a moment later.
    void save() override {
        if (node_.destinationList) node_.destinationList->saveSoon();
    }

private:
    RLnode& node_;
};

// ---- parameters ------------------------------------------------------------

RLnodeParameters::RLnodeParameters(const QString& myname_, const QString& version_) {
    myname = myname_;
    version = version_;
    const QDir here = QDir::current();
    destListFile = here.filePath(QStringLiteral("destlist"));
    attachmentsFolder = here.absolutePath();
    deletedNameFile = here.filePath(QStringLiteral("deleted names"));
    privateNotesFile = here.filePath(QStringLiteral("notes"));
}

// ---- construction and closing ------------------------------------------------

RLnode::RLnode(RLnodeClient* client) : nodeClient(client), registrar_(std::make_unique<registrar>(*this)) {}

RLnode::~RLnode() = default;

void RLnode::init(const RLnodeParameters& parameters) {
    setParams(parameters);
    replayGuard_ = std::make_unique<transferReplayGuard>(
        parameters.seenTransfersFile, platform::theClock().now().toSecsSinceEpoch(),
        parameters.seenTransfersLimit > 0 ? parameters.seenTransfersLimit : transferReplayGuard::kMaxRemembered);
    destinationList = RLdestinationList::create(parameters.destListFile, parameters.deletedNameFile,
                                                parameters.privateNotesFile, this);
    if (!destinationList->defined(myname_)) {
        destinationList->setDefault(true);
        (void)destinationList->save();  // a failed write is logged (level 3); memory holds the whole file, written
                                        // again at the next save
    }
    // Bundles a crash or a kill left half received are of no message.
    if (const int n = attachmentsStuff::removeUnfinishedBundles(attachmentsFolder_))
        nodeLog(4, "removed " + QString::number(n) + " unfinished attachment bundle(s)");
    // An answered or finished transfer may make room for one that waits;
    // the start is posted, so it never runs inside the connection's event.
    auto roomMade = [this, alive = std::weak_ptr<bool>(aliveToken)] {
        if (deferredSends.empty() || startPosted) return;
        startPosted = true;
        platform::postToLoop([this, alive] {
            if (alive.lock()) startWaitingSends();
        });
    };
    sendQueue->setOnRemoved(roomMade);
    sendQueue->setOnAnswered(roomMade);
    recordsFactory = std::make_shared<RLserializableFactory>(&RLstuff::makeEmptyDestination, this);
}

void RLnode::setParams(const RLnodeParameters& parameters) {
    myname_ = parameters.myname;
    port_ = parameters.port;
    realSendToSelf = parameters.realSendToSelf;
    useCompression_ = parameters.useCompression;
    if (parameters.batchSyncs) committer_ = std::make_unique<platform::syncCommitter>();
    version_ = parameters.version;
    attachmentsFolder_ = parameters.attachmentsFolder;
}

void RLnode::close() {
    clearSendQueue(0);
    sendQueue->setOnRemoved(nullptr);
    sendQueue->setOnAnswered(nullptr);
    destinationList.reset();
}

RLdestinationRegistrar* RLnode::destinations() { return destinationList ? registrar_.get() : nullptr; }

bool RLnode::isMe(const QString& name) const { return sameText(name, myname_); }

// ---- dispatch ------------------------------------------------------------------

void RLnode::registerReceiverClient(RLreceiverClient* client, const QString& type) { receiveClients.set(type, client); }

const QString RLnode::kEncryptionRequired = QStringLiteral("encryption required");

// With encryption on, a plain transfer is served only for discovery.
bool RLnode::handleMessage(RLreceiveConn& conn, const RLmessagePtr& message) {
    receiveConnReply reply(conn);
    const QString type = message ? message->get(kType).toString() : QString();
    if (netCrypter_ && !conn.enciphered() && !sameText(type, QStringLiteral("ping"))) {
        nodeLog(5, "refused a plain \"" + type.left(64) + "\" transfer from " + reply.peerAddress());
        reply.returnError(kEncryptionRequired);
        return false;
    }
    // A message may rename or delete its own sender (control mail): the
    // name it came under is then not registered again after it.
    const QString sender = message ? message->get(kFrom).toString() : QString();
    const bool knownBefore = destinationList && !sender.isEmpty() && destinationList->defined(sender);
    goneWithItsMessage_.clear();
    onlyAPing_ = sameText(type, QStringLiteral("ping"));
    const bool kept = handleMessage(reply, message);
    if (knownBefore && destinationList && !destinationList->defined(sender))
        goneWithItsMessage_ = sender.toCaseFolded();
    return kept;
}

bool RLnode::handleMessage(RLreplyChannel& conn, const RLmessagePtr& message) {
    if (!message || !message->defined(kType)) {
        conn.returnError(QStringLiteral("no type!"));
        return false;
    }
    const QString type = message->get(kType).toString();
    if (sameText(type, QStringLiteral("ping"))) {
        conn.returnResult(QString::fromUtf8(helloPacket(*this).packet));
        return false;
    }
    if (sameText(type, QStringLiteral("bye"))) {
        receiveBye(conn, *message);
        return false;
    }
    if (sameText(type, QStringLiteral("delname"))) {
        receiveDeleteName(conn, *message);
        return false;
    }
    message->setMesssageTextEncoding();
    RLreceiverClient* client = receiveClients.value(type, nullptr);
    if (!client) {
        conn.returnError(QStringLiteral("unknown message type"));
        return false;
    }
    // A client that could not keep the message refuses it ("- " and the
    // reason), so that the sender tries again.
    RLarrival arrival;
    arrival.peerAddress = conn.peerAddress();
    const priorRecord prior = recordOf(message->get(kFrom).toString());
    arrival.senderKnown = prior.known;
    arrival.senderFlags = prior.flags;
    arrival.senderAddress = prior.ip;
    const QString reply = client->RLreceiverClientReceiveMessageFrom(message, type, false, arrival);
    if (reply.startsWith(QLatin1String("- "))) {
        conn.returnError(reply.mid(2));
        return false;
    }
    conn.returnResult(reply);
    return true;
}

void RLnode::announce(const QString& name, const QString& ip, bool available, const QString& platform_,
                      const QString& version, const QString& flags, bool touch) {
    if (!destinationList || name.isEmpty()) return;
    if (isMe(name)) {
        // Our own entry is ours to keep; another machine using our name is noted.
        if (!isOwnMachineAddress(ip)) nodeLog(3, "ignored an announcement of our own name from " + ip);
        return;
    }
    destinationList->addTCPIP(name, ip, available, platform_, version, flags, touch);
}

void RLnode::registerTransferSender(const QString& name, const QString& ip, const QString& platform_,
                                    const QString& version, const QString& flags, bool enciphered) {
    if (!destinationList || name.isEmpty()) return;
    if (netCrypter_ && !enciphered) return;  // plain traffic moves no address
    if (!goneWithItsMessage_.isEmpty() && name.toCaseFolded() == std::exchange(goneWithItsMessage_, QString())) return;
    // A name that only pings is only announced: the first to make room in a
    // full list. Its accepted mail proves it.
    const bool knownBefore = destinationList->defined(name);
    registerClaim(name, ip, platform_, version, flags);
    if (!std::exchange(onlyAPing_, false)) provedAt(name, ip);
    else if (!knownBefore) destinationList->markAnnouncedOnly(name);
}

void RLnode::provedAt(const QString& name, const QString& ip) {
    auto d = destinationList && !isMe(name) ? destinationList->dest(name) : nullptr;
    if (d && sameAddress(d->TCPIPdest.ipAddr, ip)) destinationList->markProven(name);
}

void RLnode::registerPingAnswer(const helloPacket& packet, const QString& ip) {
    registerClaim(packet.name, ip, packet.platform, packet.version, packet.flags);
    provedAt(packet.name, ip);
}

void RLnode::registerClaim(const QString& name, const QString& ip, const QString& platform_, const QString& version,
                           const QString& flags) {
    if (!destinationList || name.isEmpty()) return;
    auto d = isMe(name) ? nullptr : destinationList->dest(name);
    const QString oldIP = d ? d->TCPIPdest.ipAddr.trimmed() : QString();
    if (oldIP.isEmpty() || sameAddress(oldIP, ip) || QHostAddress(oldIP).isNull()) {
        announce(name, ip, true, platform_, version, flags, true);
        return;
    }
    // Claimed from a new address: the old one is asked first.
    const QString key = name.toCaseFolded();
    if (auto it = claims_.find(key); it != claims_.end()) {
        it->second = claim{name, ip, platform_, version, flags};  // the latest claim waits for the same answer
        return;
    }
    if (claims_.size() >= kMaxPendingClaims) {
        nodeLog(4, "too many address changes waiting; ignored " + name + " from " + ip);
        return;
    }
    claims_[key] = claim{name, ip, platform_, version, flags};
    TCPIPaddress address(oldIP, port_);
    auto ping =
        RLsendConn::create(*makeNodeMessage(QStringLiteral("ping")), address, QStringLiteral("any"), *this, nullptr);
    if (!ping) {
        claims_.erase(key);
        return;
    }
    if (!ping->myQ) {  // ended already (no endpoint): the old address does not answer
        claimChecked(key, oldIP, *ping);
        return;
    }
    ping->setOnEnded([self = weak_from_this(), key, oldIP](RLsendConn& c) {
        if (auto node = self.lock()) node->claimChecked(key, oldIP, c);
    });
}

void RLnode::claimChecked(const QString& key, const QString& oldIP, const RLsendConn& ping) {
    auto it = claims_.find(key);
    if (it == claims_.end()) return;
    const claim c = std::move(it->second);
    claims_.erase(it);
    if (ping.outcome == RLsendOutcome::delivered && sameText(ping.helloName, c.name)) {
        nodeLog(3, "name conflict: " + c.name + " claimed from " + c.ip + " while " + oldIP + " still answers as " +
                       c.name + "; the address stays");
        return;
    }
    if (ping.outcome == RLsendOutcome::closedUnanswered) {
        // Something listens there but was too busy to answer: the old
        // address is not known to be gone, so it stays until a later claim.
        nodeLog(4, c.name + " claimed from " + c.ip + " while " + oldIP + " was too busy to answer; the address stays");
        return;
    }
    if (!destinationList) return;
    announce(c.name, c.ip, true, c.platform, c.version, c.flags, true);
    destinationList->saveSoon();
}

void RLnode::checkGoodbye(const QString& name) {
    auto d = destinationList && !isMe(name) ? destinationList->dest(name) : nullptr;
    if (!d || !d->isAvailable()) return;
    const QString ip = d->TCPIPdest.ipAddr.trimmed();
    if (ip.isEmpty() || QHostAddress(ip).isNull()) return;
    const QString key = name.toCaseFolded();
    if (goodbyes_.contains(key)) return;
    if (goodbyes_.size() >= kMaxPendingGoodbyes) {
        nodeLog(4, "too many goodbyes waiting for their check; ignored the one of " + name);
        return;
    }
    goodbyes_.insert(key);
    TCPIPaddress address(ip, port_);
    auto ping =
        RLsendConn::create(*makeNodeMessage(QStringLiteral("ping")), address, QStringLiteral("any"), *this, nullptr);
    if (!ping) {
        goodbyes_.erase(key);
        return;
    }
    if (!ping->myQ) {  // ended already (no endpoint): nobody answers there
        goodbyeChecked(name, ip, *ping);
        return;
    }
    ping->setOnEnded([self = weak_from_this(), name, ip](RLsendConn& c) {
        if (auto node = self.lock()) node->goodbyeChecked(name, ip, c);
    });
}

void RLnode::goodbyeChecked(const QString& name, const QString& ip, const RLsendConn& ping) {
    if (goodbyes_.erase(name.toCaseFolded()) == 0 || !destinationList) return;
    const bool answered = ping.outcome == RLsendOutcome::delivered && sameText(ping.helloName, name);
    // Busy, refused or stopped on our side: something is there, or we can't
    // tell; she stays until a goodbye is proved.
    const bool unsure = ping.outcome == RLsendOutcome::closedUnanswered || ping.outcome == RLsendOutcome::refused ||
                        ping.outcome == RLsendOutcome::aborted;
    if (answered || unsure) {
        nodeLog(4, "a goodbye of " + name + " was heard, but " + ip +
                       (answered ? " still answers as " + name : QStringLiteral(" could not be asked")) +
                       "; the user stays available");
        return;
    }
    auto d = destinationList->dest(name);
    if (!d || !sameAddress(d->TCPIPdest.ipAddr, ip)) return;  // moved meanwhile: the new address is hers
    nodeLog(5, name + " said goodbye and " + ip + " no longer answers: away");
    destinationList->setUnavailable(name);
}

// A user leaving: only the address we know the user at may say so, and the
// message itself changes nothing else of the record.
void RLnode::receiveBye(RLreplyChannel& conn, RLmessage& message) {
    conn.returnOK();
    if (!destinationList) return;
    const QString name = message.get(kFrom).toString();
    const QString ip = conn.peerAddress();
    auto d = destinationList->dest(name);
    if (!d || isMe(name)) return;
    if (!sameAddress(d->TCPIPdest.ipAddr, ip)) {
        nodeLog(5, "ignored a goodbye of " + name + " from " + ip + ", known at " + d->TCPIPdest.ipAddr);
        return;
    }
    destinationList->setUnavailable(name);
}

// A user deleted by another node: only a relay server at its recorded address
// may delete names, and never with a time still to come.
void RLnode::receiveDeleteName(RLreplyChannel& conn, RLmessage& message) {
    conn.returnOK();
    if (!destinationList) return;
    const QString sender = message.get(kFrom).toString();
    const QString name = message.get(QStringLiteral("name")).toString();
    const QString ip = conn.peerAddress();
    const bool allowed = RLdestination::isValidName(name) && mayDeleteNames(sender, ip);
    nodeLog(4, QStringLiteral("%1 deleting %2 asked by %3 from %4")
                   .arg(allowed ? QStringLiteral("accepted") : QStringLiteral("ignored"), name.left(255),
                        sender.left(255), ip));
    if (!allowed) return;
    const double now = platform::theClock().totalSeconds();
    double time = message.get(messageKeys::date).toString().toDouble();
    if (!(time <= now)) time = now;  // later than now, or not a number
    doDeleteName(name, time);
}

bool RLnode::mayDeleteNames(const QString& sender, const QString& ip) {
    // A self-declared server flag proves nothing: the authority names who may.
    const priorRecord record = recordOf(sender);
    return record.known && sameAddress(record.ip, ip) && nameAuthority_ && nameAuthority_->mayDeleteNames(sender);
}

RLnode::priorRecord RLnode::recordOf(const QString& sender) const {
    priorRecord current;
    if (auto d = destinationList ? destinationList->dest(sender) : nullptr) {
        current.known = true;
        current.flags = d->flags;
        current.ip = d->TCPIPdest.ipAddr;
    }
    return current;
}

bool RLnode::sameAddress(const QString& a, const QString& b) {
    const QHostAddress ha(a.trimmed()), hb(b.trimmed());
    if (ha.isNull() || hb.isNull()) return false;
    return ha.isEqual(hb, QHostAddress::ConvertV4MappedToIPv4);
}

bool RLnode::isOwnMachineAddress(const QString& ip) {
    const QHostAddress a(ip.trimmed());
    if (a.isNull()) return false;
    if (a.isLoopback()) return true;
    const auto own = QNetworkInterface::allAddresses();
    return std::any_of(own.begin(), own.end(),
                       [&](const QHostAddress& o) { return o.isEqual(a, QHostAddress::ConvertV4MappedToIPv4); });
}

// ---- cipher choice -------------------------------------------------------------

int32_t RLnode::getCrypter(const QByteArray& data, RLencryptionPtr& crypterOut, QString& error) {
    crypterOut.reset();
    // The transfer's own header reader; a prefix that can still become a
    // header waits for more data.
    const transferCodec::cipherHeaderParts header = transferCodec::parseCipherHeader(data);
    using State = transferCodec::cipherHeaderParts::State;
    if (header.state == State::malformed || data.isEmpty()) {
        error = QStringLiteral("malformed encryption header");
        return 0;
    }
    if (header.state == State::incomplete) return 0;
    const int32_t consumed = int32_t(header.length);

    // The node's own cipher serves every peer; without one, the owner is
    // asked for the header's type, and that cipher becomes the node's only
    // once it has read the test block.
    RLencryptionPtr candidate = netCrypter_;
    const bool madeNow = !candidate;
    if (madeNow && nodeClient) candidate = nodeClient->RLnodeClientMakeCrypter(header.type, error);
    if (!candidate) {
        if (error.isEmpty()) error = QStringLiteral("unknown error while creating decrypter");
        return consumed;
    }
    if (!transferCodec::passesHandshakeTest(candidate->decryptBlock(header.testBlock))) {
        error = QStringLiteral("unable to decrypt test string");
        return consumed;
    }
    if (madeNow) setCrypter(candidate);
    crypterOut = candidate;
    return consumed;
}

RLencryptionPtr RLnode::getCrypter(const QString& type, QString& error) {
    if (netCrypter_) return netCrypter_;
    RLencryptionPtr made = nodeClient ? nodeClient->RLnodeClientMakeCrypter(type, error) : nullptr;
    if (!made) return nullptr;
    return std::make_shared<adoptOnTest>(made, weak_from_this());
}

QString RLnode::admitTransfer(const transferCodec::transferOpening& opening, const QString& from) {
    if (!replayGuard_) replayGuard_ = std::make_unique<transferReplayGuard>(QString(), 0);
    const QString refusal = replayGuard_->admit(opening, platform::theClock().now().toSecsSinceEpoch(), from);
    if (refusal.isEmpty()) return refusal;
    if (refusal == QLatin1String("too many transfers")) {
        // A flood from one sender is logged when it begins, not per transfer.
        const int64_t now = platform::theClock().microseconds();
        if (floodLogged_.size() > 1024) floodLogged_.clear();
        auto it = floodLogged_.find(from);
        if (it != floodLogged_.end() && now - *it < 60 * 1000000LL) return refusal;
        floodLogged_.insert(from, now);
        nodeLog(4, refusal + " from " + from + ": its share of the transfer ids is full");
        return refusal;
    }
    nodeLog(5, refusal + ": " + QString::fromLatin1(opening.id.toHex()));
    return refusal;
}

// ---- subnet, flags, renames ------------------------------------------------------

bool RLnode::isAddressInMySubnet(const QString& ip) {
    const auto& net = platform::localNetwork();
    return RLstuff::sameSubnet(ip, net.defaultAddress(), net.subnetMask());
}

void RLnode::myFlagsSet(const QString& flag) {
    if (flag.isEmpty() || RLstuff::RLNhasNodeFlag(myFlags_, flag)) return;
    myFlags_ += flag;
    flagsChanged();
}

void RLnode::myFlagsClear(const QString& flag) {
    if (!RLstuff::RLNhasNodeFlag(myFlags_, flag)) return;
    myFlags_.remove(flag, Qt::CaseInsensitive);
    flagsChanged();
}

void RLnode::apply(const networkSettings& s) {
    port_ = s.listenPort;
    if (s.server) {
        myFlagsSet(kServerFlag);
    } else if (RLstuff::RLNhasNodeFlag(myFlags_, kServerFlag)) {
        if (destinationList) destinationList->clearList();
        myFlagsClear(kServerFlag);
    }
    // Traffic is enciphered with the phrase in force from now on.
    const std::pair<bool, QString> cipher{s.useEncryption, s.useEncryption ? s.netPass : QString()};
    if (appliedCipher_ != cipher) {
        appliedCipher_ = cipher;
        setCrypter(s.useEncryption ? std::make_shared<RLencryptionStandard>(s.netPass) : nullptr);
    }
    setUseCompression(s.useCompression);
}

// The own entry carries the flags; peers see them with the next message,
// hello or registration.
void RLnode::flagsChanged() {
    if (!destinationList) return;
    if (auto me = destinationList->dest(myname_)) me->flags = myFlags_;
    (void)destinationList->save();
}

void RLnode::doChangeName(const QString& oldName, const QString& newName, double time) {
    if (!destinationList->changeName(oldName, newName, time)) return;
    if (isMe(oldName)) {
        if (nodeClient) nodeClient->RLnodeClientOwnNameChanged(newName);
        myname_ = newName;
    }
    (void)destinationList->save();
}

void RLnode::doDeleteName(const QString& name, double time) { doDeleteNameResult(name, time); }

bool RLnode::doDeleteNameResult(const QString& name, double time) {
    if (isMe(name)) return false;
    destinationList->delete_(name, time, true);
    (void)destinationList->save();
    return true;
}
