// The key/value interface that every store and the message record implement,
// its in-memory implementation, and the whole-map text.
#pragma once

#include <QByteArray>
#include <QString>
#include <memory>

#include "foundation/list.h"
#include "foundation/value.h"

class hash : public virtual Object {
public:
    virtual Value get(const QString& key) = 0;
    virtual void set(const QString& key, const Value& value) = 0;
    virtual int len() = 0;
    // The key at a 0-based position of the enumeration order.
    virtual QString nthKey(int index) = 0;
    // Removes the key; an absent key is no error. (`delete` in the stores' vocabulary.)
    virtual void delete_(const QString& key) = 0;
    virtual void clear() = 0;
    virtual bool defined(const QString& key) = 0;
    // Appends every key, in enumeration order, to the list.
    virtual void keysAsStringList(list& out) = 0;
    virtual Value nthValue(int index) = 0;
    virtual void nthPair(int index, QString& key, Value& value) = 0;
};
using hashPtr = std::shared_ptr<hash>;

class aHash : public hash {
public:
    aHash() { aHash::init(); }

    Value get(const QString& key) override;
    void set(const QString& key, const Value& value) override;
    int len() override { return theHash.size(); }
    QString nthKey(int index) override;
    void delete_(const QString& key) override { theHash.remove(key); }
    void clear() override { theHash.clear(); }
    virtual void init() { theHash.clear(); }
    bool defined(const QString& key) override { return theHash.contains(key); }
    void keysAsStringList(list& out) override;
    Value nthValue(int index) override { return get(nthKey(index)); }
    void nthPair(int index, QString& key, Value& value) override;
    // A plain in-memory copy sharing the object values.
    virtual hashPtr clone();

    Dictionary theHash;
};
using aHashPtr = std::shared_ptr<aHash>;

// Rows of a list box, for listing keys.
class listBoxRows {
public:
    virtual ~listBoxRows() = default;
    virtual void addRow(const QString& text) = 0;
    virtual void sortRows() = 0;
};

namespace hashStuff {
void copyHash(hash& source, hash& target);
void addHashKeysToListBox(hash& map, listBoxRows& listBox);
QByteArray serializeHash(hash& map);
void unserializeHash(hash& map, const QByteArray& text);
}  // namespace hashStuff
