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

// Derived keys stay with the object that derived them: a second owner has
// none of the first's, a cleared cache holds none, and a wiped key is zeros.
TEST(Cipher, DerivedKeysAreKeptPerOwnerAndWiped) {
    const QByteArray salt("0123456789abcdef");
    const Key expected = deriveKey("pelmonk", salt);
    KeyCache first;
    EXPECT_EQ(first.derive("pelmonk", salt), expected);
    EXPECT_EQ(first.derive("pelmonk", salt), expected);
    EXPECT_EQ(first.size(), 1);
    EXPECT_NE(first.derive("pelmonk", "fedcba9876543210"), expected);
    EXPECT_EQ(first.size(), 2);
    {
        KeyCache second;
        EXPECT_EQ(second.size(), 0) << "the first owner's keys are its own";
        EXPECT_EQ(second.derive("pelmonk", salt), expected);
        EXPECT_EQ(second.size(), 1);
    }
    EXPECT_EQ(first.size(), 2);
    first.clear();
    EXPECT_EQ(first.size(), 0);
    EXPECT_EQ(first.derive("pelmonk", salt), expected);

    Key k = expected;
    wipe(k);
    EXPECT_EQ(k, Key{});
}
