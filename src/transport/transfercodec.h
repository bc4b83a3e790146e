// The transfer stream between two nodes: one message of key/value pairs sent
// one way (optionally enciphered in "len.bytes" blocks after a cipher header)
// and one reply sent back. docs/PROTOCOL.md describes the bytes.
//
// transferReader takes the receiving side's bytes in any split and turns them
// into pairs for a transferSink; every stream a peer can send ends in pairs
// and the end line, or in a refusal text, within fixed memory bounds: the
// bytes held and a fixed cost for each pair count against one bound, and the
// pairs of one transfer are capped.
// transferWriter turns a list of elements (text runs and files) into the
// pieces a sender hands to its endpoint. transferReply reads the reply.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "transport/encryption.h"

class cipherWorkers;

namespace transferCodec {
// key CR LF value CR LF
QByteArray linePair(const QByteArray& key, const QByteArray& value);
// key "." length CR LF: the key line of a counted value
QByteArray countedKeyLine(const QByteArray& key, qint64 length);
// the key line followed by the value bytes
QByteArray countedPair(const QByteArray& key, const QByteArray& value);
// "." CR LF
QByteArray endLine();

// The bytes of a transfer id.
constexpr int kTransferIdBytes = 16;
// How far a transfer's send time may lie from the receiver's clock, either
// way (seconds): office clocks drift, so the window is wide.
constexpr qint64 kTransferWindowSeconds = 24 * 3600;

// What the test block of a cipher header carries after the handshake test
// string: when the sender wrote the transfer, and the transfer's random id.
// The body blocks are bound to the id, so a receiver that has seen an id
// once knows the whole transfer.
struct transferOpening {
    qint64 sentAt = 0;  // seconds since 1970-01-01 UTC
    QByteArray id;      // kTransferIdBytes random bytes
    // A new opening with a random id.
    static transferOpening fresh(qint64 sentAt);
};
// The test block's plain text: the test string, sentAt as 8 bytes
// big-endian (two's complement), the id.
QByteArray openingText(const transferOpening& opening);
// The opening a deciphered test block carries; nothing when it is not
// exactly the test string, a time and an id.
std::optional<transferOpening> readOpening(const std::optional<QByteArray>& plain);
// The associated data that seals body block `index` (the first is 1) of a
// transfer: the id, the index as 8 bytes big-endian, and 1 for the last
// block or 0.
QByteArray blockBinding(const QByteArray& transferId, quint64 index, bool last);
// "~" type "~" and the enciphered test block of this opening
QByteArray cipherHeader(RLencryption& crypter, const transferOpening& opening);

// The sending side of one enciphered transfer: the header, then each piece
// as the next block, the last one marked as such.
class transferSealer {
public:
    transferSealer(RLencryptionPtr crypter, transferOpening opening);
    QByteArray header() const;
    // The next block, framed for the wire ("len.bytes").
    QByteArray block(const QByteArray& plain, bool last);
    // The associated data of the next block, for sealing it elsewhere.
    QByteArray nextBinding(bool last);
    // A sealed block framed for the wire.
    static QByteArray frame(const QByteArray& sealed);
    RLencryption& cipher() { return *crypter_; }
    const transferOpening& opening() const { return opening_; }

private:
    RLencryptionPtr crypter_;
    transferOpening opening_;
    quint64 index_ = 0;
};

// The one reader of a cipher header at the start of data: "~" type "~"
// digits "." and that many bytes of test block, within the header bounds of
// RLstuff::limits. A prefix that can still become a header is incomplete;
// anything that can no longer become one (or not within the bounds) is
// malformed.
struct cipherHeaderParts {
    enum class State { incomplete, malformed, complete };
    State state = State::incomplete;
    QString type;          // the cipher type named
    QByteArray testBlock;  // the enciphered test block
    qsizetype length = 0;  // bytes of header and test block
};
cipherHeaderParts parseCipherHeader(const QByteArray& data);
// Whether a deciphered test block is the handshake test string with an
// opening (readOpening).
bool passesHandshakeTest(const std::optional<QByteArray>& plain);
// "+" CR LF, the text (CR LF-terminated lines), "." CR LF
QByteArray acceptReply(const QByteArray& text);
// "- " error CR LF "." CR LF; line breaks in the error become blanks
QByteArray refuseReply(const QString& error);
// The counted key whose value is streamed rather than held ("encs").
bool isStreamedKey(const QByteArray& key);
}  // namespace transferCodec

