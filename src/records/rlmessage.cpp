/*
 * Holds a message as an ordered set of keys and values and converts it to and from lines of text.
 * The method set keeps the order list and the map in step; buildEncodedMessage walks the order and
 * gathers text in a pending buffer, which enters the list before a file and at the end line;
 * decodeAndSet reverses this pair by pair. The stored form uses the same encoder with files
 * written as paths. Changes through set, delete_ or clear drop the cached reading texts.
 * Recipients are read from one list under to, with the Cc and Bcc keys marking the copies.
 */
#include "records/rlmessage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <limits>

#include "foundation/errors.h"
#include "foundation/logger.h"
#include "foundation/stringutilities.h"
#include "platform/clock.h"
#include "platform/task.h"
#include "platform/textencoding.h"
#include "records/attachmentsstuff.h"
#include "records/nodefacts.h"
#include "records/messagekeys.h"

const QString RLmessage::reservedKey1 = QStringLiteral("proto");
const QString RLmessage::reservedValue1 = QStringLiteral("kavimo");
const QString RLmessage::reservedKey2 = QStringLiteral("protoVers");
const QString RLmessage::reservedValue2 = QStringLiteral("1");

namespace {

const QString kEncoding = QStringLiteral("encoding");
const QString kEncsCatMac = QStringLiteral("encsCatMac");

bool same(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// The keys whose values travel as they are.
bool isPlainKey(const QString& key) {
    // These values are written without a type mark and read back as raw text, so encoder and
    // decoder must share this list.
    static const QStringList plain = {RLmessage::reservedKey1,
                                      RLmessage::reservedKey2,
                                      messageKeys::plat,
                                      messageKeys::vers,
                                      messageKeys::fromFlags,
                                      messageKeys::from,
                                      "type"};
    for (const auto& p : plain)
        if (same(key, p)) return true;
    return false;
}
bool isDateKey(const QString& key) { return same(key, messageKeys::date); }
bool isCatalogKey(const QString& key) { return same(key, messageKeys::encsCat) || same(key, kEncsCatMac); }
bool isFileKey(const QString& key) { return same(key, messageKeys::encs) || same(key, messageKeys::encsMac); }

// A dot would make a key look like the "key.length" line of a file pair or like the end line, and
// a line break would split it in two.
bool travelsAsLine(const QString& key) {
    return !key.contains(QLatin1Char('.')) && !key.contains(QLatin1Char('\r')) && !key.contains(QLatin1Char('\n'));
}

// Adds n to the byte count; a list that no longer fits the 32-bit count is refused.
void addToSize(int32_t& size, qint64 n) {
    // Summed in 64 bits, so the total cannot wrap before it is compared; the size changes only
    // after the test.
    const qint64 total = qint64(size) + n;
    if (n < 0 || total > std::numeric_limits<int32_t>::max()) throw OutOfBoundsException("message larger than 2 GiB");
    size = int32_t(total);
}

listPtr namesOf(RLmessage& m, const QString& key) {
    const Value names = m.get(key);
    if (names.isNil()) return std::make_shared<list>();
    return listUtilities::splitList(names.toString(), QStringLiteral(";"));
}

QByteArray typedText(const QString& text) {
    QByteArray line;
    SerializableStuff::variantToTypedString(Value(text), line);
    return line;
}

}  // namespace

RLmessage::RLmessage() { initialize(); }

RLmessage::RLmessage(const QString& type, const RLnodeFacts& node, const QString& to)
    : RLmessage(type, node, to, platform::theClock().totalSeconds()) {}

// The node is kept by address, so it must live as long as the message uses it.
RLmessage::RLmessage(const QString& type, const RLnodeFacts& node, const QString& to, double date) : nodeFacts(&node) {
    initialize();
    setLeadingPairs(type, node, to, date);
}

RLmessage::~RLmessage() {
    if (order) order->clear();
    theHash.clear();
}

// Each new key goes to the end of order, so these calls fix the first lines of the encoded
// message. Without a recipient no to line is made.
void RLmessage::setLeadingPairs(const QString& type, const RLnodeFacts& node, const QString& to, double date) {
    set(reservedKey1, Value(reservedValue1));
    set(reservedKey2, Value(reservedValue2));
    set(QStringLiteral("plat"), Value(RLstuff::RLNplatform));
    set(QStringLiteral("vers"), Value(node.version()));
    set(QStringLiteral("fromFlags"), Value(node.myFlags()));
    set(QStringLiteral("from"), Value(node.myname()));
    set(QStringLiteral("type"), Value(type));
    set(QStringLiteral("date"), Value(date));
    if (!to.isEmpty()) set(messageKeys::to, Value(to));
}

void RLmessage::initialize() {
    reading_.reset();
    theHash.clear();
    order = std::make_shared<list>();
}

void RLmessage::init() {
    reading_.reset();
    aHash::init();
}

// Gathers the texts once and returns the same ones until a change drops them, so the reference
// must not be kept across set, delete_ or clear. A missing date leaves the default in r.date.
const RLmessage::readingTexts& RLmessage::reading() {
    if (!reading_) {
        readingTexts r;
        if (const Value date = get(messageKeys::date); !date.isNil()) r.date = date.toDouble();
        r.from = get(messageKeys::orig).toString();
        fillDestNameStrings(r.to, r.cc, r.bcc);
        r.body = get(messageKeys::text).toString();
        r.attachmentNames = get(messageKeys::attachmentNames).toString();
        r.kind = get(messageKeys::KVtype).toString();
        reading_ = std::move(r);
    }
    return *reading_;
}

void RLmessage::set(const QString& key, const Value& value) {
    if (!travelsAsLine(key)) {
        RLstuff::RLNlog(3, QStringLiteral("RLmessage.set"), QStringLiteral("refused key ") + logSafe(key));
        return;
    }
    reading_.reset();
    // Asked before the map is written, since afterwards the key would be defined. A key set again
    // keeps its old place in the order.
    if (!defined(key)) order->append(Value(key));
    aHash::set(key, value);
}

void RLmessage::delete_(const QString& key) {
    const int n = order->len();
    for (int i = 0; i < n; ++i) {
        if (same(order->get(i).toString(), key)) {
            // Removing shortens the list while n stays as it was, so the loop has to end here.
            order->remove(i);
            break;
        }
        platform::syncYield();
    }
    reading_.reset();
    aHash::delete_(key);
}

void RLmessage::clear() {
    reading_.reset();
    aHash::clear();
    order->clear();
}

hashPtr RLmessage::clone() { return cloneMessage(); }

// Copies in order, so the clone encodes its pairs in the same sequence. A catalog is duplicated,
// so that changing one message's catalog leaves the other's alone; other values are handed on as
// they are.
std::shared_ptr<RLmessage> RLmessage::cloneMessage() {
    auto copy = std::make_shared<RLmessage>();
    copy->nodeFacts = nodeFacts;
    auto copyValue = [](const Value& v) {
        if (auto cat = v.as<attachmentsCatalog>()) {
            auto c = std::make_shared<attachmentsCatalog>(*cat);
            return Value(c);
        }
        return v;
    };
    for (int i = 0; i < order->len(); ++i) {
        const QString key = order->get(i).toString();
        copy->set(key, copyValue(get(key)));
        platform::syncYield();
    }
    // Keys that reached the map without passing through set.
    for (const auto& e : theHash)
        if (!copy->defined(e.key)) copy->set(e.key, copyValue(e.value));
    return copy;
}

// ---- wire and stored forms ----

listPtr RLmessage::buildEncodedMessage(const QString& platform, bool filesAsPaths, const QStringList& forRecipients) {
    encodedMessage = std::make_shared<list>();
    encodedMessageSize = 0;
    pendingText_.clear();

    // Blind copies stay blind: a copy for some recipients names no other Bcc recipient.
    const bool blind = !forRecipients.isEmpty() && defined(messageKeys::bccDestNames);
    listPtr bccNames = blind ? namesOf(*this, messageKeys::bccDestNames) : nullptr;
    auto isFor = [&](const QString& name) {
        for (const auto& r : forRecipients)
            if (same(r, name)) return true;
        return false;
    };

    const int n = order->len();
    for (int i = 0; i < n; ++i) {
        const QString key = order->get(i).toString();
        const Value value = get(key);
        if (key.isEmpty()) {
            // nothing
        } else if (isPlainKey(key)) {
            addPair(key, value.textBytes());
        } else if (isDateKey(key)) {
            addPair(key, stringUtilities::doubleToString(value.toDouble()).toUtf8());
        } else if (isCatalogKey(key)) {
            auto cat = value.as<attachmentsCatalog>();
            if (!cat) throw TypeMismatchException("catalog key without a catalog");
            addPair(key, cat->serialize());
        } else if (isFileKey(key)) {
            auto file = value.as<FileRef>();
            if (!file) throw TypeMismatchException("file key without a file");
            // The stored form gets the path as a line; otherwise the file itself becomes an
            // element of the list, with its length in the text before it.
            if (filesAsPaths) addPair(key, QFileInfo(file->path()).absoluteFilePath().toUtf8());
            else addPair(key, file);
        } else if (blind && same(key, messageKeys::to) && value.isText()) {
            // With to "a;b;c", Bcc "b;c" and a copy for b, this leaves "a;b" and the Bcc line "b".
            // A copy for a gets just "a" here.
            list kept;
            listPtr names = namesOf(*this, messageKeys::to);
            for (const auto& name : names->a)
                if (!listUtilities::inStringList(name.toString(), *bccNames) || isFor(name.toString()))
                    kept.append(name);
            addPair(key, typedText(listUtilities::joinList(kept, QStringLiteral(";"))));
        } else if (blind && same(key, messageKeys::bccDestNames) && value.isText()) {
            list kept;
            for (const auto& name : bccNames->a)
                if (isFor(name.toString())) kept.append(name);
            // The line is left out when no name remains, so a copy for other recipients does not
            // show that there were blind copies.
            if (kept.len() > 0) addPair(key, typedText(listUtilities::joinList(kept, QStringLiteral(";"))));
        } else {
            QByteArray line;
            // A value without a typed form is skipped and its key with it.
            if (SerializableStuff::variantToTypedString(value, line)) addPair(key, line);
        }
        platform::syncYield();
    }
    closeMessage();
    return encodedMessage;
}

void RLmessage::addPair(const QString& key, const QByteArray& value) {
    // A catalog's value runs to megabytes: it is copied once, into the text.
    const QByteArray k = key.toUtf8();
    // The 4 counts the two line ends: key "from" with a 3-byte value adds 4 + 3 + 4 = 11. The key
    // is measured in UTF-8 bytes, not characters, and the total is checked before anything is
    // appended.
    addToSize(encodedMessageSize, k.size() + value.size() + 4);
    if (!encodedMessage) encodedMessage = std::make_shared<list>();
    pendingText_ += k;
    pendingText_ += "\r\n";
    pendingText_ += value;
    pendingText_ += "\r\n";
}

void RLmessage::addPair(const QString& key, const std::shared_ptr<FileRef>& file) {
    if (!file) throw NilObjectException("addPair without a file");
    const qint64 length = QFileInfo(file->path()).size();
    if (length > std::numeric_limits<int32_t>::max()) throw OutOfBoundsException("bundle of 2 GiB or more");
    // Gives a line such as "encs.1234", after which the file's 1234 bytes follow with no line end
    // of their own. addFileToMessage adds the file's size, so only the line is counted here.
    addStringToMessage(key.toUtf8() + "." + stringUtilities::integerToString(int32_t(length)).toUtf8() + "\r\n");
    addFileToMessage(file);
}

// Texts gather in one buffer that grows in place; it becomes an element of
// the list before a file and at the end line, so that a message of many
// pairs is encoded in time linear in its size.
void RLmessage::addStringToMessage(const QByteArray& text) {
    if (!encodedMessage) encodedMessage = std::make_shared<list>();
    addToSize(encodedMessageSize, text.size());
    pendingText_ += text;
}

void RLmessage::flushPendingText() {
    if (pendingText_.isEmpty()) return;
    if (!encodedMessage) encodedMessage = std::make_shared<list>();
    const int last = encodedMessage->ubound();
    // Text next to text is joined, so flushing twice without a file between does not start a
    // second text element.
    if (last >= 0 && encodedMessage->get(last).isText()) {
        encodedMessage->set(last, Value::fromBytes(encodedMessage->get(last).textBytes() + pendingText_));
    } else {
        encodedMessage->append(Value::fromBytes(pendingText_));
    }
    pendingText_.clear();
}

void RLmessage::addFileToMessage(const std::shared_ptr<FileRef>& file) {
    if (!file) throw NilObjectException("addFileToMessage without a file");
    // Text gathered so far must enter the list first, or it would end up behind the file.
    flushPendingText();
    if (!encodedMessage) encodedMessage = std::make_shared<list>();
    addToSize(encodedMessageSize, QFileInfo(file->path()).size());
    encodedMessage->append(Value(file));
}

// The last step of an encoding: without the flush the text still pending would be missing from the
// list.
void RLmessage::closeMessage() {
    addStringToMessage(QByteArrayLiteral(".\r\n"));
    flushPendingText();
}

// Sorts keys into the same classes as buildEncodedMessage, so a change to one has to be made in
// both. A typed value or catalog that cannot be read sets nothing and leaves an earlier value in
// place.
void RLmessage::decodeAndSet(const QString& key, const QByteArray& value, Origin origin) {
    if (isPlainKey(key) || isDateKey(key)) {
        set(key, Value::fromBytes(value));
    } else if (isCatalogKey(key)) {
        decodeAndSetAttachmentsCatalog(key, value);
    } else if (isFileKey(key)) {
        // A peer's text never names one of our files: its bundle arrives as
        // counted bytes that the connection stores itself.
        if (origin == Origin::Store) {
            decodeAndSetAttachments(key, value);
        } else {
            RLstuff::RLNlog(5, QStringLiteral("decodeAndSet"),
                            QStringLiteral("ignored a bundle path from a peer under ") + logSafe(key));
        }
    } else {
        Value v;
        if (SerializableStuff::typedStringToVariant(value, v) && !v.isNil()) {
            // The body's bytes carry the encoding that "encoding" names, not ours.
            if (same(key, messageKeys::text) && v.isText()) v.setTextEncoding(platform::encodings::None);
            set(key, v);
        }
    }
}

void RLmessage::decodeAndSetAttachments(const QString& key, const QByteArray& value) {
    // A stored bundle path counts only by the digits at its end, so the
    // bundle is found in the current attachments folder even after a move.
    qsizetype start = value.size();
    while (start > 0 && value[start - 1] >= '0' && value[start - 1] <= '9') --start;
    // A path ending in "/old/1234" gives "1234". Digits hold no separator, so the result lies
    // directly in the attachments folder.
    const QByteArray digits = value.mid(start);
    if (digits.isEmpty()) {
        RLstuff::RLNlog(3, QStringLiteral("decodeAndSetAttachments"),
                        QStringLiteral("no bundle name in ") + logSafe(QString::fromUtf8(value)));
        return;
    }
    const RLnodeFacts* node = nodeFacts;
    // nodeFacts has to be set before unserialize, or a stored bundle path is logged and dropped.
    if (!node) {
        RLstuff::RLNlog(3, QStringLiteral("decodeAndSetAttachments"), QStringLiteral("no attachments folder"));
        return;
    }
    set(key, Value(std::make_shared<FileRef>(QDir(node->attachmentsFolder()).filePath(QString::fromLatin1(digits)))));
}

void RLmessage::decodeAndSetAttachmentsCatalog(const QString& key, const QByteArray& value) {
    auto cat = std::make_shared<attachmentsCatalog>();
    if (cat->unserialize(value)) set(key, Value(cat));
}

QByteArray RLmessage::serialize() {
    // With files as paths each element is text, so textBytes gives the whole form.
    listPtr elements = buildEncodedMessage(QStringLiteral("any"), true);
    QByteArray out;
    for (const auto& e : elements->a) {
        out += e.textBytes();
        platform::syncYield();
    }
    encodedMessage.reset();
    return out;
}

// Walks pairs of lines: in "date", "1000", "." the first two make a pair and the dot, standing
// where a key would, ends the text. Earlier pairs of the message are not cleared, and the result
// is true also for an incomplete text.
bool RLmessage::unserialize(const QByteArray& text) {
    qsizetype pos = 0;
    for (;;) {
        const qsizetype keyEnd = text.indexOf("\r\n", pos);
        if (keyEnd < 0) break;
        const QByteArray key = text.mid(pos, keyEnd - pos);
        if (key == ".") break;
        const qsizetype valueEnd = text.indexOf("\r\n", keyEnd + 2);
        if (valueEnd < 0) break;  // a key without its value line sets nothing
        decodeAndSet(QString::fromUtf8(key), text.mid(keyEnd + 2, valueEnd - keyEnd - 2), Origin::Store);
        pos = valueEnd + 2;
        platform::syncYield();
    }
    // Waits for the last pair, since the text line can come before the line that names its
    // encoding.
    setMesssageTextEncoding();
    return true;
}

// ---- attachments ----

void RLmessage::setAttachments(const RLattachments* attachments, bool macBinary) {
    if (!attachments || !attachments->bundle) return;
    set(messageKeys::encsCat, Value(attachments->catalog));
    // A missing file leaves the catalog set without encs, and hasAttachments then answers false
    // unless encs was set before.
    if (QFileInfo::exists(attachments->bundle->path())) set(messageKeys::encs, Value(attachments->bundle));
}

bool RLmessage::hasAttachments() { return get(messageKeys::encs).as<FileRef>() != nullptr; }

void RLmessage::deleteAttachments() {
    // Only files are removed; the keys stay in the message.
    for (const QString& key : {messageKeys::encs, messageKeys::encsMac}) {
        if (auto file = get(key).as<FileRef>()) deleteAttachmentsBundle(file->path());
    }
}

void RLmessage::deleteAttachmentsBundle(const QString& bundlePath) {
    // The extraction folder goes whole (links inside are removed, never
    // followed), then the bundle file.
    attachmentsStuff::deleteBundleAndFolder(bundlePath);
}

// ---- text encoding ----

void RLmessage::setMesssageTextEncoding() {
    if (!defined(messageKeys::text) || !defined(kEncoding)) return;
    const uint32_t code = uint32_t(get(kEncoding).toInt());
    Value text = get(messageKeys::text);
    if (!text.isText()) return;
    // Bytes without an encoding are only labelled with the code. Text already in another encoding
    // is converted through UTF-8, and stays as it was when fromUTF8 gives no result.
    if (text.textEncoding() == platform::encodings::None) {
        text.setTextEncoding(code);
        set(messageKeys::text, text);
    } else if (text.textEncoding() != code) {
        const QByteArray utf8 = platform::toUTF8(text.textBytes(), text.textEncoding());
        if (auto converted = platform::fromUTF8(utf8, code)) set(messageKeys::text, Value::fromBytes(*converted, code));
    }
}

// ---- addresses ----

QString RLmessage::getTo() { return defined(messageKeys::to) ? get(messageKeys::to).toString() : QString(); }

// Sorts the names under to into three texts: with to "a;b;c", Cc "b" and Bcc "c" they become "a",
// "b" and "c". Cc is tested before Bcc, so a name in both goes to cc. Names that stand only under
// Cc or Bcc appear nowhere.
void RLmessage::fillDestNameStrings(QString& to, QString& cc, QString& bcc) {
    // Plain texts, not lists of values: the reading pane and a search make
    // these for every message they show. The names between separators as
    // they stand; a final separator ends the list.
    const auto names = [this](const QString& key) {
        const Value v = get(key);
        if (v.isNil()) return QStringList();
        QStringList parts = v.toString().split(u';');
        if (parts.last().isEmpty()) parts.removeLast();
        return parts;
    };
    const auto in = [](const QString& name, const QStringList& among) {
        return std::any_of(among.begin(), among.end(),
                           [&name](const QString& n) { return n.compare(name, Qt::CaseInsensitive) == 0; });
    };
    const QStringList ccNames = names(messageKeys::ccDestNames);
    const QStringList bccNames = names(messageKeys::bccDestNames);
    for (const QString& name : names(messageKeys::to)) {
        QString& into = in(name, ccNames) ? cc : !in(name, bccNames) ? to : bcc;
        into += u';';
        into += name;
        platform::syncYield();
    }
    // Each name was added with a separator in front, so the first character goes; the three texts
    // must therefore come in empty.
    to = to.mid(1);
    cc = cc.mid(1);
    bcc = bcc.mid(1);
}

void RLmessage::getToCCDestNames(list& toList, listPtr& ccList) {
    listPtr recipients = listUtilities::splitList(getTo(), QStringLiteral(";"));
    listPtr bccNames = namesOf(*this, messageKeys::bccDestNames);
    // Without the key the caller's ccList stays as it came and still filters the names below.
    // toList is added to, not emptied first.
    if (defined(messageKeys::ccDestNames)) ccList = namesOf(*this, messageKeys::ccDestNames);
    for (const auto& v : recipients->a) {
        const QString name = v.toString();
        const bool inCc = ccList && listUtilities::inStringList(name, *ccList);
        if (!listUtilities::inStringList(name, *bccNames) && !inCc) toList.append(v);
        platform::syncYield();
    }
}

// ---- registry entry ----

RLserializableFactory::RLserializableFactory(std::function<SerializablePtr()> destinationMaker, const RLnodeFacts* node)
    : destinationMaker_(std::move(destinationMaker)), node_(node) {}

// One shared factory serves the three tags, and serializableFactoryNew tells them apart by an
// exact comparison.
std::shared_ptr<RLserializableFactory> RLserializableFactory::create(
    std::function<SerializablePtr()> destinationMaker) {
    auto f = std::make_shared<RLserializableFactory>(std::move(destinationMaker));
    for (const char* tag : {"RLdest", "attachmentsCatalog", "RLme"})
        SerializableStuff::RegisterSerializableFactory(QString::fromLatin1(tag), f);
    return f;
}

SerializablePtr RLserializableFactory::serializableFactoryNew(const QString& tag) {
    // Without a maker the result is null, the same as for an unknown tag.
    if (tag == QLatin1String("RLdest")) return destinationMaker_ ? destinationMaker_() : nullptr;
    if (tag == QLatin1String("attachmentsCatalog")) return std::make_shared<attachmentsCatalog>();
    if (tag == QLatin1String("RLme")) {
        auto m = std::make_shared<RLmessage>();
        // Set before stored text is read into the message, because decodeAndSetAttachments needs
        // the node's folder.
        m->nodeFacts = node_;
        return m;
    }
    return nullptr;
}
