// Key/value stores kept one file per key in a folder (the messenger's
// messages and envelopes), and the write-through cache in front of one.
//
// Folder layout: one plain file per key directly in the folder, named by the
// key unchanged, holding the value's typed-value line and CR LF in UTF-8.
// Every item in the folder counts as a key. A key that cannot safely be a
// file name of that folder (empty, ".", "..", or holding "/" or NUL) is
// refused and logged; it never becomes a path.
#pragma once

#include <QString>
#include <QStringList>
#include <memory>

#include "foundation/hash.h"
#include "foundation/serializable.h"

class fHash : public hash {
public:
    // Keeps the folder and the codes given to created files (no meaning on
    // this platform, kept for the callers), and creates the folder when missing.
    fHash(QString root, QString creator = {}, QString fileType = {});

    // Creates the root folder when it does not exist (that folder only).
    void init();

    Value get(const QString& key) override;
    // Writes the value as the whole content of the key's file (replaced in one step).
    // (The hash interface has no result: trySet logs a failure at level 3.)
    void set(const QString& key, const Value& value) override { (void)trySet(key, value); }
    // The same, telling whether the file was written; a failure is logged.
    [[nodiscard]] bool trySet(const QString& key, const Value& value);
    void delete_(const QString& key) override;
    bool defined(const QString& key) override;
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
    // The keys of a store folder, listed afresh without the cached listing,
    // so that any thread may list one; none when the folder can't be read.
    static QStringList keysIn(const QString& folder);

    QString root;
    QString creator;
    QString fileType;
    // The maker of this store's records (a node's own, say); the process's
    // registry when none.
    std::shared_ptr<serializableFactory> records;

private:
    // The file's path, or empty (and logged) when the key is refused.
    QString pathOf(const QString& key, const char* where) const;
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
    }
    Value get(const QString& key) override;
    // (The hash interface has no result: the store logs a failure at level 3.)
    void set(const QString& key, const Value& value) override { (void)trySet(key, value); }
    [[nodiscard]] bool trySet(const QString& key, const Value& value);
    void delete_(const QString& key) override;
    void deleteCache(const QString& key) { aHash::delete_(key); }
    void clear() override;
    void clearCache() { aHash::clear(); }
    bool defined(const QString& key) override;
    int len() override { return backing().len(); }
    QString nthKey(int index) override { return backing().nthKey(index); }
    void nthPair(int index, QString& key, Value& value) override;
    // One listing of the folder, not one per key.
    void keysAsStringList(list& out) override { backing().keysAsStringList(out); }
    int cacheCount() const { return theHash.size(); }

    fHashPtr store;

private:
    fHash& backing();
};