// What a transferReader produces, in stream order.
class transferSink {
public:
    virtual ~transferSink() = default;
    // A line pair, or a counted pair collected in memory.
    virtual void transferPair(const QByteArray& key, const QByteArray& value) = 0;
    // A streamed counted value: its start, its bytes in chunks, its end.
    virtual void transferStreamStart(const QByteArray& key, qint64 length) = 0;
    virtual void transferStreamChunk(const QByteArray& bytes) = 0;
    virtual void transferStreamEnd() = 0;
    // The end line.
    virtual void transferEnd() = 0;
    // The cipher to read a header of this type with; nullptr refuses the
    // transfer with `error` (a text of its own when empty).
    virtual RLencryptionPtr transferCipher(const QString& type, QString& error) = 0;
    // An enciphered transfer has shown its send time and id: empty admits
    // it, a text refuses it with that text (too old, replayed).
    virtual QString transferAdmit(const transferCodec::transferOpening& opening) = 0;
};

class transferReader {
public:
    enum class Status { reading, ended, refused };

    explicit transferReader(transferSink& sink);
    ~transferReader();

    // From the second block of an enciphered transfer on, blocks are opened
    // on `workers` threads (when the cipher allows it); `ready`, called on
    // the event loop, means collectOpened() has blocks to read. Without
    // it, every block is opened inside feed().
    void useWorkers(int workers, std::function<void()> ready);
    // Reads the blocks opened since, in order (every block handed over, when
    // wait is true); the status may change as by feed().
    Status collectOpened(bool wait = false);

    // Takes the next received bytes. After the end line or a refusal every
    // further byte is ignored.
    Status feed(const QByteArray& bytes);
    // Stops the transfer with a refusal of the owner's (a failed file write).
    void refuse(const QString& error);

    Status status() const { return status_; }
    // The refusal text, when refused.
    const QString& refusal() const { return refusal_; }
    // True once a cipher header has been accepted.
    bool enciphered() const { return mode_ == Mode::blocks; }
    // The cipher type named by the header, when there was one.
    const QString& cipherType() const { return cipherType_; }
    // Bytes the sender has announced (a counted value or bundle, a cipher
    // block) and not yet sent.
    qint64 awaitedBytes() const;

private:
    enum class Mode { start, header, plain, blocks };
    enum class Body { key, value, counted, streamed };

    void readHeader();
    void readBlocks();
    // Reads the digits and dot of a block's length; false to stop reading.
    bool readBlockLength();
    // Opens the block of `length` bytes at `offset` of `bytes`.
    void openBlockAt(const QByteArray& bytes, qsizetype offset, qsizetype length);
    // Reads the oldest opened block; false when there is none (or wait is
    // false and it is not ready), or reading has stopped.
    bool readOpened(bool wait);
    // Reads every block handed to the workers, waiting for each.
    void readAllOpened();
    void readWhatIsOpen();
    // A refusal for the framing, found ahead of the workers: the blocks
    // before it are read first.
    void refuseAfterOpened(const QString& error);
    void openedBlock(const QByteArray& plain, bool last);
    void dropWorkersWhenDone();
    void readBody(const QByteArray& plain);
    bool bodyStep();
    bool takeKeyLine(const QByteArray& line);
    bool spend(qint64 n);
    bool startPair();
    void finish(Status s);

    transferSink& sink_;
    Status status_ = Status::reading;
    QString refusal_;
    QString cipherType_;
    Mode mode_ = Mode::start;

    // Cipher stream (header and blocks). In blocks, raw_ is the chunk being
    // read (shared with the caller, not copied): a block inside it is taken
    // from where it lies, and only a block that runs on into the next chunk
    // is put together in carry_.
    QByteArray raw_;
    qsizetype rawPos_ = 0;
    qint64 blockLen_ = -1;  // length of the block being collected; -1 at a boundary
    int lengthDigits_ = 0;  // digits of the next block's length read so far
    qint64 lengthValue_ = 0;
    QByteArray carry_;
    QByteArray opened_;  // a block opened here (not by the workers)
    RLencryptionPtr crypter_;
    QByteArray transferId_;
    quint64 blockIndex_ = 0;  // of the last block opened
    bool inLastBlock_ = false;
    int workerCount_ = 0;
    std::function<void()> ready_;
    std::unique_ptr<cipherWorkers> workers_;

