/*
 * Keeps the table of known users in step with announcements, deletions and renames. An
 * announcement enters through addTCPIP, passes the checks of makeIfNotDefined, and then changes
 * the record, tells the observers and asks for a delayed save. Many walks go over a snapshot of
 * the names and yield between entries, so other work may change the table meanwhile and each
 * record is looked up again and tested for null. Walks that go over theHash itself must not yield.
 * A record's "s" value names the server the user belongs to, and it is cleared or renamed along
 * with that server.
 */
#include "node/rldestinationlist.h"

#include <QDir>
#include <algorithm>

#include "transport/netconstants.h"

#include "foundation/betastuff.h"
#include "foundation/preferences.h"
#include "node/rlstuff.h"
#include "platform/clock.h"
#include "platform/localnetwork.h"
#include "platform/task.h"
#include "transport/hellopacket.h"

namespace {
// The flag and the key share the text "s" but live apart: the flag is looked for in a record's
// flags, the key in its data.
const QString kServerFlag = QStringLiteral("s");
const QString kServerKey = QStringLiteral("s");
const QString kDateKey = QStringLiteral("+d");

bool sameName(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }
double now() { return platform::theClock().totalSeconds(); }
}  // namespace

namespace nodeFiles {
QString destinationListFile(const QString& userDataFolder) {
    return QDir(userDataFolder).filePath(QStringLiteral("Kavimo 5 users"));
}
QString deletedNamesFile(const QString& dataFolder) {
    return QDir(dataFolder).filePath(QStringLiteral("deleted names"));
}
QString privateNotesFile(const QString& dataFolder) { return QDir(dataFolder).filePath(QStringLiteral("notes")); }
// The forms without a folder ask PreferencesStuff on each call, so they follow its present answer.
QString destinationListFile() { return destinationListFile(PreferencesStuff::preferencesGetOSAppSupportFolder()); }
QString deletedNamesFile() { return deletedNamesFile(PreferencesStuff::getFolderData()); }
QString privateNotesFile() { return privateNotesFile(PreferencesStuff::getFolderData()); }
}  // namespace nodeFiles

std::shared_ptr<RLdestinationList> RLdestinationList::create(const QString& listFile, const QString& deletedNamesFile,
                                                             const QString& notesFile, const helloSource* node) {
    auto l = std::make_shared<RLdestinationList>(listFile, deletedNamesFile, notesFile, node);
    // The constructor does not call selfLoad, so a list built without create has neither read its
    // file this way nor dropped the old pins.
    l->selfLoad();
    // Trust comes from this copy's settings, not from who answered first.
    if (l->dropOldPins()) (void)l->save();  // a failure is logged; the next save writes it all
    return l;
}

RLdestinationList::RLdestinationList(const QString& listFile, const QString& deletedNamesFile, const QString& notesFile,
                                     const helloSource* node_)
    : selfLoadFileHash(listFile, QStringLiteral("destlist")),
      node(node_),
      deletedNames(std::make_unique<CoreDeletedNames>(deletedNamesFile)),
      privateNotes(std::make_unique<corePrivateNotes>(notesFile)) {
    // getPublicDest takes these keys out of the copies it hands out: both say something about this
    // node's own view of a user.
    privateKeys << kOldPinKey;
    privateKeys << kAnnouncedKey;
}

// Closing here, while the members and the base class still exist, lets a pending save run. A
// virtual call made from this destructor still reaches this class's save.
RLdestinationList::~RLdestinationList() { close(); }

// Without a node the name is empty. No user name may be empty, so isMe then matches no valid name.
QString RLdestinationList::myName() const { return node ? node->helloName() : QString(); }
bool RLdestinationList::isMe(const QString& name) const { return sameName(name, myName()); }

// The pointer shares the table's own record: a change made through it changes the table, and it
// stays usable after the entry is removed.
RLdestinationPtr RLdestinationList::dest(const QString& name) { return get(name).as<RLdestination>(); }

QStringList RLdestinationList::names() {
    QStringList out;
    out.reserve(len());
    for (const auto& e : theHash) out << e.key;
    return out;
}

// ---- membership ---------------------------------------------------------

