#include "records/attachmentscatalog.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHash>

#include "foundation/fileiconutilities.h"
#include "foundation/stringutilities.h"
#include "platform/clock.h"
#include "platform/fileio.h"
#include "platform/icons.h"
#include "platform/task.h"
#include "platform/textencoding.h"

namespace {
QString secondsSince1904(int64_t unixSeconds, const QTimeZone& zone) {
    if (unixSeconds < 0) return QStringLiteral("0");
    return stringUtilities::doubleToString(platform::totalSecondsOfUnix(unixSeconds, zone));
}

}  // namespace

attachmentsCatalog::attachmentsCatalog() = default;

struct attachmentsCatalog::ItemsInProgress {
    QHash<QString, int> icons;      // encoded picture -> icon number
    QHash<QString, int> iconKinds;  // the provider's kind -> icon number
    int nextIcon = 0;
    platform::FileIconProvider* provider = nullptr;
    QTimeZone zone;
    QByteArray utf8Code;  // the UTF-8 encoding's code, as every name's encoding
};

void attachmentsCatalog::buildFromDictionary(const QStringList& items, const std::vector<int32_t>& folderIDs,
                                             const std::vector<platform::fileio::ItemFacts>* known) {
    beginItems(int(items.size()));
    for (int i = 0; i < items.size(); ++i) {
        const QString& path = items[i];
        const int32_t folderID = size_t(i) < folderIDs.size() ? folderIDs[size_t(i)] : -1;
        addItem(i, path, folderID,
                known && size_t(i) < known->size() ? (*known)[size_t(i)] : platform::fileio::itemFacts(path));
        platform::syncYield();
    }
    endItems();
}

void attachmentsCatalog::beginItems(int count) {
    items_ = std::make_shared<ItemsInProgress>();
    items_->provider = &platform::fileIconProvider();
    items_->zone = QTimeZone::systemTimeZone();
    catalog.reserve(count * 12 + 4);  // the writer adds three keys per file
    catalog.set(QStringLiteral("count"), Value(QString::number(count)));
}

void attachmentsCatalog::addItem(int i, const QString& path, int32_t folderID,
                                 const platform::fileio::ItemFacts& facts) {
    if (!items_) return;
    if (!facts.present) {
        missingFile = true;
        return;
    }
    ItemsInProgress& in = *items_;
    // Values are stored as their bytes, made without passing through text.
    auto setBytes = [this](const QString& key, QByteArray value) {
        catalog.set(key, Value::fromBytes(std::move(value)));
    };
    const QString k = QString::number(i);
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    setBytes("name" + k, QStringView(path).mid(slash + 1).toUtf8().toBase64());
    setText("created" + k, secondsSince1904(facts.created, in.zone));
    setText("modified" + k, secondsSince1904(facts.modified, in.zone));
    if (in.utf8Code.isEmpty())
        in.utf8Code = stringUtilities::integerToString(int32_t(platform::encodings::UTF8)).toUtf8();
    setBytes("nameEncoding" + k, in.utf8Code);
    if (folderID >= 0) setBytes("folderID" + k, QByteArray::number(folderID));
    if (facts.isFolder) {
        setText("size" + k, QString());
        if (MacFileDeclares::GetFinderInfoFlags(path) & MacFileDeclares::kHasBundle) setText("bndlbit" + k, "1");
    } else {
        setBytes("size" + k, QByteArray::number(int32_t(uint32_t(uint64_t(facts.size)))));
        setBytes("carbonPermissions" + k, QByteArray::number(facts.permissions & 0777, 8));
    }
    // Items of one kind share one picture: it is drawn and encoded once.
    const QString kind = in.provider->iconKind(path, facts.leadsToFolder);
    int number = kind.isEmpty() ? -1 : in.iconKinds.value(kind, -1);
    if (number < 0) {
        const QString icon = fileIconUtilities::encodeIcon(fileIconUtilities::getFileIconAsPicture(path, 1));
        if (auto it = in.icons.constFind(icon); it != in.icons.constEnd()) {
            number = *it;
        } else {
            number = in.nextIcon++;
            in.icons.insert(icon, number);
            setText("icon" + QString::number(number), icon);
        }
        if (!kind.isEmpty()) in.iconKinds.insert(kind, number);
    }
    setBytes("icn_index" + k, QByteArray::number(number));
}

void attachmentsCatalog::endItems() {
    if (!items_) return;
    setText(QStringLiteral("icon_count"), QString::number(items_->nextIcon));
    items_.reset();
}

QByteArray attachmentsCatalog::serialize() {
    // A tree's catalog holds a hundred thousand pairs: the text is made in
    // one buffer of the right size, without a temporary per pair.
    qsizetype size = 0;
    for (const auto& e : catalog) size += e.key.size() + 2 + e.value.textBytes().size();
    QByteArray out;
    out.reserve(size);
    bool first = true;
    for (const auto& e : catalog) {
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
    return out;
}

bool attachmentsCatalog::unserialize(const QByteArray& text) {
    catalog.clear();
    if (text.isEmpty()) return true;
    catalog.reserve(int(text.count(':')) + 1);
    qsizetype start = 0;
    for (;;) {
        qsizetype end = text.indexOf(':', start);
        if (end < 0) end = text.size();
        const qsizetype dot = text.indexOf('.', start);
        if (dot >= 0 && dot < end)
            catalog.set(QString::fromUtf8(text.constData() + start, dot - start),
                        Value::fromBytes(text.mid(dot + 1, end - dot - 1)));
        platform::syncYield();
        if (end == text.size()) break;
        start = end + 1;
    }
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
