/*
 * Implements the in-memory map and the routines that copy, list, write and read whole maps. The
 * routines use only the hash interface, so they work on any store, walking it by position and
 * fetching values by key. The text form alternates a key line with a value line, both ended by a
 * carriage return and line feed.
 */
#include "foundation/hash.h"

#include <algorithm>

#include "foundation/errors.h"
#include "foundation/serializable.h"
#include "platform/task.h"

Value aHash::get(const QString& key) {
    const Value* v = theHash.find(key);
    // An absent key gives nil, just as a stored nil does; defined() tells them apart.
    return v ? *v : Value();
}

void aHash::set(const QString& key, const Value& value) { theHash.set(key, value); }

QString aHash::nthKey(int index) {
    if (index < 0 || index >= theHash.size()) throw OutOfBoundsException("hash index " + std::to_string(index));
    return theHash.keyAt(index);
}

void aHash::keysAsStringList(list& out) {
    // The count is taken once, so the map must not shrink during the loop: nthKey throws beyond
    // the end.
    const int n = len();
    for (int i = 0; i < n; ++i) {
        out.append(Value(nthKey(i)));
        platform::syncYield();
    }
}

void aHash::nthPair(int index, QString& key, Value& value) {
    // Checked before either output is assigned, so a bad index leaves both unchanged.
    if (index < 0 || index >= theHash.size()) throw OutOfBoundsException("hash index " + std::to_string(index));
    key = theHash.keyAt(index);
    value = theHash.valueAt(index);
}

hashPtr aHash::clone() {
    auto copy = std::make_shared<aHash>();
    hashStuff::copyHash(*this, *copy);
    return copy;
}

namespace hashStuff {

// Merges: keys that only the target has stay there.
void copyHash(hash& source, hash& target) {
    const int n = source.len();
    for (int i = 0; i < n; ++i) {
        const QString k = source.nthKey(i);
        target.set(k, source.get(k));
        platform::syncYield();
    }
}

void addHashKeysToListBox(hash& map, listBoxRows& listBox) {
    list keys;
    map.keysAsStringList(keys);
    QStringList texts = listUtilities::toStrings(keys);
    std::sort(texts.begin(), texts.end());
    for (const auto& t : texts) listBox.addRow(t);
    listBox.sortRows();
}

QByteArray serializeHash(hash& map) {
    QByteArray out;
    const int n = map.len();
    for (int i = 0; i < n; ++i) {
        const QString k = map.nthKey(i);
        out += k.toUtf8();
        out += "\r\n";
        // No line break is added after the value, yet unserializeHash needs one, so the serialized
        // value has to bring its own.
        out += SerializableStuff::serializeToString(map.get(k));
        platform::syncYield();
    }
    return out;
}

void unserializeHash(hash& map, const QByteArray& text) {
    // Walks the text by position so that large store files read in one pass.
    qsizetype pos = 0;
    for (;;) {
        const qsizetype keyEnd = text.indexOf("\r\n", pos);
        if (keyEnd < 0) return;
        const QString key = QString::fromUtf8(text.mid(pos, keyEnd - pos));
        // Skips the two line-end characters: in a text whose first key is "a", keyEnd is 1 and the
        // value starts at 3.
        pos = keyEnd + 2;
        const qsizetype valueEnd = text.indexOf("\r\n", pos);
        if (valueEnd < 0) return;  // a key without a complete value line adds nothing
        Value v;
        SerializableStuff::typedStringToVariant(text.mid(pos, valueEnd - pos), v);
        pos = valueEnd + 2;
        // A value read as nil is not stored, so the key keeps what the map already held.
        if (!v.isNil()) map.set(key, v);
        platform::syncYield();
    }
}

}  // namespace hashStuff