QString RLdestinationList::makeIfNotDefined(const QString& name, RLdestinationPtr& destination,
                                            const QString& platform_, const QString& version, const QString& flags,
                                            double time) {
    if (!RLdestination::isValidName(name)) {
        RLstuff::RLNlog(5, QStringLiteral("RLdestinationList"), "refused the user name " + name.left(64));
        return kRefused;
    }
    // Measured in UTF-8 bytes, like the name, and tested before the table or the deleted names are
    // touched.
    const auto tooLong = [](const QString& t) { return t.toUtf8().size() > RLstuff::limits::kNameBytes; };
    if (tooLong(platform_) || tooLong(version) || tooLong(flags)) {
        RLstuff::RLNlog(5, QStringLiteral("RLdestinationList"), "refused an overlong record of " + name);
        return kRefused;
    }
    if (deletedNames->defined(name)) {
        // The later event wins. For a name deleted at 500, an announcement of 400 is ignored,
        // while one of 500 or later lifts the deletion and goes on.
        if (time < deletedNames->deletionTime(name)) return kPrevDelete;
        deletedNames->removeName(name);
    }
    // A known user is handed back as it is; taking over the announced fields is left to the
    // caller.
    if (auto d = dest(name)) {
        destination = d;
        return kUpdated;
    }
    // The order of the tests matters, because forgetOneAnnounced removes a user: it is reached
    // only when the list is full and the name is not this node's own. The own name is let in even
    // past the bound.
    if (len() >= maxUsers_ && !isMe(name) && !forgetOneAnnounced()) {
        // exchange gives back the earlier state, so the first refusal is logged and the following
        // ones are silent until a new user gets in and clears the flag.
        if (!std::exchange(fullLogged_, true))
            RLstuff::RLNlog(
                3, QStringLiteral("RLdestinationList"),
                "the list holds " + QString::number(len()) + " users: new names are refused, from " + name.left(64));
        return kRefused;
    }
    fullLogged_ = false;
    auto d = std::make_shared<RLdestination>(name, platform_, version, flags, time);
    // This node's own record keeps the default colour.
    if (!isMe(name)) d->displayColor = RLstuff::RLNuserColorPickRandom(name);
    set(name, Value(d));
    destination = d;
    return kNew;
}

bool RLdestinationList::forgetOneAnnounced() {
    QString oldest;
    double seen = 0;
    for (const auto& e : theHash) {
        const auto d = e.value.as<RLdestination>();
        // This node's own record and users without the announced mark can't be chosen, however
        // long ago they were seen.
        if (!d || isMe(e.key) || d->getData(kAnnouncedKey).isEmpty()) continue;
        // With times 30, 10 and 10 the first of the two 10s is taken, since an equal time does not
        // replace the choice.
        if (oldest.isEmpty() || d->lastTimeSeenByMe < seen) {
            oldest = e.key;
            seen = d->lastTimeSeenByMe;
        }
    }
    if (oldest.isEmpty()) return false;
    const double t = now();
    // The count starts again after a gap of 60 seconds. Removals at 100, 130 and 185 give one log
    // line, and one at 250 gives the next, being 65 seconds after the last.
    if (forgotten_ > 0 && t - lastForgotten_ >= 60) forgotten_ = 0;
    if (forgotten_++ == 0)
        RLstuff::RLNlog(3, QStringLiteral("RLdestinationList"),
                        "the list holds " + QString::number(len()) +
                            " users: names only ever announced make room for new ones, the first " + oldest.left(64));
    lastForgotten_ = t;
    // The base class's removal leaves no entry in the deleted names, so the user can come back
    // with its next announcement. Calling this class's own delete_ would block older ones.
    fileHash::delete_(oldest);
    privateNotes->deleteName(oldest);
    // The user lists on screen drop the name. A refresh without a name:
    // one with it would have a server send its whole list to a name no
    // longer known.
    refreshStatusClients(QString());
    return true;
}

void RLdestinationList::markAnnouncedOnly(const QString& name) {
    auto d = isMe(name) ? nullptr : dest(name);
    // A save is asked for only when the mark is new, so repeated announcements cost no writes. Any
    // known user but the own one gets the mark, whatever its past.
    if (d && d->getData(kAnnouncedKey).isEmpty() && d->setData(kAnnouncedKey, QStringLiteral("1"))) saveSoon();
}

void RLdestinationList::markProven(const QString& name) {
    auto d = dest(name);
    if (d && !d->getData(kAnnouncedKey).isEmpty()) {
        // Without the mark the user can no longer be pushed out by forgetOneAnnounced, and
        // knownAddresses starts to include its address.
        d->removeData(kAnnouncedKey);
        saveSoon();
    }
}

