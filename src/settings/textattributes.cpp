/*
 * Saves a text style as fourteen typed values and reads it back by position alone. Nothing in the
 * text names a field, so the order in serialize and the order in unserialize must change together.
 * Reading starts from the values the object already has and reports no failure, so a shorter text
 * still loads.
 */
#include "settings/textattributes.h"

#include <algorithm>

#include "foundation/myfactory.h"

TextAttributes::TextAttributes(const QString& font_, int32_t size_) {
    if (!font_.isEmpty()) font = font_;
    if (size_ != 0) size = size_;
}

// The delegated constructor applies its defaults here too: a style with an empty font or size 0 is
// copied as Geneva or 11, while assignment copies both unchanged.
TextAttributes::TextAttributes(const TextAttributes& other) : TextAttributes(other.font, other.size) {
    theColor = other.theColor;
    bold = other.bold;
    italic = other.italic;
    underlined = other.underlined;
    boldFlags = other.boldFlags;
    fontFlags = other.fontFlags;
    italicFlags = other.italicFlags;
    sizeFlags = other.sizeFlags;
    colorFlags = other.colorFlags;
    underlinedFlags = other.underlinedFlags;
}

QByteArray TextAttributes::serialize() {
    using SerializableStuff::serializeToString;
    QByteArray out;
    for (const Value& v :
         {Value(font), Value(size), Value(int32_t(theColor.r)), Value(int32_t(theColor.g)), Value(int32_t(theColor.b)),
          Value(bold), Value(italic), Value(underlined), Value(boldFlags), Value(fontFlags), Value(italicFlags),
          Value(sizeFlags), Value(colorFlags), Value(underlinedFlags)})
        out += serializeToString(v);
    return out;
}

bool TextAttributes::unserialize(const QByteArray& text) {
    QByteArray rest = text;
    // Every call works on the same rest, so the calls must stay in this order. A nil value leaves
    // its field alone, just as a missing one does.
    auto next = [&rest](auto apply) {
        Value v;
        if (SerializableStuff::unserializeFromString(rest, v, true) > 0 && !v.isNil()) apply(v);
    };
    // Clamping comes before the narrowing to eight bits: 300 becomes 255, where a bare cast would
    // give 44.
    auto component = [](const Value& v) { return uint8_t(std::clamp(v.toInt(), 0, 255)); };
    next([&](const Value& v) { font = v.toString(); });
    next([&](const Value& v) { size = v.toInt(); });
    next([&](const Value& v) { theColor.r = component(v); });
    next([&](const Value& v) { theColor.g = component(v); });
    next([&](const Value& v) { theColor.b = component(v); });
    next([&](const Value& v) { bold = v.toBool(); });
    next([&](const Value& v) { italic = v.toBool(); });
    next([&](const Value& v) { underlined = v.toBool(); });
    next([&](const Value& v) { boldFlags = v.toInt(); });
    next([&](const Value& v) { fontFlags = v.toInt(); });
    next([&](const Value& v) { italicFlags = v.toInt(); });
    next([&](const Value& v) { sizeFlags = v.toInt(); });
    next([&](const Value& v) { colorFlags = v.toInt(); });
    next([&](const Value& v) { underlinedFlags = v.toInt(); });
    return true;
}

void TextAttributes::setAllFlags(int32_t value) {
    boldFlags = italicFlags = underlinedFlags = value;
    if (value != 2) fontFlags = sizeFlags = colorFlags = value;
}

void TextAttributes::registerMaker(myFactory& factory) {
    factory.setMaker(QString::fromLatin1(typeTag), [] { return std::make_shared<TextAttributes>(); });
}
