// The catalog of a message's attachments: every attached item with its name,
// dates, size, icon and place in the bundle, as text keys to text values.
// Its text form is "key.value" pairs joined by ":" (see docs/PROTOCOL.md).
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

#include "foundation/serializable.h"
#include "foundation/value.h"
#include "platform/fileio.h"

class attachmentsCatalog : public Serializable {
public:
    attachmentsCatalog();

    // Fills the keys of each item from the flat item list (absolute paths)
    // and, parallel to it, each item's folder entry index or -1. An item that
    // is gone leaves its index without keys and sets missingFile. known,
    // when given, holds each item's facts as just looked up.
    void buildFromDictionary(const QStringList& items, const std::vector<int32_t>& folderIDs,
                             const std::vector<platform::fileio::ItemFacts>* known = nullptr);

    // The same, item by item, for a writer that copies each item right after
    // its entry: beginItems with the count, addItem for every index in order
    // (facts as just looked up), endItems. The keys and their order are
    // buildFromDictionary's. building() is true in between. Given the whole
    // item list and its facts, beginItems finds the items' icon kinds ahead
    // on a thread of their own where the icon provider allows it.
    void beginItems(int count, const QStringList* items = nullptr,
                    const std::vector<platform::fileio::ItemFacts>* facts = nullptr);
    void addItem(int i, const QString& path, int32_t folderID, const platform::fileio::ItemFacts& facts);
    void endItems();
    bool building() const { return items_ != nullptr; }
    // The writer's keys after endItems: the body is compressed, and where
    // entry i's data lie in the body.
    void setCompressed();
    void addPlace(int i, const QString& encoding, int64_t offset, int64_t length);

    QByteArray serialize() override;
    bool unserialize(const QByteArray& text) override;
    QString type() const override { return QStringLiteral("attachmentsCatalog"); }

    // The name of entry index (decimal text), or "" when it has none.
    QString getFileName(const QString& index) const;
    // Applies the entry's recorded dates (and bundle flag) to the item just
    // made for it. False when the entry lacks a date key or a date can't be set.
    bool setFileAttributes(const QString& file, const QString& index) const;

    // Plain access to the text values.
    bool has(const QString& key) const { return entries().contains(key); }
    QString text(const QString& key) const { return entries().value(key).toString(); }
    void setText(const QString& key, const QString& value) { entries().set(key, Value(value)); }
    // Number of keys.
    int size() const;

    // The keys and values. A catalog made by the builder above, or read from
    // a text of distinct keys, is held as its text form until it is first
    // looked into: a tree's catalog of a hundred thousand keys is stored,
    // sent, received and read back without a dictionary of them. The
    // writable form is for changing it; the text is made afresh when next
    // asked for. Looking in changes what is held, so a catalog serves one
    // thread at a time, as every record does.
    const Dictionary& entries() const;
    Dictionary& entries();

    bool missingFile = false;

private:
    struct ItemsInProgress;
    std::shared_ptr<ItemsInProgress> items_;  // between beginItems and endItems
    struct Digits;
    // Appends one pair to the text form of a catalog that holds only what
    // the builder wrote (each key once); anything else goes through the
    // dictionary.
    void add(QLatin1StringView word, int index, QByteArrayView value);
    void add(QLatin1StringView word, QByteArrayView index, QByteArrayView value);
    bool appending() const;

    // At least one of the two forms is current. A text read in is taken as
    // it is once its keys are found distinct (settle); any other is read
    // into the dictionary and written as that reads.
    void settle() const;
    void readText() const;
    mutable Dictionary dictionary_;
    mutable bool dictionaryCurrent_ = true;
    mutable QByteArray text_;
    mutable bool textCurrent_ = true;
    mutable int textKeys_ = 0;  // keys in text_; -1 before they are counted
    bool builderOnly_ = false;  // text_ holds only the builder's keys, each once
    bool compressedSet_ = false;
    std::vector<char> placed_;  // entries given a place by addPlace
};
using attachmentsCatalogPtr = std::shared_ptr<attachmentsCatalog>;

// A finished attachment set: the bundle file and its catalog.
class RLattachments : public virtual Object {
public:
    RLattachments(std::shared_ptr<FileRef> bundle, attachmentsCatalogPtr catalog)
        : bundle(std::move(bundle)), catalog(std::move(catalog)) {}
    std::shared_ptr<FileRef> bundle;
    attachmentsCatalogPtr catalog;
};
using RLattachmentsPtr = std::shared_ptr<RLattachments>;

// The platform's Finder flags. Files here have none: reading gives 0 and
// setting does nothing.
namespace MacFileDeclares {
constexpr int32_t kHasBundle = 0x2000;
int32_t GetFinderInfoFlags(const QString& file);
void SetFinderInfoFlags(const QString& file, int32_t flags, int32_t mode);
}  // namespace MacFileDeclares
