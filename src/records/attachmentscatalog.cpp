#include "records/attachmentscatalog.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHash>
#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstring>
#include <thread>
#include <utility>

#include "foundation/fileiconutilities.h"
#include "foundation/stringutilities.h"
#include "platform/clock.h"
#include "platform/fileio.h"
#include "platform/icons.h"
#include "platform/task.h"
#include "platform/textencoding.h"

namespace {
QByteArray secondsSince1904(int64_t unixSeconds, const QTimeZone& zone) {
    if (unixSeconds < 0) return QByteArrayLiteral("0");
    return stringUtilities::doubleToString(platform::totalSecondsOfUnix(unixSeconds, zone)).toLatin1();
}

// The number of keys of a catalog text whose keys are all distinct (letter
// case not counting) and whose every pair holds a ".": a text that reads
// back as exactly the same text. -1 for any other text, and for keys
// outside ASCII, which the dictionary folds by its own rules.
int distinctKeys(const QByteArray& text) {
    if (text.isEmpty()) return 0;
    // The keys' hashes in an open-addressing table at most half full, made
    // for as many keys as the text has pairs (up to a million; grown past
    // that with the keys found); a hash met twice is taken as the same key,
    // and such a text is read the long way.
    size_t tableSize = 1024;
    for (const size_t pairs = size_t(text.count(':')) + 1; tableSize < 2 * pairs && tableSize < (size_t(1) << 21);)
        tableSize *= 2;
    std::vector<uint64_t> seen(tableSize, 0);
    auto insert = [&seen](uint64_t h) {
        const size_t mask = seen.size() - 1;
        for (size_t s = size_t(h) & mask;; s = (s + 1) & mask) {
            if (seen[s] == h) return false;
            if (seen[s] == 0) {
                seen[s] = h;
                return true;
            }
        }
    };
    int keys = 0;
    const char* p = text.constData();
    const char* const end = p + text.size();
    for (;;) {
        const char* pieceEnd = static_cast<const char*>(std::memchr(p, ':', size_t(end - p)));
        if (!pieceEnd) pieceEnd = end;
        const char* dot = static_cast<const char*>(std::memchr(p, '.', size_t(pieceEnd - p)));
        if (!dot) return -1;
        uint64_t h = 0xcbf29ce484222325ull;
        for (const char* k = p; k < dot; ++k) {
            const auto c = static_cast<unsigned char>(*k);
            if (c >= 0x80) return -1;
            h = (h ^ ((c >= 'A' && c <= 'Z') ? c + 32 : c)) * 0x100000001b3ull;
        }
        h ^= h >> 33;
        h *= 0xff51afd7ed558ccdull;
        h ^= h >> 33;
        h |= 1;  // 0 marks a free slot
        if (size_t(keys) * 2 >= seen.size()) {
            std::vector<uint64_t> old(seen.size() * 2, 0);
            old.swap(seen);
            for (const uint64_t k : old)
                if (k) insert(k);
        }
        if (!insert(h)) return -1;
        ++keys;
        if (pieceEnd == end) break;
        p = pieceEnd + 1;
    }
    return keys;
}
}  // namespace

// A number's digits, made without an allocation.
struct attachmentsCatalog::Digits {
    char text[24];
    qsizetype size;
    explicit Digits(int64_t n, int base = 10) : size(std::to_chars(text, text + sizeof text, n, base).ptr - text) {}
    QByteArrayView view() const { return {text, size}; }
};

attachmentsCatalog::attachmentsCatalog() = default;

struct attachmentsCatalog::ItemsInProgress {
    QHash<QString, int> icons;      // encoded picture -> icon number
    QHash<QString, int> iconKinds;  // the provider's kind -> icon number
    int nextIcon = 0;
    platform::FileIconProvider* provider = nullptr;
    QTimeZone zone;
    QByteArray utf8Code;      // the UTF-8 encoding's code, as every name's encoding
    std::vector<char> added;  // per index: its keys are written

    // Each item's icon kind, found ahead on a thread of its own (the file
    // type by name is most of an item's entry), published in item order.
    std::vector<QString> kinds;
    std::atomic<int> kindsFound{0};
    std::atomic<bool> stop{false};
    std::thread finder;
    ~ItemsInProgress() {
        stop = true;
        if (finder.joinable()) finder.join();
    }
    // The kind of item i, waiting for the finder when it is not there yet;
    // asks the provider itself without a finder.
    QString kindOf(int i, const QString& path, bool folder) {
        if (!finder.joinable() || i < 0 || size_t(i) >= kinds.size()) return provider->iconKind(path, folder);
        for (int found; (found = kindsFound.load(std::memory_order_acquire)) <= i;)
            kindsFound.wait(found, std::memory_order_acquire);
        return std::move(kinds[size_t(i)]);
    }
};

