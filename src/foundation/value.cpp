/*
 * Reads a tagged value as whatever type the caller asks for, switching on kind_ and using just the
 * field that kind fills. A conversion with no meaning for the kind yields 0, false or an empty
 * string instead of failing, so a caller that must tell a missing value from a zero has to check
 * the kind first. same() is strict where the conversions are lenient: the kinds must match, so
 * Integer 1 and Double 1.0 differ.
 */
#include "foundation/value.h"

#include "foundation/stringutilities.h"

int32_t Value::toInt() const {
    switch (kind_) {
        case Integer: return i_;
        case Double: return int32_t(d_);
        case Boolean: return b_ ? 1 : 0;
        // Text must be a whole number: " 42 " gives 42, but "3.7" gives 0, whereas a Double of 3.7
        // gives 3.
        case Text: return int32_t(bytes_.trimmed().toLongLong());
        case ColourKind: return i_;
        default: return 0;
    }
}

double Value::toDouble() const {
    switch (kind_) {
        case Integer: return i_;
        case Double: return d_;
        case Boolean: return b_ ? 1 : 0;
        case Text: return bytes_.trimmed().toDouble();
        default: return 0;
    }
}

bool Value::toBool() const {
    switch (kind_) {
        case Boolean: return b_;
        case Integer: return i_ != 0;
        case Double: return d_ != 0;
        // The text is not trimmed here and numbers are not read, so "TRUE" is true while " true"
        // and "1" are false.
        case Text: return bytes_.compare("true", Qt::CaseInsensitive) == 0;
        default: return false;
    }
}

QString Value::toString() const {
    switch (kind_) {
        case Nil: return QString();
        case Integer: return stringUtilities::integerToString(i_);
        case Double: return QString::number(d_, 'g', 15);
        case Boolean: return b_ ? QStringLiteral("True") : QStringLiteral("False");
        // Zero-padded to six hex digits, then upper-cased with its prefix: red 0, green 128, blue
        // 255 becomes "&H0080FF".
        case ColourKind: return QStringLiteral("&h%1").arg(uint32_t(i_), 6, 16, QLatin1Char('0')).toUpper();
        case Text: return QString::fromUtf8(platform::toUTF8(bytes_, enc_));
        case ObjectKind: return QString();
    }
    return QString();
}

QByteArray Value::textBytes() const {
    if (kind_ == Text) return bytes_;
    return toString().toUtf8();
}

bool Value::same(const Value& o) const {
    if (kind_ != o.kind_) return false;
    switch (kind_) {
        case Nil: return true;
        case Integer:
        case ColourKind: return i_ == o.i_;
        case Double: return d_ == o.d_;
        case Boolean: return b_ == o.b_;
        // The encoding code is not compared, so equal bytes under two encodings count as the same.
        case Text: return bytes_ == o.bytes_;
        case ObjectKind: return obj_ == o.obj_;
    }
    return false;
}
