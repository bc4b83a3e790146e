// A stored text style: font, size, colour, bold, italic and underline, each
// with a flag telling how the style is applied (0 sets the stored value,
// 2 toggles bold, italic or underline, any other value keeps what the text
// has). Stored in the general settings as an object value.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>

#include "foundation/serializable.h"
#include "foundation/value.h"

class myFactory;

class TextAttributes : public Serializable {
public:
    static constexpr const char* typeTag = "TextAttributes";
    static constexpr const char* defaultFont = "Geneva";
    static constexpr int32_t defaultSize = 11;

    // Geneva 11, black, plain, every flag 0.
    TextAttributes() = default;
    // The default style with the font when not empty and the size when not 0.
    TextAttributes(const QString& font, int32_t size);
    // The other's font and size (through the constructor above), colour, states and flags.
    TextAttributes(const TextAttributes& other);
    TextAttributes& operator=(const TextAttributes& other) = default;

    // Fourteen typed-value lines: font, size, red, green, blue, bold, italic,
    // underlined, then the flags of bold, font, italic, size, colour, underline.
    QByteArray serialize() override;
    // Reads the lines in the same order; a missing line leaves its field as
    // it was, and a colour component is held to 0..255.
    bool unserialize(const QByteArray& text) override;
    QString type() const override { return QString::fromLatin1(typeTag); }

    // Sets the bold, italic and underline flags to the value, and the font,
    // size and colour flags too unless the value is 2 (toggle has no meaning for them).
    void setAllFlags(int32_t value);

    static void registerMaker(myFactory& factory);

    int32_t size = defaultSize;
    QString font = QString::fromLatin1(defaultFont);
    Colour theColor;
    bool italic = false;
    bool bold = false;
    bool underlined = false;
    int32_t boldFlags = 0;
    int32_t fontFlags = 0;
    int32_t italicFlags = 0;
    int32_t sizeFlags = 0;
    int32_t colorFlags = 0;
    int32_t underlinedFlags = 0;
};
