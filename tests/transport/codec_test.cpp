// The transfer stream reader, writer and reply parser: one table of streams,
// each fed whole, byte by byte and split at every point.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <functional>

#include "common/testutil.h"
#include "recordingsink.h"
#include "transport/hellopacket.h"
#include "transport/netconstants.h"
#include "transport/transfercodec.h"

namespace {

using Status = transferReader::Status;
const QByteArray E = ".\r\n";  // the end line

// An identity cipher keeps enciphered goldens readable: a block is "len.bytes".
QByteArray blk(const QByteArray& plain) { return RLencryption().encryptForSend(plain); }
const QByteArray kHeader = "~~" + blk(RLstuff::kHandshakeTestString);  // "~~5.KVok5"

struct ReaderCase {
    const char* name;
    QByteArray input;
    bool identityCipher;  // the sink hands out the identity cipher for any type
    QByteArray record;
    Status status;
    QString refusal;
    bool everySplit = true;
};

std::vector<ReaderCase> readerCases() {
    const QByteArray big5000(5000, 'a');
    return {
        {"line pair", "a\r\nb\r\n" + E, false, "P[a]=[b]END", Status::ended, ""},
        {"empty value", "a\r\n\r\n" + E, false, "P[a]=[]END", Status::ended, ""},
        {"counted bytes hold CR LF . CR LF", "k.7\r\nx\r\n.\r\nyz\r\nv\r\n" + E, false, "P[k]=[x\r\n.\r\ny]P[z]=[v]END",
         Status::ended, ""},
        {"length followed by letters", "k.3abc\r\nxyz" + E, false, "P[k]=[xyz]END", Status::ended, ""},
        {"length without digits reads 0", "k.\r\nz\r\nv\r\n" + E, false, "P[k]=[]P[z]=[v]END", Status::ended, ""},
        {"zero length value", "k.0\r\n" + E, false, "P[k]=[]END", Status::ended, ""},
        {"attachment bytes are streamed", "encs.5\r\nab\r\ncnext\r\nv\r\n" + E, false,
         "S[encs]5=[ab\r\nc]P[next]=[v]END", Status::ended, ""},
        {"empty attachment, any letter case", "EnCs.0\r\nk\r\nv\r\n" + E, false, "S[EnCs]0=[]P[k]=[v]END", Status::ended, ""},
        {"attachment as a line value", "encs\r\nab\\n\r\n" + E, false, "P[encs]=[ab\\n]END", Status::ended, ""},
        {"blank lines before keys are skipped", "\r\n\r\na\r\nb\r\n\r\n" + E, false, "P[a]=[b]END", Status::ended, ""},
        {"a value of one dot is a value", "a\r\n.\r\n" + E, false, "P[a]=[.]END", Status::ended, ""},
        {"bytes after the end line are ignored", "a\r\nb\r\n" + E + "zz\r\n", false, "P[a]=[b]END", Status::ended, ""},
        {"lone CR and LF stay in a line", "a\rb\r\nc\nd\r\n" + E, false, "P[a\rb]=[c\nd]END", Status::ended, ""},
        {"waits for a value", "a\r\nb", false, "", Status::reading, ""},
        {"waits for counted bytes", "k.10\r\nabc", false, "", Status::reading, ""},
        {"waits for the end line", "a\r\nb\r\n.\r", false, "P[a]=[b]", Status::reading, ""},
        {"empty key with letters", ".x\r\n" + E, false, "", Status::refused, "bad key line: empty key"},
        {"empty key with digit", ".0\r\n" + E, false, "", Status::refused, "bad key line: empty key"},
        {"two dots", "..\r\n" + E, false, "", Status::refused, "bad key line: empty key"},
        {"negative length", "k.-1\r\nx" + E, false, "", Status::refused, "bad length"},
        {"length over 32 bits", "k.2147483648\r\n", false, "", Status::refused, "bad length"},
        {"huge in-memory value", "k.2147483647\r\n", false, "", Status::refused, "message too large"},
        {"huge attachment is streamed", "encs.2147483647\r\nab", false, "S[encs]2147483647=[ab", Status::reading, ""},
        {"key line too long", big5000 + "\r\n", false, "", Status::refused, "key line too long"},
        {"key line too long without line end", big5000, false, "", Status::refused, "key line too long"},
        // Enciphered streams (identity cipher, so the blocks can be read here).
        {"header and one block", kHeader + blk("a\r\nb\r\n" + E), true, "C[]P[a]=[b]END", Status::ended, ""},
        {"pairs across blocks", kHeader + blk("a\r") + blk("\nb\r\nk.4\r\nx\r") + blk("\n.\r") + blk("\n" + E), true,
         "C[]P[a]=[b]P[k]=[x\r\n.]END", Status::ended, ""},
        {"empty block between blocks", kHeader + blk("a\r\nb") + "0." + blk("\r\n" + E), true, "C[]P[a]=[b]END",
         Status::ended, ""},
        {"named type", "~std~" + blk(RLstuff::kHandshakeTestString) + blk("a\r\nb\r\n" + E), true, "C[std]P[a]=[b]END",
         Status::ended, ""},
        {"waits for the test block", "~std~5.KV", true, "", Status::reading, ""},
        {"waits for a block", kHeader + "12.a\r\n", true, "C[]", Status::reading, ""},
        {"digits and a letter", kHeader + "12a", true, "C[]", Status::refused, "bad cryptformat"},
        {"eleven digits", kHeader + "12345678901", true, "C[]", Status::refused, "bad cryptformat"},
        {"ten digits wait", kHeader + "1234567890", true, "C[]", Status::reading, ""},
        {"a dot with no length", kHeader + ".", true, "C[]", Status::refused, "bad cryptformat"},
        {"block over the bound", kHeader + "20000000.", true, "C[]", Status::refused, "block too long"},
        {"wrong test string", "~~5.KVxx5" + blk(E), true, "C[]", Status::refused, "unable to decrypt test string"},
        {"unknown type", "~zz~5.KVok5", false, "C[zz]", Status::refused, "unknown encryption type"},
        {"header without closing mark", "~" + QByteArray(70, 's'), true, "", Status::refused, "malformed encryption header"},
        {"header length not digits", "~std~x", true, "", Status::refused, "malformed encryption header"},
        {"header length without dot", "~std~5x", true, "", Status::refused, "malformed encryption header"},
        {"header with empty length", "~std~.", true, "", Status::refused, "malformed encryption header"},
        {"test block over the bound", "~std~99999.", true, "", Status::refused, "malformed encryption header"},
        {"header length of 11 digits", "~std~12345678901", true, "", Status::refused, "malformed encryption header"},
    };
}

struct Fed {
    QByteArray record;
    Status status;
    QString refusal;
};

Fed feedPieces(const ReaderCase& c, const std::vector<QByteArray>& pieces) {
    recordingSink sink;
    if (c.identityCipher) sink.cipher = std::make_shared<RLencryption>();
    else sink.cipherError = "unknown encryption type";
    transferReader r(sink);
    for (const auto& p : pieces) r.feed(p);
    return {sink.record, r.status(), r.refusal()};
}

void expectFed(const ReaderCase& c, const Fed& f, const QString& how) {
    EXPECT_EQ(testutil::visible(f.record).toStdString(), testutil::visible(c.record).toStdString()) << c.name << " fed " << how.toStdString();
    EXPECT_EQ(int(f.status), int(c.status)) << c.name << " fed " << how.toStdString();
    EXPECT_EQ(f.refusal, c.refusal) << c.name << " fed " << how.toStdString();
}

TEST(TransferReader, EveryCaseGivesOneResultWhateverTheSplit) {
    for (const ReaderCase& c : readerCases()) {
        expectFed(c, feedPieces(c, {c.input}), "whole");
        std::vector<QByteArray> bytes;
        for (char ch : c.input) bytes.push_back(QByteArray(1, ch));
        expectFed(c, feedPieces(c, bytes), "byte by byte");
        if (!c.everySplit) continue;
        for (qsizetype i = 1; i < c.input.size(); ++i) {
            const Fed f = feedPieces(c, {c.input.left(i), c.input.mid(i)});
            if (f.record != c.record || f.status != c.status || f.refusal != c.refusal) {
                expectFed(c, f, QString("split at %1").arg(i));
                break;
            }
        }
    }
}

TEST(TransferReader, IgnoresEverythingAfterARefusal) {
    recordingSink sink;
    transferReader r(sink);
    EXPECT_EQ(r.feed(".x\r\n"), Status::refused);
    EXPECT_EQ(r.feed("a\r\nb\r\n.\r\n"), Status::refused);
    EXPECT_EQ(sink.record, "");
    EXPECT_EQ(r.refusal(), "bad key line: empty key");
}

TEST(TransferReader, TheOwnerCanRefuseMidStream) {
    recordingSink sink;
    transferReader r(sink);
    r.feed("encs.10\r\nabc");
    r.refuse("can't write attachment");
    EXPECT_EQ(r.feed("defghij.\r\n"), Status::refused);
    EXPECT_EQ(r.refusal(), "can't write attachment");
}

TEST(TransferReader, UnknownCipherWithoutErrorTextGetsItsOwnText) {
    recordingSink sink;  // no cipher, no error text
    transferReader r(sink);
    r.feed("~odd~5.KVok5");
    EXPECT_EQ(r.refusal(), "unknown error while creating decrypter");
}

TEST(TransferReader, MemoryBoundsCoverLongValuesAndManyPairs) {
    {
        recordingSink sink;
        transferReader r(sink);
        r.feed("k\r\n");
        const QByteArray chunk(1 << 20, 'v');
        for (int i = 0; i < 17 && r.status() == Status::reading; ++i) r.feed(chunk);
        EXPECT_EQ(r.refusal(), "value line too long");
    }
    {
        recordingSink sink;
        transferReader r(sink);
        const QByteArray pair = transferCodec::countedPair("k", QByteArray(8 << 20, 'v'));
        for (int i = 0; i < 9 && r.status() == Status::reading; ++i) r.feed(pair);
        EXPECT_EQ(r.refusal(), "message too large");
    }
}

// Tiny pairs cost far more held than on the wire: their number is capped,
// and each is charged against the memory bound beside its bytes.
TEST(TransferReader, PairsAreCappedAndChargedTheirKeep) {
    struct Case {
        const char* name;
        int pairs;
        int valueBytes;
        Status status;
    };
    const int cap = RLstuff::limits::kPairs;
    // Values just small enough that the bytes alone stay under the bound,
    // while bytes and per-pair charges together pass it.
    const int nearBound = int(RLstuff::limits::kInMemory / 60000) - 8;
    for (const Case& k : {Case{"at the cap", cap, 1, Status::ended}, Case{"one past the cap", cap + 1, 1, Status::refused},
                          Case{"under the bound", 1000, 1000, Status::ended},
                          Case{"bytes plus charges past the bound", 60000, nearBound, Status::refused}}) {
        SCOPED_TRACE(k.name);
        struct Counting : transferSink {
            int pairs = 0;
            bool ended = false;
            void transferPair(const QByteArray&, const QByteArray&) override { ++pairs; }
            void transferStreamStart(const QByteArray&, qint64) override {}
            void transferStreamChunk(const QByteArray&) override {}
            void transferStreamEnd() override {}
            void transferEnd() override { ended = true; }
            RLencryptionPtr transferCipher(const QString&, QString&) override { return nullptr; }
        } sink;
        transferReader r(sink);
        QByteArray batch;
        const QByteArray pair = "k\r\n" + QByteArray(k.valueBytes, 'v') + "\r\n";
        for (int i = 0; i < k.pairs && r.status() == Status::reading; ++i) {
            batch += pair;
            if (batch.size() > (1 << 20)) r.feed(std::exchange(batch, QByteArray()));
        }
        r.feed(batch + E);
        EXPECT_EQ(r.status(), k.status);
        if (k.status == Status::refused) {
            EXPECT_EQ(r.refusal(), "message too large");
            EXPECT_LT(sink.pairs, k.pairs);
        } else {
            EXPECT_EQ(sink.pairs, k.pairs);
            EXPECT_TRUE(sink.ended);
        }
    }
}

// ---------------------------------------------------------------- writer

TEST(TransferCodec, BuildsTheWireTexts) {
    EXPECT_EQ(transferCodec::linePair("type", "msg"), "type\r\nmsg\r\n");
    EXPECT_EQ(transferCodec::countedKeyLine("encs", 12), "encs.12\r\n");
    EXPECT_EQ(transferCodec::countedPair("k", "a\r\nb"), "k.4\r\na\r\nb");
    EXPECT_EQ(transferCodec::endLine(), ".\r\n");
    RLencryption identity;
    EXPECT_EQ(transferCodec::cipherHeader(identity), "~~5.KVok5");
    EXPECT_EQ(transferCodec::acceptReply(""), "+\r\n.\r\n");
    EXPECT_EQ(transferCodec::acceptReply("a\r\nb\r\n"), "+\r\na\r\nb\r\n.\r\n");
    EXPECT_EQ(transferCodec::acceptReply("a"), "+\r\na\r\n.\r\n");
    EXPECT_EQ(transferCodec::refuseReply("no type!"), "- no type!\r\n.\r\n");
    EXPECT_EQ(transferCodec::refuseReply("two\r\nlines"), "- two  lines\r\n.\r\n");
}

TEST(TransferWriter, PiecesReadBackToTheSamePairs) {
    QTemporaryDir dir;
    const QString path = dir.filePath("bundle");
    QByteArray bundle(300000, '\0');
    for (int i = 0; i < bundle.size(); ++i) bundle[i] = char(i * 7 + i / 256);
    testutil::writeFile(path, bundle);
    const QByteArray head = transferCodec::linePair("a", "b") + transferCodec::countedPair("c", "x\r\n.\r\n") +
                            transferCodec::countedKeyLine("encs", bundle.size());
    const QByteArray tail = transferCodec::linePair("z", "y") + transferCodec::endLine();
    const QByteArray expected =
        "P[a]=[b]P[c]=[x\r\n.\r\n]S[encs]" + QByteArray::number(bundle.size()) + "=[" + bundle + "]P[z]=[y]END";

    for (RLencryptionPtr crypter : {RLencryptionPtr(), std::make_shared<RLencryption>(),
                                    RLencryptionPtr(std::make_shared<RLencryptionStandard>("sesame"))}) {
        transferWriter w({transferElement::text(head), transferElement::file(path, bundle.size()),
                          transferElement::text(tail)},
                         crypter);
        EXPECT_EQ(w.totalSize(), head.size() + bundle.size() + tail.size());
        recordingSink sink;
        sink.cipher = crypter ? RLencryptionPtr(crypter) : nullptr;
        transferReader r(sink);
        QString error;
        int pieces = 0;
        while (auto piece = w.nextPiece(error)) {
            EXPECT_LE(piece->size(), 128000 + 64);
            r.feed(*piece);
            ++pieces;
        }
        EXPECT_TRUE(error.isEmpty());
        EXPECT_TRUE(w.atEnd());
        EXPECT_EQ(r.status(), Status::ended) << r.refusal().toStdString();
        EXPECT_EQ(r.enciphered(), bool(crypter));
        QByteArray rec = sink.record;
        if (crypter) rec.remove(0, rec.indexOf(']') + 1);  // the cipher request
        EXPECT_TRUE(rec == expected);
        EXPECT_EQ(pieces, (crypter ? 1 : 0) + 1 + 3 + 1);  // header, head, 3 file chunks, tail
    }
}

TEST(TransferWriter, EnciphersEachPieceAsOneBlockAfterTheHeader) {
    transferWriter w({transferElement::text("a\r\nb\r\n"), transferElement::text(QByteArray(5, 'x') + E)},
                     std::make_shared<RLencryption>());
    QString error;
    std::vector<QByteArray> pieces;
    while (auto p = w.nextPiece(error, 6)) pieces.push_back(*p);
    EXPECT_EQ(pieces, (std::vector<QByteArray>{"~~5.KVok5", "6.a\r\nb\r\n", "6.xxxxx.", "2.\r\n"}));
}

TEST(TransferWriter, ReportsAMissingOrShortFile) {
    QTemporaryDir dir;
    QString error;
    transferWriter missing({transferElement::file(dir.filePath("none"), 3)}, nullptr);
    EXPECT_FALSE(missing.nextPiece(error));
    EXPECT_EQ(error, "can't open attachment file");

    // Changed before its turn: refused before a byte of it goes out.
    testutil::writeFile(dir.filePath("short"), "ab");
    transferWriter shortFile({transferElement::file(dir.filePath("short"), 5)}, nullptr);
    error.clear();
    EXPECT_FALSE(shortFile.nextPiece(error));
    EXPECT_EQ(error, "attachment file changed length");
    transferWriter longFile({transferElement::file(dir.filePath("short"), 1)}, nullptr);
    error.clear();
    EXPECT_FALSE(longFile.nextPiece(error));
    EXPECT_EQ(error, "attachment file changed length");

    // Shortened while it is read.
    testutil::writeFile(dir.filePath("shrinks"), "abcdef");
    transferWriter shrinks({transferElement::file(dir.filePath("shrinks"), 6)}, nullptr);
    error.clear();
    EXPECT_EQ(shrinks.nextPiece(error, 2).value_or("?"), "ab");
    QFile::resize(dir.filePath("shrinks"), 3);
    EXPECT_EQ(shrinks.nextPiece(error, 2).value_or("?"), "c");
    EXPECT_FALSE(shrinks.nextPiece(error, 2));
    EXPECT_EQ(error, "attachment file shorter than announced");

    // An announced empty file sends nothing, but a missing one is still an error.
    testutil::writeFile(dir.filePath("empty"), "");
    for (const char* name : {"empty", "gone"}) {
        transferWriter empty({transferElement::text("k.0\r\n"), transferElement::file(dir.filePath(name), 0),
                              transferElement::text(".\r\n")},
                             nullptr);
        error.clear();
        EXPECT_EQ(empty.nextPiece(error).value_or("?"), "k.0\r\n");
        EXPECT_EQ(empty.nextPiece(error).value_or("?"), QByteArray(name) == "empty" ? ".\r\n" : "?");
        EXPECT_EQ(error, QByteArray(name) == "empty" ? "" : "can't open attachment file");
    }
}

// ---------------------------------------------------------------- reply

struct ReplyCase {
    const char* name;
    QByteArray input;
    transferReply::Status status;
    QByteArray text;   // accepted: reply text; refused: error text
    bool everySplit = true;
};

TEST(TransferReply, EveryCaseGivesOneResultWhateverTheSplit) {
    using S = transferReply::Status;
    const std::vector<ReplyCase> cases = {
        {"accepted, empty text", "+\r\n.\r\n", S::accepted, ""},
        {"accepted with lines", "+\r\nA\r\n\r\nB\r\n.\r\n", S::accepted, "A\r\n\r\nB\r\n"},
        {"bytes after the end are dropped", "+\r\n.\r\nxyz", S::accepted, ""},
        {"refused", "- no type!\r\n.\r\n", S::refused, "no type!"},
        {"refused without text", "-\r\n.\r\n", S::refused, ""},
        {"a word is a refusal of all its bytes", "HELLO\r\n.\r\n", S::refused, "HELLO\r\n.\r\n"},
        {"neither: half a line end", "+\r", S::incomplete, ""},
        {"neither: no end line", "+\r\nA\r\n", S::incomplete, ""},
        {"neither: nothing", "", S::incomplete, ""},
        {"too long", QByteArray(RLstuff::limits::kReply + 1, 'x'), S::refused, "reply too long", false},
    };
    for (const auto& c : cases) {
        auto check = [&](const std::vector<QByteArray>& pieces, const char* how) {
            transferReply r;
            for (const auto& p : pieces) r.feed(p);
            EXPECT_EQ(int(r.status()), int(c.status)) << c.name << " " << how;
            const QByteArray got = r.status() == S::accepted ? r.text() : r.errorText();
            EXPECT_EQ(testutil::visible(got).toStdString(), testutil::visible(c.text).toStdString()) << c.name << " " << how;
        };
        check({c.input}, "whole");
        std::vector<QByteArray> bytes;
        for (char ch : c.input) bytes.push_back(QByteArray(1, ch));
        check(bytes, "byte by byte");
        if (c.everySplit)
            for (qsizetype i = 1; i < c.input.size(); ++i) check({c.input.left(i), c.input.mid(i)}, "split");
    }
}

TEST(TransferReply, APingAnswerCarriesTheHelloPacket) {
    transferReply r;
    r.feed("+\r\n\r\n\r\nN\r\n\r\n5.0\r\ns\r\n.\r\n");
    ASSERT_EQ(r.status(), transferReply::Status::accepted);
    helloPacket h(r.text());
    EXPECT_TRUE(h.isValid);
    EXPECT_EQ(h.name, "N");
    EXPECT_EQ(h.flags, "s");
}

}  // namespace
