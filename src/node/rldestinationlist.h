// The node's persistent table of the users it knows, one RLdestination per
// user name. Every way a peer makes itself known ends here: the list decides
// whether an announcement adds a user, updates one or is ignored because the
// user was deleted later, keeps each user's availability, tells its
// observers, and carries out deletions and renames with the deleted-names
// and private-notes stores.
#pragma once

#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

#include "foundation/filehash.h"
#include "foundation/list.h"
#include "node/namestores.h"
#include "node/rldestination.h"

class RLdestinationList;
class helloPacket;
class helloSource;

namespace platform {
class Timer;
}

// Observers of the list: a user went on or off line, or the list changed in
// a way that needs a new look (name is the user just added, or empty when
// several entries or the whole list changed).
class RLdestinationStatusClient {
public:
    virtual ~RLdestinationStatusClient() = default;
    virtual void destinationStatusChanged(const QString& name, const QString& status) = 0;
    virtual void destinationStatusRefresh(RLdestinationList& list, const QString& name) = 0;
};

// The relay's routing table hears through this when a user announces itself
// without the server flag: whatever routes it kept through that user go. The
// list has already cleared the users' "s" data by then.
class RLdestinationRouteClient {
public:
    virtual ~RLdestinationRouteClient() = default;
    virtual void destinationServerLost(RLdestinationList& list, const QString& serverName) = 0;
};

// Where the node's files live. Without a folder: the user's own folders
// (PreferencesStuff).
namespace nodeFiles {
// The list of known users: "Kavimo 5 users" in the user's own application
// data folder (the folder that holds the storage folder "Kavimo 5").
QString destinationListFile(const QString& userDataFolder);
QString destinationListFile();
// The deleted names ("deleted names") and the private notes ("notes"): in
// the Data folder.
QString deletedNamesFile(const QString& dataFolder);
QString deletedNamesFile();
QString privateNotesFile(const QString& dataFolder);
QString privateNotesFile();
}  // namespace nodeFiles

class RLdestinationList : public selfLoadFileHash {
public:
    // Results of makeIfNotDefined. "refused" answers a name that cannot be a
    // user name; callers treat it like "prevDelete" (nothing happens).
    static inline const QString kNew = QStringLiteral("new");
    static inline const QString kUpdated = QStringLiteral("updated");
    static inline const QString kPrevDelete = QStringLiteral("prevDelete");
    static inline const QString kRefused = QStringLiteral("refused");
    // Users held at most (peers can't grow the list without end by
    // announcing names). A new name past it takes the place of the name
    // only ever announced that was seen longest ago; with none, it is refused.
    static constexpr int kMaxUsers = 5000;
    // Marks a user only ever announced (its pings, nothing more): no mail of
    // it was accepted, it never answered a ping of ours. Kept on the disk;
    // a record without it (a list written before) counts as proven.
    static inline const QString kAnnouncedKey = QStringLiteral("announced");
    void markAnnouncedOnly(const QString& name);
    void markProven(const QString& name);
    bool isAnnouncedOnly(const QString& name);
    void setMaxUsers(int n) { maxUsers_ = n; }
    // The wait between the first save asked for with saveSoon and the write.
    static constexpr int64_t kSaveDelayMs = 1000;

    // The list on its three files, for the node (its name and version are
    // read). The deleted names and notes are loaded; the list is loaded from
    // its file, or an empty list file is written when there is none.
    static std::shared_ptr<RLdestinationList> create(const QString& listFile, const QString& deletedNamesFile,
                                                     const QString& notesFile, const helloSource* node);
    RLdestinationList(const QString& listFile, const QString& deletedNamesFile, const QString& notesFile,
                      const helloSource* node);
    ~RLdestinationList() override;

    using fileHash::delete_;
    using selfLoadFileHash::setDefault;

    // The record of a name; none when unknown.
    RLdestinationPtr dest(const QString& name);