bool RLdestinationList::isAnnouncedOnly(const QString& name) {
    auto d = dest(name);
    return d && !d->getData(kAnnouncedKey).isEmpty();
}

void RLdestinationList::addTCPIP(const QString& name, const QString& ip, bool available, const QString& platform_,
                                 const QString& version, const QString& flags, bool touch_) {
    // Without a touch the time is 0, so the call can't bring back a name whose deletion carries a
    // later time.
    const double time = touch_ ? now() : 0;
    RLdestinationPtr d;
    const QString result = makeIfNotDefined(name, d, platform_, version, flags, time);
    if ((result != kNew && result != kUpdated) || !d) return;
    saveSoon();  // one write for a burst of announcements
    d->TCPIPdest.ipAddr = ip;
    // Compared before the flag is overwritten; afterwards the change could no longer be seen.
    const bool changed = d->TCPIPdest.available != available;
    d->TCPIPdest.available = available;
    if (touch_) d->touch(time);
    // A new record already holds the given flags and version, so there is nothing to compare, and
    // the refresh stands in for a status message.
    if (result == kNew) {
        refreshStatusClients(name);
        return;
    }
    // Acts when the flags differ from the stored ones and the new ones lack the server flag: from
    // "s" to none it runs, from none to "s" it does not. The comparison needs the old flags, so
    // they are replaced further down.
    if (!sameName(d->flags, flags) && !RLstuff::RLNhasNodeFlag(flags, kServerFlag)) {
        clearListOfServer(name);
        if (routeClient) routeClient->destinationServerLost(*this, name);
    }
    d->flags = flags;
    d->version = version;
    if (changed) notifyStatusClients(name);
    // A user this node has just seen itself is no longer listed under a server. The entry is
    // emptied, not removed.
    if (touch_ && !d->getData(kServerKey).isEmpty()) d->setData(kServerKey, QString());
}

void RLdestinationList::addTCPIP(const helloPacket& packet, const QString& ip, bool available) {
    addTCPIP(packet.name, ip, available, packet.platform, packet.version, packet.flags, true);
}

void RLdestinationList::setDefault(bool touch_) {
    // This node's own record takes the same path as a peer's, with the loopback address and no
    // flags.
    addTCPIP(myName(), QStringLiteral("127.0.0.1"), true, RLstuff::RLNplatform, node ? node->helloVersion() : QString(),
             QString(), touch_);
}

void RLdestinationList::setUnavailable(const QString& name) {
    auto d = dest(name);
    if (!d) return;
    // Taken before the flag is cleared. A user without an address or never seen by this node was
    // not available, so its observers hear nothing. The address stays, and getRecentIPList can
    // still offer it.
    const bool was = d->isAvailable();
    d->TCPIPdest.available = false;
    saveSoon();
    if (was) notifyStatusClients(name);
}

void RLdestinationList::reset() {
    for (const QString& n : names()) {
        if (auto d = dest(n)) d->TCPIPdest.available = false;
        platform::syncYield();
    }
    // One refresh for the whole list replaces a status message for each user.
    refreshStatusClients(QString());
}

void RLdestinationList::delete_(const QString& name, double time, bool refresh) {
    const bool removed = defined(name);
    if (removed) fileHash::delete_(name);
    // Recorded even when the user is unknown here, so that a late announcement older than the
    // deletion can't add it.
    deletedNames->addName(name, time);
    privateNotes->deleteName(name);
    if (removed && refresh) refreshStatusClients(QString());
}

bool RLdestinationList::changeName(const QString& oldName, const QString& newName, double time) {
    if (!RLdestination::isValidName(newName)) {
        RLstuff::RLNlog(5, QStringLiteral("RLdestinationList"), "refused the new user name " + newName);
        return false;
    }
    // Taken before the deletion, because this pointer is what keeps the record alive between the
    // two names.
    auto old = dest(oldName);
    delete_(oldName, time, false);
    for (const QString& n : names()) {
        auto d = dest(n);
        // Users listed under the renamed server follow it, otherwise their "s" value would name a
        // user that is gone.
        if (d && sameName(d->getData(kServerKey), oldName)) d->setData(kServerKey, newName);
        platform::syncYield();
    }
    if (old) {
        old->name = newName;
        // An earlier deletion of the new name must go, or an older announcement of the renamed
        // user would be answered with prevDelete.
        deletedNames->removeName(newName);
        fileHash::delete_(newName);  // the new spelling replaces an entry of that name
        set(newName, Value(old));
        refreshStatusClients(QString());
    }
    return true;
}

