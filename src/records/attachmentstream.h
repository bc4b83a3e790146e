// One-direction stream over a bundle file, plain or zlib-compressed. In
// compressed mode positions count bytes of the uncompressed body, so the
// offsets of a catalog mean the same in both modes.
//
// Writing produces one RFC 1950 zlib stream, compressed on every core
// (parallelDeflate); reading accepts any zlib or gzip stream, so bundles of
// the single-threaded writer read the same. Data moves through buffers of a
// fixed size: a bundle is never held in memory whole.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

class parallelDeflate;
namespace platform {
class writebackStarter;
}

class attachmentStream {
public:
    // Opens the file: for writing it is truncated (created when missing, never
    // through a symbolic link); for reading it is opened read-only.
    // workers, pieceSize and level (zlib's, -1 its default) shape a
    // compressing writer (0 workers: one per core); the stream it makes is
    // the same zlib format whatever they are.
    attachmentStream(const QString& file, bool compressed, bool forWriting, int workers = 0,
                     int64_t pieceSize = attachmentStream::writerPieceSize, int level = -1);
    ~attachmentStream();
    attachmentStream(const attachmentStream&) = delete;
    attachmentStream& operator=(const attachmentStream&) = delete;

    bool isOpen() const;
    // Appends the bytes; false when the stream is not open or the write failed.
    [[nodiscard]] bool write(const QByteArray& bytes);
    [[nodiscard]] bool write(const char* data, int64_t size);
    // Appends count bytes read from the file descriptor's current position;
    // a plain stream shares them with the source where the file system can
    // (a count that takes the source to its end), or else copies them
    // inside the kernel (copy_file_range), so they never pass through this
    // process. With a step, a plain copy goes in calls of at most stepBytes
    // and step is told the bytes copied so far after each (false from it
    // stops the copy, which then fails). False when fewer were there or
    // anything failed.
    [[nodiscard]] bool copyFrom(int sourceFd, int64_t count, const std::function<bool(int64_t)>& step = {});
    static constexpr int64_t stepBytes = 8 * 1024 * 1024;
    // A compressing writer's whole body of total bytes, which its workers
    // fetch themselves through fill (offset, into, size; called on several
    // threads at once), each for the pieces it compresses; collected is told
    // the body bytes written so far. The file is the one write would make of
    // the same bytes. Nothing may be written before or after it. False when
    // fill or anything else failed.
    using Fill = std::function<bool(int64_t offset, unsigned char* into, int64_t size)>;
    [[nodiscard]] bool writeWhole(int64_t total, const Fill& fill, const std::function<void(int64_t)>& collected = {});
    // A compressing writer empties its file and starts its stream afresh.
    bool startOver();
    // The next bytes, at most count of them (fewer at the end or after a failure).
    QByteArray read(int64_t count);
    // Bytes of the body written or delivered so far (uncompressed).
    int64_t getPosition() const { return position_; }
    // Moves a reading stream (or a plain writing one) to a body position.
    // A compressed reader goes forward by decompressing and skipping, and
    // backward by starting over. False when the position can't be reached.
    bool setPosition(int64_t position);
    // Flushes and closes; false when anything failed on the way.
    bool close();
    // Something failed: a write, a read, or corrupt compressed data.
    bool failed() const { return failed_; }
    // The reader reached the end of the body.
    bool atEnd() const { return atEnd_; }

    const bool compression;
    const bool amWriting;

    // Size of the buffers between the file and zlib.
    static constexpr int bufferSize = 256 * 1024;
    // Uncompressed bytes a compressing writer hands to one worker at a time.
    static constexpr int64_t writerPieceSize = 256 * 1024;

private:
    struct Z;
    bool fillInput();
    // Shares the source's blocks from its position to its end (exactly
    // count bytes) into the bundle at the current position; false when the
    // file system can't, and nothing was written.
    bool cloneRest(int sourceFd, int64_t count);
    // Shared ranges start on a block boundary of the bundle.
    static constexpr int64_t cloneAlignment = 4096;
    bool mayClone_ = true;
    void startDeflater();
    const int workers_, level_;
    const int64_t pieceSize_;
    // A plain bundle's pages start going out to the disk while it is
    // written (off this thread), every writebackStep bytes, so that the sync
    // after it has little left to wait for.
    void wrote(int64_t bytes);
    static constexpr int64_t writebackStep = 8 * 1024 * 1024;
    int64_t unstarted_ = 0;
    std::unique_ptr<platform::writebackStarter> writeback_;
    int fd_ = -1;
    std::unique_ptr<Z> z_;                       // reading compressed
    std::unique_ptr<parallelDeflate> deflater_;  // writing compressed
    int64_t position_ = 0;
    bool failed_ = false;
    bool atEnd_ = false;
    bool closed_ = false;
};
