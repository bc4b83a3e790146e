#include <gtest/gtest.h>

#include "platform/cipher.h"

using namespace platform::cipher;

TEST(Cipher, SealOpenRoundTripAndTamperDetection) {
    const QByteArray salt("0123456789abcdef");
    const Key k = deriveKey("pelmonk", salt);
    const Key same = deriveKey("pelmonk", salt);
    const Key other = deriveKey("pelmonl", salt);
    EXPECT_EQ(k, same);
    EXPECT_NE(k, other);

    const QByteArray plain("hello\r\nworld");
    const QByteArray a = seal(k, plain), b = seal(k, plain);
    EXPECT_NE(a, b);  // a fresh nonce every time
    EXPECT_EQ(a.size(), plain.size() + nonceBytes + tagBytes);
    EXPECT_EQ(open(k, a).value_or("x"), plain);
    EXPECT_FALSE(open(other, a));
    for (int i = 0; i < a.size(); ++i) {
        QByteArray t = a;
        t[i] = char(t[i] ^ 0x01);
        EXPECT_FALSE(open(k, t)) << i;
    }
    EXPECT_FALSE(open(k, a.left(nonceBytes + tagBytes - 1)));
    EXPECT_EQ(open(k, seal(k, QByteArray())).value_or("x"), QByteArray());
    EXPECT_FALSE(open(k, seal(k, plain, "ad1"), "ad2"));
}
