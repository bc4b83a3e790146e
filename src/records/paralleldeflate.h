// Compresses a byte stream on several cores into one ordinary zlib stream
// (RFC 1950), which any zlib reader inflates.
//
// The input is cut into pieces. Each piece is deflated on a worker thread
// with the last 32 KiB of the piece before it as its dictionary and ends
// with a sync flush (the last one ends the deflate stream), so the pieces'
// outputs, put side by side, are one deflate stream; the adler32 of the
// whole is combined from the pieces' sums. The writing thread hands pieces
// over and writes their outputs in order through the sink; at most
// maxInFlight pieces are under way, so memory stays bounded (about
// 2 x maxInFlight x pieceSize) however long the stream.
//
// The workers share nothing with the writing thread but the pieces handed
// to them; the sink is called on the writing thread only.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class parallelDeflate {
public:
    // Writes bytes of the compressed stream; false stops the stream.
    using Sink = std::function<bool(const char* data, int64_t size)>;

    // Small pieces keep the workers evenly busy and the wait for the
    // oldest one short; each costs a dictionary set (32 KiB) more.
    static constexpr int64_t defaultPieceSize = 256 * 1024;
    // Input bytes under way at most (besides two pieces per worker).
    static constexpr int64_t inFlightBytes = 16 * 1024 * 1024;
    static constexpr int64_t dictionarySize = 32 * 1024;

    // level: zlib's (-1 is its default, 6). workers 0: one per core.
    parallelDeflate(int level, Sink sink, int workers = 0, int64_t pieceSize = defaultPieceSize);
    ~parallelDeflate();
    parallelDeflate(const parallelDeflate&) = delete;
    parallelDeflate& operator=(const parallelDeflate&) = delete;

    // Appends uncompressed bytes; false once anything failed.
    bool write(const char* data, int64_t size);
    // Appends up to count bytes read from the file straight into the pieces.
    // The bytes read (fewer at the file's end), or -1 when reading or
    // anything before failed.
    int64_t readFrom(int fd, int64_t count);
    // Compresses what is left and writes the end of the stream; false when
    // anything failed on the way. Nothing may be written after it.
    bool finish();

    int workers() const { return int(threads_.size()); }
    bool failed() const { return failed_; }

    // The two bytes that open the stream for a level (what zlib writes).
    static void header(int level, unsigned char out[2]);

private:
    // Bytes not set to zero when made: a piece's buffers are filled before
    // they are read, and are used again for later pieces, so the writing
    // thread neither clears nor faults in fresh memory for every piece.
    struct Buffer {
        std::unique_ptr<unsigned char[]> data;
        size_t capacity = 0;
        size_t size = 0;
        void reserve(size_t n) {
            if (n <= capacity) return;
            data.reset(new unsigned char[n]);
            capacity = n;
        }
    };
    struct Piece {
        Buffer input;
        std::vector<unsigned char> dictionary;
        bool last = false;
        int level = 6;
        // Set by the worker:
        Buffer output;
        unsigned long adler = 1;
        bool ok = false;
        bool done = false;
    };

    bool startStream();
    Buffer spareBuffer(std::vector<Buffer>& spares);
    void submit(bool last);
    bool collectOldest();
    void workerLoop();
    static void compressPiece(Piece& piece);

    const int level_;
    const int64_t pieceSize_;
    const size_t maxInFlight_;
    Sink sink_;
    Buffer current_;                   // the piece being filled, pieceSize_ bytes of room
    std::vector<Buffer> spareInputs_;  // buffers of collected pieces (writing thread only)
    std::vector<Buffer> spareOutputs_;
    std::vector<unsigned char> dictionary_;        // the last bytes handed over
    std::deque<std::shared_ptr<Piece>> inFlight_;  // in stream order (writing thread only)
    unsigned long adler_ = 1;
    bool headerWritten_ = false;
    bool finished_ = false;
    bool failed_ = false;

    std::mutex mutex_;
    std::condition_variable work_;
    std::condition_variable done_;
    std::deque<std::shared_ptr<Piece>> queue_;  // waiting for a worker
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};