void attachmentsCatalog::buildFromDictionary(const QStringList& items, const std::vector<int32_t>& folderIDs,
                                             const std::vector<platform::fileio::ItemFacts>* known) {
    const bool knownAll = known && known->size() == size_t(items.size());
    beginItems(int(items.size()), knownAll ? &items : nullptr, knownAll ? known : nullptr);
    for (int i = 0; i < items.size(); ++i) {
        const QString& path = items[i];
        const int32_t folderID = size_t(i) < folderIDs.size() ? folderIDs[size_t(i)] : -1;
        addItem(i, path, folderID,
                known && size_t(i) < known->size() ? (*known)[size_t(i)] : platform::fileio::itemFacts(path));
        platform::syncYield();
    }
    endItems();
}

void attachmentsCatalog::beginItems(int count, const QStringList* items,
                                    const std::vector<platform::fileio::ItemFacts>* facts) {
    items_ = std::make_shared<ItemsInProgress>();
    ItemsInProgress& in = *items_;
    in.provider = &platform::fileIconProvider();
    in.zone = QTimeZone::systemTimeZone();
    in.added.assign(size_t(std::max(count, 0)), 0);
    builderOnly_ = size() == 0;
    compressedSet_ = false;
    placed_.assign(size_t(std::max(count, 0)), 0);
    if (builderOnly_) text_.reserve(qsizetype(count) * 192);
    add(QLatin1StringView("count"), QByteArrayView(), Digits(count).view());
    if (items && facts && items->size() == count && facts->size() == size_t(count) && in.provider->kindsOnAnyThread()) {
        in.kinds.resize(size_t(count));
        in.finder = std::thread([&in, paths = *items, facts = *facts] {
            for (size_t i = 0; i < size_t(paths.size()) && !in.stop.load(std::memory_order_relaxed); ++i) {
                if (facts[i].present)
                    in.kinds[i] = in.provider->iconKind(paths.at(qsizetype(i)), facts[i].leadsToFolder);
                in.kindsFound.store(int(i + 1), std::memory_order_release);
                in.kindsFound.notify_all();
            }
        });
    }
}

void attachmentsCatalog::addItem(int i, const QString& path, int32_t folderID,
                                 const platform::fileio::ItemFacts& facts) {
    if (!items_) return;
    ItemsInProgress& in = *items_;
    // The builder writes each index's keys once; an index again (or out of
    // the count) leaves the text form to the dictionary.
    if (i < 0 || size_t(i) >= in.added.size() || in.added[size_t(i)]) builderOnly_ = false;
    else in.added[size_t(i)] = 1;
    if (!facts.present) {
        missingFile = true;
        return;
    }
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    add(QLatin1StringView("name"), i, QStringView(path).mid(slash + 1).toUtf8().toBase64());
    add(QLatin1StringView("created"), i, secondsSince1904(facts.created, in.zone));
    add(QLatin1StringView("modified"), i, secondsSince1904(facts.modified, in.zone));
    if (in.utf8Code.isEmpty())
        in.utf8Code = stringUtilities::integerToString(int32_t(platform::encodings::UTF8)).toUtf8();
    add(QLatin1StringView("nameEncoding"), i, in.utf8Code);
    if (folderID >= 0) add(QLatin1StringView("folderID"), i, Digits(folderID).view());
    if (facts.isFolder) {
        add(QLatin1StringView("size"), i, QByteArray());
        if (MacFileDeclares::GetFinderInfoFlags(path) & MacFileDeclares::kHasBundle)
            add(QLatin1StringView("bndlbit"), i, QByteArrayLiteral("1"));
    } else {
        add(QLatin1StringView("size"), i, Digits(int32_t(uint32_t(uint64_t(facts.size)))).view());
        add(QLatin1StringView("carbonPermissions"), i, Digits(facts.permissions & 0777, 8).view());
    }
    // Items of one kind share one picture: it is drawn and encoded once.
    const QString kind = in.kindOf(i, path, facts.leadsToFolder);
    int number = kind.isEmpty() ? -1 : in.iconKinds.value(kind, -1);
    if (number < 0) {
        const QString icon = fileIconUtilities::encodeIcon(fileIconUtilities::getFileIconAsPicture(path, 1));
        if (auto it = in.icons.constFind(icon); it != in.icons.constEnd()) {
            number = *it;
        } else {
            number = in.nextIcon++;
            in.icons.insert(icon, number);
            add(QLatin1StringView("icon"), number, icon.toUtf8());
        }
        if (!kind.isEmpty()) in.iconKinds.insert(kind, number);
    }
    add(QLatin1StringView("icn_index"), i, Digits(number).view());
}

void attachmentsCatalog::endItems() {
    if (!items_) return;
    add(QLatin1StringView("icon_count"), QByteArrayView(), Digits(items_->nextIcon).view());
    items_.reset();
}

void attachmentsCatalog::setCompressed() {
    if (!appending() || compressedSet_) return setText(QStringLiteral("compressed"), QStringLiteral("1"));
    add(QLatin1StringView("compressed"), QByteArrayView(), "1");
    compressedSet_ = true;
}

void attachmentsCatalog::addPlace(int i, const QString& encoding, int64_t offset, int64_t length) {
    if (i < 0 || size_t(i) >= placed_.size() || placed_[size_t(i)]) builderOnly_ = false;
    else placed_[size_t(i)] = 1;
    add(QLatin1StringView("encoding"), i, encoding.toUtf8());
    add(QLatin1StringView("offset"), i, Digits(int32_t(offset)).view());
    add(QLatin1StringView("bundle_len"), i, Digits(int32_t(length)).view());
}

