// A dictionary whose text keys compare ignoring letter case. Entries are
// enumerated in the order their keys were first stored; that order stays
// fixed while the dictionary is unchanged. The key keeps the spelling it was
// first stored with.
//
// Keys are found through an open-addressing table of entry numbers, hashed
// over the case-folded key. A key of plain ASCII (nearly every key) is folded
// character by character while it is hashed and compared, so storing and
// looking up make no folded copy; a catalog of a hundred thousand keys is
// built without an allocation per key beyond the key and value themselves.
#pragma once

#include <QHash>
#include <QString>
#include <cstdint>
#include <utility>
#include <vector>

namespace platform {

template <class V>
class CaseDict {
public:
    struct Entry {
        QString key;
        V value;
    };

    int size() const { return int(entries_.size() - dead_); }
    // Room for n entries without growing again.
    void reserve(int n) {
        if (n <= 0) return;
        entries_.reserve(size_t(n));
        hashes_.reserve(size_t(n));
        if (slotsFor(size_t(n)) > slots_.size()) rehash(slotsFor(size_t(n)));
    }
    bool isEmpty() const { return size() == 0; }
    bool contains(const QString& key) const { return entryOf(key) >= 0; }
    int indexOf(const QString& key) const {
        settle();
        return entryOf(key);
    }

    // Stores the value; an existing key keeps its place and first spelling.
    void set(const QString& key, V value) {
        const uint64_t h = hashOf(key);
        if (!entries_.empty()) {
            const auto [i, slot] = find(key, h);
            if (i >= 0) {
                entries_[size_t(i)].value = std::move(value);
                return;
            }
        }
        if (slotsFor(entries_.size() + 1) > slots_.size()) rehash(slotsFor(entries_.size() + 1));
        slots_[freeSlot(h)] = int32_t(entries_.size());
        entries_.push_back(Entry{key, std::move(value)});
        hashes_.push_back(h);
    }

    const V* find(const QString& key) const {
        int i = entryOf(key);
        return i < 0 ? nullptr : &entries_[size_t(i)].value;
    }
    V* find(const QString& key) {
        int i = entryOf(key);
        return i < 0 ? nullptr : &entries_[size_t(i)].value;
    }
    V value(const QString& key, V def = V()) const {
        const V* v = find(key);
        return v ? *v : def;
    }

    // Takes the key's entry out; the ones after it move down by one. The
    // table is mended where the entry was, not built again. In a large
    // dictionary (a store's cache of a hundred thousand envelopes drops one
    // per message deleted) the entry is only marked, and the marked ones go
    // together when half are marked or the entries are next read by
    // position or walked, so that a run of removals costs each its own work
    // (such a reader changes the dictionary: it is one thread's at a time).
    bool remove(const QString& key) {
        if (entries_.empty()) return false;
        const auto [found, slot] = find(key, hashOf(key));
        if (found < 0) return false;
        // Each entry probed past the freed slot whose search would now stop
        // there moves back into it, and so on to the end of the run.
        const size_t mask = slots_.size() - 1;
        size_t hole = slot;
        for (size_t s = (slot + 1) & mask; slots_[s] != kEmpty; s = (s + 1) & mask) {
            const size_t home = size_t(hashes_[size_t(slots_[s])]) & mask;
            if (((s - home) & mask) >= ((s - hole) & mask)) {
                slots_[hole] = slots_[s];
                hole = s;
            }
        }
        slots_[hole] = kEmpty;
        if (entries_.size() >= kMarkFrom || dead_ > 0) {
            if (gone_.empty()) gone_.assign(entries_.size(), 0);
            gone_.resize(entries_.size(), 0);
            gone_[size_t(found)] = 1;
            entries_[size_t(found)] = Entry{};
            ++dead_;
            if (2 * dead_ > entries_.size()) settle();
            return true;
        }
        if (size_t(found) + 1 < entries_.size())
            for (int32_t& e : slots_) e -= int32_t(e > found);
        entries_.erase(entries_.begin() + found);
        hashes_.erase(hashes_.begin() + found);
        return true;
    }

    void clear() {
        entries_.clear();
        hashes_.clear();
        slots_.clear();
        gone_.clear();
        dead_ = 0;
    }

    const QString& keyAt(int i) const {
        settle();
        return entries_.at(size_t(i)).key;
    }
    const V& valueAt(int i) const {
        settle();
        return entries_.at(size_t(i)).value;
    }
    V& valueAt(int i) {
        settle();
        return entries_.at(size_t(i)).value;
    }

