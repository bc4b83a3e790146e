/*
 * Carries a bundle's body one way between a file and its callers, as plain bytes or through zlib.
 * The constructor opens the descriptor and, for compression, sets up a parallelDeflate to write or
 * an inflate state to read. position_ counts body bytes, and failed_ sticks: reads and writes are
 * refused until startOver, or a compressed reader's move backward, clears it. A writer has to end
 * with close, which finishes the compressed stream and reports late errors.
 */
#include "records/attachmentstream.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

#include "platform/fileio.h"
#include "platform/files.h"
#include "records/paralleldeflate.h"

// s.next_in points into buffer between calls, so input left over from one read is used up by the
// next.
struct attachmentStream::Z {
    z_stream s{};
    std::vector<unsigned char> buffer = std::vector<unsigned char>(size_t(attachmentStream::bufferSize));
    bool initialised = false;
    bool inputEnded = false;   // the file has no more bytes (reader)
    bool streamEnded = false;  // zlib saw the end of the stream (reader)
};

attachmentStream::attachmentStream(const QString& file, bool compressed, bool forWriting, int workers,
                                   int64_t pieceSize, int level)
    : compression(compressed), amWriting(forWriting), workers_(workers), level_(level), pieceSize_(pieceSize) {
    const QByteArray p = file.toLocal8Bit();
    do {
        fd_ = forWriting ? ::open(p.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600)
                         : ::open(p.constData(), O_RDONLY | O_CLOEXEC);
    } while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0 || !compressed) return;
    if (forWriting) {
        startDeflater();
        return;
    }
    z_ = std::make_unique<Z>();
    z_->initialised = inflateInit2(&z_->s, 15 + 32) == Z_OK;  // zlib or gzip, by the header
    if (!z_->initialised) failed_ = true;
}

// The result of close is lost here; a writer that needs it calls close first.
attachmentStream::~attachmentStream() { close(); }

void attachmentStream::startDeflater() {
    // The sink holds its own copy of the descriptor number, so the deflater must be gone before
    // fd_ is closed.
    const int fd = fd_;
    deflater_ = std::make_unique<parallelDeflate>(
        level_, [fd](const char* data, int64_t size) { return platform::fileio::writeAll(fd, data, size); }, workers_,
        pieceSize_);
}

bool attachmentStream::startOver() {
    if (!amWriting || !compression || closed_ || fd_ < 0) return false;
    deflater_.reset();
    position_ = 0;
    // Truncating leaves the file offset where it was; without the seek the new stream would start
    // behind a hole of zeros.
    if (::ftruncate(fd_, 0) != 0 || ::lseek(fd_, 0, SEEK_SET) < 0) {
        failed_ = true;
        return false;
    }
    failed_ = false;
    startDeflater();
    return true;
}

bool attachmentStream::writeWhole(int64_t total, const Fill& fill, const std::function<void(int64_t)>& collected) {
    // A refused call also marks the stream failed, so a later close can't report success.
    if (!amWriting || !compression || !isOpen() || failed_ || position_ != 0) {
        failed_ = true;
        return false;
    }
    if (!deflater_->compressWhole(total, fill, collected)) {
        failed_ = true;
        return false;
    }
    position_ = total;
    return true;
}

bool attachmentStream::isOpen() const {
    if (fd_ < 0 || closed_) return false;
    if (!compression) return true;
    return amWriting ? deflater_ != nullptr : z_ && z_->initialised;
}

bool attachmentStream::write(const QByteArray& bytes) { return write(bytes.constData(), bytes.size()); }

bool attachmentStream::write(const char* data, int64_t size) {
    if (!amWriting || !isOpen() || failed_) {
        failed_ = true;
        return false;
    }
    if (size <= 0) return true;
    const int64_t total = size;
    bool ok;
    if (!compression) {
        ok = platform::fileio::writeAll(fd_, data, size);
        if (ok) wrote(size);
    } else {
        ok = deflater_->write(data, size);
    }
    if (!ok) {
        failed_ = true;
        return false;
    }
    position_ += total;
    return true;
}

