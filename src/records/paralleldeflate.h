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

    // Fills into with size bytes of the body from offset on; false when they
    // can't be had. Called on the workers, several at once.
    using Fill = std::function<bool(int64_t offset, unsigned char* into, int64_t size)>;
    // The whole stream of a body of total bytes that the workers fetch
    // themselves through fill, each for its own pieces (with the bytes of
    // the dictionary before them), so that reading goes on every core as
    // compressing does. The stream is the one write and finish would make
    // of the same bytes. collected, when given, is told on this thread the
    // bytes of the body written out so far, piece by piece. Instead of
    // write and finish: nothing may be written before or after it. Returns
    // with no piece left under way, whatever the outcome.
    bool compressWhole(int64_t total, const Fill& fill, const std::function<void(int64_t)>& collected = {});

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
        // A piece the worker fetches: input gets prefix bytes of dictionary
        // from before offset, then the piece's own size bytes.
        const Fill* fill = nullptr;
        int64_t offset = 0;
        size_t prefix = 0;
        size_t size = 0;
        // Set by the worker:
        Buffer output;
        unsigned long adler = 1;
        bool ok = false;
        bool done = false;
    };

    bool startStream();
    Buffer spareBuffer(std::vector<Buffer>& spares);
    void submit(bool last);
    // Puts the piece under way once there is room, then writes out what is
    // ready at the front.
    void enqueue(std::shared_ptr<Piece> piece);
    bool collectOldest();
    // Waits for every piece under way (those no worker took are dropped).
    void drain();
    struct Deflater;
    void workerLoop(Deflater& deflater);
    static void compressPiece(Piece& piece, Deflater& deflater);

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
    int64_t collected_ = 0;  // body bytes written out
    bool headerWritten_ = false;
    bool finished_ = false;
    bool failed_ = false;

    std::mutex mutex_;
    std::condition_variable work_;
    std::condition_variable done_;
    std::deque<std::shared_ptr<Piece>> queue_;  // waiting for a worker
    bool stopping_ = false;
    std::vector<std::unique_ptr<Deflater>> deflaters_;  // one per worker
    std::vector<std::thread> threads_;
};
