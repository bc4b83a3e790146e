// The network cipher: framing, round trips, wrong pass phrases and tampering.
#include <gtest/gtest.h>

#include "recordingsink.h"
#include "transport/encryption.h"
#include "transport/netconstants.h"
#include "transport/transfercodec.h"

namespace {

TEST(RLencryption, TheBaseFramesBytesUnchanged) {
    RLencryption base;
    // A frame is the byte count in decimal, a dot, then the bytes themselves. An empty block still
    // has a frame of its own, the two characters "0.".
    EXPECT_EQ(base.encryptForSend(RLstuff::kHandshakeTestString), "5." + RLstuff::kHandshakeTestString);
    EXPECT_EQ(base.encryptForSend(""), "0.");
    EXPECT_EQ(base.type(), "");
    EXPECT_EQ(base.decryptBlock("abc").value(), "abc");
}

TEST(RLencryptionStandard, RoundTripsAnyBytesWithTheSamePassPhrase) {
    RLencryptionStandard a("sesame"), b("sesame");
    EXPECT_EQ(a.type(), "std");
    EXPECT_EQ(a.password, "sesame");
    QByteArray all;
    for (int i = 0; i < 256; ++i) all += char(i);
    for (const QByteArray& plain : {QByteArray(), QByteArray("x"), all, QByteArray(128000, 'q')}) {
        // The empty block is held to the same rule as the others: its cipher text must differ from
        // it, so sealing nothing still yields some bytes.
        const QByteArray c = a.encryptBlock(plain);
        EXPECT_NE(c, plain);
        EXPECT_EQ(b.decryptBlock(c).value_or("FAILED"), plain);
    }
    // A fresh nonce each time: the same plain text never gives the same bytes.
    EXPECT_NE(a.encryptBlock("same"), a.encryptBlock("same"));
}

TEST(RLencryptionStandard, AWrongPassPhraseFailsTheTestBlock) {
    RLencryptionStandard sender("sesame");
    recordingSink sink;
    // The reader deciphers with the cipher of its sink, so giving the sink another pass phrase is
    // all it takes to make the two sides disagree.
    sink.cipher = std::make_shared<RLencryptionStandard>("open up");
    transferReader r(sink);
    // The header already carries the enciphered test block, so the refusal names the test string
    // and not the body block that follows it.
    r.feed(transferCodec::cipherHeader(sender, transferCodec::transferOpening::fresh(0)) +
           sender.encryptForSend(".\r\n"));
    EXPECT_EQ(r.status(), transferReader::Status::refused);
    EXPECT_EQ(r.refusal(), "unable to decrypt test string");
}

// One transfer: the header and two body blocks. Flipping any bit of any
// cipher byte of any block refuses the transfer.
TEST(RLencryptionStandard, ABlockOpensOnlyWithTheDataItWasSealedWith) {
    RLencryptionStandard c("sesame");
    const QByteArray ad = transferCodec::blockBinding("0123456789abcdef", 1, false);
    const QByteArray sealed = c.sealBlock("body", ad);
    EXPECT_EQ(c.openBlock(sealed, ad).value_or("FAILED"), "body");
    // The first three bindings each differ from the sealing one in a single argument: the number,
    // the flag, or the case of one letter in the identifier. The last is empty.
    for (const QByteArray& other : {transferCodec::blockBinding("0123456789abcdef", 2, false),
                                    transferCodec::blockBinding("0123456789abcdef", 1, true),
                                    transferCodec::blockBinding("0123456789abcdeF", 1, false), QByteArray()})
        EXPECT_FALSE(c.openBlock(sealed, other));
    EXPECT_FALSE(c.decryptBlock(sealed));  // nor as a block sealed alone
}

TEST(RLencryptionStandard, AFlippedBitInAnyBlockIsRefused) {
    auto crypter = std::make_shared<RLencryptionStandard>("sesame");
    transferCodec::transferSealer sealer(crypter, transferCodec::transferOpening::fresh(0));
    const QByteArray header = sealer.header();
    const QByteArray b1 = sealer.block("a\r\nb\r\n", false);
    const QByteArray b2 = sealer.block(".\r\n", true);
    const QByteArray stream = header + b1 + b2;
    {
        recordingSink sink;
        sink.cipher = crypter;
        transferReader r(sink);
        // The untouched stream has to end properly first; otherwise the refusals below could have
        // some cause other than the flipped bit.
        ASSERT_EQ(r.feed(stream), transferReader::Status::ended);
    }
    struct Span {
        qsizetype from, to;
        const char* refusal;
    };
    // Each span starts just after a dot, because the length digits before it are framing and not
    // cipher text. Damage there would test the parsing of frames instead of the seal.
    const qsizetype testStart = header.indexOf('.') + 1;
    const std::vector<Span> spans = {
        {testStart, header.size(), "unable to decrypt test string"},
        {header.size() + b1.indexOf('.') + 1, header.size() + b1.size(), "unable to decrypt block"},
        {header.size() + b1.size() + b2.indexOf('.') + 1, stream.size(), "unable to decrypt block"},
    };
    for (const Span& s : spans)
        for (qsizetype i = s.from; i < s.to; ++i) {
            QByteArray bad = stream;
            // One bit is flipped in each byte, and its position moves with the index: at i = 10 it
            // is bit 2, so the byte is combined with 4.
            bad[i] = char(bad[i] ^ (1 << (i % 8)));
            // Sink and reader are new for each damaged byte, so a refusal from one round can't be
            // mistaken for the result of the next.
            recordingSink sink;
            sink.cipher = crypter;
            transferReader r(sink);
            r.feed(bad);
            EXPECT_EQ(r.status(), transferReader::Status::refused) << "byte " << i;
            EXPECT_EQ(r.refusal(), s.refusal) << "byte " << i;
        }
}

}  // namespace
