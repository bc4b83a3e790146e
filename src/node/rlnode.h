// This machine on the network: the local user's identity as peers see it,
// the node port, the list of known users, the send queue of live outgoing
// transfers, the optional network cipher and the receive clients by message
// type. Every message that arrives ends in handleMessage; every message this
// node sends starts in one of the send operations.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "foundation/list.h"
#include "node/nodeconnections.h"
#include "node/rldestinationlist.h"
#include "platform/casedict.h"
#include "records/networksettings.h"
#include "records/nodefacts.h"
#include "records/rlmessage.h"
#include "transport/encryption.h"
#include "transport/hellopacket.h"
#include "platform/files.h"
#include "transport/replayguard.h"
#include "transport/rlconn.h"
#include "transport/rlsendconn.h"
#include "transport/rlserver.h"

class RLattacher;

// What a node is built from.
class RLnodeParameters {
public:
    RLnodeParameters(const QString& myname, const QString& version);

    bool useCompression = true;
    // True: the syncs that make received and stored messages durable run
    // on a worker thread that batches what arrives together (the program);
    // false: on the event loop, one group at a time (tests of the layers).
    bool batchSyncs = false;
    int32_t port = 3484;
    QString myname;
    // True: a message to the own name travels over the network like any
    // other; false: it is delivered inside the node.
    bool realSendToSelf = false;
    QString version;
    QString destListFile;       // "destlist" in the current folder
    QString attachmentsFolder;  // the current folder
    QString deletedNameFile;    // "deleted names" in the current folder
    QString privateNotesFile;   // "notes" in the current folder
    // The journal of admitted enciphered transfers ("transfers seen" in the
    // Data folder); empty keeps them in memory only.
    QString seenTransfersFile;
    // Transfer ids it holds at most (0: the guard's own bound).
    int seenTransfersLimit = 0;
};

// The node's owner, the application.
class RLnodeClient {
public:
    virtual ~RLnodeClient() = default;
    // A network cipher of the named type; none (with a reason in error, when
    // it has one) for a type it can't make.
    virtual RLencryptionPtr RLnodeClientMakeCrypter(const QString& type, QString& error) = 0;
    // The local user has a new name through a rename: the owner stores it in
    // the identity without calling the identity's listeners.
    virtual void RLnodeClientOwnNameChanged(const QString& newName) = 0;
};

// Where an arriving message came from: the transfer's peer address, and the
// record this node held of the sender (the message's "from") before the
// transfer announced it. A message the node delivered to its own user is
// local and has no peer.
struct RLarrival {
    bool local = false;
    QString peerAddress;
    bool senderKnown = false;
    QString senderFlags;
    QString senderAddress;
};

// A receiver of dispatched messages of one type. Returns the reply text
// (empty, or CR LF-terminated lines) that goes back inside the acceptance,
// or "- " and a reason to refuse the message (it could not be kept).
// isLocal is true for a message the node delivered to its own user.
class RLreceiverClient {
public:
    virtual ~RLreceiverClient() = default;
    virtual QString RLreceiverClientReceiveMessage(const RLmessagePtr& message, const QString& type, bool isLocal) = 0;
    // The same, with where the message came from; the node calls this one.
    virtual QString RLreceiverClientReceiveMessageFrom(const RLmessagePtr& message, const QString& type, bool isLocal,
                                                       const RLarrival& arrival) {
        (void)arrival;
        return RLreceiverClientReceiveMessage(message, type, isLocal);
    }
};

// Who may delete users from this node's list with a "delname": the relay
// says (a server of its routing setting, a trusted control sender). Without
// one no peer may.
class RLnameAuthority {
public:
    virtual ~RLnameAuthority() = default;
    // Whether the sender, at the address this node records for it, may delete names.
    virtual bool mayDeleteNames(const QString& sender) = 0;
};

class RLnode : public RLnodeFacts, public helloSource, public RLconnNode, public std::enable_shared_from_this<RLnode> {
public:
    // The flag letter of a relay server.
    static inline const QString kServerFlag = QStringLiteral("s");
    // What the sender client hears of a recipient no transfer was started to.
    static const QString kUnknownRecipient;
    static const QString kRecipientUnavailable;

    // Builds and initialises a node (the list loaded or written, the own
    // entry present). The client must outlive the node.
    template <class T = RLnode>
    static std::shared_ptr<T> make(const RLnodeParameters& parameters, RLnodeClient* client) {
        auto n = std::make_shared<T>(client);
        n->init(parameters);
        return n;
    }
    explicit RLnode(RLnodeClient* client);
    ~RLnode() override;

    // Construction after the object exists: parameters, destination list,
    // own entry.
    virtual void init(const RLnodeParameters& parameters);
    virtual void setParams(const RLnodeParameters& parameters);
    // Aborts every live transfer and drops the destination list.
    virtual void close();

    // ---- dispatch ----
    virtual void registerReceiverClient(RLreceiverClient* client, const QString& type);
    // Answers the node's own types and hands every other type to its receive
    // client; exactly one answer is given. True when a receive client took
    // the message (and with it its bundle).
    virtual bool handleMessage(RLreplyChannel& conn, const RLmessagePtr& message);
    bool handleMessage(RLreceiveConn& conn, const RLmessagePtr& message) override;
    platform::syncCommitter* syncCommitter() override { return committer_.get(); }

