// The transfer stream reader, writer and reply parser: one table of streams,
// each fed whole, byte by byte and split at every point.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

#include "common/testutil.h"
#include "recordingsink.h"
#include "transport/bundlewriter.h"
#include "transport/cipherworkers.h"
#include "transport/hellopacket.h"
#include "transport/netconstants.h"
#include "transport/replayguard.h"
#include "transport/transfercodec.h"

namespace {

using Status = transferReader::Status;
// It ends a stream only where a key is expected: in "a\r\n.\r\n" the dot is the value of a, and
// the stream still needs an end line of its own.
const QByteArray E = ".\r\n";  // the end line

// The length counts the bytes after the dot and is written in decimal, so frame("abc") is "3.abc".
// Header test block and body blocks share this form.
QByteArray frame(const QByteArray& bytes) { return QByteArray::number(bytes.size()) + '.' + bytes; }

// The receiver's clock in the table, and a transfer sent a minute before.
constexpr qint64 kNow = 1800000000;
// The id has to be 16 bytes: with the 5 bytes of the test string and 8 of the send time it makes
// the 29 bytes the header announces, and the index in a binding is looked for right behind it.
const QByteArray kId = "0123456789abcdef";
// Sixty seconds before the receiver's clock, so the age check passes and a row that is refused is
// refused for its own reason.
const transferCodec::transferOpening kOpening{kNow - 60, kId};
// The identity cipher keeps enciphered goldens readable: the test block is
// "len." and the plain opening; a body block is "len.", its binding (id,
// index, last) and its plain bytes.
const QByteArray kHeader = "~~" + frame(transferCodec::openingText(kOpening));
// Body blocks count from 1, and the index is the caller's, so a row can send a wrong one. The
// binding is 16 + 8 + 1 = 25 bytes, so blk("a\r\n", 1) starts with "28.".
QByteArray blk(const QByteArray& plain, quint64 index, bool last = false) {
    return frame(transferCodec::blockBinding(kId, index, last) + plain);
}

// Transfers of the "std" cipher, sealed once with a fixed pass phrase.
RLencryptionPtr standardCipher() {
    // The rows are sealed with this object and feedPieces() hands the same one to the reader, so
    // both sides share one pass phrase.
    static const RLencryptionPtr c = std::make_shared<RLencryptionStandard>("table pass phrase");
    return c;
}
// Header and blocks are kept apart so that a row can reorder them, leave one out or mix two
// transfers. Each block already carries its length, so joining them gives a valid framing.
struct sealedTransfer {
    QByteArray header;
    std::vector<QByteArray> blocks;
};
// Each piece with whether it is sealed as the last block.
sealedTransfer sealStd(const std::vector<std::pair<QByteArray, bool>>& pieces, qint64 sentAt = kNow - 60,
                       const QByteArray& id = kId) {
    // block() is given no index: the sealer counts for itself, so a block's place in pieces fixes
    // the index it is bound to, whatever place it is sent in later.
    transferCodec::transferSealer sealer(standardCipher(), {sentAt, id});
    sealedTransfer t{sealer.header(), {}};
    for (const auto& [plain, last] : pieces) t.blocks.push_back(sealer.block(plain, last));
    return t;
}
// The order holds positions in pieces, from 0: {0, 2, 1} sends the third block before the second,
// and {0, 2} leaves the second out.
QByteArray stdStream(const std::vector<std::pair<QByteArray, bool>>& pieces, const std::vector<int>& order,
                     qint64 sentAt = kNow - 60) {
    // Every piece is sealed, even one the order leaves out. The blocks behind a missing one
    // therefore keep their higher index, which is what the reader has to notice.
    const sealedTransfer t = sealStd(pieces, sentAt);
    QByteArray out = t.header;
    for (int i : order) out += t.blocks[size_t(i)];
    return out;
}

// One stream and what must come of it. Rows are filled by position, so a field added anywhere but
// at the end shifts the values of the rows below.
struct ReaderCase {
    const char* name;
    QByteArray input;
    bool identityCipher;  // the sink hands out the identity cipher for any type
    // What the sink was told, in order: C[type] for a cipher asked for, P[key]=[value] for a pair,
    // S[key]length=[bytes] for a streamed attachment and END. An attachment cut short has no
    // closing bracket.
    QByteArray record;
    Status status;
    // Empty unless the status is refused; feedPieces() results are compared with it in the other
    // states too, so a stray text there fails the row.
    QString refusal;
    // When false the row is fed whole and byte by byte but not at each split, which would cost one
    // run per byte.
    bool everySplit = true;
    // Goes before identityCipher. With neither set, the sink gives no cipher and the error
    // "unknown encryption type".
    bool standard = false;    // the sink hands out the "std" cipher of the table
    bool seenBefore = false;  // the receiver has admitted kId before
};

// Counted lengths are worked out by hand: in "k.7\r\nx\r\n.\r\nyz\r\nv\r\n" the seven bytes are x,
// CR, LF, dot, CR, LF and y, so z is already the next key and v its value. In the "std" rows the
// trailing "true, true" are everySplit and standard, and a third true is seenBefore.
std::vector<ReaderCase> readerCases() {
    // Longer than a key line may be. It is fed with and without a line end, because the bound must
    // hold on the bytes that have come: a reader that first waited for the line end would go on
    // collecting.
    const QByteArray big5000(5000, 'a');
    // The bounds are tried on both sides. 2147483648 is one past the largest signed 32-bit number
    // and a bad length; 2147483647 is a good length, refused at once for a value kept in memory
    // but accepted for an attachment, which is passed on as it comes. Of a block length, ten
    // digits still wait for the dot and an eleventh is refused. In the swapped rows the pair never
    // shows, since its value sits in a block that came out of turn.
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
        {"empty attachment, any letter case", "EnCs.0\r\nk\r\nv\r\n" + E, false, "S[EnCs]0=[]P[k]=[v]END",
         Status::ended, ""},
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
        {"header and one block", kHeader + blk("a\r\nb\r\n" + E, 1, true), true, "C[]P[a]=[b]END", Status::ended, ""},
        {"pairs across blocks",
         kHeader + blk("a\r", 1) + blk("\nb\r\nk.4\r\nx\r", 2) + blk("\n.\r", 3) + blk("\n" + E, 4, true), true,
         "C[]P[a]=[b]P[k]=[x\r\n.]END", Status::ended, ""},
        {"empty block between blocks", kHeader + blk("a\r\nb", 1) + "0." + blk("\r\n" + E, 2, true), true,
         "C[]P[a]=[b]END", Status::ended, ""},
        {"named type", "~std~" + frame(transferCodec::openingText(kOpening)) + blk("a\r\nb\r\n" + E, 1, true), true,
         "C[std]P[a]=[b]END", Status::ended, ""},
        {"identity: blocks swapped", kHeader + blk("a\r\n", 1) + blk(E, 3, true) + blk("b\r\n", 2), true, "C[]",
         Status::refused, "unable to decrypt block"},
        {"identity: end line in a block not marked last", kHeader + blk("a\r\nb\r\n" + E, 1), true, "C[]P[a]=[b]",
         Status::refused, "unable to decrypt block"},
        {"identity: a block of another transfer",
         kHeader + blk("a\r\nb\r\n", 1) + frame(transferCodec::blockBinding("fedcba9876543210", 2, true) + E), true,
         "C[]P[a]=[b]", Status::refused, "unable to decrypt block"},
        {"test string without time and id", "~~5.KVok5" + blk(E, 1, true), true, "C[]", Status::refused,
         "unable to decrypt test string"},
        // Where the stream first went wrong decides, even when a worker is
        // still opening the block that did while the framing after it fails.
        {"identity: a block that doesn't open, then no block length",
         kHeader + blk("a\r\n", 1) + blk("b\r\n", 3) + "x.", true, "C[]", Status::refused, "unable to decrypt block"},
        {"identity: a block that doesn't open, then one over the bound",
         kHeader + blk("a\r\n", 1) + blk("b\r\n", 3) + "20000000.", true, "C[]", Status::refused,
         "unable to decrypt block"},
        // The "std" cipher: the blocks of one transfer only in their order, ending in the last.
        {"std: whole transfer", stdStream({{"a\r\nb\r\n", false}, {E, true}}, {0, 1}), false, "C[std]P[a]=[b]END",
         Status::ended, "", true, true},
        {"std: sent 23 hours ago", stdStream({{"a\r\nb\r\n" + E, true}}, {0}, kNow - 23 * 3600), false,
         "C[std]P[a]=[b]END", Status::ended, "", true, true},
        {"std: blocks swapped", stdStream({{"a\r\n", false}, {"b\r\n", false}, {E, true}}, {0, 2, 1}), false, "C[std]",
         Status::refused, "unable to decrypt block", true, true},
        {"std: a block of another transfer",
         sealStd({{"a\r\nb\r\n", false}, {E, true}}).header + sealStd({{"a\r\nb\r\n", false}, {E, true}}).blocks[0] +
             sealStd({{"a\r\nb\r\n", false}, {E, true}}, kNow - 60, "fedcba9876543210").blocks[1],
         false, "C[std]P[a]=[b]", Status::refused, "unable to decrypt block", true, true},
        {"std: a block left out", stdStream({{"a\r\n", false}, {"b\r\n", false}, {E, true}}, {0, 2}), false, "C[std]",
         Status::refused, "unable to decrypt block", true, true},
        {"std: the last block missing waits, never ends", stdStream({{"a\r\nb\r\n", false}, {E, true}}, {0}), false,
         "C[std]P[a]=[b]", Status::reading, "", true, true},
        {"std: a stream without the last tag", stdStream({{"a\r\nb\r\n", false}, {E, false}}, {0, 1}), false,
         "C[std]P[a]=[b]", Status::refused, "unable to decrypt block", true, true},
        {"std: a last block that ends no body", stdStream({{"a\r\nb\r\n", true}}, {0}), false, "C[std]P[a]=[b]",
         Status::refused, "unable to decrypt block", true, true},
        {"std: the test block sent as a body block",
         [] {
             // Only the header of this transfer is used; the piece is there because sealStd()
             // seals what it is given.
             const sealedTransfer t = sealStd({{E, true}});
             // The header is "~std~", a length, a dot and the test block. Searching from 1 finds
             // the second tilde, so what follows it is framed just like a body block. It is
             // enciphered with the right pass phrase and still must not open, as it was not sealed
             // as block 1 of the body.
             return t.header + t.header.mid(t.header.indexOf('~', 1) + 1);
         }(),
         false, "C[std]", Status::refused, "unable to decrypt block", true, true},
        {"std: a replayed transfer", stdStream({{"a\r\nb\r\n" + E, true}}, {0}), false, "C[std]", Status::refused,
         "transfer replayed", true, true, true},
        {"std: sent 25 hours ago", stdStream({{"a\r\nb\r\n" + E, true}}, {0}, kNow - 25 * 3600), false, "C[std]",
         Status::refused, "transfer too old", true, true},
        {"std: sent 25 hours ahead", stdStream({{"a\r\nb\r\n" + E, true}}, {0}, kNow + 25 * 3600), false, "C[std]",
         Status::refused, "transfer too old", true, true},
        {"waits for the test block", "~std~29.KV", true, "", Status::reading, ""},
        {"waits for a block", kHeader + "12.a\r\n", true, "C[]", Status::reading, ""},
        {"digits and a letter", kHeader + "12a", true, "C[]", Status::refused, "bad cryptformat"},
        {"eleven digits", kHeader + "12345678901", true, "C[]", Status::refused, "bad cryptformat"},
        {"ten digits wait", kHeader + "1234567890", true, "C[]", Status::reading, ""},
        {"a dot with no length", kHeader + ".", true, "C[]", Status::refused, "bad cryptformat"},
        {"block over the bound", kHeader + "20000000.", true, "C[]", Status::refused, "block too long"},
        {"wrong test string", "~~29.KVxx5" + QByteArray(24, 'x') + blk(E, 1, true), true, "C[]", Status::refused,
         "unable to decrypt test string"},
        {"unknown type", "~zz~5.KVok5", false, "C[zz]", Status::refused, "unknown encryption type"},
        {"header without closing mark", "~" + QByteArray(70, 's'), true, "", Status::refused,
         "malformed encryption header"},
        {"header length not digits", "~std~x", true, "", Status::refused, "malformed encryption header"},
        {"header length without dot", "~std~5x", true, "", Status::refused, "malformed encryption header"},
        {"header with empty length", "~std~.", true, "", Status::refused, "malformed encryption header"},
        {"test block over the bound", "~std~99999.", true, "", Status::refused, "malformed encryption header"},
        {"header length of 11 digits", "~std~12345678901", true, "", Status::refused, "malformed encryption header"},
    };
}

