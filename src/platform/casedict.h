// A dictionary whose text keys compare ignoring letter case. Entries are
// enumerated in the order their keys were first stored; that order stays
// fixed while the dictionary is unchanged. The key keeps the spelling it was
// first stored with.
#pragma once

#include <QHash>
#include <QString>
#include <utility>
#include <vector>

namespace platform {

inline QString foldKey(const QString& k) { return k.toCaseFolded(); }

template <class V>
class CaseDict {
public:
    struct Entry {
        QString key;
        V value;
    };

    int size() const { return int(entries_.size()); }
    // Room for n entries without growing again.
    void reserve(int n) {
        entries_.reserve(size_t(n));
        index_.reserve(n);
    }
    bool isEmpty() const { return entries_.empty(); }
    bool contains(const QString& key) const { return index_.contains(foldKey(key)); }
    int indexOf(const QString& key) const { return index_.value(foldKey(key), -1); }

    // Stores the value; an existing key keeps its place and first spelling.
    void set(const QString& key, V value) {
        const QString f = foldKey(key);
        auto it = index_.find(f);
        if (it != index_.end()) {
            entries_[size_t(*it)].value = std::move(value);
            return;
        }
        index_.insert(f, int(entries_.size()));
        entries_.push_back(Entry{key, std::move(value)});
    }

    const V* find(const QString& key) const {
        int i = indexOf(key);
        return i < 0 ? nullptr : &entries_[size_t(i)].value;
    }
    V* find(const QString& key) {
        int i = indexOf(key);
        return i < 0 ? nullptr : &entries_[size_t(i)].value;
    }
    V value(const QString& key, V def = V()) const {
        const V* v = find(key);
        return v ? *v : def;
    }

    bool remove(const QString& key) {
        int i = indexOf(key);
        if (i < 0) return false;
        index_.remove(foldKey(key));
        entries_.erase(entries_.begin() + i);
        for (size_t j = size_t(i); j < entries_.size(); ++j) index_[foldKey(entries_[j].key)] = int(j);
        return true;
    }

    void clear() {
        entries_.clear();
        index_.clear();
    }

    const QString& keyAt(int i) const { return entries_.at(size_t(i)).key; }
    const V& valueAt(int i) const { return entries_.at(size_t(i)).value; }
    V& valueAt(int i) { return entries_.at(size_t(i)).value; }

    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }

private:
    std::vector<Entry> entries_;
    QHash<QString, int> index_;
};

}  // namespace platform