    // Plain body.
    QByteArray body_;
    qsizetype pos_ = 0;
    qsizetype scanned_ = 0;  // bytes after pos_ already searched for CR LF
    Body state_ = Body::key;
    QByteArray key_;
    QByteArray value_;
    qint64 remaining_ = 0;
    qint64 inMemory_ = 0;
    int pairs_ = 0;
};

// One piece of an outgoing message: a run of text or a file streamed as the
// value bytes of the counted pair whose key line ends the text before it.
struct transferElement {
    enum class Kind { text, file };
    Kind kind = Kind::text;
    QByteArray bytes;          // text
    QString path;              // file
    qint64 expectedSize = -1;  // file: the length its key line announced; -1 unchecked

    static transferElement text(const QByteArray& b) { return {Kind::text, b, {}, -1}; }
    static transferElement file(const QString& p, qint64 size) { return {Kind::file, {}, p, size}; }
};

class transferWriter {
public:
    // With a cipher, the opening's time and id go into the header (its id
    // is drawn when empty); a plain transfer has no header.
    transferWriter(std::vector<transferElement> elements, RLencryptionPtr crypter,
                   transferCodec::transferOpening opening);
    ~transferWriter();

    // A transfer of more than one block seals its blocks on `workers`
    // threads (when the cipher allows it). nextPiece then may have no piece
    // ready yet (waiting()); `ready`, called on the event loop, means it
    // has. Without it, every block is sealed inside nextPiece.
    void useWorkers(int workers, std::function<void()> ready);
    // The last nextPiece gave nothing because the next block is still being sealed.
    bool waiting() const { return waiting_; }

    // The next piece for the endpoint: the cipher header, then at most
    // maxPiece plain bytes (one enciphered block each with a cipher). Nothing
    // at the end, or on a failure, with `error` set.
    std::optional<QByteArray> nextPiece(QString& error, qint64 maxPiece = 128000);
    bool atEnd() const;
    // The plain size of all elements (texts plus files).
    qint64 totalSize() const;

private:
    // Whether nothing is left to read after the current position.
    bool nothingLeft() const;
    // The next plain piece and whether it is the body's last; nothing at
    // the end or on a failure (with `error` set).
    std::optional<QByteArray> nextPlain(QString& error, qint64 maxPiece, bool& last);
    std::optional<QByteArray> nextSealedByWorkers(QString& error, qint64 maxPiece);
    // The next at most `want` bytes of the open file.
    QByteArray readPiece(qint64 want);

    std::vector<transferElement> elements_;
    RLencryptionPtr crypter_;
    std::optional<transferCodec::transferSealer> sealer_;
    bool headerSent_ = false;
    bool lastSealed_ = false;
    size_t index_ = 0;
    qint64 offset_ = 0;  // within the current element
    std::unique_ptr<QFile> file_;
    // The buffers file pieces are read into, reused once the socket (or a
    // cipher worker) has let go of them.
    static constexpr size_t kPoolSize = 16;
    std::vector<QByteArray> pool_;
    int workerCount_ = 0;
    std::function<void()> ready_;
    std::unique_ptr<cipherWorkers> workers_;
    bool plainDone_ = false;  // every plain piece has been handed to the workers
    bool waiting_ = false;
};

// The reply a sender reads: complete as soon as CR LF "." CR LF arrives.
class transferReply {
public:
    enum class Status { incomplete, accepted, refused };

    Status feed(const QByteArray& bytes);
    Status status() const { return status_; }
    // Accepted: the reply text (the lines between the "+" line and the end line).
    const QByteArray& text() const { return text_; }
    // Refused: the error text.
    const QByteArray& errorText() const { return error_; }
    // Everything received up to the end of the reply.
    const QByteArray& buffer() const { return buf_; }

private:
    Status status_ = Status::incomplete;
    QByteArray buf_, text_, error_;
};
