/*
 * Interns icon texts under one shared lock: a text is checked, upper-cased into a key and looked
 * up, and only a new one is decoded and appended. Its position in the list is the index handed
 * out, so entries are never reordered or removed singly. Lookups by index copy the picture or text
 * out while the lock is held.
 */
#include "records/icontable.h"

#include "foundation/fileiconutilities.h"

#include <QHash>
#include <memory>
#include <mutex>
#include <vector>

namespace RLmessengerStuff {

namespace {

constexpr int kSide = 16;
// Two hexadecimal digits for each of three colour bytes per pixel: 16 * 16 * 3 * 2 = 1536.
constexpr int kDigits = kSide * kSide * 3 * 2;

struct Entry {
    QString text;
    QImage picture;
};

struct Table {
    QHash<QString, int32_t> pictureStorage;  // upper-case icon text to index
    std::vector<Entry> RLMpictureList;
};

// The table is filled where envelopes are decoded, which is also on the
// read-ahead workers beside the loop: every use holds its lock.
std::mutex& tableLock() {
    static std::mutex m;
    return m;
}

std::shared_ptr<Table>& table() {
    static std::shared_ptr<Table> t;
    return t;
}

int hexValue(QChar c) {
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    if (u >= 'a' && u <= 'f') return u - 'a' + 10;
    return -1;
}

}  // namespace

bool isIconText(const QString& text) {
    if (text.size() != kDigits) return false;
    for (QChar c : text)
        if (hexValue(c) < 0) return false;
    return true;
}

QImage decodeIconPicture(const QString& iconText) { return fileIconUtilities::decodeIcon(iconText); }

int32_t RLMpictureStore(const QString& iconText) {
    if (!isIconText(iconText)) return -1;
    const std::lock_guard<std::mutex> lock(tableLock());
    if (!table()) table() = std::make_shared<Table>();
    Table& t = *table();
    // Texts that differ only in letter case share one index; the entry keeps the spelling stored
    // first.
    const QString key = iconText.toUpper();
    auto it = t.pictureStorage.find(key);
    if (it != t.pictureStorage.end()) return *it;
    // Checked after the lookup, so a full table still finds the icons it holds and refuses only
    // new ones.
    if (int(t.RLMpictureList.size()) >= RLMpictureLimit) return -1;
    t.RLMpictureList.push_back(Entry{iconText, decodeIconPicture(iconText)});
    const int32_t index = int32_t(t.RLMpictureList.size()) - 1;
    t.pictureStorage.insert(key, index);
    return index;
}

namespace {
// The caller must hold the lock for as long as it uses the pointer, since a later store may
// reallocate the list.
const Entry* entryAt(int32_t index) {
    const std::shared_ptr<Table>& t = table();
    if (!t || index < 0 || index >= int32_t(t->RLMpictureList.size())) return nullptr;
    return &t->RLMpictureList[size_t(index)];
}
}  // namespace

int32_t RLMpictureCount() {
    const std::lock_guard<std::mutex> lock(tableLock());
    return table() ? int32_t(table()->RLMpictureList.size()) : 0;
}

QImage RLMpicture(int32_t index) {
    const std::lock_guard<std::mutex> lock(tableLock());
    const Entry* e = entryAt(index);
    return e ? e->picture : QImage();
}

QString RLMpictureText(int32_t index) {
    const std::lock_guard<std::mutex> lock(tableLock());
    const Entry* e = entryAt(index);
    return e ? e->text : QString();
}

ScopedPictureTable::ScopedPictureTable() {
    const std::lock_guard<std::mutex> lock(tableLock());
    // The move leaves a null table, so the next store makes a new one and counts from index 0.
    saved_ = std::move(table());
}
ScopedPictureTable::~ScopedPictureTable() {
    const std::lock_guard<std::mutex> lock(tableLock());
    // Replaces the scope's table with the saved one; nested scopes must therefore end in reverse
    // order.
    table() = std::static_pointer_cast<Table>(std::move(saved_));
}

}  // namespace RLmessengerStuff