    // Membership and status.
    QString makeIfNotDefined(const QString& name, RLdestinationPtr& destination, const QString& platform,
                             const QString& version, const QString& flags, double time);
    void setDefault(bool touch);
    void setUnavailable(const QString& name);
    void reset();
    void registerDestinationStatusClient(RLdestinationStatusClient* client);
    void notifyStatusClients(const QString& name);
    void unregisterDestinationStatusClient(RLdestinationStatusClient* client);
    void refreshStatusClients(const QString& name);
    void delete_(const QString& name, double time, bool refresh);
    // False when the new name cannot be a user name (nothing changes).
    bool changeName(const QString& oldName, const QString& newName, double time);
    // Announcements: each one that adds or updates a user asks for a save
    // with saveSoon, so a burst of them writes the file once.
    void addTCPIP(const helloPacket& packet, const QString& ip, bool available);
    void addTCPIP(const QString& name, const QString& ip, bool available, const QString& platform,
                  const QString& version, const QString& flags, bool touch);
    void changeData(const QString& name, const QString& key, const QString& value, const QString& date);
    void changeDataNoRefreshSave(const QString& name, const QString& key, const QString& value, const QString& date);
    void changePrivateData(const QString& name, const QString& key, const QString& value);
    void addPrivateKey(const QString& key);
    void touch(const QString& name);
    // The key under which an earlier version pinned the first relay server
    // that answered; no record keeps it (dropped when the list is read).
    static inline const QString kOldPinKey = QStringLiteral("pin");
    // Drops kOldPinKey from every record; true when one held it.
    bool dropOldPins();
    void clearList();
    void clearListOfServer(const QString& serverName);
    void setRouteClient(RLdestinationRouteClient* client) { routeClient = client; }

    // Queries.
    // The recorded addresses of every user but this copy's own that proved
    // itself (not only ever announced).
    QSet<QString> knownAddresses();
    void getRecentIPList(std::optional<Dictionary>& addresses);
    void getAvailableList(listPtr& out);
    bool isAvailable(const QString& name);
    listPtr getFlagNamesList(const QString& flag, bool availableOnly, bool notSelf, bool seenOnly,
                             const QString& exceptName);
    void getSortedDestinationList(QStringList& names, bool byLastName, bool excludeSelf);
    void getAvailableNamesList(listPtr& names, const QString& exceptName, const QString& notFlag, bool excludeSelf);
    // The public copy of a known user's record; none for an unknown name.
    RLdestinationPtr getPublicDest(const QString& name);
    aHashPtr getPublicList();
    // False for an unknown name.
    bool isMyClient(const QString& name);
    aHashPtr getMyClientsDestHash();
    listPtr getNotFlagNamesList(const QString& flag, bool availableOnly, bool notSelf, bool seenOnly,
                                const QString& exceptName);
    bool areAddressesOnSameSubnet(const QString& ip1, const QString& ip2);
    listPtr getAllNamesAsList(const QString& exceptName);
    bool noServerOnList();

    // Saving: save writes at once (the file private to the user, replaced in
    // one step); saveBesideTheLoop makes the same write with its syncs on a
    // thread while the loop goes on (see fileHash); saveSoon asks for one
    // of those kSaveDelayMs later, so that a burst of announcements writes
    // the file once; close writes a pending one and waits for one under way.
    [[nodiscard]] bool save() override;
    void saveBesideTheLoop();
    void saveSoon();
    // A save asked for with saveSoon, or one beside the loop not answered yet.
    bool savePending() const;
    void close();

    // The key under which the sort by last name orders a name.
    static QString lastNameKey(const QString& name);

    std::vector<RLdestinationStatusClient*> clients;
    const helloSource* node = nullptr;
    std::unique_ptr<CoreDeletedNames> deletedNames;
    QStringList privateKeys;
    std::unique_ptr<corePrivateNotes> privateNotes;
    bool serverOnNetwork = false;
    RLdestinationRouteClient* routeClient = nullptr;

private:
    int maxUsers_ = kMaxUsers;
    bool fullLogged_ = false;  // the refusal of names past the bound is logged once
    // Names only ever announced that made room for others, and when the
    // last did: logged once a flood (a minute without one ends it).
    int forgotten_ = 0;
    double lastForgotten_ = 0;
    // Forgets the user only ever announced that was seen longest ago;
    // false when there is none.
    bool forgetOneAnnounced();
    QString myName() const;
    bool isMe(const QString& name) const;
    // Every name, in key order, taken now: walks use it so that entries
    // removed while they yield are skipped.
    QStringList names();
    bool stillRegistered(RLdestinationStatusClient* client) const;
    // False when the name is unknown or the key or value was refused.
    bool changeDataIn(const QString& name, const QString& key, const QString& value, const QString& date);
    listPtr flagNames(const QString& flag, bool wantFlag, bool availableOnly, bool notSelf, bool seenOnly,
                      const QString& exceptName);
    std::unique_ptr<platform::Timer> saveTimer_;
};
using RLdestinationListPtr = std::shared_ptr<RLdestinationList>;
