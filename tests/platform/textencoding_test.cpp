/*
 * Converts small byte strings with toUTF8 and compares the UTF-8 that comes back, an unrecognised
 * encoding number included.
 */
#include <gtest/gtest.h>

#include "platform/textencoding.h"

using namespace platform;

TEST(TextEncoding, ConvertsKnownEncodingsToUTF8) {
    struct Case {
        QByteArray in;
        uint32_t enc;
        QByteArray out;
    } cases[] = {
        {"abc", encodings::UTF8, "abc"},
        {"\x8a", encodings::MacRoman, "\xc3\xa4"},  // ä
        {"\xe4", encodings::ISOLatin1, "\xc3\xa4"},
        {"\x80", encodings::WindowsLatin1, "\xe2\x82\xac"},  // €
        {"\xe4", 4242, "\xe4"},                              // unknown: unchanged
        {"", encodings::MacRoman, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(toUTF8(c.in, c.enc), c.out) << c.enc;
    // Pins the number itself: the table uses the name and would pass with another value.
    EXPECT_EQ(encodings::UTF8, 134217984u);
}
