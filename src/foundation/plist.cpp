/*
 * Turns XML property lists into the program's values by recursive descent over one stream reader.
 * parsePropertyList finds the root element, ConvertCFObjectToVariant converts one element by its
 * name, and it and ParseCFDictionaryMBS call each other for nested containers. They share the
 * reader's position: each conversion starts on an element's start and must end on that same
 * element's end, or the container loops lose their place. Malformed input leaves through malformed
 * as an exception. plistFile reads a whole file this way and copies the root dictionary's entries
 * into myD.
 */
#include "foundation/plist.h"

#include <QFile>

#include "foundation/errors.h"
#include "platform/task.h"

namespace plistStuff {

namespace {
// Deeper nesting than any real property list is refused rather than risking
// the stack on a hostile file.
constexpr int maxDepth = 256;
// Number of conversions now open, raised and lowered by DepthGuard alone.
int depth = 0;

struct DepthGuard {
    DepthGuard() {
        // Level 256 still passes and level 257 throws. The count is put back by hand because a
        // constructor that throws gets no destructor call.
        if (++depth > maxDepth) {
            --depth;
            throw NilObjectException("property list nested too deeply");
        }
    }
    ~DepthGuard() { --depth; }
};

[[noreturn]] void malformed(const QXmlStreamReader& r, const char* what) {
    throw NilObjectException(QStringLiteral("malformed property list at line %1: %2")
                                 .arg(r.lineNumber())
                                 .arg(QLatin1String(what))
                                 .toStdString());
}

// Moves to the next start or end element; errors and the document's end are malformed here.
QXmlStreamReader::TokenType nextElement(QXmlStreamReader& r) {
    for (;;) {
        const auto t = r.readNext();
        if (t == QXmlStreamReader::StartElement || t == QXmlStreamReader::EndElement) return t;
        if (t == QXmlStreamReader::Invalid || t == QXmlStreamReader::EndDocument) malformed(r, "unexpected end");
        if (t == QXmlStreamReader::Characters && !r.isWhitespace()) malformed(r, "stray text");
    }
}

// Leaves the reader on the element's end; a child element inside the text is an error.
QString elementText(QXmlStreamReader& r) {
    QString s = r.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
    if (r.hasError()) malformed(r, "bad text element");
    return s;
}
}  // namespace

Value ConvertCFObjectToVariant(QXmlStreamReader& r) {
    DepthGuard guard;
    // This view points into the reader's own data, so it must be compared before the reader moves
    // on; that is why the boolean below is taken before its element is skipped.
    const QStringView name = r.name();
    if (name == u"string") return Value(elementText(r));
    if (name == u"real") {
        bool ok = false;
        const double d = elementText(r).trimmed().toDouble(&ok);
        if (!ok) malformed(r, "bad real");
        return Value(d);
    }
    if (name == u"integer") {
        const QString t = elementText(r).trimmed();
        const bool hex = t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ||
                         t.startsWith(QLatin1String("-0x"), Qt::CaseInsensitive);
        bool ok = false;
        qlonglong v = t.toLongLong(&ok, hex ? 16 : 10);
        // Second try for values above the signed 64-bit range, such as 0xFFFFFFFFFFFFFFFF.
        if (!ok) v = qlonglong(t.toULongLong(&ok, hex ? 16 : 10));
        if (!ok) malformed(r, "bad integer");
        // Only the low 32 bits remain: 4294967295 becomes -1 and 4294967296 becomes 0.
        return Value(int32_t(uint32_t(quint64(v))));  // kept to 32 bits, as the integer kind holds
    }
    if (name == u"dict") {
        DictionaryObjectPtr d;
        ParseCFDictionaryMBS(r, d);
        return Value(d);
    }
    if (name == u"array") {
        auto l = std::make_shared<list>();
        // Each pass consumes one child up to its end, so the first end element met here is the
        // array's own.
        while (nextElement(r) == QXmlStreamReader::StartElement) {
            l->append(ConvertCFObjectToVariant(r));
            platform::syncYield();
        }
        return Value(l);
    }
    if (name == u"true" || name == u"false") {
        const bool b = name == u"true";
        r.skipCurrentElement();
        return Value(b);
    }
    // date, data and anything else: no value.
    r.skipCurrentElement();
    if (r.hasError()) malformed(r, "bad element");
    return Value();
}

void ParseCFDictionaryMBS(QXmlStreamReader& r, DictionaryObjectPtr& dictionary) {
    if (!dictionary) dictionary = std::make_shared<DictionaryObject>();
    while (nextElement(r) == QXmlStreamReader::StartElement) {
        if (r.name() != u"key") malformed(r, "dictionary entry without a key");
        const QString key = elementText(r);
        // An end element here means the dictionary closed right after a key.
        if (nextElement(r) != QXmlStreamReader::StartElement) malformed(r, "key without a value");
        Value v = ConvertCFObjectToVariant(r);
        dictionary->d.set(key, std::move(v));
        platform::syncYield();
    }
}

Value parsePropertyList(const QByteArray& bytes) {
    QXmlStreamReader r(bytes);
    // Skips the XML declaration, comments and document type before the first element.
    while (!r.atEnd() && r.readNext() != QXmlStreamReader::StartElement) {
    }
    if (r.tokenType() != QXmlStreamReader::StartElement) malformed(r, "no property list");
    // The plist wrapper is optional: a bare dict or other value element is accepted as the root.
    if (r.name() == u"plist") {
        if (nextElement(r) != QXmlStreamReader::StartElement) malformed(r, "empty property list");
    }
    Value root = ConvertCFObjectToVariant(r);
    while (!r.atEnd()) r.readNext();
    // The rest of the text is read only to find errors, so a file cut off after its root object is
    // refused.
    if (r.hasError()) malformed(r, "bad text after the root object");
    return root;
}

}  // namespace plistStuff

plistFile::plistFile(const QString& file) : myFile(file) { Load(); }

void plistFile::Load() {
    QFile f(myFile);
    if (!f.exists()) return;
    if (!f.open(QIODevice::ReadOnly)) throw NilObjectException("property list cannot be read: " + myFile.toStdString());
    const QByteArray bytes = f.readAll();
    f.close();
    // Parsing finishes before myD is touched, so a malformed file leaves the entries already held
    // as they were.
    const Value root = plistStuff::parsePropertyList(bytes);
    if (auto d = root.as<DictionaryObject>()) {
        for (const auto& e : d->d) myD.set(e.key, e.value);
    }
}

Value plistFile::value(const QString& key) const {
    const Value* v = myD.find(key);
    if (!v) throw KeyNotFoundException(key.toStdString());
    return *v;
}

QString plistFile::key(int index) const {
    if (index < 0 || index >= myD.size()) throw OutOfBoundsException("plistFile::key");
    return myD.keyAt(index);
}