// Tries sharing blocks, then a kernel copy, then read and write. All three use and advance the
// descriptors' own offsets, so each takes over where the one before stopped, with left as the
// remainder.
bool attachmentStream::copyFrom(int sourceFd, int64_t count, const std::function<bool(int64_t)>& step) {
    if (!amWriting || !isOpen() || failed_ || sourceFd < 0) {
        failed_ = true;
        return false;
    }
    int64_t left = count;
    if (compression) {
        // Read straight into the compressor's pieces.
        while (left > 0) {
            const int64_t got = deflater_->readFrom(sourceFd, left);
            if (got <= 0) {
                failed_ = got < 0;
                return false;
            }
            left -= got;
            position_ += got;
            if (step && !step(count - left)) {
                failed_ = true;
                return false;
            }
        }
        return true;
    }
    // A file system that shares blocks takes the whole rest of the file in
    // one call, without copying a byte; the others copy inside the kernel,
    // and one that can't (or an old kernel) falls back to reading and
    // writing below.
    if (left > 0 && cloneRest(sourceFd, left)) {
        position_ += left;
        if (step && !step(count)) {
            failed_ = true;
            return false;
        }
        return true;
    }
    // Here the blocks were shared but the offsets could not be moved; copying now would go to the
    // wrong place.
    if (failed_) return false;
    while (left > 0) {
        // With a step, 20 MiB goes as 8, 8 and 4 MiB when each call is met in full, and step hears
        // 8, 16 and 20 MiB.
        const int64_t call = step ? std::min(left, stepBytes) : left;
        const ssize_t n = ::copy_file_range(sourceFd, nullptr, fd_, nullptr, size_t(call), 0);
        if (n < 0 && errno == EINTR) continue;
        // Neither an error nor 0 is final: the loop below reads on and finds out whether the
        // source has really ended.
        if (n <= 0) break;
        left -= n;
        position_ += n;
        wrote(n);
        if (step && !step(count - left)) {
            failed_ = true;
            return false;
        }
    }
    std::vector<char> buffer;
    while (left > 0) {
        if (buffer.empty()) buffer.resize(size_t(std::min<int64_t>(left, bufferSize)));
        const int64_t want = std::min<int64_t>(left, int64_t(buffer.size()));
        const int64_t got = platform::fileio::readSome(sourceFd, buffer.data(), want);
        // A source that ends early gives false without setting failed_, so only the return value
        // tells of it.
        if (got <= 0) {
            failed_ = got < 0;
            return false;
        }
        // write itself advances position_ and counts towards the writeback.
        if (!write(buffer.data(), got)) return false;
        left -= got;
        if (step && !step(count - left)) {
            failed_ = true;
            return false;
        }
    }
    return true;
}

void attachmentStream::wrote(int64_t bytes) {
    unstarted_ += bytes;
    // Writes of 3 MiB reach 9 at the third, which starts the writeback; the count restarts at 0,
    // not at the 1 MiB over. A bundle below the step never creates a starter.
    if (unstarted_ < writebackStep) return;
    unstarted_ = 0;
    if (!writeback_) writeback_ = std::make_unique<platform::writebackStarter>(fd_);
    writeback_->nudge();
}

bool attachmentStream::cloneRest(int sourceFd, int64_t count) {
    // A position of 8192 qualifies, 5000 does not and is copied instead.
    if (!mayClone_ || position_ % cloneAlignment != 0) return false;
    const off_t from = ::lseek(sourceFd, 0, SEEK_CUR);
    struct stat st;
    // Only a copy that takes the source to its end: a shared range must end
    // at a block boundary or at the end of both files.
    if (from < 0 || ::fstat(sourceFd, &st) != 0 || !S_ISREG(st.st_mode) || int64_t(st.st_size) - from != count)
        return false;
    file_clone_range range{};
    range.src_fd = sourceFd;
    range.src_offset = uint64_t(from);
    range.src_length = uint64_t(count);
    range.dest_offset = uint64_t(position_);
    // Any error not listed below refuses this range only; mayClone_ stays set and the next file
    // gets its own try.
    if (::ioctl(fd_, FICLONERANGE, &range) != 0) {
        // Not this file system (or not across these two): no further tries.
        if (errno == EOPNOTSUPP || errno == ENOTTY || errno == EXDEV || errno == ENOSYS || errno == EPERM)
            mayClone_ = false;
        return false;
    }
    // Both positions move past the shared range, as a copy would move them.
    if (::lseek(sourceFd, from + off_t(count), SEEK_SET) < 0 || ::lseek(fd_, off_t(position_ + count), SEEK_SET) < 0) {
        failed_ = true;
        return false;
    }
    return true;
}

