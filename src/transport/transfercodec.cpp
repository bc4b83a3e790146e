#include "transport/transfercodec.h"

#include <QFileInfo>
#include <algorithm>
#include <limits>
#include <utility>

#include "platform/cipher.h"
#include "transport/cipherworkers.h"
#include "transport/netconstants.h"

namespace L = RLstuff::limits;

namespace {
const QByteArray kCRLF = QByteArrayLiteral("\r\n");
constexpr qint64 kMaxLength = std::numeric_limits<int32_t>::max();

bool isDigit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

// ---------------------------------------------------------------- codec

namespace transferCodec {

QByteArray linePair(const QByteArray& key, const QByteArray& value) { return key + kCRLF + value + kCRLF; }

QByteArray countedKeyLine(const QByteArray& key, qint64 length) {
    return key + '.' + QByteArray::number(length) + kCRLF;
}

QByteArray countedPair(const QByteArray& key, const QByteArray& value) {
    return countedKeyLine(key, value.size()) + value;
}

QByteArray endLine() { return QByteArrayLiteral(".\r\n"); }

transferOpening transferOpening::fresh(qint64 sentAt) {
    return {sentAt, platform::cipher::randomBytes(kTransferIdBytes)};
}

namespace {
void appendBigEndian(QByteArray& out, quint64 v) {
    for (int shift = 56; shift >= 0; shift -= 8) out.append(char((v >> shift) & 0xff));
}
quint64 readBigEndian(const QByteArray& in, qsizetype at) {
    quint64 v = 0;
    for (int i = 0; i < 8; ++i) v = (v << 8) | quint8(in[at + i]);
    return v;
}
}  // namespace

QByteArray openingText(const transferOpening& opening) {
    QByteArray out = RLstuff::kHandshakeTestString;
    appendBigEndian(out, quint64(opening.sentAt));
    return out + opening.id;
}

std::optional<transferOpening> readOpening(const std::optional<QByteArray>& plain) {
    const QByteArray& test = RLstuff::kHandshakeTestString;
    if (!plain || plain->size() != test.size() + 8 + kTransferIdBytes || !plain->startsWith(test)) return std::nullopt;
    return transferOpening{qint64(readBigEndian(*plain, test.size())), plain->right(kTransferIdBytes)};
}

QByteArray blockBinding(const QByteArray& transferId, quint64 index, bool last) {
    QByteArray out = transferId;
    appendBigEndian(out, index);
    out.append(char(last ? 1 : 0));
    return out;
}

QByteArray cipherHeader(RLencryption& crypter, const transferOpening& opening) {
    return '~' + crypter.type().toUtf8() + '~' + crypter.encryptForSend(openingText(opening));
}

transferSealer::transferSealer(RLencryptionPtr crypter, transferOpening opening)
    : crypter_(std::move(crypter)), opening_(std::move(opening)) {
    if (opening_.id.size() != kTransferIdBytes) opening_.id = platform::cipher::randomBytes(kTransferIdBytes);
}

QByteArray transferSealer::header() const { return cipherHeader(*crypter_, opening_); }

QByteArray transferSealer::block(const QByteArray& plain, bool last) {
    return frame(crypter_->sealBlock(plain, nextBinding(last)));
}

QByteArray transferSealer::nextBinding(bool last) { return blockBinding(opening_.id, ++index_, last); }

QByteArray transferSealer::frame(const QByteArray& sealed) { return RLencryption::frame(sealed); }

cipherHeaderParts parseCipherHeader(const QByteArray& data) {
    namespace L = RLstuff::limits;
    cipherHeaderParts out;
    const auto malformed = [&out] {
        out.state = cipherHeaderParts::State::malformed;
        return out;
    };
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    const qsizetype n = data.size();
    if (n == 0) return out;
    if (data[0] != '~') return malformed();
    qsizetype i = 1;
    while (i < n && data[i] != '~') ++i;
    if (i >= L::kHeaderMark) return malformed();
    if (i == n) return out;
    const qsizetype close = i++;
    const qsizetype digitsAt = i;
    while (i < n && isDigit(data[i])) ++i;
    if (i >= L::kHeaderMark || i - digitsAt > 10) return malformed();
    if (i == n) return out;
    if (data[i] != '.' || i == digitsAt) return malformed();
    const qint64 testLen = data.mid(digitsAt, i - digitsAt).toLongLong();
    if (testLen > L::kTestBlock) return malformed();
    const qsizetype start = i + 1;
    if (n - start < testLen) return out;
    out.state = cipherHeaderParts::State::complete;
    out.type = QString::fromUtf8(data.mid(1, close - 1));
    out.testBlock = data.mid(start, testLen);
    out.length = start + testLen;
    return out;
}

bool passesHandshakeTest(const std::optional<QByteArray>& plain) { return readOpening(plain).has_value(); }

QByteArray acceptReply(const QByteArray& text) {
    QByteArray out = QByteArrayLiteral("+\r\n") + text;
    if (!text.isEmpty() && !text.endsWith(kCRLF)) out += kCRLF;
    return out + endLine();
}

QByteArray refuseReply(const QString& error) {
    QByteArray e = error.toUtf8();
    e.replace('\r', ' ').replace('\n', ' ');
    return QByteArrayLiteral("- ") + e + kCRLF + endLine();
}

bool isStreamedKey(const QByteArray& key) { return key.compare("encs", Qt::CaseInsensitive) == 0; }

}  // namespace transferCodec

// ---------------------------------------------------------------- reader

transferReader::transferReader(transferSink& sink) : sink_(sink) {}

transferReader::~transferReader() = default;

void transferReader::useWorkers(int workers, std::function<void()> ready) {
    workerCount_ = workers;
    ready_ = std::move(ready);
}

// Workers still busy with blocks of an ended transfer are let go once the
// reading that ended it has returned.
void transferReader::dropWorkersWhenDone() {
    if (status_ != Status::reading) workers_.reset();
}

transferReader::Status transferReader::collectOpened(bool wait) {
    if (wait) readAllOpened();
    else readWhatIsOpen();
    dropWorkersWhenDone();
    return status_;
}

void transferReader::readAllOpened() {
    while (status_ == Status::reading && readOpened(true)) {
    }
}

bool transferReader::readOpened(bool wait) {
    cipherWorkers::Result r;
    if (!workers_ || !workers_->take(wait, r)) return false;
    if (!r.ok) refuse(QStringLiteral("unable to decrypt block"));
    else openedBlock(r.bytes, r.last);
    return status_ == Status::reading;
}

// What is already open is read at once; blocks no worker has begun are
// opened here meanwhile, rather than wait for a worker to get a core.
void transferReader::readWhatIsOpen() {
    while (status_ == Status::reading && (readOpened(false) || (workers_ && workers_->helpWithOne()))) {
    }
}

void transferReader::openedBlock(const QByteArray& plain, bool last) {
    if (last) inLastBlock_ = true;
    readBody(plain);
    if (inLastBlock_ && status_ == Status::reading) refuse(QStringLiteral("unable to decrypt block"));
}

void transferReader::finish(Status s) {
    status_ = s;
    raw_.clear();
    carry_.clear();
    opened_.clear();
    body_.clear();
    value_.clear();
    pos_ = rawPos_ = scanned_ = 0;
}

void transferReader::refuse(const QString& error) {
    if (status_ != Status::reading) return;
    refusal_ = error;
    finish(Status::refused);
}

// A fault in the framing is found as the bytes come, ahead of the workers:
// the blocks before it, still being opened, are read first, so that the
// transfer ends where the stream first went wrong, however it was cut into
// chunks.
void transferReader::refuseAfterOpened(const QString& error) {
    readAllOpened();
    refuse(error);
}

transferReader::Status transferReader::feed(const QByteArray& bytes) {
    if (status_ != Status::reading || bytes.isEmpty()) return status_;
    if (mode_ == Mode::start) mode_ = bytes.front() == '~' ? Mode::header : Mode::plain;
    if (mode_ == Mode::plain) {
        readBody(bytes);
        return status_;
    }
    if (mode_ == Mode::header) {
        if (raw_.isEmpty()) raw_ = bytes;  // shares the bytes, no copy
        else raw_.append(bytes);
        readHeader();
    } else {
        raw_ = bytes;
        rawPos_ = 0;
    }
    if (mode_ == Mode::blocks && status_ == Status::reading) readBlocks();
    dropWorkersWhenDone();
    return status_;
}

// "~" type "~" length "." and the test block. Anything that can no longer
// become such a header, or does not become one within the bounds, is refused.
void transferReader::readHeader() {
    const transferCodec::cipherHeaderParts header = transferCodec::parseCipherHeader(raw_);
    using State = transferCodec::cipherHeaderParts::State;
    if (header.state == State::malformed) return refuse(QStringLiteral("malformed encryption header"));
    if (header.state == State::incomplete) return;
    cipherType_ = header.type;
    QString error;
    crypter_ = sink_.transferCipher(cipherType_, error);
    if (!crypter_) return refuse(error.isEmpty() ? QStringLiteral("unknown error while creating decrypter") : error);
    const auto opening = transferCodec::readOpening(crypter_->decryptBlock(header.testBlock));
    if (!opening) return refuse(QStringLiteral("unable to decrypt test string"));
    const QString refusal = sink_.transferAdmit(*opening);
    if (!refusal.isEmpty()) return refuse(refusal);
    transferId_ = opening->id;
    mode_ = Mode::blocks;
    rawPos_ = header.length;
}

qint64 transferReader::awaitedBytes() const {
    const qint64 inValue = (state_ == Body::counted || state_ == Body::streamed) ? remaining_ : 0;
    const qint64 inBlock =
        (mode_ == Mode::blocks && blockLen_ >= 0) ? blockLen_ - carry_.size() - (raw_.size() - rawPos_) : 0;
    return std::max<qint64>({0, inValue, inBlock});
}

void transferReader::readBlocks() {
    while (status_ == Status::reading) {
        const qsizetype avail = raw_.size() - rawPos_;
        if (blockLen_ < 0) {
            if (avail == 0 || !readBlockLength()) break;
            continue;
        }
        if (blockLen_ == 0) {  // an empty block carries nothing
            blockLen_ = -1;
            continue;
        }
        const qsizetype len = qsizetype(blockLen_);
        if (carry_.isEmpty() && avail >= len) {
            // All of it in this chunk: opened where it lies.
            const qsizetype at = rawPos_;
            rawPos_ += len;
            blockLen_ = -1;
            openBlockAt(raw_, at, len);
            continue;
        }
        // It runs on into the next chunk: its bytes are put together (in
        // the same buffer each time).
        if (avail == 0) break;
        if (carry_.isEmpty() && carry_.capacity() < len) carry_.reserve(len);
        const qsizetype take = std::min<qsizetype>(len - carry_.size(), avail);
        carry_.append(raw_.constData() + rawPos_, take);
        rawPos_ += take;
        if (carry_.size() < len) break;
        blockLen_ = -1;
        openBlockAt(carry_, 0, len);
        carry_.resize(0);  // keeps its memory
    }
    readWhatIsOpen();
    if (status_ != Status::reading) return;
    // Every byte of the chunk has been taken (into a block under way, or
    // carry_): it goes back to the allocator now.
    raw_.clear();
    rawPos_ = 0;
}

// "digits." before every block: at most 10 digits, and no more than a block may hold.
bool transferReader::readBlockLength() {
    const char c = raw_.at(rawPos_);  // read only: raw_ is shared
    if (isDigit(c) && lengthDigits_ < 10) {
        ++lengthDigits_;
        lengthValue_ = lengthValue_ * 10 + (c - '0');
        ++rawPos_;
        return true;
    }
    if (c != '.' || lengthDigits_ == 0 || lengthValue_ > kMaxLength) {
        refuseAfterOpened(QStringLiteral("bad cryptformat"));
        return false;
    }
    if (lengthValue_ > L::kBlock) {
        refuseAfterOpened(QStringLiteral("block too long"));
        return false;
    }
    ++rawPos_;
    blockLen_ = std::exchange(lengthValue_, 0);
    lengthDigits_ = 0;
    return true;
}

void transferReader::openBlockAt(const QByteArray& bytes, qsizetype offset, qsizetype length) {
    // Each block opens only as the next block of this transfer; the last
    // one says so, and the body must end in it.
    ++blockIndex_;
    const QByteArray notLast = transferCodec::blockBinding(transferId_, blockIndex_, false);
    const QByteArray last = transferCodec::blockBinding(transferId_, blockIndex_, true);
    // The first block (all of a short message) is opened here; from the
    // second on, blocks go to the workers, oldest read first.
    if (!workers_ && blockIndex_ > 1 && workerCount_ > 0 && ready_) {
        if (auto own = crypter_->forWorkers()) workers_ = std::make_unique<cipherWorkers>(own, workerCount_, ready_);
    }
    if (workers_) {
        workers_->open(QByteArrayView(bytes.constData() + offset, length), notLast, last);
        // Never more under way than the workers hold: the loop waits for
        // the oldest, so the bytes held stay bounded.
        while (status_ == Status::reading && workers_->full()) readOpened(true);
        return;
    }
    const QByteArrayView block(bytes.constData() + offset, length);
    bool isLast = false;
    if (!crypter_->openInto(block, notLast, opened_)) {
        if (!crypter_->openInto(block, last, opened_)) return refuse(QStringLiteral("unable to decrypt block"));
        isLast = true;
    }
    openedBlock(opened_, isLast);
}

// Counts bytes held in memory for the message; refuses past the bound.
bool transferReader::spend(qint64 n) {
    inMemory_ += n;
    if (inMemory_ <= L::kInMemory) return true;
    refuse(QStringLiteral("message too large"));
    return false;
}

// A new pair: what it costs held in a message beside its bytes, and one more
// of the pairs a transfer may carry.
bool transferReader::startPair() {
    if (++pairs_ > L::kPairs) {
        refuse(QStringLiteral("message too large"));
        return false;
    }
    return spend(L::kPairCost);
}

void transferReader::readBody(const QByteArray& plain) {
    if (plain.isEmpty()) return;
    if (body_.isEmpty()) body_ = plain;  // shares the bytes, no copy
    else body_.append(plain);
    while (status_ == Status::reading && bodyStep()) {
    }
    if (status_ != Status::reading) return;
    if (pos_ == body_.size()) {
        body_.clear();
        pos_ = scanned_ = 0;
    } else if (pos_ > 65536 && pos_ > body_.size() / 2) {
        body_.remove(0, pos_);
        pos_ = 0;
    }
}

// Takes one step of the body; false when it needs more bytes or has ended.
bool transferReader::bodyStep() {
    const qsizetype avail = body_.size() - pos_;
    switch (state_) {
        case Body::key:
        case Body::value: {
            const qsizetype from = pos_ + std::max<qsizetype>(0, scanned_ - 1);
            const qsizetype eol = body_.indexOf(kCRLF, from);
            const qsizetype limit = state_ == Body::key ? L::kKeyLine : L::kValueLine;
            if (eol < 0) {
                scanned_ = avail;
                if (avail >= limit) {  // even a CR LF next could not end the line in bounds
                    refuse(state_ == Body::key ? QStringLiteral("key line too long")
                                               : QStringLiteral("value line too long"));
                }
                return false;
            }
            const qsizetype len = eol - pos_;
            if (len > limit - 2) {
                refuse(state_ == Body::key ? QStringLiteral("key line too long")
                                           : QStringLiteral("value line too long"));
                return false;
            }
            const QByteArray line = body_.mid(pos_, len);
            pos_ = eol + 2;
            scanned_ = 0;
            if (state_ == Body::value) {
                if (!spend(line.size())) return false;
                state_ = Body::key;
                sink_.transferPair(key_, line);
                return true;
            }
            return takeKeyLine(line);
        }
        case Body::counted:
        case Body::streamed: {
            if (remaining_ > 0 && avail == 0) return false;
            const qint64 n = std::min<qint64>(remaining_, avail);
            if (n > 0) {
                const QByteArray chunk = (pos_ == 0 && n == body_.size()) ? body_ : body_.mid(pos_, n);
                pos_ += n;
                remaining_ -= n;
                if (state_ == Body::counted) value_.append(chunk);
                else sink_.transferStreamChunk(chunk);
            }
            if (remaining_ > 0) return false;
            if (state_ == Body::counted) {
                const QByteArray v = std::move(value_);
                value_.clear();
                state_ = Body::key;
                sink_.transferPair(key_, v);
            } else {
                state_ = Body::key;
                sink_.transferStreamEnd();
            }
            return true;
        }
    }
    return false;
}

bool transferReader::takeKeyLine(const QByteArray& line) {
    if (line.isEmpty()) return true;  // a blank line where a key is expected
    if (line == ".") {
        // An enciphered body ends only in its last block: a stream cut
        // short can't pass for a whole one.
        if (mode_ == Mode::blocks && !inLastBlock_) {
            refuse(QStringLiteral("unable to decrypt block"));
            return false;
        }
        finish(Status::ended);
        sink_.transferEnd();
        return false;
    }
    if (!startPair()) return false;
    const qsizetype dot = line.indexOf('.');
    if (dot < 0) {
        if (!spend(line.size())) return false;
        key_ = line;
        state_ = Body::value;
        return true;
    }
    if (dot == 0) {
        refuse(QStringLiteral("bad key line: empty key"));
        return false;
    }
    key_ = line.left(dot);
    // The length: the decimal digits at the start of the rest; none reads as 0.
    qsizetype i = dot + 1;
    if (i < line.size() && (line[i] == '-' || line[i] == '+')) {
        refuse(QStringLiteral("bad length"));
        return false;
    }
    qint64 length = 0;
    for (; i < line.size() && isDigit(line[i]); ++i) {
        length = length * 10 + (line[i] - '0');
        if (length > kMaxLength) {
            refuse(QStringLiteral("bad length"));
            return false;
        }
    }
    remaining_ = length;
    if (transferCodec::isStreamedKey(key_)) {
        state_ = Body::streamed;
        sink_.transferStreamStart(key_, length);
    } else {
        if (!spend(key_.size() + length)) return false;
        state_ = Body::counted;
        value_.clear();
        value_.reserve(qsizetype(std::min<qint64>(length, 1 << 20)));
    }
    return true;
}

// ---------------------------------------------------------------- writer

transferWriter::transferWriter(std::vector<transferElement> elements, RLencryptionPtr crypter,
                               transferCodec::transferOpening opening)
    : elements_(std::move(elements)), crypter_(std::move(crypter)) {
    headerSent_ = !crypter_;
    if (crypter_) sealer_.emplace(crypter_, std::move(opening));
}

transferWriter::~transferWriter() = default;

void transferWriter::useWorkers(int workers, std::function<void()> ready) {
    workerCount_ = workers;
    ready_ = std::move(ready);
}

bool transferWriter::atEnd() const {
    return headerSent_ && index_ >= elements_.size() && (!sealer_ || lastSealed_) &&
           (!workers_ || !workers_->pending());
}

bool transferWriter::nothingLeft() const {
    for (size_t i = index_; i < elements_.size(); ++i) {
        const transferElement& e = elements_[i];
        // A file, even an empty one, still has to be checked.
        if (e.kind == transferElement::Kind::file) return false;
        if (e.bytes.size() > (i == index_ ? offset_ : 0)) return false;
    }
    return true;
}

qint64 transferWriter::totalSize() const {
    qint64 total = 0;
    for (const auto& e : elements_) {
        if (e.kind == transferElement::Kind::text) total += e.bytes.size();
        else total += e.expectedSize >= 0 ? e.expectedSize : QFileInfo(e.path).size();
    }
    return total;
}

std::optional<QByteArray> transferWriter::nextPiece(QString& error, qint64 maxPiece) {
    waiting_ = false;
    if (!headerSent_) {
        headerSent_ = true;
        return sealer_->header();
    }
    if (workers_) return nextSealedByWorkers(error, maxPiece);
    bool last = false;
    auto plain = nextPlain(error, maxPiece, last);
    if (!plain || !sealer_) return plain;
    // A body of more than one block is sealed by the workers from here on.
    if (!last && workerCount_ > 0 && ready_) {
        if (auto own = sealer_->cipher().forWorkers()) {
            workers_ = std::make_unique<cipherWorkers>(own, workerCount_, ready_);
            workers_->seal(*plain, sealer_->nextBinding(false));
            return nextSealedByWorkers(error, maxPiece);
        }
    }
    return sealer_->block(*plain, last);
}

std::optional<QByteArray> transferWriter::nextSealedByWorkers(QString& error, qint64 maxPiece) {
    // Keep the workers busy: the blocks after this one are read and handed
    // over while it is being written.
    while (!plainDone_ && !workers_->full()) {
        bool last = false;
        auto plain = nextPlain(error, maxPiece, last);
        if (!plain) {
            if (!error.isEmpty()) {
                workers_.reset();
                return std::nullopt;
            }
            plainDone_ = true;
            break;
        }
        workers_->seal(*plain, sealer_->nextBinding(last));
    }
    // The oldest block, sealed (and framed) by a worker; while it is not
    // ready, blocks still queued are sealed here rather than wait for a
    // worker to get a core.
    for (cipherWorkers::Result r;;) {
        if (workers_->take(false, r)) return std::move(r.bytes);
        if (!workers_->helpWithOne()) break;
    }
    waiting_ = workers_->pending() > 0;
    return std::nullopt;
}

std::optional<QByteArray> transferWriter::nextPlain(QString& error, qint64 maxPiece, bool& last) {
    last = false;
    while (index_ < elements_.size()) {
        const transferElement& e = elements_[index_];
        QByteArray plain;
        if (e.kind == transferElement::Kind::text) {
            plain = e.bytes.mid(offset_, maxPiece);
            offset_ += plain.size();
            if (offset_ >= e.bytes.size()) {
                ++index_;
                offset_ = 0;
            }
            if (plain.isEmpty()) continue;
        } else {
            if (!file_) {
                if (e.expectedSize == 0) {  // nothing announced, nothing to read, but it must be there
                    if (!QFileInfo(e.path).isFile()) {
                        error = QStringLiteral("can't open attachment file");
                        return std::nullopt;
                    }
                    ++index_;
                    offset_ = 0;
                    continue;
                }
                file_ = std::make_unique<QFile>(e.path);
                if (!file_->open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
                    error = QStringLiteral("can't open attachment file");
                    file_.reset();
                    return std::nullopt;
                }
                // The key line has announced the length: a file that has
                // changed since can't fill it truthfully.
                if (e.expectedSize >= 0 && file_->size() != e.expectedSize) {
                    error = QStringLiteral("attachment file changed length");
                    file_.reset();
                    return std::nullopt;
                }
            }
            qint64 want = maxPiece;
            if (e.expectedSize >= 0) want = std::min(want, e.expectedSize - offset_);
            plain = want > 0 ? readPiece(want) : QByteArray();
            offset_ += plain.size();
            const bool done = e.expectedSize >= 0 ? offset_ >= e.expectedSize : file_->atEnd();
            if (plain.isEmpty() && !done) {
                error = QStringLiteral("attachment file shorter than announced");
                file_.reset();
                return std::nullopt;
            }
            if (done) {
                file_.reset();
                ++index_;
                offset_ = 0;
            }
            if (plain.isEmpty()) continue;
        }
        if (!sealer_) return plain;
        last = nothingLeft();
        lastSealed_ = last;
        return plain;
    }
    // The body ended in a piece that could not be known to be the last:
    // an empty last block closes it.
    if (sealer_ && !lastSealed_) {
        lastSealed_ = true;
        last = true;
        return QByteArray();
    }
    return std::nullopt;
}

// A piece of the file read into a buffer of the pool that nobody else holds
// any more (the socket has let go of it), or into a new one while the pool
// is short: the same few buffers carry the whole file, where a new array per
// piece would go back to the allocator, and to the system, at every turn.
QByteArray transferWriter::readPiece(qint64 want) {
    QByteArray* buffer = nullptr;
    for (QByteArray& b : pool_) {
        if (b.isDetached()) {
            buffer = &b;
            break;
        }
    }
    if (!buffer && pool_.size() < kPoolSize) buffer = &pool_.emplace_back();
    QByteArray fresh;
    if (!buffer) buffer = &fresh;
    buffer->resize(qsizetype(want));
    const qint64 n = file_->read(buffer->data(), want);
    buffer->resize(qsizetype(std::max<qint64>(n, 0)));
    return *buffer;
}

// ---------------------------------------------------------------- reply

transferReply::Status transferReply::feed(const QByteArray& bytes) {
    if (status_ != Status::incomplete || bytes.isEmpty()) return status_;
    const qsizetype from = std::max<qsizetype>(0, buf_.size() - 4);
    buf_.append(bytes);
    const qsizetype end = buf_.indexOf(QByteArrayLiteral("\r\n.\r\n"), from);
    if (end < 0) {
        if (buf_.size() > L::kReply) {
            status_ = Status::refused;
            error_ = QByteArrayLiteral("reply too long");
        }
        return status_;
    }
    buf_.truncate(end + 5);
    if (buf_.front() == '+') {
        status_ = Status::accepted;
        text_ = end + 2 > 3 ? buf_.mid(3, end + 2 - 3) : QByteArray();
    } else if (buf_.front() == '-') {
        status_ = Status::refused;
        const qsizetype eol = buf_.indexOf(kCRLF);
        error_ = eol > 2 ? buf_.mid(2, eol - 2) : QByteArray();
    } else {
        status_ = Status::refused;
        error_ = buf_;
    }
    return status_;
}
