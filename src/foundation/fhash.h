// Key/value stores kept one file per key in a folder (the messenger's
// messages and envelopes), and the write-through cache in front of one.
//
// Folder layout: one plain file per key directly in the folder, named by the
// key unchanged, holding the value's typed-value line and CR LF in UTF-8.
// Every item in the folder counts as a key. A key that cannot safely be a
// file name of that folder (empty, ".", "..", or holding "/" or NUL) is
// refused and logged; it never becomes a path.
#pragma once

#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>

#include "foundation/hash.h"
#include "foundation/serializable.h"
#include "platform/files.h"

class fHash : public hash {
public:
    // What a crash's cut-off writes left in the folder: removed at the
    // opening, or left to the owner, who lists the folder off the loop
    // anyway (a store of 100,000 files takes a while to list) and hands the
    // names to removeLeftovers.
    enum class leftovers { removedNow, ownerRemoves };

    // Keeps the folder and the codes given to created files (no meaning on
    // this platform, kept for the callers), and creates the folder when missing.
    fHash(QString root, QString creator = {}, QString fileType = {});
    fHash(QString root, leftovers cleanup);
    // Waits for the files being deleted beside (deleteBeside) to go.
    ~fHash() override;
    fHash(const fHash&) = delete;
    fHash& operator=(const fHash&) = delete;

    // Creates the root folder when it does not exist (that folder only).
    void init();

    Value get(const QString& key) override;
    // Writes the value as the whole content of the key's file (replaced in one step).
    // (The hash interface has no result: trySet logs a failure at level 3.)
    void set(const QString& key, const Value& value) override { (void)trySet(key, value); }
    // The same, telling whether the file was written; a failure is logged,
    // and the services' listener of store writes hears of the result.
    [[nodiscard]] bool trySet(const QString& key, const Value& value);
    void delete_(const QString& key) override { (void)tryDelete(key); }
    // The same, telling whether the key's file is gone (or was not there).
    bool tryDelete(const QString& key);
    bool defined(const QString& key) override;
    // Deletes the key's file beside the caller: the store answers at once
    // as if it were gone (no value, not defined, left out of the listing)
    // while threads of its own unlink it, several side by side; a write of
    // the key waits for that first. A file that can't be deleted is logged
    // and listed again once the unlinks are done. A deletion of many files
    // so costs its caller no disk work.
    void deleteBeside(const QString& key);
    // Files deleted beside are unlinked in runs: this sets the last ones of
    // a caller's run going (a wait for them does too).
    void flushRemovals();
    // Whether files deleted beside are still going.
    bool removing();
    // Waits until every file deleted beside has gone (or was logged); with
    // a bound, at most that many microseconds, telling whether they have.
    void waitForRemovals() { (void)waitForRemovals(-1); }
    bool waitForRemovals(int64_t maxMicroseconds);
    // How many files deleted beside could not be deleted.
    uint64_t removalFailures() const { return removalFailures_; }
    // Deletes every item of the folder, one pass over the listing taken at the
    // start; an item that cannot be deleted is logged and left. False when one was left.
    void clear() override { (void)tryClear(); }
    [[nodiscard]] bool tryClear();
    int len() override;
    // The folder's item at the position in listing order; empty text outside 0 .. len - 1.
    QString nthKey(int index) override;
    Value nthValue(int index) override { return get(nthKey(index)); }
    void nthPair(int index, QString& key, Value& value) override;
    void keysAsStringList(list& out) override;
    // A readable dump of a folder tree: CR, name, then "=" and the content
    // for a file, or the folder's own dump indented by four blanks.
    QString dumpDir(const QString& folder);
    QString dump() { return dumpDir(root); }
    void doQueue() {}

    // Whether the key may name a file of the folder.
    static bool validKey(const QString& key);
    // Reads and decodes one store file into value (none when it holds no
    // typed value); false when it could not be opened. Safe on any thread
    // while no factory is being registered.
    static bool readValue(const QString& path, serializableFactory* records, Value& value);
    // The keys of a store folder, listed afresh without the cached listing,
    // so that any thread may list one; none when the folder can't be read.
    // With found, the temporaries that crashed writes left are added there.
    static QStringList keysIn(const QString& folder, QStringList* found = nullptr);
    // Removes the temporaries named (from keysIn or
    // platform::atomicWriteLeftovers of this folder), but none this store
    // keeps for its next writes.
    void removeLeftovers(const QStringList& names);

    // How many writes and deletions went through this store so far (a
    // value read earlier is current while the count stands).
    uint64_t changeCount() const { return changes_; }