// What one run left behind, in the same three parts a ReaderCase expects.
struct Fed {
    QByteArray record;
    Status status;
    QString refusal;
};

// Admits transfers as a receiver whose clock reads kNow does.
struct guardedSink : recordingSink {
    // The guard belongs to the sink, so each run starts with no id admitted. Nearly all enciphered
    // rows use kId, and a guard shared between runs would refuse the second one as replayed.
    transferReplayGuard guard{QString(), kNow};
    // An empty text admits the transfer and any other is the refusal. The fixed kNow keeps the
    // rows about 23 and 25 hours independent of the day they run.
    QString transferAdmit(const transferCodec::transferOpening& o) override { return guard.admit(o, kNow); }
};

// Makes a new sink and reader for each call, so no run sees the state of another, and returns what
// they hold once the last piece is fed.
Fed feedPieces(const ReaderCase& c, const std::vector<QByteArray>& pieces) {
    guardedSink sink;
    // The order matters: the "std" rows leave identityCipher false, and the last branch would give
    // them an error in place of a cipher.
    if (c.standard) sink.cipher = standardCipher();
    else if (c.identityCipher) sink.cipher = std::make_shared<RLencryption>();
    else sink.cipherError = "unknown encryption type";
    if (c.seenBefore) {
        // The earlier transfer has the same id but another send time, 3600 seconds before kNow and
        // not 60, so the refusal the row expects rests on the id. EXPECT is used since ASSERT
        // returns without a value and can't stand in a function that returns one.
        EXPECT_EQ(sink.guard.admit({kNow - 3600, kId}, kNow), "");
    }
    // The reader calls back into the sink, so the sink is declared first and outlives it.
    transferReader r(sink);
    // Feeding goes on after an end or a refusal, so the later pieces also check that nothing more
    // is recorded.
    for (const auto& p : pieces) r.feed(p);
    return {sink.record, r.status(), r.refusal()};
}