bool attachmentsCatalog::appending() const { return builderOnly_ && textCurrent_; }

void attachmentsCatalog::add(QLatin1StringView word, int index, QByteArrayView value) {
    const Digits digits(index);
    add(word, digits.view(), value);
}

void attachmentsCatalog::add(QLatin1StringView word, QByteArrayView index, QByteArrayView value) {
    if (!appending()) {
        entries().set(QString(word) + QString::fromLatin1(index), Value::fromBytes(value.toByteArray()));
        return;
    }
    if (!text_.isEmpty()) text_ += ':';
    text_ += word;
    text_ += index;
    text_ += '.';
    text_ += value;
    ++textKeys_;
    if (dictionaryCurrent_) {
        dictionary_.clear();
        dictionaryCurrent_ = false;
    }
}

int attachmentsCatalog::size() const {
    settle();
    return dictionaryCurrent_ ? dictionary_.size() : textKeys_;
}

void attachmentsCatalog::settle() const {
    if (!textCurrent_ || textKeys_ >= 0) return;
    textKeys_ = distinctKeys(text_);
    if (textKeys_ >= 0) return;
    // Written back as the dictionary reads it.
    textKeys_ = 0;
    readText();
    textCurrent_ = false;
    text_.clear();
}

void attachmentsCatalog::readText() const {
    const QByteArray& text = text_;
    dictionary_.clear();
    if (!text.isEmpty()) {
        dictionary_.reserve(textKeys_);
        qsizetype start = 0;
        for (;;) {
            qsizetype end = text.indexOf(':', start);
            if (end < 0) end = text.size();
            const qsizetype dot = text.indexOf('.', start);
            if (dot >= 0 && dot < end)
                dictionary_.set(QString::fromUtf8(text.constData() + start, dot - start),
                                Value::fromBytes(text.mid(dot + 1, end - dot - 1)));
            platform::syncYield();
            if (end == text.size()) break;
            start = end + 1;
        }
    }
    dictionaryCurrent_ = true;
}

const Dictionary& attachmentsCatalog::entries() const {
    settle();
    if (!dictionaryCurrent_) readText();
    return dictionary_;
}

Dictionary& attachmentsCatalog::entries() {
    (void)std::as_const(*this).entries();
    textCurrent_ = false;
    text_.clear();
    builderOnly_ = false;
    return dictionary_;
}

QByteArray attachmentsCatalog::serialize() {
    settle();
    if (textCurrent_) return text_;
    // A tree's catalog holds a hundred thousand pairs: the text is made in
    // one buffer of the right size, without a temporary per pair.
    qsizetype size = 0;
    for (const auto& e : dictionary_) size += e.key.size() + 2 + e.value.textBytes().size();
    QByteArray out;
    out.reserve(size);
    bool first = true;
    for (const auto& e : dictionary_) {
        if (!first) out += ':';
        first = false;
        bool ascii = true;
        for (const QChar c : e.key) ascii = ascii && c.unicode() < 0x80;
        if (ascii) {
            for (const QChar c : e.key) out += char(c.unicode());
        } else {
            out += e.key.toUtf8();
        }
        out += '.';
        out += e.value.textBytes();
    }
    text_ = out;
    textCurrent_ = true;
    textKeys_ = dictionary_.size();
    return out;
}

bool attachmentsCatalog::unserialize(const QByteArray& text) {
    builderOnly_ = false;
    compressedSet_ = false;
    placed_.clear();
    items_.reset();
    // Kept as it is, and looked into when first asked for: a message read
    // back for its bundle's name never reads its catalog.
    text_ = text;
    textCurrent_ = true;
    textKeys_ = -1;
    dictionary_.clear();
    dictionaryCurrent_ = false;
    return true;
}

QString attachmentsCatalog::getFileName(const QString& index) const {
    if (!has("name" + index)) return QString();
    const QByteArray bytes = QByteArray::fromBase64(text("name" + index).toLatin1());
    uint32_t enc = platform::encodings::UTF8;
    if (has("nameEncoding" + index)) enc = uint32_t(text("nameEncoding" + index).toLongLong());
    return QString::fromUtf8(platform::toUTF8(bytes, enc));
}

bool attachmentsCatalog::setFileAttributes(const QString& file, const QString& index) const {
    if (has("bndlbit" + index)) MacFileDeclares::SetFinderInfoFlags(file, MacFileDeclares::kHasBundle, 0);
    if (!has("created" + index) || !has("modified" + index)) return false;
    // A creation date can't be set here; the modification date can.
    bool ok = false;
    const double modified = text("modified" + index).toDouble(&ok);
    const int64_t unix = platform::dateTimeOfTotalSeconds(ok ? modified : 0).toSecsSinceEpoch();
    return platform::fileio::setModificationTime(file, unix);
}

namespace MacFileDeclares {
int32_t GetFinderInfoFlags(const QString&) { return 0; }
void SetFinderInfoFlags(const QString&, int32_t, int32_t) {}
}  // namespace MacFileDeclares
