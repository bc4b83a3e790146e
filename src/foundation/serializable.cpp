/*
 * Turns values into single text lines and back. A line starts with a letter for the kind, and an
 * object's line carries its type tag, a dot and its own serialized text, escaped by CRLFencoder so
 * that no CR LF inside can end the line early; unserializeFromString relies on that when it cuts
 * at the first CR LF. Reading an object asks the caller's factory first, then the shared registry,
 * which RegisterSerializableFactory has to fill beforehand. A lock guards the registry because
 * threads share it.
 */
#include "foundation/serializable.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <cmath>
#include <limits>
#include <map>
#include <mutex>
#include <shared_mutex>

#include "foundation/assertions.h"
#include "foundation/betastuff.h"
#include "foundation/errors.h"
#include "foundation/stringutilities.h"

namespace CRLFstuff {

namespace {
// The next byte at or after p that is c, or end.
const char* next(const char* p, const char* end, char c) {
    const void* at = std::memchr(p, c, size_t(end - p));
    return at ? static_cast<const char*>(at) : end;
}
}  // namespace

// Both go from one escape to the next (most texts have none, and come back
// as they are), copying the runs between them whole.
QByteArray CRLFencoder(const QByteArray& text) {
    const char* p = text.constData();
    const char* const end = p + text.size();
    const char* backslash = next(p, end, '\\');
    const char* cr = next(p, end, '\r');
    if (backslash == end && cr == end) return text;
    QByteArray out;
    out.reserve(text.size() + text.size() / 8 + 2);
    while (p < end) {
        // A position found earlier stays valid until p has passed it. Searching again only then
        // keeps a text full of one escape from being scanned over and over for the other.
        if (backslash < p) backslash = next(p, end, '\\');
        if (cr < p) cr = next(p, end, '\r');
        const char* at = std::min(backslash, cr);
        out.append(p, at - p);
        if (at == end) break;
        if (*at == '\\') {
            out.append("\\\\", 2);
        } else if (at + 1 < end && at[1] == '\n') {
            // For example the four bytes a, CR, LF, b come out as a, backslash, n, b; the extra
            // step skips the LF.
            out.append("\\n", 2);
            ++at;
        } else {
            // A CR without LF stays as it is, and so does a lone LF, which is copied with its run.
            out.append('\r');
        }
        p = at + 1;
    }
    return out;
}

QByteArray CRLFdecoder(const QByteArray& text) {
    const char* p = text.constData();
    const char* const end = p + text.size();
    const char* at = next(p, end, '\\');
    if (at == end) return text;
    QByteArray out;
    out.reserve(text.size());
    for (;;) {
        out.append(p, at - p);
        if (at == end) break;
        // Pairs are taken from the left: two backslashes followed by n give one backslash and an
        // n, not a line end.
        if (at + 1 < end && at[1] == '\\') {
            out.append('\\');
            ++at;
        } else if (at + 1 < end && at[1] == 'n') {
            out.append("\r\n", 2);
            ++at;
        } else {
            out.append('\\');
        }
        p = at + 1;
        at = next(p, end, '\\');
    }
    return out;
}

}  // namespace CRLFstuff