void RLdestinationList::touch(const QString& name) {
    if (auto d = dest(name)) d->touch(now());
}

void RLdestinationList::clearList() {
    for (const QString& n : names()) {
        // No deletion is recorded, so cleared users return with their next announcement. The
        // second look with defined is for entries removed while the walk yielded.
        if (!isMe(n) && defined(n)) fileHash::delete_(n);
        platform::syncYield();
    }
    refreshStatusClients(QString());
}

void RLdestinationList::clearListOfServer(const QString& serverName) {
    for (const QString& n : names()) {
        auto d = isMe(n) ? nullptr : dest(n);
        // The entry is emptied and the observers are not told; callers that show the list have to
        // refresh it themselves.
        if (d && sameName(d->getData(kServerKey), serverName)) d->setData(kServerKey, QString());
        platform::syncYield();
    }
    (void)save();  // a failed write is logged (level 3); memory holds the whole file, written again at the next save
}

// ---- data ---------------------------------------------------------------

bool RLdestinationList::changeDataIn(const QString& name, const QString& key, const QString& value,
                                     const QString& date) {
    auto d = dest(name);
    if (!d) return false;
    if (!d->setData(key, value)) {
        RLstuff::RLNlog(5, QStringLiteral("RLdestinationList"), "refused the data key " + key);
        return false;
    }
    // A record has one date, shared by all its keys: it tells of the last dated change, whichever
    // key that was. A refused key or value leaves it alone.
    if (!date.isEmpty()) d->setData(kDateKey, date);
    return true;
}

void RLdestinationList::changeData(const QString& name, const QString& key, const QString& value, const QString& date) {
    if (!changeDataIn(name, key, value, date)) return;
    (void)save();
    refreshStatusClients(QString());
}

void RLdestinationList::changeDataNoRefreshSave(const QString& name, const QString& key, const QString& value,
                                                const QString& date) {
    // For a run of changes: the caller saves and refreshes once at the end, since neither happens
    // here.
    changeDataIn(name, key, value, date);
}

void RLdestinationList::changePrivateData(const QString& name, const QString& key, const QString& value) {
    // Writes no date and tells no observer. The key is held back from public copies only if it is
    // among privateKeys, which this call does not see to.
    if (changeDataIn(name, key, value, QString())) (void)save();  // a failure is logged; the next save writes it all
}

void RLdestinationList::addPrivateKey(const QString& key) { privateKeys << key; }

bool RLdestinationList::dropOldPins() {
    bool dropped = false;
    for (const QString& n : names()) {
        auto d = dest(n);
        if (d && !d->getData(kOldPinKey).isEmpty()) {
            d->removeData(kOldPinKey);
            dropped = true;
        }
    }
    return dropped;
}

// ---- observers ----------------------------------------------------------

void RLdestinationList::registerDestinationStatusClient(RLdestinationStatusClient* client) {
    // The list does not own its observers, so each must unregister before it is destroyed. One
    // registered twice is called twice, and unregistering removes one entry at a time.
    clients.push_back(client);
}

void RLdestinationList::unregisterDestinationStatusClient(RLdestinationStatusClient* client) {
    auto it = std::find(clients.begin(), clients.end(), client);
    if (it != clients.end()) clients.erase(it);
}

bool RLdestinationList::stillRegistered(RLdestinationStatusClient* client) const {
    return std::find(clients.begin(), clients.end(), client) != clients.end();
}

void RLdestinationList::notifyStatusClients(const QString& name) {
    auto d = dest(name);
    if (!d) return;
    const QString status = d->getStatus();
    // The copy keeps the loop valid when an observer registers or unregisters during a call. One
    // that joins meanwhile is first told at the next change.
    const auto taken = clients;
    for (RLdestinationStatusClient* c : taken) {
        // One that unregistered meanwhile may be gone.
        if (c && stillRegistered(c)) c->destinationStatusChanged(d->name, status);
        platform::syncYield();
    }
}

void RLdestinationList::refreshStatusClients(const QString& name) {
    const auto taken = clients;
    for (RLdestinationStatusClient* c : taken) {
        if (c && stillRegistered(c)) c->destinationStatusRefresh(*this, name);
        platform::syncYield();
    }
}

// ---- saving -------------------------------------------------------------

bool RLdestinationList::save() {
    // This write covers whatever the timer was waiting to save.
    if (saveTimer_) saveTimer_->stop();
    // The base class is named outright in the inner call; a plain save() would come back to this
    // override without end.
    return savePrivately(*this, [this] { return selfLoadFileHash::save(); });
}