    auto begin() const {
        settle();
        return entries_.begin();
    }
    auto end() const {
        settle();
        return entries_.end();
    }

private:
    static constexpr int32_t kEmpty = -1;
    // Removals from a dictionary of this many entries are marked, not made at once.
    static constexpr size_t kMarkFrom = 1024;

    int entryOf(const QString& key) const { return entries_.empty() ? -1 : find(key, hashOf(key)).first; }

    // The marked entries taken out, the rest keeping their order: one pass
    // over the entries and the table.
    void settle() const {
        if (dead_ == 0) return;
        std::vector<int32_t> renumbered(entries_.size());
        size_t kept = 0;
        for (size_t i = 0; i < entries_.size(); ++i) {
            renumbered[i] = int32_t(kept);
            if (i < gone_.size() && gone_[i]) continue;
            if (kept != i) {
                entries_[kept] = std::move(entries_[i]);
                hashes_[kept] = hashes_[i];
            }
            ++kept;
        }
        entries_.resize(kept);
        hashes_.resize(kept);
        for (int32_t& e : slots_)
            if (e != kEmpty) e = renumbered[size_t(e)];
        gone_.clear();
        dead_ = 0;
    }

    static bool isAscii(const QString& k) {
        for (const QChar c : k)
            if (c.unicode() >= 0x80) return false;
        return true;
    }
    static char16_t lowerAscii(char16_t u) { return u >= u'A' && u <= u'Z' ? char16_t(u + 32) : u; }
    static uint64_t hashUnits(const QString& folded) {
        uint64_t h = 0xcbf29ce484222325ull;
        for (const QChar c : folded) h = (h ^ lowerAscii(c.unicode())) * 0x100000001b3ull;
        // Spread every bit over the low ones, which pick the slot.
        h ^= h >> 33;
        h *= 0xff51afd7ed558ccdull;
        h ^= h >> 33;
        return h;
    }
    // The hash of the key's case folding.
    static uint64_t hashOf(const QString& k) { return hashUnits(isAscii(k) ? k : k.toCaseFolded()); }
    // Whether the two keys fold to the same text.
    static bool sameFolded(const QString& a, const QString& b) {
        if (a.size() == b.size()) {
            bool ascii = true;
            for (qsizetype i = 0; i < a.size(); ++i) {
                const char16_t x = a.at(i).unicode(), y = b.at(i).unicode();
                if (x >= 0x80 || y >= 0x80) {
                    ascii = false;
                    break;
                }
                if (lowerAscii(x) != lowerAscii(y)) return false;
            }
            if (ascii) return true;
        }
        return a.toCaseFolded() == b.toCaseFolded();
    }
    static size_t slotsFor(size_t entries) {
        size_t n = 16;
        while (n < 2 * entries) n *= 2;
        return n;
    }
    // The entry holding the key (or -1) and the slot where the search ended.
    std::pair<int, size_t> find(const QString& key, uint64_t h) const {
        const size_t mask = slots_.size() - 1;
        for (size_t s = size_t(h) & mask;; s = (s + 1) & mask) {
            const int32_t e = slots_[s];
            if (e == kEmpty) return {-1, s};
            if (hashes_[size_t(e)] == h && sameFolded(entries_[size_t(e)].key, key)) return {int(e), s};
        }
    }
    size_t freeSlot(uint64_t h) const {
        const size_t mask = slots_.size() - 1;
        size_t s = size_t(h) & mask;
        while (slots_[s] != kEmpty) s = (s + 1) & mask;
        return s;
    }
    void rehash(size_t slotCount) {
        slots_.assign(slotCount, kEmpty);
        for (size_t e = 0; e < hashes_.size(); ++e)
            if (e >= gone_.size() || !gone_[e]) slots_[freeSlot(hashes_[e])] = int32_t(e);
    }

    // Mutable for the marked removals, which a reader by position settles first.
    mutable std::vector<Entry> entries_;
    mutable std::vector<uint64_t> hashes_;  // of each entry's folded key
    mutable std::vector<int32_t> slots_;    // entry numbers; a power of two, at most half full
    mutable std::vector<char> gone_;        // the marked entries (empty when none is)
    mutable size_t dead_ = 0;
};

}  // namespace platform
