// Server status, user-list synchronisation and control mail of the relay
// messenger: sending, the sender check, and applying what was received.
#include <algorithm>

#include "foundation/serializable.h"
#include "node/rlnode.h"
#include "node/rlstuff.h"
#include "platform/task.h"
#include "records/messagekeys.h"
#include "relay/rlmessengerserver.h"
#include "relay/rlroutingtable.h"

namespace {

const QString kCtrlType = QStringLiteral("KVctrlType");
const QString kReqSettings = QStringLiteral("KVreqSettings");
const QString kReqSettingsID = QStringLiteral("KVreqSettingsID");
const QString kName = QStringLiteral("name");
const QString kNameNew = QStringLiteral("nameNew");
const QString kServerData = QStringLiteral("s");
// The trailing "+" marks a merge flag. In a settings message its mere presence makes the receiver
// merge the user list into its own; without it the receiver's list is cleared and replaced. The
// same text can also stand in a request, where it asks for a reply that carries the flag.
const QString kNameListMerge = QStringLiteral("KVnameList+");
const QString kControlSenders = QStringLiteral("controlSenders");

constexpr double kShortDelay = 300;
constexpr double kLongDelay = 259200;
// The limit itself still counts as too soon: with the last push at tick 10000, a call at 13600 is
// put off and one at 13601 goes out.
constexpr int64_t kPushSpacingTicks = 3600;

// User names compare without regard to case throughout. Setting keys are compared with it too, in
// a few places.
bool sameName(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

void controlLog(int level, const QString& text) { RLstuff::RLNlog(level, QStringLiteral("RLmessengerServer"), text); }

// The gate for names that arrive in control mail: a name must pass before it becomes a key in the
// user list, the target of a rename or the address of a reply.
bool isWellFormedUser(const QString& name) {
    return !name.isEmpty() && RLdestination::isValidName(name) && RLstuff::RLNnameCharactersValid(name);
}

}  // namespace

// ---- the push timer ---------------------------------------------------------------------

serverSettingsPushTimer::serverSettingsPushTimer(RLmessengerServer& messenger, platform::Clock& clock)
    : myMessenger(messenger), timer_(clock.createTimer()) {
    // The handler holds a bare pointer to this object, so the timer must not fire once the object
    // is gone.
    timer_->setHandler([this] { action(); });
}

// A timer already running is left alone, so a burst of requests ends in one push and later
// requests do not postpone it.
void serverSettingsPushTimer::start() {
    if (!timer_->isActive()) timer_->start(periodMs, platform::Timer::Mode::Single);
}

void serverSettingsPushTimer::stop() { timer_->stop(); }

bool serverSettingsPushTimer::isActive() const { return timer_->isActive(); }

// Stopped first, because sendEntireNameList may find the spacing not yet over and call start()
// again, which does nothing while the timer counts as active.
void serverSettingsPushTimer::action() {
    stop();
    myMessenger.sendEntireNameList(false, QString());
}

// ---- server status ------------------------------------------------------------------------

void RLmessengerServer::destinationStatusChanged(const QString& name, const QString& status) {
    // Any status text other than "1" counts as offline.
    const bool online = status == QLatin1String("1");
    RLdestinationList* known = node()->destinationList.get();
    auto entry = known ? known->dest(name) : nullptr;
    // Only a listed server other than this node is handled here. An unknown name has no entry and
    // so goes to the engine's handling below.
    if (!sameName(name, node()->myname()) && entry && RLstuff::RLNhasNodeFlag(entry->flags, RLnode::kServerFlag)) {
        logUserStatusChange(name, online);
        if (!online) {
            // The users known through this server were reachable on its word alone, so they go
            // offline together with it.
            setServerDestStatusOff(name);
            known->refreshStatusClients(QString());
        }
        reQueueMessages();
    } else {
        // The engine's: the log line, and what waits for the user goes now.
        RLmessenger::destinationStatusChanged(name, status);
    }
    // Held back during a network scan, where many users change status in a row;
    // RLnetworkScannerFinished sends one list for all of them.
    if (!amScanning_ && amServer()) sendEntireNameList(false, QString());
}

// Marks as unavailable each user whose entry names this server as the source of its status. That
// mark is set when a server's list is applied, in the two helpers for new and updated entries.
void RLmessengerServer::setServerDestStatusOff(const QString& server) {
    RLdestinationList* known = node()->destinationList.get();
    if (!known) return;
    QStringList names;
    // The names are copied before the loop because other work may run at each yield and change the
    // list. Looking each one up again skips an entry that has gone meanwhile, where an index would
    // have shifted.
    for (int i = 0; i < known->len(); ++i) names << known->nthKey(i);
    for (const QString& n : names) {
        auto d = known->dest(n);
        if (d && sameName(d->getData(kServerData), server)) d->TCPIPdest.available = false;
        platform::syncYield();
    }
}

void RLmessengerServer::destinationStatusRefresh(RLdestinationList& list, const QString& name) {
    RLmessenger::destinationStatusRefresh(list, name);
    if (name.isEmpty()) return;
    auto entry = list.dest(name);
    // A server that is now available is asked for its user list, with the merge flag so that its
    // answer adds to the local list instead of replacing it.
    if (entry && RLstuff::RLNhasNodeFlag(entry->flags, RLnode::kServerFlag) && entry->isAvailable())
        sendControlMailReqSettings(kNameListMerge, *listUtilities::fromStrings({name}), QString());
    // No push during a scan, which ends with its own, nor while this node's name is being changed.
    // The refreshed user is passed as the one to leave out.
    if (!amScanning_ && amServer() && !changingName_) sendEntireNameList(false, name);
}

void RLmessengerServer::RLnetworkScannerScanning() {
    // Set before the engine's part runs, so that status changes reported from within it already
    // count as part of the scan.
    amScanning_ = true;
    RLmessenger::RLnetworkScannerScanning();
}

// The scanning flag is cleared last. Status changes caused by the engine's part or by the requests
// below therefore do not each trigger a push; a server sends its list once, here.
void RLmessengerServer::RLnetworkScannerFinished() {
    RLmessenger::RLnetworkScannerFinished();
    if (RLdestinationList* known = node()->destinationList.get()) {
        const QString me = node()->myname();
        const bool server = amServer();
        // Available servers but ourselves; a client asks only those it saw itself.
        const listPtr servers = known->getFlagNamesList(RLnode::kServerFlag, true, true, !server, me);
        if (servers && servers->len() > 0) sendControlMailReqSettings(kNameListMerge, *servers, QString());
        if (server) sendEntireNameList(false, QString());
    }
    amScanning_ = false;
}

// ---- applying a received user list -----------------------------------------------------------

void RLmessengerServer::handleControlMailNameListSettings(RLmessage& message, hash& received) {
    RLdestinationList* known = node()->destinationList.get();
    if (!known) return;
    const QString sender = boundSender(message);
    const bool senderIsServer = isKnownServer(message, sender);
    const QString me = node()->myname();
    // Only an empty text clears; a list that could not be read is no list.
    if (received.len() == 0 && !message.get(kNameListKey).toString().isEmpty()) {
        logRefusal(message, "a user list that could not be read");
        return;
    }
    bool changed = false;
    bool replaced = false;
    // Returns null for an entry that is no destination or has a malformed name, after logging it.
    // The caller skips just that entry and goes on with the rest.
    auto entryOf = [&](int i, QString& name) -> RLdestinationPtr {
        Value v;
        received.nthPair(i, name, v);
        auto d = v.as<RLdestination>();
        if (!d || !isWellFormedUser(name)) {
            logRefusal(message, "the user list entry \"" + name + "\"");
            return nullptr;
        }
        return d;
    };
    if (message.defined(kNameListMerge)) {
        for (int i = 0; i < received.len(); ++i) {
            QString name;
            RLdestinationPtr in = entryOf(i, name);
            if (in) {
                RLdestinationPtr local;
                // The result decides what follows: a new entry gets its availability from the
                // sender, an updated one has to win against local knowledge, and any other result
                // leaves the entry as it is.
                const QString made = known->makeIfNotDefined(name, local, in->platform, in->version, in->flags,
                                                             in->lastTimeSeenByAnyone);
                // A new entry counts as a change whoever sent it, even when the helper takes no
                // availability from a sender that is not a known server.
                if (made == RLdestinationList::kNew && local) {
                    handleControlMailNameListSettingsNewDest(name, *local, *in, sender, senderIsServer);
                    changed = true;
                } else if (made == RLdestinationList::kUpdated && local) {
                    handleControlMailNameListSettingsUpdateDest(name, *local, *in, sender, senderIsServer, changed);
                }
            }
            platform::syncYield();
        }
    } else {
        // Our own entry stays ours; one received under our name is ignored.
        known->clearList();
        for (int i = 0; i < received.len(); ++i) {
            QString name;
            RLdestinationPtr in = entryOf(i, name);
            if (in && !sameName(name, me)) {
                in->clearData();
                // The address and the time last seen are the sender's own observations. Blank and
                // 0 record that this node has not met the user itself.
                in->TCPIPdest.ipAddr.clear();
                in->lastTimeSeenByMe = 0;
                // Keeps the name inside the entry equal to the key it is stored under.
                in->name = name;
                known->set(name, Value(in));
            }
            platform::syncYield();
        }
        // Set even for an empty list, since clearing is itself a change to be saved and passed on.
        changed = true;
        replaced = true;
    }
    handleControlMailNameListSettingsCleanup(changed, sender, senderIsServer, replaced);
}

// Completes an entry just made by makeIfNotDefined. Only a known server's word on availability is
// taken, and the server's name is stored with it so that setServerDestStatusOff can find the user
// when that server goes away.
void RLmessengerServer::handleControlMailNameListSettingsNewDest(const QString& name, RLdestination& local,
                                                                 RLdestination& received, const QString& sender,
                                                                 bool senderIsServer) {
    if (!senderIsServer) return;
    local.setData(kServerData, sender);
    local.TCPIPdest.available = received.TCPIPdest.available;
    logUserStatusChange(name, local.TCPIPdest.available);
}

// Settles a conflict over whether a user is online. When both sides agree on that, nothing at all
// is taken over, not even a differing version, platform or flags. This node's own entry is never
// touched.
void RLmessengerServer::handleControlMailNameListSettingsUpdateDest(const QString& name, RLdestination& local,
                                                                    RLdestination& received, const QString& sender,
                                                                    bool senderIsServer, bool& changed) {
    if (!senderIsServer || sameName(name, node()->myname())) return;
    if (received.TCPIPdest.available == local.TCPIPdest.available) return;
    bool wins = false;
    // The sender must have seen the user more than 30 later than this node did. A received time of
    // 1000 beats a local 960, as 1000 > 990, but not a local 980, as 1000 is below 1010. Failing
    // that, a server keeps its own view, while a client still yields to a received time of 0.
    if (received.lastTimeSeenByMe > local.lastTimeSeenByMe + 30) wins = true;
    else if (amServer()) wins = false;
    else wins = received.lastTimeSeenByMe == 0;
    if (!wins) return;
    changed = true;
    // The new state rests on the sender's word, so the address and time from this node's own last
    // contact are dropped.
    local.TCPIPdest.ipAddr.clear();
    local.lastTimeSeenByMe = 0;
    // The larger of the two times is kept, so this one never moves backwards.
    local.lastTimeSeenByAnyone = std::max(local.lastTimeSeenByAnyone, received.lastTimeSeenByAnyone);
    // A server reporting on itself is not entered as its own source.
    if (!sameName(name, sender)) local.setData(kServerData, sender);
    local.TCPIPdest.available = received.TCPIPdest.available;
    logUserStatusChange(name, local.TCPIPdest.available);
    if (local.version != received.version) local.version = received.version;
    if (local.platform != received.platform) local.platform = received.platform;
    if (local.flags != received.flags) {
        local.flags = received.flags;
        // Tested on the flags just taken over, so it applies when the user is no longer marked as
        // a server; what the list keeps under that server is then cleared.
        if (!RLstuff::RLNhasNodeFlag(local.flags, RLnode::kServerFlag))
            node()->destinationList->clearListOfServer(name);
    }
}

// Runs once per received list. An unchanged list is neither saved nor passed on, which keeps
// servers from sending each other the same news without end.
void RLmessengerServer::handleControlMailNameListSettingsCleanup(bool changed, const QString& sender,
                                                                 bool senderIsServer, bool replaced) {
    RLdestinationList* known = node()->destinationList.get();
    if (changed && known) {
        known->refreshStatusClients(QString());
        // The sender is left out, since it has just supplied this list. If the push is put off by
        // the spacing, the timer's later one leaves nobody out.
        if (amServer()) sendEntireNameList(false, sender);
        (void)known->save();  // a failure is logged; the next save writes it all
        if (senderIsServer) reQueueMessages();
    }
    // Entries taken over by a replacement carry no address, so the network is scanned to find
    // those users again.
    if (replaced) scanNetwork();
}

// ---- sending the user list -------------------------------------------------------------------

void RLmessengerServer::sendEntireNameList(bool clientsOnly, const QString& except) {
    const int64_t now = clock_.ticks();
    // The time of the last push is unset at first, so the first call is not held back.
    if (lastSettingsSent_ && now - *lastSettingsSent_ <= kPushSpacingTicks) {
        myServerSettingsPushTimer_->start();
        return;
    }
    // A push still waiting is covered by the one going out now.
    myServerSettingsPushTimer_->stop();
    lastSettingsSent_ = now;
    RLdestinationList* known = node()->destinationList.get();
    if (!known) return;
    listPtr names;
    known->getAvailableNamesList(names, except, clientsOnly ? RLnode::kServerFlag : QString(), true);
    if (!names || names->len() == 0) return;
    Dictionary settings;
    settings.set(kNameListKey, Value(node()->destinationList->getPublicList()));
    // Without this flag every receiver would drop its own list and take this one instead.
    settings.set(kNameListMerge, Value(true));
    sendControlMailSettings(settings, *names, QString(), false);
}

// Announces a single user to the available ones, outside the spacing that limits full pushes. An
// unknown name sends nothing.
void RLmessengerServer::sendNameListByName(const QString& name) {
    RLdestinationList* known = node()->destinationList.get();
    auto entry = known ? known->dest(name) : nullptr;
    if (!entry) return;
    auto one = std::make_shared<aHash>();
    // The spelling stored in the entry is preferred; the name asked for serves only when the entry
    // has none.
    one->set(entry->name.isEmpty() ? name : entry->name, Value(known->getPublicDest(name)));
    listPtr names;
    known->getAvailableNamesList(names, QString(), QString(), true);
    Dictionary settings;
    settings.set(kNameListKey, Value(one));
    // Essential here: without the merge flag a receiver would replace its whole list with this one
    // entry.
    settings.set(kNameListMerge, Value(true));
    if (names && names->len() > 0) sendControlMailSettings(settings, *names, QString(), false);
}

// Leaves the merge flag out on purpose: it sends the receiver into the replacing branch, whereas
// an empty list that is merged changes nothing.
void RLmessengerServer::sendNullNameListToReplace(const list& recipients, const QString& requestID) {
    Dictionary settings;
    settings.set(kNameListKey, Value(std::make_shared<aHash>()));
    sendControlMailSettings(settings, recipients, requestID, false);
}

// ---- control mail: sending -----------------------------------------------------------------

double RLmessengerServer::controlMailDelay(RLmessage& message, double usual) {
    const QString kind = message.get(kCtrlType).toString();
    if (kind == QLatin1String("settings") || kind == QLatin1String("reqSettings")) return kShortDelay;
    if (kind == QLatin1String("settingsAdmin")) return kLongDelay;
    if (kind == QLatin1String("delName") || kind == QLatin1String("chgName")) return std::max(usual, kLongDelay);
    return usual;
}

// The additions have the first say, even over control mail. Only when they offer no subject does
// the fixed control subject or the engine's own apply.
QString RLmessengerServer::createEnvelopeSubject(RLmessage& message) {
    if (additions_)
        if (std::optional<QString> subject = additions_->envelopeSubject(message)) return *subject;
    if (message.get(messageKeys::KVtype).toString() == QLatin1String("ctrl")) return kControlSubject;
    return RLmessenger::createEnvelopeSubject(message);
}

namespace {
// The two keys that steer a message on arrival: handleMessageTypes recognises control mail by the
// first, and handleControlMail picks its branch by the second.
Dictionary controlKeys(const QString& kind) {
    Dictionary keys;
    keys.set(messageKeys::KVtype, Value(QStringLiteral("ctrl")));
    keys.set(QStringLiteral("KVctrlType"), Value(kind));
    return keys;
}
}  // namespace

// Turns settings into message keys. Stores travel as serialised text, which decodeSettingsValue
// reads back on the other side; an entry that is neither a merge flag nor a store is left out
// without notice.
void RLmessengerServer::sendControlMailSettings(const Dictionary& settings, const list& recipients,
                                                const QString& requestID, bool admin) {
    Dictionary keys = controlKeys(admin ? QStringLiteral("settingsAdmin") : QStringLiteral("settings"));
    // In a reply this is the ID the requester sent, handed back unchanged.
    keys.set(kReqSettingsID, Value(requestID));
    for (const auto& entry : settings) {
        if (entry.key.endsWith(QLatin1Char('+'))) {
            // Only the presence of a merge flag counts on arrival, so it is sent as true whatever
            // value it had.
            keys.set(entry.key, Value(true));
        } else if (auto store = entry.value.as<hash>()) {
            const QByteArray text = CRLFstuff::CRLFencoder(hashStuff::serializeHash(*store));
            keys.set(entry.key, Value(QString::fromUtf8(text)));
        }
        platform::syncYield();
    }
    sendAsync(QString::number(clock_.ticks()), QString(), recipients, nullptr, nullptr, keys, 0);
}

// The kinds are one text in which the receiver searches for key names. Several can be joined in
// one request, and a key that forms part of a longer one is found as well.
void RLmessengerServer::sendControlMailReqSettings(const QString& kinds, const list& recipients,
                                                   const QString& requestID) {
    Dictionary keys = controlKeys(QStringLiteral("reqSettings"));
    keys.set(kReqSettings, Value(kinds));
    keys.set(kReqSettingsID, Value(requestID));
    sendAsync(QString::number(clock_.ticks()), QString(), recipients, nullptr, nullptr, keys, 0);
}

// Receivers act on this only if it comes from a trusted sender or a known server, or if it is
// their own deletion coming back; see handleControlMail.
void RLmessengerServer::sendControlMailDeleteName(const QString& name, const list& recipients) {
    Dictionary keys = controlKeys(QStringLiteral("delName"));
    keys.set(kName, Value(name));
    sendAsync(QString::number(clock_.ticks()), QString(), recipients, nullptr, nullptr, keys, 0);
}

void RLmessengerServer::sendControlMailChangeName(const QString& name, const QString& nameNew, const list& recipients) {
    Dictionary keys = controlKeys(QStringLiteral("chgName"));
    keys.set(kName, Value(name));
    keys.set(kNameNew, Value(nameNew));
    // Built now, so that "orig" is the old name even when the local rename
    // follows at once: receivers take a rename only from the user renamed.
    send(QString::number(clock_.ticks()), QString(), recipients, nullptr, nullptr, keys, 0);
}

void RLmessengerServer::sendControlMailToAllDeleteName(const list& names) {
    RLdestinationList* known = node()->destinationList.get();
    if (!known) return;
    // A copy, because the loop yields and the caller's list may change before the last name is
    // sent.
    const list all = names;
    for (const Value& v : all.a) {
        const QString name = v.toString();
        const listPtr others = known->getAllNamesAsList(name);
        if (others) sendControlMailDeleteName(name, *others);
        platform::syncYield();
    }
}

void RLmessengerServer::sendSettings(const QString& label, bool addEnabled, bool addChosen, const list& recipients) {
    if (additions_) additions_->sendSettings(label, addEnabled, addChosen, recipients);
}

// ---- control mail: who sent it --------------------------------------------------------------

QString RLmessengerServer::boundSender(RLmessage& message) {
    const QString orig = message.get(messageKeys::orig).toString();
    if (orig.isEmpty() || !arrival_) return QString();
    // A message from this node itself is either the user's own or one relayed here before, which
    // then needs a sound chain.
    if (arrival_->local) {
        if (sameName(orig, node()->myname())) return orig;
        return chainIsTrusted(message) ? orig : QString();
    }
    // The name given by the sending side counts only if that user was already known and the
    // connection comes from the address recorded for it. Unknown, without an address or at another
    // one, the writer stays unproven.
    if (!arrival_->senderKnown || arrival_->senderAddress.isEmpty() ||
        !RLnode::sameAddress(arrival_->senderAddress, arrival_->peerAddress))
        return QString();
    const QString from = message.get(messageKeys::from).toString();
    // A direct transfer: the sender whose address was just checked is also the writer, so no chain
    // is needed.
    if (sameName(from, orig)) return orig;
    // Relayed: the last hop is a server this copy trusts, at its address.
    if (isControlServer(from, arrival_->senderFlags) && chainIsTrusted(message)) return orig;
    return QString();
}

// Checks every hop of a relayed message. For "writer;hub" the first name must equal the message's
// writer, and "hub" must be a control server by this node's own settings. One unknown or
// unaccepted hop spoils the whole chain.
bool RLmessengerServer::chainIsTrusted(RLmessage& message) {
    // The writer started the chain; each relay after the first appended the
    // hop it took the message from, when that hop was bound to its address.
    // The first relay appended the writer only when the writer handed it the
    // message from the writer's recorded address.
    if (!message.defined(kReceivedChain)) return false;
    const QStringList hops = message.get(kReceivedChain).toString().split(QLatin1Char(';'), Qt::SkipEmptyParts);
    // A chain of nothing but separators yields no hops and fails like a missing one.
    if (hops.isEmpty() || !sameName(hops.first(), message.get(messageKeys::orig).toString())) return false;
    RLdestinationList* known = node()->destinationList.get();
    for (int i = 1; i < hops.size(); ++i) {
        // Needed because isControlServer always turns down this node's own name, which would fail
        // a message that passed through here earlier.
        if (sameName(hops[i], node()->myname())) continue;  // this copy relayed it before
        auto d = known ? known->dest(hops[i]) : nullptr;
        if (!d || !isControlServer(hops[i], d->flags)) return false;
    }
    return true;
}

// The names stand in one text, separated by semicolons, and are compared without case or
// surrounding blanks: "office; Admin" covers "admin". An empty name never matches, so an unproven
// sender is not trusted.
bool RLmessengerServer::isTrustedSender(const QString& name) {
    if (name.isEmpty()) return false;
    const hashPtr net = networkingSettings_ ? networkingSettings_->contents() : nullptr;
    QString names = net ? net->get(kControlSenders).toString() : QString();
    // The user's own setting wins; while it names nobody, the office's counts.
    if (names.trimmed().isEmpty()) names = officeControlSenders_;
    const QStringList trusted = names.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    return std::any_of(trusted.begin(), trusted.end(), [&](const QString& t) { return sameName(t.trimmed(), name); });
}

// True for the single server of the routing table or for any server one of its entries leads to.
// Without a table of the expected type no name qualifies.
bool RLmessengerServer::isRoutingServer(const QString& name) {
    auto table = std::dynamic_pointer_cast<RLroutingTable>(routingTable());
    if (!table || name.isEmpty()) return false;
    if (sameName(table->singleServer(), name)) return true;
    if (!table->theHash()) return false;
    return std::any_of(table->theHash()->begin(), table->theHash()->end(),
                       [&](const auto& entry) { return sameName(entry.value.toString(), name); });
}

// Both conditions must hold: the user is flagged as a server, and this node's settings name it as
// a trusted sender or in the routing table. The node itself never qualifies.
bool RLmessengerServer::isControlServer(const QString& name, const QString& flags) {
    if (name.isEmpty() || sameName(name, node()->myname())) return false;
    if (!RLstuff::RLNhasNodeFlag(flags, RLnode::kServerFlag)) return false;
    // A flag a peer declares, or being the first to answer, proves nothing:
    // only this copy's own settings name its servers.
    return isTrustedSender(name) || isRoutingServer(name);
}

// Callers pass the name that boundSender returned, not the one the message claims, so this judges
// the standing of a writer already proven.
bool RLmessengerServer::isKnownServer(RLmessage& message, const QString& name) {
    if (name.isEmpty()) return false;
    // The writer of a direct transfer with the flags recorded before it; else its recorded ones.
    if (arrival_ && !arrival_->local && sameName(message.get(messageKeys::from).toString(), name))
        return isControlServer(name, arrival_->senderFlags);
    auto d = node()->destinationList ? node()->destinationList->dest(name) : nullptr;
    return d && isControlServer(name, d->flags);
}

// From here on the node can put deletions to mayDeleteNames. It is handed a pointer to this
// object, which must stay alive as long as the node may use it.
void RLmessengerServer::authorizeNodeDeletes() {
    if (node()) node()->setNameAuthority(this);
}

bool RLmessengerServer::mayDeleteNames(const QString& sender) {
    // The node has bound the sender to its recorded address; the same
    // senders as a "delName" in control mail.
    auto d = node()->destinationList ? node()->destinationList->dest(sender) : nullptr;
    return isTrustedSender(sender) || (d && isControlServer(sender, d->flags));
}

// For a direct transfer this is the address of the connection itself; otherwise the one recorded
// for the writer. It may be empty, which mayRename treats as no match.
QString RLmessengerServer::senderAddress(RLmessage& message) {
    const QString orig = message.get(messageKeys::orig).toString();
    if (arrival_ && !arrival_->local && sameName(message.get(messageKeys::from).toString(), orig))
        return arrival_->peerAddress;
    auto d = node()->destinationList ? node()->destinationList->dest(orig) : nullptr;
    return d ? d->TCPIPdest.ipAddr : QString();
}

// The writer is logged as the message states it, which may be unproven; the address beside it
// shows where the message really came in.
void RLmessengerServer::logRefusal(RLmessage& message, const QString& what) {
    controlLog(4, "refused " + what + " in control mail \"" + message.get(kCtrlType).toString() + "\" from \"" +
                      message.get(messageKeys::orig).toString() + "\" at " +
                      (arrival_ ? (arrival_->local ? QStringLiteral("this node") : arrival_->peerAddress)
                                : QStringLiteral("an unknown address")));
}

// Decides whether a rename may be carried out. The writer must be the user renamed, and the new
// name must be well formed and either free or already in use at the writer's own address.
bool RLmessengerServer::mayRename(RLmessage& message, const QString& sender) {
    const QString name = message.get(kName).toString();
    const QString nameNew = message.get(kNameNew).toString();
    // Only the user renamed, and never this node's own user from outside.
    if (sender.isEmpty() || !sameName(sender, name) || sameName(name, node()->myname())) return false;
    if (!isWellFormedUser(nameNew)) return false;
    // A change of case alone passes here. Going on, "ann" to "Ann" would find the user's own entry
    // and take the name for occupied.
    if (sameName(name, nameNew)) return true;
    auto other = node()->destinationList ? node()->destinationList->dest(nameNew) : nullptr;
    if (!other) return true;
    // The new name already announced from the sender's own address passes.
    const QString here = senderAddress(message);
    // Two empty addresses must not count as equal, hence the test before the comparison.
    return !here.isEmpty() && RLnode::sameAddress(other->TCPIPdest.ipAddr, here);
}

// Recognises a deletion this node sent out itself. It needs a test of its own because
// isKnownServer never accepts the node's own name.
bool RLmessengerServer::isOwnDeletion(RLmessage& message) {
    const QString me = node()->myname();
    if (!arrival_ || !sameName(message.get(messageKeys::orig).toString(), me)) return false;
    if (arrival_->local) return true;
    // The program sends its own copy through the network like any other.
    if (!sameName(message.get(messageKeys::from).toString(), me) || !RLnode::isOwnMachineAddress(arrival_->peerAddress))
        return false;
    // Arriving, it took a new id; "idorig" holds the one it was sent under.
    const QString sentID =
        message.get(message.defined(messageKeys::idorig) ? messageKeys::idorig : messageKeys::id).toString();
    // The name and machine address alone are not enough: the message must also match one stored
    // here, with the same writer, kind and name to delete. If none is stored under that ID, the
    // deletion is refused.
    const RLmessagePtr sent = getMessage(sentID);
    return sent && sameName(sent->get(messageKeys::orig).toString(), me) &&
           sent->get(kCtrlType).toString() == QLatin1String("delName") &&
           sameName(sent->get(kName).toString(), message.get(kName).toString());
}

// ---- control mail: receiving ------------------------------------------------------------------

bool RLmessengerServer::handleMessageTypes(RLmessagePtr message, const QString& type, QString& result) {
    if (additions_ && additions_->takeMessage(message, type, result)) return true;
    if (type != QLatin1String("ctrl")) return false;
    result = handleControlMail(*message, message->get(kCtrlType).toString());
    return true;
}

// Carries out one control message. The proven sender is worked out once and each branch applies
// its own rule to it; what is refused is logged, and a kind not listed here does nothing.
QString RLmessengerServer::handleControlMail(RLmessage& message, const QString& kind) {
    const QString sender = boundSender(message);
    const bool trusted = isTrustedSender(sender);
    const double now = clock_.totalSeconds();
    const double stated = message.get(messageKeys::date).toDouble();
    // A date ahead of the arrival counts as the arrival.
    const double date = stated > 0 ? std::min(stated, now) : 0;
    if (kind == QLatin1String("chgName")) {
        if (mayRename(message, sender))
            handleNameChange(message.get(kName).toString(), message.get(kNameNew).toString(), date);
        else logRefusal(message, "the rename of \"" + message.get(kName).toString() + "\"");
    } else if (kind == QLatin1String("delName")) {
        if (trusted || isKnownServer(message, sender) || isOwnDeletion(message))
            node()->doDeleteName(message.get(kName).toString(), date);
        else logRefusal(message, "the deletion of \"" + message.get(kName).toString() + "\"");
    } else if (kind == QLatin1String("reqSettings")) {
        Dictionary reply;
        const QString kinds = message.get(kReqSettings).toString();
        // This member tells handleControlMailSettingsRequest who is asking. It is cleared straight
        // after the call, so that no later call works with this sender's rights.
        requester_ = sender;
        handleControlMailSettingsRequest(kinds, reply);
        requester_.clear();
        // Anyone may ask for the user list; every other kind needs a trusted sender.
        static const QStringList trustedKinds = {kPrefsKey,
                                                 kNetKey,
                                                 QStringLiteral("KVgroups"),
                                                 QStringLiteral("KVflickbacks"),
                                                 QStringLiteral("KVtemplates"),
                                                 QStringLiteral("KVautoReplies")};
        // This only writes the log line. Withholding the settings is done in
        // handleControlMailSettingsRequest, which tests the sender again.
        if (!trusted &&
            std::any_of(trustedKinds.begin(), trustedKinds.end(), [&](const QString& k) { return kinds.contains(k); }))
            logRefusal(message, "the settings asked for");
        // The reply goes to the user named, whoever asked.
        const QString orig = message.get(messageKeys::orig).toString();
        if (!reply.isEmpty() && isWellFormedUser(orig))
            sendControlMailSettings(reply, *listUtilities::fromStrings({orig}), message.get(kReqSettingsID).toString(),
                                    false);
    } else if (kind == QLatin1String("settings") || kind == QLatin1String("settingsAdmin")) {
        // All stores in the message are decoded first, then those the sender may not set are
        // removed, and only what is left is applied.
        Dictionary handlers;
        handleControlMailCreateSettingsHandlers(message, handlers);
        const bool listAllowed = trusted || isKnownServer(message, sender);
        QStringList refused;
        // The user list is accepted from a trusted sender or a known server, every other store
        // from a trusted sender only. Keys are collected first because removing them inside the
        // loop would disturb the iteration.
        for (const auto& entry : handlers)
            if (sameName(entry.key, kNameListKey) ? !listAllowed : !trusted) refused << entry.key;
        for (const QString& k : refused) {
            handlers.remove(k);
            logRefusal(message, "\"" + k + "\"");
        }
        requester_ = sender;
        handleControlMailRunSettingsHandlers(message, handlers);
        requester_.clear();
    }
    return QString();
}

// Fills the reply with what the requester may see. Anyone gets the public user list; general,
// networking and additional settings are added only if requester_ is trusted, so that member must
// be set before the call.
void RLmessengerServer::handleControlMailSettingsRequest(const QString& kinds, Dictionary& reply) {
    const bool trusted = isTrustedSender(requester_);
    if (kinds.contains(kNameListKey) && node()->destinationList) {
        reply.set(kNameListKey, Value(node()->destinationList->getPublicList()));
        if (kinds.contains(kNameListMerge)) reply.set(kNameListMerge, Value(true));
    }
    if (kinds.contains(kPrefsKey) && trusted && generalSettings_)
        reply.set(kPrefsKey, Value(generalSettings_->contents()));
    if (kinds.contains(kNetKey) && trusted && networkingSettings_) {
        // The traffic pass phrase stays here: only an administrator's push carries it.
        auto copy = std::make_shared<aHash>();
        if (hashPtr net = networkingSettings_->contents()) {
            for (int i = 0; i < net->len(); ++i) {
                QString k;
                Value v;
                net->nthPair(i, k, v);
                if (!sameName(k, QStringLiteral("netPass"))) copy->set(k, v);
            }
        }
        reply.set(kNetKey, Value(copy));
    }
    if (!additions_ || !trusted) return;
    for (const RLrelayAdditions::settingsKind& k : additions_->settingsKinds()) {
        // A kind without a store has nothing to send. The merge flag is returned only if the
        // request named it.
        if (!k.store || !kinds.contains(k.key)) continue;
        reply.set(k.key, Value(k.store->contents()));
        if (kinds.contains(k.key + "+")) reply.set(k.key + "+", Value(true));
    }
}

// Undoes the encoding of sendControlMailSettings. The result is never null; text that cannot be
// read may leave it empty, which is why the user list handler also looks at the raw text before it
// clears anything.
aHashPtr RLmessengerServer::decodeSettingsValue(const Value& value) {
    auto h = std::make_shared<aHash>();
    hashStuff::unserializeHash(*h, CRLFstuff::CRLFdecoder(value.toString().toUtf8()));
    return h;
}

// Only keys present in the message get an entry. When the handlers run, an absent key therefore
// yields no store and is passed over instead of being taken for an empty one.
void RLmessengerServer::makeSettingsHandlerHashes(Dictionary& handlers, RLmessage& message, const QStringList& keys) {
    for (const QString& k : keys) {
        if (message.defined(k)) handlers.set(k, Value(decodeSettingsValue(message.get(k))));
        platform::syncYield();
    }
}

void RLmessengerServer::handleControlMailCreateSettingsHandlers(RLmessage& message, Dictionary& handlers) {
    makeSettingsHandlerHashes(handlers, message, {kPrefsKey, kNetKey, kNameListKey});
    if (!additions_) return;
    QStringList keys;
    for (const RLrelayAdditions::settingsKind& k : additions_->settingsKinds()) keys << k.key;
    makeSettingsHandlerHashes(handlers, message, keys);
}

// Networking settings that belong to this one machine. They are taken out of received settings
// before these are applied, even when the sender is trusted.
const QStringList& RLmessengerServer::machineLocalNetworkingKeys() {
    static const QStringList keys = {QStringLiteral("routing"), QStringLiteral("listenPort"), QStringLiteral("server"),
                                     kControlSenders};
    return keys;
}

// Tests each setting by itself, so one refused value does not hold up the others. A missing store
// means there is nothing to apply to.
void RLmessengerServer::applyCheckedSettings(RLmessage& message, RLsettingsKind* store, hash& received, bool merge) {
    if (!store) return;
    aHash accepted;
    for (int i = 0; i < received.len(); ++i) {
        QString k;
        Value v;
        received.nthPair(i, k, v);
        QString why;
        // Values are never logged: some are pass phrases.
        if (store->accepts(k, v, why)) accepted.set(k, v);
        else logRefusal(message, "the setting \"" + k + "\" (" + why + ")");
    }
    // Nothing accepted changes nothing, also where the store would be replaced.
    if (accepted.len() == 0 && (merge || received.len() > 0)) return;
    // Taken over all the same: the settings hold until the store can be
    // written again (the user is told of the failed write).
    if (!store->apply(accepted, merge))
        controlLog(3, "the settings of control mail \"" + message.get(kCtrlType).toString() + "\" from \"" +
                          message.get(messageKeys::orig).toString() + "\" are in force but could not be saved");
}

// Applies what handleControlMail left in place after its checks; there is no further test of the
// sender here. General and networking settings are always merged, while the additional kinds are
// replaced unless their own "+" flag came along.
void RLmessengerServer::handleControlMailRunSettingsHandlers(RLmessage& message, Dictionary& handlers) {
    if (auto prefs = handlers.value(kPrefsKey).as<hash>())
        applyCheckedSettings(message, generalSettings_, *prefs, true);
    if (auto net = handlers.value(kNetKey).as<hash>()) {
        // Done before the check of the single settings, so these keys are dropped without a log
        // line.
        for (const QString& k : machineLocalNetworkingKeys()) net->delete_(k);
        applyCheckedSettings(message, networkingSettings_, *net, true);
    }
    if (auto names = handlers.value(kNameListKey).as<hash>()) handleControlMailNameListSettings(message, *names);
    if (!additions_) return;
    for (const RLrelayAdditions::settingsKind& k : additions_->settingsKinds()) {
        if (auto received = handlers.value(k.key).as<hash>())
            applyCheckedSettings(message, k.store, *received, message.defined(k.key + "+"));
        platform::syncYield();
    }
}

void RLmessengerServer::handleControlMailUpdateStatus(RLmessage&) {}

// Carries a rename through all that refers to the user: first the node, then the routing table,
// the additions and finally the optional callback that registers the name anew.
void RLmessengerServer::handleNameChange(const QString& oldName, const QString& newName, double date) {
    if (date == 0) date = clock_.totalSeconds();
    node()->doChangeName(oldName, newName, date);
    if (auto table = std::dynamic_pointer_cast<RLroutingTable>(routingTable());
        table && table->serverNameChange(oldName, newName) && networkingSettings_) {
        // The routing entry is applied alone and merged, so the other networking settings keep
        // their values. This happens only if serverNameChange reports that the table was affected.
        aHash routing;
        routing.set(QStringLiteral("routing"), Value(table->serialize()));
        if (!networkingSettings_->apply(routing, true))
            controlLog(3, QStringLiteral("the routing table of the renamed server could not be saved"));
    }
    if (additions_) additions_->nameChanged(oldName, newName);
    if (reRegisterBonjour_) reRegisterBonjour_();
}