    // ---- outgoing ----
    virtual RLmessagePtr makeIDMessage(const QString& id, const list& recipients, const Value& text,
                                       RLattacher* attacher);
    virtual void sendMessage(const RLmessagePtr& message, const list& names, RLtransferProgressInterface* progress,
                             RLnodeSenderClient* client);
    virtual void sendMessage(const RLmessagePtr& message, const QString& names);
    virtual void sendPing(const QString& ip, int32_t batch, QString& label);
    virtual void sendGoodBye(bool outsideSubnetOnly);
    virtual void sendDeleteName(const QString& name);
    virtual QString getPlatformDests(const QString& platform, const list& names);

    // ---- the send queue ----
    virtual int32_t batchCount(int32_t batch);
    virtual void clearSendQueue(int32_t batch);
    virtual std::shared_ptr<RLsendConn> isMessageInSendQueue(const QString& id);
    // Aborts every live transfer of that message.
    virtual void abortMessageSend(const QString& id);
    virtual void pollSendQueue();

    // ---- cipher, subnet, flags, renames ----
    // Examines the start of a transfer that begins with a cipher header; see
    // docs/DESIGN.md (Node) for the results.
    virtual int32_t getCrypter(const QByteArray& data, RLencryptionPtr& crypter, QString& error);
    // The cipher a receive connection reads a header of this type with.
    RLencryptionPtr getCrypter(const QString& type, QString& error) override;
    // Refuses a transfer sent more than a day from this node's clock, or one
    // admitted before (docs/PROTOCOL.md, cipher "std").
    // A refusal for too many transfers is logged once a minute per sender.
    QString admitTransfer(const transferCodec::transferOpening& opening, const QString& from) override;
    virtual void setCrypter(RLencryptionPtr c) { netCrypter_ = std::move(c); }
    virtual bool isAddressInMySubnet(const QString& ip);
    virtual void myFlagsSet(const QString& flag);
    virtual void myFlagsClear(const QString& flag);
    // Applies the network settings the node owns: its port, the server
    // flag (turned off, the known users go with it), the cipher of the
    // network phrase and compression. What is already in force stays.
    void apply(const networkSettings& settings);
    virtual void doChangeName(const QString& oldName, const QString& newName, double time);
    virtual void doDeleteName(const QString& name, double time);
    // False when the name was the node's own (nothing deleted).
    virtual bool doDeleteNameResult(const QString& name, double time);

    // ---- what the connections and the records read ----
    RLconnRegistryPtr sendQ() override { return sendQueue; }
    RLencryptionPtr crypter() override { return netCrypter_; }
    // The list of known users as announcements reach it; none after close.
    RLdestinationRegistrar* destinations() override;
    QString attachmentsFolder() override { return attachmentsFolder_; }
    QString attachmentsFolder() const override { return attachmentsFolder_; }
    QString myname() const override { return myname_; }
    QString version() const override { return version_; }
    QString myFlags() const override { return myFlags_; }
    bool useCompression() const override { return useCompression_; }
    void setUseCompression(bool on) { useCompression_ = on; }
    QString helloName() const override { return myname_; }
    QString helloVersion() const override { return version_; }
    QString helloFlags() const override { return myFlags_; }

    // Whether an address is one of this machine's own (loopback included).
    static bool isOwnMachineAddress(const QString& ip);
    // Whether two address texts name the same IP address.
    static bool sameAddress(const QString& a, const QString& b);

    RLconnRegistryPtr sendQueue = std::make_shared<RLconnRegistry>();
    // A peer serves at most this many unanswered connections from one
    // address and resets the rest; so at most this many transfers and pings
    // not yet answered go to one address at a time, and further transfers
    // wait their turn in order. A ping is never held back: one started while
    // the address is full may be reset, which its asker hears as "busy".
    static constexpr int kMaxSendsPerAddress = RLserver::kMaxPerAddress;
    int waitingSends() const { return int(deferredSends.size()); }
    RLdestinationListPtr destinationList;
    // The maker of the records this node's stores hold: its messages know
    // this node (and its attachments folder), not another node of the process.
    std::shared_ptr<RLserializableFactory> recordsFactory;
    // The node port: where peers are sent to and where it listens.
    int32_t port() const { return port_; }
    bool realSendToSelf = false;
    platform::CaseDict<RLreceiverClient*> receiveClients;
    RLnodeClient* nodeClient = nullptr;
    // Who may delete names; none: nobody. It must outlive the node, or be
    // taken back (set to none) before it goes.
    void setNameAuthority(RLnameAuthority* authority) { nameAuthority_ = authority; }
    RLnameAuthority* nameAuthority() const { return nameAuthority_; }
    // Claims of a known user from a new address waiting for the old address's answer.
    int pendingClaims() const { return int(claims_.size()); }
    static constexpr size_t kMaxPendingClaims = 32;
    // A goodbye that nothing proves (a UDP datagram, whose source anyone may
    // write): the user's recorded address is pinged, and she goes away only
    // when it no longer answers as her. One check per user at a time, at
    // most kMaxPendingGoodbyes in all; meanwhile she stays available.
    virtual void checkGoodbye(const QString& name);
    int pendingGoodbyes() const { return int(goodbyes_.size()); }
    static constexpr size_t kMaxPendingGoodbyes = 32;
    static const QString kEncryptionRequired;  // "encryption required"

private:
    // The cipher settings last applied (none before the first apply).
    std::optional<std::pair<bool, QString>> appliedCipher_;
    RLencryptionPtr netCrypter_;
    int32_t port_ = 3484;
    RLnameAuthority* nameAuthority_ = nullptr;

protected:
    class registrar;
    friend class registrar;