void RLdestinationList::saveSoon() {
    if (!saveTimer_) {
        saveTimer_ = platform::theClock().createTimer();
        saveTimer_->setHandler([this] { saveBesideTheLoop(); });
    }
    // A running timer is not started again, so a steady stream of requests can't put the write
    // off: requests at 0, 300 and 900 ms lead to one write due at 1000 ms.
    if (!saveTimer_->isActive()) saveTimer_->start(kSaveDelayMs, platform::Timer::Mode::Single);
}

void RLdestinationList::saveBesideTheLoop() {
    if (saveTimer_) saveTimer_->stop();
    // The same private file in one step as save's; its write and syncs go
    // to a thread, and a failure is logged and told when the answer is back
    // on the loop (the next save writes it all).
    fileHash::saveBesideTheLoop();
}

bool RLdestinationList::savePending() const {
    return (saveTimer_ && saveTimer_->isActive()) || fileHash::savePending();
}

void RLdestinationList::close() {
    // A failure is logged.
    if (saveTimer_ && saveTimer_->isActive()) (void)save();  // waits for a write beside the loop first
    else if (fileHash::savePending()) (void)finishSaves();
    // Destroying the timer also drops its handler, which holds a pointer to this list. A later
    // saveSoon would create a new timer.
    saveTimer_.reset();
}

// ---- queries ------------------------------------------------------------

QSet<QString> RLdestinationList::knownAddresses() {
    QSet<QString> out;
    // Walks the table directly, which is sound because nothing in the loop yields or removes
    // entries.
    for (const auto& e : theHash) {
        if (isMe(e.key)) continue;
        const auto d = dest(e.key);
        if (d && !d->TCPIPdest.ipAddr.isEmpty() && d->getData(kAnnouncedKey).isEmpty()) out.insert(d->TCPIPdest.ipAddr);
    }
    return out;
}

void RLdestinationList::getRecentIPList(std::optional<Dictionary>& addresses) {
    if (!addresses) addresses.emplace();
    for (const QString& n : names()) {
        auto d = dest(n);
        // Offers addresses of users not available now, each address once. The value is its place
        // in order: users at A, A and B give A the number 0 and B the number 1. A dictionary
        // passed in with entries is continued.
        if (d && !d->isAvailable() && !d->TCPIPdest.ipAddr.isEmpty() && !addresses->contains(d->TCPIPdest.ipAddr))
            addresses->set(d->TCPIPdest.ipAddr, Value(int32_t(addresses->size())));
        platform::syncYield();
    }
}

void RLdestinationList::getAvailableList(listPtr& out) {
    if (!out) out = std::make_shared<list>();
    for (const QString& n : names()) {
        auto d = dest(n);
        // The list receives the table's own records, not copies, and is added to if the caller
        // passes one in.
        if (d && d->isAvailable()) out->append(Value(d));
        platform::syncYield();
    }
}

bool RLdestinationList::isAvailable(const QString& name) {
    auto d = dest(name);
    return d && d->isAvailable();
}

listPtr RLdestinationList::flagNames(const QString& flag, bool wantFlag, bool availableOnly, bool notSelf,
                                     bool seenOnly, const QString& exceptName) {
    auto out = std::make_shared<list>();
    // An empty flag selects nobody, also for getNotFlagNamesList, where one might expect
    // everybody.
    if (flag.isEmpty()) return out;
    for (const QString& n : names()) {
        auto d = dest(n);
        // Each option can only take users out. seenOnly drops those this node has no sighting of,
        // and an empty exceptName drops none.
        if (d && RLstuff::RLNhasNodeFlag(d->flags, flag) == wantFlag && !(notSelf && isMe(d->name)) &&
            !(availableOnly && !d->isAvailable()) && !(seenOnly && d->lastTimeSeenByMe == 0) &&
            !(!exceptName.isEmpty() && sameName(d->name, exceptName)))
            out->push(Value(d->name));
        platform::syncYield();
    }
    return out;
}

listPtr RLdestinationList::getFlagNamesList(const QString& flag, bool availableOnly, bool notSelf, bool seenOnly,
                                            const QString& exceptName) {
    return flagNames(flag, true, availableOnly, notSelf, seenOnly, exceptName);
}

listPtr RLdestinationList::getNotFlagNamesList(const QString& flag, bool availableOnly, bool notSelf, bool seenOnly,
                                               const QString& exceptName) {
    return flagNames(flag, false, availableOnly, notSelf, seenOnly, exceptName);
}