// Overwrites the buffer from its start, so it may run only once avail_in is 0. False means end or
// error; failed_ tells which.
bool attachmentStream::fillInput() {
    if (z_->inputEnded) return false;
    const int64_t got =
        platform::fileio::readSome(fd_, reinterpret_cast<char*>(z_->buffer.data()), int64_t(z_->buffer.size()));
    if (got < 0) {
        failed_ = true;
        return false;
    }
    if (got == 0) {
        z_->inputEnded = true;
        return false;
    }
    z_->s.next_in = z_->buffer.data();
    z_->s.avail_in = uInt(got);
    return true;
}

QByteArray attachmentStream::read(int64_t count) {
    QByteArray out;
    if (amWriting || !isOpen() || failed_ || count <= 0) return out;
    out.resize(qsizetype(count));
    int64_t got = 0;
    if (!compression) {
        got = platform::fileio::readSome(fd_, out.data(), count);
        if (got < 0) {
            failed_ = true;
            got = 0;
        }
        if (got < count) atEnd_ = true;
    } else {
        z_->s.next_out = reinterpret_cast<Bytef*>(out.data());
        z_->s.avail_out = uInt(count);
        while (z_->s.avail_out > 0 && !z_->streamEnded) {
            if (z_->s.avail_in == 0 && !fillInput()) {
                // The file ended inside the stream: a truncated bundle.
                if (!failed_) failed_ = true;
                break;
            }
            // Z_BUF_ERROR only says that no progress was possible without more input or room, so
            // the loop goes on.
            const int rc = inflate(&z_->s, Z_NO_FLUSH);
            if (rc == Z_STREAM_END) {
                z_->streamEnded = true;
            } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
                failed_ = true;
                break;
            }
        }
        got = count - z_->s.avail_out;
        // A body of 100 bytes read in fifties gives two full reads with atEnd_ still false; the
        // third returns nothing and sets it.
        if (got < count) atEnd_ = true;
    }
    out.resize(qsizetype(got));
    position_ += got;
    return out;
}

bool attachmentStream::setPosition(int64_t position) {
    if (!isOpen() || position < 0) return false;
    if (!compression) {
        if (::lseek(fd_, off_t(position), SEEK_SET) < 0) return false;
        position_ = position;
        atEnd_ = false;
        return true;
    }
    if (amWriting) return position == position_;  // a compressed writer can't seek
    // inflate can't run backward, so the file is rewound and the leftover input, which belongs to
    // the old place, is dropped.
    if (position < position_) {
        if (::lseek(fd_, 0, SEEK_SET) < 0 || inflateReset(&z_->s) != Z_OK) return false;
        z_->s.next_in = nullptr;
        z_->s.avail_in = 0;
        z_->inputEnded = z_->streamEnded = false;
        failed_ = atEnd_ = false;
        position_ = 0;
    }
    // Going from 100000 to 700000 reads and discards 262144, 262144 and 75712 bytes. A read that
    // yields nothing means the body ends before the target.
    while (position_ < position) {
        const int64_t before = position_;
        read(std::min<int64_t>(position - position_, bufferSize));
        if (position_ == before || failed_) return false;
    }
    return position_ == position;
}

bool attachmentStream::close() {
    if (closed_) return !failed_;
    closed_ = true;
    if (fd_ < 0) return false;
    // finish still writes through the descriptor, so it comes before the close; after a failure it
    // is skipped.
    if (deflater_) {
        if (!failed_ && !deflater_->finish()) failed_ = true;
        deflater_.reset();
    }
    writeback_.reset();
    if (z_ && z_->initialised) {
        inflateEnd(&z_->s);
        z_->initialised = false;
    }
    // A write error may surface only at close, so it counts for a writer; a reader has lost
    // nothing.
    if (!platform::fileio::closeChecked(fd_) && amWriting) failed_ = true;
    fd_ = -1;
    return !failed_;
}