    QString root;
    QString creator;
    QString fileType;
    // The maker of this store's records (a node's own, say); the process's
    // registry when none.
    std::shared_ptr<serializableFactory> records;

private:
    class remover;
    void makeFolder();
    // The file's path, or empty (and logged) when the key is refused.
    QString pathOf(const QString& key, const char* where) const;
    // The folder's listing, less the keys being deleted beside.
    const QStringList& listing();
    // After the unlinks of deleteBeside are done: the failures logged, the
    // listing's stamp the folder's own again.
    void settleRemovals();

    uint64_t changes_ = 0;
    std::unique_ptr<remover> remover_;
    // Keys whose files the remover is deleting (the store answers them as gone).
    QSet<QString> removing_;
    // The listing was current when the removals began and follows them since.
    bool listingFollows_ = false;
    uint64_t removalFailures_ = 0;
    // The files that replaced and deleted values left, for the next writes
    // (a record rewritten when its message is answered, or a relayed
    // message deleted once handed on, frees no inode).
    std::shared_ptr<platform::spareFiles> spares_ = std::make_shared<platform::spareFiles>();
};
using fHashPtr = std::shared_ptr<fHash>;

// The message store: an fHash whose values are stored messages.
class KVfHash : public fHash {
public:
    using fHash::fHash;

    // The type tag of a stored message.
    static constexpr const char* messageTypeTag = "RLme";

    // The message stored under the id, as the record the registry made for
    // it; none when nothing is stored. A stored value that is not a message
    // is logged and gives none. The records layer casts the result.
    SerializablePtr getM(const QString& id);
    // The same for a value read from the id's file elsewhere (fHashReadAhead).
    static SerializablePtr messageOf(const QString& id, const Value& value);
};

// A write-through cache over an fHash: reads are answered from memory after
// the first time, writes go to memory and to the folder. Only keys that exist
// are cached; a key looked up and not found is not remembered as a key.
class storedHash : public aHash {
public:
    storedHash() = default;
    explicit storedHash(fHashPtr store) { setStore(std::move(store)); }

    void setStore(fHashPtr s) {
        store = std::move(s);
        aHash::clear();
        complete_ = false;
    }
    Value get(const QString& key) override;
    // (The hash interface has no result: the store logs a failure at level 3.)
    void set(const QString& key, const Value& value) override { (void)trySet(key, value); }
    [[nodiscard]] bool trySet(const QString& key, const Value& value);
    void delete_(const QString& key) override;
    // The same, the file deleted beside (see fHash::deleteBeside).
    void deleteBeside(const QString& key);
    void deleteCache(const QString& key) {
        aHash::delete_(key);
        complete_ = false;
    }
    void clear() override;
    void clearCache() {
        aHash::clear();
        complete_ = false;
    }
    bool defined(const QString& key) override;
    int len() override { return backing().len(); }
    QString nthKey(int index) override { return backing().nthKey(index); }
    void nthPair(int index, QString& key, Value& value) override;
    // One listing of the folder, not one per key.
    void keysAsStringList(list& out) override { backing().keysAsStringList(out); }
    int cacheCount() const { return theHash.size(); }
    bool isCached(const QString& key) const { return theHash.contains(key); }
    // The cached value of the key; none when it is not cached.
    const Value* cachedValue(const QString& key) const { return theHash.find(key); }
    // The owner's word that every key of the folder is cached now (a walk
    // read them all); it holds until the cache may lack a key whose file is
    // there (a failed write, a key dropped from the cache alone).
    void markCacheComplete() {
        complete_ = true;
        failuresWhenComplete_ = store ? store->removalFailures() : 0;
    }
    bool cacheComplete() const { return complete_ && (!store || store->removalFailures() == failuresWhenComplete_); }
    // The cached keys in the order they were first cached.
    QStringList cachedKeys() const;
    // Takes a value read from the key's file elsewhere (fHashReadAhead) into
    // the cache, as get would have: none only when the file was there.
    void cacheRead(const QString& key, const Value& value, bool present) {
        if (!value.isNil() || present) aHash::set(key, value);
    }
    // While tracking, every key written or deleted through this cache is
    // noted (a clear notes them all), so that a walk reading the files
    // beside the loop can tell which of its reads are stale.
    void trackChanges(bool on) {
        tracking_ = on;
        changed_.clear();
        clearedWhileTracking_ = false;
    }
    bool changedWhileTracking(const QString& key) const {
        return clearedWhileTracking_ || (!changed_.isEmpty() && changed_.contains(key.toCaseFolded()));
    }

    fHashPtr store;

private:
    fHash& backing();
    void noteChanged(const QString& key) {
        if (tracking_) changed_.insert(key.toCaseFolded());
    }

    bool complete_ = false;
    uint64_t failuresWhenComplete_ = 0;
    bool tracking_ = false;
    bool clearedWhileTracking_ = false;
    QSet<QString> changed_;
};