QString RLdestinationList::lastNameKey(const QString& name) {
    if (name.contains(QLatin1Char(','))) return name;
    // Split at the last space that is not the last character.
    qsizetype at = -1;
    // Starting at the second last character skips one trailing space, and a name of one letter
    // never enters the loop. "Anna Maria Berg" splits at the last space and becomes "Berg%Anna
    // Maria"; a name holding a comma was returned unchanged above.
    for (qsizetype i = name.size() - 2; i >= 0 && at < 0; --i)
        if (name[i] == QLatin1Char(' ')) at = i;
    if (at < 0) return name;
    return name.mid(at + 1) + QLatin1Char('%') + name.left(at);
}

void RLdestinationList::getSortedDestinationList(QStringList& out, bool byLastName, bool excludeSelf) {
    list keys;
    keysAsStringList(keys);
    for (const Value& v : keys.a) out << v.toString();
    if (excludeSelf) {
        auto it = std::find_if(out.begin(), out.end(), [&](const QString& s) { return isMe(s); });
        if (it != out.end()) out.erase(it);
    }
    auto key = [&](const QString& s) { return byLastName ? lastNameKey(s) : s; };
    // The sort covers the whole list, including names it held on entry. Names with equal keys keep
    // their order.
    std::stable_sort(out.begin(), out.end(), [&](const QString& a, const QString& b) {
        return key(a).compare(key(b), Qt::CaseInsensitive) < 0;
    });
}

void RLdestinationList::getAvailableNamesList(listPtr& out, const QString& exceptName, const QString& notFlag,
                                              bool excludeSelf) {
    if (!out) out = std::make_shared<list>();
    for (const QString& n : names()) {
        auto d = dest(n);
        // An empty notFlag turns that test off, and an empty exceptName matches no valid name.
        if (d && d->isAvailable() && (notFlag.isEmpty() || !RLstuff::RLNhasNodeFlag(d->flags, notFlag)) &&
            !sameName(n, exceptName) && !(excludeSelf && isMe(n)))
            out->append(Value(n));
        platform::syncYield();
    }
}

RLdestinationPtr RLdestinationList::getPublicDest(const QString& name) {
    auto d = dest(name);
    if (!d) return nullptr;
    auto copy = std::make_shared<RLdestination>(*d);
    // The copy constructor gives the copy its own data, so the table's record keeps these keys.
    // Nothing but data entries is taken out; the other copied fields stay.
    for (const QString& k : privateKeys) copy->removeData(k);
    return copy;
}

aHashPtr RLdestinationList::getPublicList() {
    auto out = std::make_shared<aHash>();
    for (const QString& n : names()) {
        if (auto copy = getPublicDest(n)) out->set(n, Value(copy));
        platform::syncYield();
    }
    return out;
}

bool RLdestinationList::isMyClient(const QString& name) {
    auto d = dest(name);
    // Nothing here leaves out this node's own name, so it counts too once it has been touched.
    return d && d->lastTimeSeenByMe != 0 && !RLstuff::RLNhasNodeFlag(d->flags, kServerFlag);
}

aHashPtr RLdestinationList::getMyClientsDestHash() {
    auto out = std::make_shared<aHash>();
    for (const QString& n : names()) {
        // Unlike getPublicList this hands out the table's own records, private keys included.
        if (isMyClient(n)) out->set(n, get(n));
        platform::syncYield();
    }
    return out;
}

bool RLdestinationList::areAddressesOnSameSubnet(const QString& ip1, const QString& ip2) {
    // The mask is this machine's, so the answer describes the subnet as seen from here.
    return RLstuff::sameSubnet(ip1, ip2, platform::localNetwork().subnetMask());
}

listPtr RLdestinationList::getAllNamesAsList(const QString& exceptName) {
    auto out = std::make_shared<list>();
    for (const QString& n : names()) {
        // defined skips a name removed while the walk yielded.
        if (!sameName(n, exceptName) && defined(n)) out->append(Value(n));
        platform::syncYield();
    }
    return out;
}

bool RLdestinationList::noServerOnList() {
    for (const QString& n : names()) {
        auto d = dest(n);
        // The first server found ends the walk; an empty list answers true.
        if (d && RLstuff::RLNhasNodeFlag(d->flags, kServerFlag)) return false;
        platform::syncYield();
    }
    return true;
}