namespace {

using Registry = std::map<QString, std::shared_ptr<serializableFactory>>;
std::shared_ptr<Registry>& registry() {
    static std::shared_ptr<Registry> r;
    return r;
}
// Stores are read on worker threads too (fHashReadAhead): lookups share the
// registry, registrations have it alone.
std::shared_mutex& registryMutex() {
    static std::shared_mutex m;
    return m;
}

// Reads the leading decimal number of a text the way the stored forms need
// it: optional blanks, sign, digits, fraction and exponent; anything after is
// ignored, and a text without a number is 0.
double leadingNumber(const QByteArray& s) {
    QByteArray t = s.trimmed();
    qsizetype i = 0;
    const qsizetype n = t.size();
    if (i < n && (t[i] == '-' || t[i] == '+')) ++i;
    while (i < n && std::isdigit(uchar(t[i]))) ++i;
    if (i < n && t[i] == '.') {
        ++i;
        while (i < n && std::isdigit(uchar(t[i]))) ++i;
    }
    if (i < n && (t[i] == 'e' || t[i] == 'E')) {
        qsizetype j = i + 1;
        if (j < n && (t[j] == '-' || t[j] == '+')) ++j;
        if (j < n && std::isdigit(uchar(t[j]))) {
            while (j < n && std::isdigit(uchar(t[j]))) ++j;
            i = j;
        }
    }
    bool ok = false;
    double d = t.left(i).toDouble(&ok);
    // A number too large for a double, such as 1e999, also ends as 0.
    return ok && std::isfinite(d) ? d : 0.0;
}

int32_t toInt32(double d) {
    // Casting a double outside the range of int32_t is undefined, so it is clamped first: 3e9
    // gives 2147483647. Inside the range the fraction is cut off, 2.9 giving 2.
    if (d >= double(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    if (d <= double(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
    return int32_t(d);
}

}  // namespace

namespace SerializableStuff {

bool variantToTypedString(const Value& value, QByteArray& line) {
    switch (value.kind()) {
        case Value::Integer: line = "i" + stringUtilities::integerToString(value.toInt()).toLatin1(); return true;
        // doubleToString rounds to a whole number, so 2.5 is written as f3 and read back as 3.
        case Value::Double: line = "f" + stringUtilities::doubleToString(value.toDouble()).toLatin1(); return true;
        case Value::Text: line = "s" + CRLFstuff::CRLFencoder(value.textBytes()); return true;
        case Value::Boolean: line = value.toBool() ? "bt" : "bf"; return true;
        case Value::ColourKind: {
            Colour c = value.toColour();
            line = "c" + QByteArray::number(c.r) + "." + QByteArray::number(c.g) + "." + QByteArray::number(c.b);
            return true;
        }
        case Value::ObjectKind: {
            auto s = value.as<Serializable>();
            if (!s) return false;
            // A message's line runs to megabytes: made in one buffer, with
            // room for the line end serializeToString adds.
            const QByteArray tag = s->type().toUtf8();
            // Records within records are escaped once more at each level, and the reader undoes
            // one level at a time.
            const QByteArray body = CRLFstuff::CRLFencoder(s->serialize());
            line.clear();
            line.reserve(tag.size() + body.size() + 4);
            line += 'o';
            line += tag;
            line += '.';
            line += body;
            return true;
        }
        default: return false;
    }
}

QByteArray serializeToString(const Value& value) {
    QByteArray line;
    if (!variantToTypedString(value, line))
        assertionStuff::assert_(false,
                                QStringLiteral("Unable to serialize variant of type '%1'").arg(int(value.kind())));
    line += "\r\n";
    return line;
}

namespace {
// The line read in place: a record's line runs to megabytes, and only what
// the value keeps is copied.
bool typedValueOf(QByteArrayView line, Value& value, serializableFactory* factory) {
    if (line.isEmpty()) return false;
    const char tag = line[0];
    const QByteArrayView rest = line.sliced(1);
    switch (tag) {
        case 's':
            value = Value::fromBytes(CRLFstuff::CRLFdecoder(rest.toByteArray()), platform::encodings::UTF8);
            return true;
        case 'i': value = Value(toInt32(leadingNumber(rest.toByteArray()))); return true;
        case 'f': value = Value(leadingNumber(rest.toByteArray())); return true;
        case 'b': value = Value(rest == "t"); return true;
        case 'c': {
            QList<QByteArray> parts = rest.toByteArray().split('.');
            Colour c;
            if (parts.size() == 3)
                c = Colour{uint8_t(toInt32(leadingNumber(parts[0]))), uint8_t(toInt32(leadingNumber(parts[1]))),
                           uint8_t(toInt32(leadingNumber(parts[2])))};
            value = Value(c);
            return true;
        }
        case 'o': {
            // An object line without a dot, or one whose record rejects its text, reads as an
            // empty value and still counts as read; here only a record that cannot be made gives
            // false.
            value = Value();
            // The first dot ends the tag, so the record's text may hold dots but the tag must not.
            const qsizetype dot = rest.indexOf('.');
            if (dot < 0) return true;
            const QString type = QString::fromUtf8(rest.first(dot));
            SerializablePtr obj = factory ? factory->serializableFactoryNew(type) : nullptr;
            if (!obj) obj = NewSerializableObject(type);
            if (!obj) return false;
            if (obj->unserialize(CRLFstuff::CRLFdecoder(rest.sliced(dot + 1).toByteArray()))) value = Value(obj);
            return true;
        }
        default: return false;
    }
}

}  // namespace

bool typedStringToVariant(const QByteArray& line, Value& value, serializableFactory* factory) {
    return typedValueOf(line, value, factory);
}

int unserializeFromString(QByteArray& text, Value& value, bool consume, serializableFactory* factory) {
    const qsizetype at = text.indexOf("\r\n");
    if (at < 0) return 0;
    const QByteArrayView line = QByteArrayView(text).first(at);
    if (!typedValueOf(line, value, factory))
        assertionStuff::assert_(false, "Unable to unserialize typed string: " + QString::fromUtf8(line));
    // The view in line points into text, so the removal has to come after its last use. If assert_
    // returns, an unreadable line is removed too, which lets a reading loop move on.
    if (consume) text.remove(0, at + 2);
    return int(std::min<qsizetype>(at + 2, std::numeric_limits<int>::max()));
}

void RegisterSerializableFactory(const QString& tag, std::shared_ptr<serializableFactory> factory) {
    std::unique_lock<std::shared_mutex> lock(registryMutex());
    if (!registry()) registry() = std::make_shared<Registry>();
    (*registry())[tag] = std::move(factory);
}

SerializablePtr NewSerializableObject(const QString& tag) {
    // The shared pointer is copied under the lock and used after it: the factory stays alive if
    // its tag is registered anew meanwhile, and it may use the registry itself without waiting on
    // a lock this thread holds.
    std::shared_ptr<serializableFactory> factory;
    {
        std::shared_lock<std::shared_mutex> lock(registryMutex());
        if (!registry()) {
            lock.unlock();
            assertionStuff::assert_(false, "Nil Serializable Factories!");
            betaStuff::betaException(NilObjectException("no serializer registry"),
                                     "SerializableStuff.NewSerializableObject");
            return nullptr;
        }
        auto it = registry()->find(tag);
        if (it != registry()->end()) factory = it->second;
    }
    if (!factory) {
        assertionStuff::assert_(false, "Unknown serializable type: " + tag);
        return nullptr;
    }
    return factory->serializableFactoryNew(tag);
}

ScopedRegistry::ScopedRegistry() {
    std::unique_lock<std::shared_mutex> lock(registryMutex());
    // Moving leaves the shared pointer null, so within the scope NewSerializableObject reports a
    // missing registry until something is registered.
    saved_ = std::move(registry());
}
ScopedRegistry::~ScopedRegistry() {
    std::unique_lock<std::shared_mutex> lock(registryMutex());
    // The cast back from void is right because saved_ holds only what registry() held. Nested
    // scopes have to end in reverse order, or the wrong registry stays in force.
    registry() = std::static_pointer_cast<Registry>(std::move(saved_));
}

}  // namespace SerializableStuff