    // The name is the node's own (letter case ignored).
    bool isMe(const QString& name) const;
    // An announcement of a user (a transfer's sender, a ping's answer): our
    // own name is never taken from outside, and is logged when it comes from
    // another machine.
    virtual void announce(const QString& name, const QString& ip, bool available, const QString& platform,
                          const QString& version, const QString& flags, bool touch);
    // The sender of a complete, accepted transfer. With encryption on, a
    // plain transfer moves no address. A known user claimed from a new
    // address moves there only when its old address no longer answers a
    // ping as that user; else the claim is logged as a name conflict.
    virtual void registerTransferSender(const QString& name, const QString& ip, const QString& platform,
                                        const QString& version, const QString& flags, bool enciphered);
    // A known user announced from a new address (a transfer, a ping's
    // answer, a hello heard) moves there only when its old address no longer
    // answers a ping as that user.
    virtual void registerClaim(const QString& name, const QString& ip, const QString& platform, const QString& version,
                               const QString& flags);
    // The answer to one of our pings: a claim as above. It earns no trust:
    // a server counts for control mail only when our settings name it.
    virtual void registerPingAnswer(const helloPacket& packet, const QString& ip);
    void claimChecked(const QString& key, const QString& oldIP, const RLsendConn& ping);
    virtual void receiveBye(RLreplyChannel& conn, RLmessage& message);
    virtual void receiveDeleteName(RLreplyChannel& conn, RLmessage& message);
    // Whether a "delname" from this sender may delete a user: a relay server
    // at its recorded address, as it was recorded before this transfer.
    virtual bool mayDeleteNames(const QString& sender, const QString& ip);
    // Copies the flags into the own entry and saves the list.
    void flagsChanged();
    // A message of the node's own types ("ping", "bye", "delname").
    RLmessagePtr makeNodeMessage(const QString& type);
    // One transfer of the message to every available user but ourselves.
    void sendToAvailable(const RLmessagePtr& message, bool outsideSubnetOnly);
    // The live send connections the test picks, taken before any is aborted.
    std::vector<std::shared_ptr<RLsendConn>> collect(const std::function<bool(RLsendConn&)>& wanted);
    void abortAll(const std::vector<std::shared_ptr<RLsendConn>>& conns);

    // Transfers waiting for a free connection to their address.
    struct deferredSend {
        RLmessagePtr message;
        QString name;
        RLtransferProgressInterface* progress = nullptr;
        RLnodeSenderClient* client = nullptr;
    };
    std::deque<deferredSend> deferredSends;
    bool startPosted = false;
    std::shared_ptr<bool> aliveToken = std::make_shared<bool>(true);
    // Starts the transfer of a message to one user, or makes it wait when
    // its address already has its share of live transfers.
    void sendTo(const RLmessagePtr& message, const QString& name, RLtransferProgressInterface* progress,
                RLnodeSenderClient* client, bool mayWait);
    int liveSendsTo(const QString& ip);
    // Starts the waiting transfers whose address has room, in order.
    void startWaitingSends();

    // A user's record as this node holds it (a transfer's sender is
    // registered only after its message has been handled).
    struct priorRecord {
        bool known = false;
        QString flags;
        QString ip;
    };
    priorRecord recordOf(const QString& sender) const;

    // A claim of a known user from a new address, by folded name.
    struct claim {
        QString name, ip, platform, version, flags;
    };
    std::map<QString, claim> claims_;
    // Goodbyes waiting for their ping, by folded name.
    std::set<QString> goodbyes_;
    void goodbyeChecked(const QString& name, const QString& ip, const RLsendConn& ping);
    // The folded name of a sender its own message renamed or deleted.
    QString goneWithItsMessage_;
    // Senders whose "too many transfers" was last logged, and when (microseconds).
    QHash<QString, int64_t> floodLogged_;
    // The transfer being handled is a ping: its sender is only announced.
    bool onlyAPing_ = false;
    // The user recorded at ip delivered or answered: no longer only announced.
    void provedAt(const QString& name, const QString& ip);

    std::unique_ptr<RLdestinationRegistrar> registrar_;
    std::unique_ptr<transferReplayGuard> replayGuard_;
    QString myname_;
    QString version_;
    QString myFlags_;
    QString attachmentsFolder_;
    bool useCompression_ = true;
    std::unique_ptr<platform::syncCommitter> committer_;
};
using RLnodePtr = std::shared_ptr<RLnode>;