// Takes the description of the split as text, so that a failure names both the row and the way it
// was fed.
void expectFed(const ReaderCase& c, const Fed& f, const QString& how) {
    EXPECT_EQ(testutil::visible(f.record).toStdString(), testutil::visible(c.record).toStdString())
        << c.name << " fed " << how.toStdString();
    // The cast lets a mismatch print as a number.
    EXPECT_EQ(int(f.status), int(c.status)) << c.name << " fed " << how.toStdString();
    EXPECT_EQ(f.refusal, c.refusal) << c.name << " fed " << how.toStdString();
}

// The whole input comes first as the plain reading of the row; one byte at a time then stops the
// reader in each state it can wait in.
TEST(TransferReader, EveryCaseGivesOneResultWhateverTheSplit) {
    for (const ReaderCase& c : readerCases()) {
        expectFed(c, feedPieces(c, {c.input}), "whole");
        std::vector<QByteArray> bytes;
        // Built from a count and a character, so a zero byte in a binding stays one byte long.
        for (char ch : c.input) bytes.push_back(QByteArray(1, ch));
        expectFed(c, feedPieces(c, bytes), "byte by byte");
        if (!c.everySplit) continue;
        // Both parts hold at least one byte, so a row of n bytes is run n - 1 times here, each
        // time with a new reader.
        for (qsizetype i = 1; i < c.input.size(); ++i) {
            const Fed f = feedPieces(c, {c.input.left(i), c.input.mid(i)});
            // Compared quietly first: expectFed() is called only for a split that differs, and the
            // break keeps a bad row to one report instead of one for each split.
            if (f.record != c.record || f.status != c.status || f.refusal != c.refusal) {
                expectFed(c, f, QString("split at %1").arg(i));
                break;
            }
        }
    }
}

// The same table with the blocks from the second on opened by workers: the
// reader hears of them through the loop and reads them in order, so every
// case ends as it does when each block is opened on arrival.
Fed feedPiecesToWorkers(const ReaderCase& c, const std::vector<QByteArray>& pieces) {
    guardedSink sink;
    if (c.standard) sink.cipher = standardCipher();
    else if (c.identityCipher) sink.cipher = std::make_shared<RLencryption>();
    else sink.cipherError = "unknown encryption type";
    if (c.seenBefore) {
        EXPECT_EQ(sink.guard.admit({kNow - 3600, kId}, kNow), "");
    }
    transferReader r(sink);
    // Set before the first byte is fed. The callback holds the reader by reference, which works
    // because the reader lives until the end of this function.
    r.useWorkers(3, [&r] { r.collectOpened(); });
    for (const auto& p : pieces) {
        r.feed(p);
        // Lets the callbacks run between pieces, so some blocks are read while the stream is still
        // coming and not all in the final collect.
        QCoreApplication::processEvents();
    }
    // Whatever is still being opened is read before the result is taken.
    r.collectOpened(true);
    // Taken after the blocking collect above; before it, a row could still show reading with
    // blocks under way.
    return {sink.record, r.status(), r.refusal()};
}

TEST(TransferReader, BlocksOpenedByWorkersGiveTheSameResults) {
    // Rows run whole and byte by byte only. Whole input hands over blocks in one go; single bytes
    // leave the workers time between two blocks.
    for (const ReaderCase& c : readerCases()) {
        expectFed(c, feedPiecesToWorkers(c, {c.input}), "whole, to workers");
        std::vector<QByteArray> bytes;
        for (char ch : c.input) bytes.push_back(QByteArray(1, ch));
        expectFed(c, feedPiecesToWorkers(c, bytes), "byte by byte, to workers");
    }
}

// A long body: more blocks than the workers hold at once, read in order.
TEST(TransferReader, WorkersOpenALongBodyInOrder) {
    // The key line announces 40 pieces of 1000 bytes. It is a block of its own and so is the end
    // line, which makes 42 blocks.
    std::vector<std::pair<QByteArray, bool>> pieces{{"encs.40000\r\n", false}};
    QByteArray bundle;
    for (int i = 0; i < 40; ++i) {
        // Neighbouring pieces differ in their letter, so two blocks read in the wrong order change
        // the bundle. The letters repeat after 26 pieces.
        const QByteArray piece(1000, char('a' + i % 26));
        bundle += piece;
        pieces.push_back({piece, false});
    }
    pieces.push_back({E, true});
    std::vector<int> order(pieces.size());
    // The order as sealed: here the stream is right and only the workers could disturb it.
    for (size_t i = 0; i < order.size(); ++i) order[i] = int(i);
    guardedSink sink;
    sink.cipher = standardCipher();
    transferReader r(sink);
    r.useWorkers(2, [&r] { r.collectOpened(); });
    // The whole stream goes in with one call, so the reader has to keep the blocks the workers
    // have no room for and hand them over later.
    r.feed(stdStream(pieces, order));
    // No collect is called from here: the callback must bring the reader to its end while
    // waitFor() waits.
    ASSERT_TRUE(testutil::waitFor([&] { return r.status() != Status::reading; }));
    EXPECT_EQ(r.status(), Status::ended) << r.refusal().toStdString();
    // Only the tail of the record is compared, which leaves out the cipher request in front.
    EXPECT_TRUE(sink.record.endsWith("S[encs]40000=[" + bundle + "]END"));
}

// The identity cipher, whose workers finish every block 4k+2 only after the
// block behind it: later blocks are done first, and must still be read in
// their order. Blocks opened on the loop (which helps while it waits) are
// not held back.
class overtakingCipher : public RLencryption {
public:
    // One of these is shared by a cipher and the ones forWorkers() makes of it, so a block opened
    // by one thread can release another. The mutex guards done and finishOrder.
    struct Shared {
        // The thread that makes the Shared counts as the loop, so it has to be made in the test's
        // own thread.
        std::thread::id loop = std::this_thread::get_id();
        std::mutex mutex;
        std::condition_variable opened;
        // The indexes opened so far. A held block looks here for its follower, so it doesn't
        // matter whether that one finished before the wait began.
        std::set<quint64> done;
        // The order in which the blocks really finished, as proof that some were overtaken.
        std::vector<quint64> finishOrder;
    };
    explicit overtakingCipher(std::shared_ptr<Shared> s) : shared_(std::move(s)) {}
    bool openInto(QByteArrayView data, const QByteArray& ad, QByteArray& out) override {
        // Reads the index back out of the binding: the 8 big-endian bytes behind the id become 16
        // hex digits. Bytes ending in 01 02 give "0000000000000102", which is 258.
        const quint64 index = quint64(ad.mid(transferCodec::kTransferIdBytes, 8).toHex().toULongLong(nullptr, 16));
        const bool last = ad.endsWith('\1');
        std::unique_lock<std::mutex> lock(shared_->mutex);
        // Blocks 2, 6, 10 and so on wait for 3, 7, 11. A try as the last block isn't held, as none
        // follows it. The wait gives up after five seconds, so a follower that never comes slows
        // the test but can't hang it.
        if (index % 4 == 2 && !last && std::this_thread::get_id() != shared_->loop)
            shared_->opened.wait_for(lock, std::chrono::seconds(5), [&] { return shared_->done.count(index + 1) > 0; });
        // Released while the block is opened, so that workers can really run side by side and the
        // follower can get in.
        lock.unlock();
        const bool ok = RLencryption::openInto(data, ad, out);
        if (!ok) return false;  // tried again as the last block
        // A block is noted only after it opened, so it is counted once, although it may be tried
        // under two bindings.
        lock.lock();
        shared_->done.insert(index);
        shared_->finishOrder.push_back(index);
        // Wakes all waiters, since two held blocks may wait for different followers; each looks
        // again for its own.
        shared_->opened.notify_all();
        return true;
    }
    // The new cipher gets the same Shared. With one of its own, a held block would not see its
    // follower and would wait out the five seconds.
    RLencryptionPtr forWorkers() override { return std::make_shared<overtakingCipher>(shared_); }

private:
    std::shared_ptr<Shared> shared_;
};

// Blocks done out of their order are taken in their order.
TEST(CipherWorkers, BlocksDoneOutOfOrderAreTakenInOrder) {
    auto shared = std::make_shared<overtakingCipher::Shared>();
    // The callback does nothing here: the test watches finishOrder itself and takes the results
    // directly, without an event loop.
    cipherWorkers w(std::make_shared<overtakingCipher>(shared)->forWorkers(), 3, [] {});
    std::vector<QByteArray> plains;
    // Indexes 2 to 41, 40 blocks. The last one held back is 38, and its follower 39 is among them,
    // so no wait has to run out.
    for (quint64 i = 2; i < 42; ++i) {
        plains.push_back(QByteArray(1000, char(i)));
        // A worker can't know whether a block is the last, so open() gets both bindings. These
        // blocks fit the first.
        w.open(transferCodec::blockBinding(kId, i, false) + plains.back(), transferCodec::blockBinding(kId, i, false),
               transferCodec::blockBinding(kId, i, true));
    }
    // All of them opened by the workers before any is taken.
    ASSERT_TRUE(testutil::waitFor([&] {
        std::lock_guard<std::mutex> lock(shared->mutex);
        return shared->finishOrder.size() == plains.size();
    }));
    {
        std::lock_guard<std::mutex> lock(shared->mutex);
        // Without this the test could pass with blocks that finished in order and prove nothing.
        EXPECT_FALSE(std::is_sorted(shared->finishOrder.begin(), shared->finishOrder.end()));
    }
    // (A block counted as opened may not yet be marked done: the take waits for it.)
    std::vector<QByteArray> taken;
    cipherWorkers::Result r;
    // Waits for the oldest block each time. The count bounds the loop, and a take that fails ends
    // it early and shows as a shorter list.
    for (size_t i = 0; i < plains.size() && w.take(true, r); ++i) taken.push_back(r.bytes);
    EXPECT_EQ(taken, plains);
    // With nothing under way a take that doesn't wait returns false.
    EXPECT_FALSE(w.take(false, r));
}

// Blocks opened out of their order, and blocks split across the reads, go
// to the file in their order and whole.
TEST(TransferReader, BlocksDoneOutOfOrderAreReadInOrder) {
    QByteArray bundle;
    // The first block holds the key line, which announces 59 pieces of 1000 bytes. The reader
    // opens this block itself, so the workers start at index 2.
    QByteArray stream = kHeader + blk("encs.59000\r\n", 1);
    for (quint64 i = 0; i < 59; ++i) {
        QByteArray piece(1000, '\0');
        // Piece i begins with the byte 7 * i modulo 251. As 251 is prime, no two of the 59 pieces
        // begin alike, and any swap shows in the bundle.
        for (int j = 0; j < piece.size(); ++j) piece[j] = char((i * 7 + j) % 251);
        bundle += piece;
        // The pieces take the indexes 2 to 60 and the end line is block 61. The last one held back
        // is 58, which still has a follower.
        stream += blk(piece, i + 2);
    }
    stream += blk(E, 61, true);
    // A framed piece is "1025." and 1025 bytes, 1030 in all. Reads of 333 cut it into several
    // parts, reads of 1049 are a little longer so the cut moves on by 19 bytes with each block,
    // and the last size feeds the stream at once.
    for (const qsizetype read : {qsizetype(333), qsizetype(1049), stream.size()}) {
        guardedSink sink;
        // Each run needs a new Shared: indexes left in done by the run before would release the
        // held blocks at once.
        sink.cipher = std::make_shared<overtakingCipher>(std::make_shared<overtakingCipher::Shared>());
        transferReader r(sink);
        r.useWorkers(3, [&r] { r.collectOpened(); });
        for (qsizetype at = 0; at < stream.size(); at += read) r.feed(stream.mid(at, read));
        ASSERT_TRUE(testutil::waitFor([&] { return r.status() != Status::reading; })) << "reads of " << read;
        EXPECT_EQ(r.status(), Status::ended) << r.refusal().toStdString();
        EXPECT_EQ(sink.record, "C[]S[encs]59000=[" + bundle + "]END") << "reads of " << read;
    }
}

TEST(TransferReader, IgnoresEverythingAfterARefusal) {
    recordingSink sink;
    transferReader r(sink);
    EXPECT_EQ(r.feed(".x\r\n"), Status::refused);
    // Taken alone these bytes are a complete stream with one pair, so a reader that started over
    // would end and record it.
    EXPECT_EQ(r.feed("a\r\nb\r\n.\r\n"), Status::refused);
    EXPECT_EQ(sink.record, "");
    // The first reason stands; later bytes don't replace it.
    EXPECT_EQ(r.refusal(), "bad key line: empty key");
}

TEST(TransferReader, TheOwnerCanRefuseMidStream) {
    recordingSink sink;
    transferReader r(sink);
    // Three of the ten announced bytes have come, so the attachment is open when the owner
    // refuses.
    r.feed("encs.10\r\nabc");
    r.refuse("can't write attachment");
    // The other seven bytes and the end line would complete the stream, yet the refusal holds.
    EXPECT_EQ(r.feed("defghij.\r\n"), Status::refused);
    EXPECT_EQ(r.refusal(), "can't write attachment");
}

TEST(TransferReader, UnknownCipherWithoutErrorTextGetsItsOwnText) {
    recordingSink sink;  // no cipher, no error text
    transferReader r(sink);
    // The test block is complete. Were it short, the reader would go on waiting and not yet ask
    // the sink for a cipher.
    r.feed("~odd~5.KVok5");
    EXPECT_EQ(r.refusal(), "unknown error while creating decrypter");
}

TEST(TransferReader, MemoryBoundsCoverLongValuesAndManyPairs) {
    {
        recordingSink sink;
        transferReader r(sink);
        // Begins a line value, which announces no length: the reader can only refuse it once too
        // much has come.
        r.feed("k\r\n");
        const QByteArray chunk(1 << 20, 'v');
        // Feeds up to 17 MiB without a line end. The refusal has to come within that, and the loop
        // stops as soon as it does.
        for (int i = 0; i < 17 && r.status() == Status::reading; ++i) r.feed(chunk);
        EXPECT_EQ(r.refusal(), "value line too long");
    }
    {
        recordingSink sink;
        transferReader r(sink);
        // Here the lengths are announced and it is the sum that counts: nine values of 8 MiB make
        // 72 MiB, and the message must be refused by then.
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
    // Taken from the limits themselves, so the first two rows stay on either side of the cap when
    // it is changed.
    const int cap = RLstuff::limits::kPairs;
    // Values just small enough that the bytes alone stay under the bound,
    // while bytes and per-pair charges together pass it.
    const int nearBound = int(RLstuff::limits::kInMemory / 60000) - 8;
    // In the last row a pair is a one-byte key and nearBound bytes, so 60000 of them come to at
    // least 420000 bytes less than kInMemory, and a charge of 8 bytes a pair is enough to pass it.
    // Both bounds refuse with the same text, so the row tells of the charges only while kPairs is
    // at least 60000.
    for (const Case& k :
         {Case{"at the cap", cap, 1, Status::ended}, Case{"one past the cap", cap + 1, 1, Status::refused},
          Case{"under the bound", 1000, 1000, Status::ended},
          Case{"bytes plus charges past the bound", 60000, nearBound, Status::refused}}) {
        SCOPED_TRACE(k.name);
        // Counts the pairs and keeps none of them, so the cost of a great number of pairs stays
        // with the reader.
        struct Counting : transferSink {
            int pairs = 0;
            bool ended = false;
            void transferPair(const QByteArray&, const QByteArray&) override { ++pairs; }
            void transferStreamStart(const QByteArray&, qint64) override {}
            void transferStreamChunk(const QByteArray&) override {}
            void transferStreamEnd() override {}
            void transferEnd() override { ended = true; }
            RLencryptionPtr transferCipher(const QString&, QString&) override { return nullptr; }
            QString transferAdmit(const transferCodec::transferOpening&) override { return QString(); }
        } sink;
        transferReader r(sink);
        QByteArray batch;
        const QByteArray pair = "k\r\n" + QByteArray(k.valueBytes, 'v') + "\r\n";
        for (int i = 0; i < k.pairs && r.status() == Status::reading; ++i) {
            batch += pair;
            // Feeds in lots of a little over 1 MiB. The exchange hands the lot over and leaves
            // batch empty for the next.
            if (batch.size() > (1 << 20)) r.feed(std::exchange(batch, QByteArray()));
        }
        // Feeds the pairs left in batch with the end line. After a refusal this changes nothing,
        // so both outcomes can share the line.
        r.feed(batch + E);
        EXPECT_EQ(r.status(), k.status);
        if (k.status == Status::refused) {
            EXPECT_EQ(r.refusal(), "message too large");
            // The pair that passes the bound is not handed on: one past the cap, the sink has seen
            // at most the cap.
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
    // The value is four bytes long and no line end follows it, so the next key starts right behind
    // the b.
    EXPECT_EQ(transferCodec::countedPair("k", "a\r\nb"), "k.4\r\na\r\nb");
    EXPECT_EQ(transferCodec::endLine(), ".\r\n");
    // The enciphered forms, with the identity cipher: the header's test
    // block holds the test string, the send time (8 bytes, big-endian) and
    // the transfer id; each body block is bound to the id, its index and
    // whether it is the last.
    RLencryption identity;
    // 29 is 5 bytes of test string, 8 of time and 16 of id. The id stands in a literal of its own
    // because a hex escape takes in all hex digits behind it: joined, \x08 would swallow the id's
    // first characters.
    EXPECT_EQ(transferCodec::cipherHeader(identity, {0x0102030405060708, kId}),
              QByteArray("~~29.KVok5\x01\x02\x03\x04\x05\x06\x07\x08"
                         "0123456789abcdef"));
    // 258 is 1 * 256 + 2, hence the bytes 01 02 at the end of the index; the final 01 marks the
    // last block. The length is passed because the zero bytes would otherwise end the literal.
    EXPECT_EQ(transferCodec::blockBinding(kId, 258, true), QByteArray("0123456789abcdef\0\0\0\0\0\0\x01\x02\x01", 25));
    // A negative time is written in two's complement, eight bytes of ff.
    EXPECT_EQ(transferCodec::openingText({-1, kId}), "KVok5" + QByteArray(8, '\xff') + kId);
    EXPECT_EQ(transferCodec::readOpening(transferCodec::openingText({kNow, kId}))->sentAt, kNow);
    // Refused are a text with no time and id, one byte too few and one too many behind the test
    // string, and the right length behind a wrong test string.
    for (const QByteArray& bad : {QByteArray("KVok5"), "KVok5" + QByteArray(23, 'x'), "KVok5" + QByteArray(25, 'x'),
                                  "KVok6" + QByteArray(24, 'x')})
        EXPECT_FALSE(transferCodec::readOpening(bad)) << testutil::visible(bad).toStdString();
    // The end line is added in each case, and a line end only where the text lacks one: "a" and
    // "a\r\n" would give the same reply.
    EXPECT_EQ(transferCodec::acceptReply(""), "+\r\n.\r\n");
    EXPECT_EQ(transferCodec::acceptReply("a\r\nb\r\n"), "+\r\na\r\nb\r\n.\r\n");
    EXPECT_EQ(transferCodec::acceptReply("a"), "+\r\na\r\n.\r\n");
    EXPECT_EQ(transferCodec::refuseReply("no type!"), "- no type!\r\n.\r\n");
    // CR and LF each become a space, which gives the two spaces here. A refusal thus stays on one
    // line and its text can't be taken for the end line.
    EXPECT_EQ(transferCodec::refuseReply("two\r\nlines"), "- two  lines\r\n.\r\n");
}

TEST(TransferWriter, PiecesReadBackToTheSamePairs) {
    QTemporaryDir dir;
    const QString path = dir.filePath("bundle");
    QByteArray bundle(300000, '\0');
    // The term i / 256 is needed: 7 * i alone repeats every 256 bytes, and as 128000 is 500 * 256,
    // the file's chunks would begin alike and a swap would not show.
    for (int i = 0; i < bundle.size(); ++i) bundle[i] = char(i * 7 + i / 256);
    testutil::writeFile(path, bundle);
    // The value of c holds a whole end line, which must come back as plain bytes because its
    // length is counted.
    const QByteArray head = transferCodec::linePair("a", "b") + transferCodec::countedPair("c", "x\r\n.\r\n") +
                            transferCodec::countedKeyLine("encs", bundle.size());
    const QByteArray tail = transferCodec::linePair("z", "y") + transferCodec::endLine();
    const QByteArray expected =
        "P[a]=[b]P[c]=[x\r\n.\r\n]S[encs]" + QByteArray::number(bundle.size()) + "=[" + bundle + "]P[z]=[y]END";

    // No cipher, the identity cipher and the standard one. The elements need one common type for
    // the list, hence the explicit pointers.
    for (RLencryptionPtr crypter : {RLencryptionPtr(), std::make_shared<RLencryption>(),
                                    RLencryptionPtr(std::make_shared<RLencryptionStandard>("sesame"))}) {
        transferWriter w(
            {transferElement::text(head), transferElement::file(path, bundle.size()), transferElement::text(tail)},
            crypter, transferCodec::transferOpening::fresh(kNow));
        // Counts the plain bytes: the size is the same for all three ciphers, with header, lengths
        // and bindings left out.
        EXPECT_EQ(w.totalSize(), head.size() + bundle.size() + tail.size());
        guardedSink sink;
        sink.cipher = crypter ? RLencryptionPtr(crypter) : nullptr;
        transferReader r(sink);
        QString error;
        int pieces = 0;
        // An empty piece pointer means the end or a failure, which is why error and atEnd() are
        // checked after the loop.
        while (auto piece = w.nextPiece(error)) {
            // The bound is 128000 plain bytes and 64 for what enciphering adds: the length, the
            // dot and the cipher's own bytes.
            EXPECT_LE(piece->size(), 128000 + 64);
            r.feed(*piece);
            ++pieces;
        }
        EXPECT_TRUE(error.isEmpty());
        EXPECT_TRUE(w.atEnd());
        EXPECT_EQ(r.status(), Status::ended) << r.refusal().toStdString();
        EXPECT_EQ(r.enciphered(), bool(crypter));
        QByteArray rec = sink.record;
        // The record starts with "C[", the type and "]", so cutting through the first bracket
        // leaves what a plain stream gives.
        if (crypter) rec.remove(0, rec.indexOf(']') + 1);  // the cipher request
        // Compared as a condition, so a mismatch doesn't print the 300000 bytes.
        EXPECT_TRUE(rec == expected);
        // The file goes out as 128000, 128000 and 44000 bytes. That makes five pieces in the plain
        // and six in the enciphered case.
        EXPECT_EQ(pieces, (crypter ? 1 : 0) + 1 + 3 + 1);  // header, head, 3 file chunks, tail
    }
}

TEST(TransferWriter, EnciphersEachPieceAsOneBlockAfterTheHeader) {
    transferWriter w({transferElement::text("a\r\nb\r\n"), transferElement::text(QByteArray(5, 'x') + E)},
                     std::make_shared<RLencryption>(), kOpening);
    QString error;
    std::vector<QByteArray> pieces;
    while (auto p = w.nextPiece(error, 6)) pieces.push_back(*p);
    // With pieces of at most 6 bytes, the first element just fills one block, and the 8 bytes of
    // the second give "xxxxx." and "\r\n". Only the final piece is bound as the last.
    EXPECT_EQ(pieces, (std::vector<QByteArray>{kHeader, blk("a\r\nb\r\n", 1), blk("xxxxx.", 2), blk("\r\n", 3, true)}));
    EXPECT_TRUE(w.atEnd());
}

// Sealed by workers, the blocks are the same bytes in the same order; the
// writer says when it waits for one, and the loop hears when it is ready.
TEST(TransferWriter, WorkersSealTheSameBlocksInOrder) {
    QTemporaryDir dir;
    testutil::writeFile(dir.filePath("empty"), "");
    const std::vector<transferElement> elements = {transferElement::text("a\r\nb\r\n"),
                                                   transferElement::text(QByteArray(40, 'x') + E),
                                                   transferElement::file(dir.filePath("empty"), 0)};
    std::vector<QByteArray> expected;
    {
        transferWriter serial(elements, std::make_shared<RLencryption>(), kOpening);
        QString error;
        while (auto p = serial.nextPiece(error, 6)) expected.push_back(*p);
        // The 43 bytes are seven blocks of 6 and one of 1. The empty file adds no bytes but is
        // still behind that block, so an empty one has to close the body.
        ASSERT_EQ(expected.size(), 1u + 1 + 8 + 1);  // header, the first line, 43 bytes in 8, an empty last block
    }
    transferWriter w(elements, std::make_shared<RLencryption>(), kOpening);
    int readyCalls = 0;
    // The counter has no lock: it relies on the callback coming through this thread's event loop,
    // while waitFor() runs.
    w.useWorkers(3, [&] { ++readyCalls; });
    QString error;
    std::vector<QByteArray> pieces;
    for (;;) {
        auto p = w.nextPiece(error, 6);
        if (p) {
            pieces.push_back(*p);
            continue;
        }
        // No piece can mean that the next block isn't sealed yet, that all is sent or that
        // something failed. Only the first is worth waiting for.
        if (!w.waiting()) break;
        // Read after the empty answer, so that a call for an earlier block isn't taken for the one
        // awaited now.
        const int before = readyCalls;
        ASSERT_TRUE(testutil::waitFor([&] { return readyCalls > before; }));
    }
    EXPECT_TRUE(error.isEmpty());
    // The identity cipher gives the same bytes for the same block, so the two runs can be compared
    // directly.
    EXPECT_EQ(pieces, expected);
    EXPECT_TRUE(w.atEnd());
}

// A file's pieces are read into reused buffers: a piece still held (by the
// socket) is never written over, and one let go carries a later piece.
TEST(TransferWriter, PiecesHeldOrLetGoKeepTheirBytes) {
    QTemporaryDir dir;
    QByteArray data(40 * 1000 + 7, '\0');
    // 1000 is not a multiple of 253, so the 41 pieces begin with different bytes, and a buffer
    // filled again too early shows.
    for (int i = 0; i < data.size(); ++i) data[i] = char(i % 253);
    testutil::writeFile(dir.filePath("f"), data);
    const std::vector<transferElement> elements = {transferElement::file(dir.filePath("f"), data.size())};
    for (const bool hold : {true, false}) {
        transferWriter w(elements, nullptr, kOpening);
        QString error;
        std::vector<QByteArray> held;
        qsizetype at = 0;
        // Forty pieces of 1000 bytes and one of 7.
        while (auto p = w.nextPiece(error, 1000)) {
            ASSERT_EQ(*p, data.mid(at, p->size())) << "at " << at << (hold ? " held" : " let go");
            at += p->size();
            // The copy shares the piece's buffer, just as a socket's queue would. It is compared
            // again below, after all later pieces were read.
            if (hold) held.push_back(*p);
        }
        EXPECT_EQ(at, data.size());
        QByteArray joined;
        for (const QByteArray& p : held) joined.append(p.constData(), p.size());
        // In the run that lets go nothing was kept, so joined stays empty; there the check inside
        // the loop does the work.
        EXPECT_EQ(joined, hold ? data : QByteArray());
    }
}

// The blocks under way are bounded by their count and by their bytes; one
// block, however long, is always let through.
TEST(CipherWorkers, AreFullAtTheirCountOrTheirBytes) {
    struct Case {
        const char* name;
        std::vector<qsizetype> blocks;
        bool full;
    };
    const qsizetype ahead = qsizetype(cipherWorkers::kAheadBytes);
    const size_t count = size_t(cipherWorkers::kAheadBlocksPerWorker);
    // Reaching a bound is enough to be full: two halves are full, one byte less is not. For the
    // two halves to add up to the bound, kAheadBytes has to be even.
    const std::vector<Case> cases = {
        {"none", {}, false},
        {"one block longer than the bound", {ahead + 10}, true},
        {"bytes just under the bound", {ahead / 2, ahead / 2 - 1}, false},
        {"bytes at the bound", {ahead / 2, ahead / 2}, true},
        {"one short of the count", std::vector<qsizetype>(count - 1, 10), false},
        {"the count", std::vector<qsizetype>(count, 10), true},
    };
    for (const Case& c : cases) {
        // One worker, so the bound on the count is just kAheadBlocksPerWorker.
        cipherWorkers w(std::make_shared<RLencryption>(), 1, [] {});
        // The contents fit neither binding and won't open, which doesn't matter here. A block
        // counts until it is taken, not until it is opened, so the answer doesn't depend on how
        // far the worker has got.
        for (qsizetype n : c.blocks) w.open(QByteArray(n, 'x'), "a", "b");
        EXPECT_EQ(w.full(), c.full) << c.name;
        // Taking the oldest makes room again.
        cipherWorkers::Result r;
        if (!c.blocks.empty()) {
            // True means that a block was taken, whether or not it opened; that is told by the ok
            // of the result.
            ASSERT_TRUE(w.take(true, r));
            EXPECT_FALSE(w.full()) << c.name;
        }
    }
}

// Results come in buffers the workers use again: one still held (by the
// socket or the file) is never written over, and every block is taken with
// its own bytes, sealed or opened, whether the ones before were held or let go.
TEST(CipherWorkers, ResultsHeldOrLetGoKeepTheirBytes) {
    auto cipher = std::make_shared<RLencryptionStandard>("pool pass phrase");
    auto own = cipher->forWorkers();
    std::vector<QByteArray> plains;
    // The lengths run from 1000 to 1119, so no two blocks are equal even where the letters repeat
    // after 26.
    for (int i = 0; i < 120; ++i) plains.push_back(QByteArray(1000 + i, char('a' + i % 26)));
    const auto ad = [](int i) { return transferCodec::blockBinding(kId, quint64(i + 1), false); };
    cipherWorkers sealer(own, 2, [] {});
    std::vector<QByteArray> sealed, held;
    for (int i = 0; i < int(plains.size()); ++i) {
        sealer.seal(plains[size_t(i)], ad(i));
        cipherWorkers::Result r;
        // Empties the queue when it is full and also after each fifth block, so buffers come back
        // at different fill levels.
        if (sealer.full() || i % 5 == 4) {
            while (sealer.take(true, r)) {
                // Built from pointer and size, which copies the bytes. A plain copy would share
                // the buffer and change along with it, hiding an overwrite.
                sealed.push_back(QByteArray(r.bytes.constData(), r.bytes.size()));  // a copy of its own
                // Keeps the results at 0, 2, 4 and so on, sharing their buffers, so held[i]
                // belongs to sealed[2 * i]. The others are let go and may be filled again.
                if (sealed.size() % 2) held.push_back(r.bytes);
            }
        }
    }
    for (cipherWorkers::Result r; sealer.take(true, r);)
        sealed.push_back(QByteArray(r.bytes.constData(), r.bytes.size()));
    ASSERT_EQ(sealed.size(), plains.size());
    // Checked only after the last block is sealed, when a buffer reused too early would have been
    // written over.
    for (size_t i = 0; i < held.size(); ++i) EXPECT_EQ(held[i], sealed[2 * i]) << "held " << i;

    cipherWorkers opener(own, 2, [] {});
    std::vector<QByteArray> opened;
    held.clear();
    for (int i = 0; i < int(sealed.size()); ++i) {
        const QByteArray& f = sealed[size_t(i)];
        // seal() returns a block with its length in front, while open() wants it without. The
        // first dot is the frame's, as only digits come before it.
        const QByteArray block = f.mid(f.indexOf('.') + 1);
        opener.open(block, ad(i), transferCodec::blockBinding(kId, quint64(i + 1), true));
        cipherWorkers::Result r;
        if (opener.full() || i % 7 == 6) {
            while (opener.take(true, r)) {
                // They were sealed as not last, so they must open under the first of the two
                // bindings.
                EXPECT_TRUE(r.ok && !r.last);
                opened.push_back(QByteArray(r.bytes.constData(), r.bytes.size()));
                if (opened.size() % 2) held.push_back(r.bytes);
            }
        }
    }
    // Takes what the drain after each seventh block leaves: the last of those comes at i = 118,
    // one block before the end.
    for (cipherWorkers::Result r; opener.take(true, r);)
        opened.push_back(QByteArray(r.bytes.constData(), r.bytes.size()));
    EXPECT_EQ(opened, plains);
    for (size_t i = 0; i < held.size(); ++i) EXPECT_EQ(held[i], plains[2 * i]) << "held " << i;
}

// The bundle writer writes what it is handed, in that order, more than it
// holds at once; it lets go of each buffer once written; a failed write
// fails the writes after it and the finish.
TEST(BundleWriter, WritesInOrderAndReportsAFailure) {
    QTemporaryDir dir;
    QFile file(dir.filePath("bundle"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Keeps a reference to each buffer handed over, which is what makes the check for letting go
    // possible.
    std::vector<QByteArray> handed;
    QByteArray expected;
    {
        // The 50 buffers come to about 5 MB against a bound of 1 MiB, so the writer has to write
        // while it is still being handed more. It works on the bare handle, so the file stays open
        // until the writer is gone.
        bundleWriter w(int(file.handle()), 1 << 20);
        for (int i = 0; i < 50; ++i) {
            handed.push_back(QByteArray(100000 + i, char(i)));
            expected += handed.back();
            ASSERT_TRUE(w.write(handed.back()));
        }
        EXPECT_TRUE(w.finish());
        // A buffer is detached when nobody else shares it; with handed holding one reference, the
        // writer can hold none. This is valid only after finish().
        for (const QByteArray& b : handed) EXPECT_TRUE(b.isDetached());
    }
    file.close();
    EXPECT_EQ(testutil::readFile(dir.filePath("bundle")), expected);

    // On Linux a write to this device fails for want of space, which gives a sure write error.
    if (!QFileInfo::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    QFile full("/dev/full");
    ASSERT_TRUE(full.open(QIODevice::WriteOnly));
    bundleWriter w(int(full.handle()), 1 << 20);
    EXPECT_TRUE(w.write(QByteArray(1000, 'x')));  // taken; its failure shows later
    EXPECT_FALSE(w.finish());
    // The failure stays: a later write is refused at once.
    EXPECT_FALSE(w.write(QByteArray(10, 'y')));
}

// The last piece is sealed as the last block; a body whose end gives no
// piece (an empty file) is closed by an empty last block.
TEST(TransferWriter, TheLastPieceOrAnEmptyBlockIsTheLastBlock) {
    QTemporaryDir dir;
    testutil::writeFile(dir.filePath("f"), "abc");
    testutil::writeFile(dir.filePath("empty"), "");
    const std::vector<transferElement> endsInFile = {transferElement::text("encs.3\r\n"),
                                                     transferElement::file(dir.filePath("f"), 3)};
    std::vector<transferElement> endsInEmptyFile = endsInFile;
    endsInEmptyFile.push_back(transferElement::file(dir.filePath("empty"), 0));
    // The same "abc" is the last block in the first case and not in the second. What decides is
    // whether an element follows, even one without bytes. The empty block is still sent as 25
    // bytes of binding, so the reader gets its last mark.
    for (const auto& [elements, expected] :
         std::vector<std::pair<std::vector<transferElement>, std::vector<QByteArray>>>{
             {endsInFile, {kHeader, blk("encs.3\r\n", 1), blk("abc", 2, true)}},
             {endsInEmptyFile, {kHeader, blk("encs.3\r\n", 1), blk("abc", 2), blk("", 3, true)}}}) {
        transferWriter w(elements, std::make_shared<RLencryption>(), kOpening);
        QString error;
        std::vector<QByteArray> pieces;
        while (auto p = w.nextPiece(error)) pieces.push_back(*p);
        EXPECT_EQ(pieces, expected);
        EXPECT_TRUE(w.atEnd());
    }
}

TEST(TransferWriter, ReportsAMissingOrShortFile) {
    QTemporaryDir dir;
    QString error;
    // Without a cipher there is no header, so the first call already goes to the file.
    transferWriter missing({transferElement::file(dir.filePath("none"), 3)}, nullptr, {});
    EXPECT_FALSE(missing.nextPiece(error));
    EXPECT_EQ(error, "can't open attachment file");

    // Changed before its turn: refused before a byte of it goes out.
    testutil::writeFile(dir.filePath("short"), "ab");
    transferWriter shortFile({transferElement::file(dir.filePath("short"), 5)}, nullptr, {});
    // The same string serves for the next writer, so the old text is cleared or it could pass for
    // a new one.
    error.clear();
    EXPECT_FALSE(shortFile.nextPiece(error));
    EXPECT_EQ(error, "attachment file changed length");
    // The file has 2 bytes against 1 announced: longer is refused like shorter, since the length
    // has already gone out in the key line.
    transferWriter longFile({transferElement::file(dir.filePath("short"), 1)}, nullptr, {});
    error.clear();
    EXPECT_FALSE(longFile.nextPiece(error));
    EXPECT_EQ(error, "attachment file changed length");

    // Shortened while it is read.
    testutil::writeFile(dir.filePath("shrinks"), "abcdef");
    transferWriter shrinks({transferElement::file(dir.filePath("shrinks"), 6)}, nullptr, {});
    error.clear();
    EXPECT_EQ(shrinks.nextPiece(error, 2).value_or("?"), "ab");
    // Cut from 6 to 3 bytes after 2 were sent. The next call gets the one byte left, and the one
    // after finds the end at 3 of 6.
    QFile::resize(dir.filePath("shrinks"), 3);
    EXPECT_EQ(shrinks.nextPiece(error, 2).value_or("?"), "c");
    EXPECT_FALSE(shrinks.nextPiece(error, 2));
    EXPECT_EQ(error, "attachment file shorter than announced");

    // An announced empty file sends nothing, but a missing one is still an error.
    testutil::writeFile(dir.filePath("empty"), "");
    for (const char* name : {"empty", "gone"}) {
        transferWriter empty({transferElement::text("k.0\r\n"), transferElement::file(dir.filePath(name), 0),
                              transferElement::text(".\r\n")},
                             nullptr, {});
        error.clear();
        EXPECT_EQ(empty.nextPiece(error).value_or("?"), "k.0\r\n");
        // The empty file yields no piece of its own: the same call goes on to the end line. The
        // missing one stops the writer there, and "?" stands for no piece.
        EXPECT_EQ(empty.nextPiece(error).value_or("?"), QByteArray(name) == "empty" ? ".\r\n" : "?");
        EXPECT_EQ(error, QByteArray(name) == "empty" ? "" : "can't open attachment file");
    }
}

// ---------------------------------------------------------------- reply

struct ReplyCase {
    const char* name;
    QByteArray input;
    transferReply::Status status;
    QByteArray text;  // accepted: reply text; refused: error text
    bool everySplit = true;
};

TEST(TransferReply, EveryCaseGivesOneResultWhateverTheSplit) {
    using S = transferReply::Status;
    // The first byte decides. After "+" the lines up to the end line are the text; after "-" the
    // space and the line end are cut off. With any other start the whole answer is the error text,
    // end line included. Incomplete rows expect an empty text.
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
            // A new reply for each run, as one that has reached its end would drop the bytes of
            // the next.
            transferReply r;
            for (const auto& p : pieces) r.feed(p);
            EXPECT_EQ(int(r.status()), int(c.status)) << c.name << " " << how;
            // An incomplete reply is compared by its error text, which has to be empty.
            const QByteArray got = r.status() == S::accepted ? r.text() : r.errorText();
            EXPECT_EQ(testutil::visible(got).toStdString(), testutil::visible(c.text).toStdString())
                << c.name << " " << how;
        };
        check({c.input}, "whole");
        std::vector<QByteArray> bytes;
        for (char ch : c.input) bytes.push_back(QByteArray(1, ch));
        check(bytes, "byte by byte");
        // The row over the bound is left out, as it would need a run for each of its bytes.
        if (c.everySplit)
            for (qsizetype i = 1; i < c.input.size(); ++i) check({c.input.left(i), c.input.mid(i)}, "split");
    }
}

TEST(TransferReply, APingAnswerCarriesTheHelloPacket) {
    transferReply r;
    // Between "+" and the end line are six lines: two empty ones, N, an empty one, 5.0 and s. The
    // empty ones count, since the packet finds its fields by their place.
    r.feed("+\r\n\r\n\r\nN\r\n\r\n5.0\r\ns\r\n.\r\n");
    // Stops here if the reply wasn't accepted, since the packet below is read from its text.
    ASSERT_EQ(r.status(), transferReply::Status::accepted);
    helloPacket h(r.text());
    EXPECT_TRUE(h.isValid);
    EXPECT_EQ(h.name, "N");
    EXPECT_EQ(h.flags, "s");
}

}  // namespace
