#include "records/paralleldeflate.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>
#include <zlib.h>

namespace {
int workerCount(int asked) { return std::clamp(asked > 0 ? asked : int(std::thread::hardware_concurrency()), 1, 32); }
}  // namespace

// A worker's deflate state, made once and reset for each next piece: the
// state is a quarter of a megabyte.
struct parallelDeflate::Deflater {
    z_stream s{};
    bool ready = false;
    ~Deflater() {
        if (ready) deflateEnd(&s);
    }
    bool start(int level) {
        if (ready) return deflateReset(&s) == Z_OK;
        ready = deflateInit2(&s, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK;
        return ready;
    }
};

parallelDeflate::parallelDeflate(int level, Sink sink, int workers, int64_t pieceSize)
    : level_(level < 0 ? 6 : std::min(level, 9)),
      pieceSize_(std::max<int64_t>(pieceSize, dictionarySize)),
      // Room for every worker to be busy while the oldest piece is late:
      // on a loaded machine a worker is often set aside for a while, and the
      // pieces after its own keep the others going until it is back.
      maxInFlight_(size_t(std::max<int64_t>(2 * workerCount(workers), inFlightBytes / pieceSize_))),
      sink_(std::move(sink)) {
    const int n = workerCount(workers);
    current_.reserve(size_t(pieceSize_));
    spareInputs_.reserve(maxInFlight_ + 1);
    spareOutputs_.reserve(maxInFlight_ + 1);
    threads_.reserve(size_t(n));
    // Every worker's state is made here, and the pieces' buffers on the
    // writing thread: memory a worker made for itself grew its own heap,
    // and each growth held the process's memory map against the other
    // workers' page faults.
    deflaters_.reserve(size_t(n));
    for (int i = 0; i < n; ++i) {
        deflaters_.push_back(std::make_unique<Deflater>());
        deflaters_.back()->start(level_);
    }
    for (int i = 0; i < n; ++i) threads_.emplace_back([this, i] { workerLoop(*deflaters_[size_t(i)]); });
}

parallelDeflate::~parallelDeflate() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        queue_.clear();
    }
    work_.notify_all();
    for (std::thread& t : threads_) t.join();
}

void parallelDeflate::header(int level, unsigned char out[2]) {
    if (level < 0) level = 6;
    const unsigned cmf = 0x78;  // deflate, 32 KiB window
    const unsigned flevel = level < 2 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
    unsigned flg = flevel << 6;
    flg += 31 - (cmf * 256 + flg) % 31;
    out[0] = (unsigned char)cmf;
    out[1] = (unsigned char)flg;
}

void parallelDeflate::compressPiece(Piece& piece, Deflater& deflater) {
    if (piece.fill && piece.prefix + piece.size > 0) {
        piece.input.reserve(piece.prefix + piece.size);
        piece.input.size = piece.prefix + piece.size;
        if (!(*piece.fill)(piece.offset - int64_t(piece.prefix), piece.input.data.get(),
                           int64_t(piece.prefix + piece.size)))
            return;
    }
    const unsigned char* own = piece.input.data.get() + piece.prefix;
    const size_t ownSize = piece.input.size - piece.prefix;
    if (!deflater.start(piece.level)) return;
    z_stream& s = deflater.s;
    bool ok = true;
    if (piece.prefix > 0) ok = deflateSetDictionary(&s, piece.input.data.get(), uInt(piece.prefix)) == Z_OK;
    else if (!piece.dictionary.empty())
        ok = deflateSetDictionary(&s, piece.dictionary.data(), uInt(piece.dictionary.size())) == Z_OK;
    // Room for the worst case and the sync flush's marker; grown if ever short.
    piece.output.reserve(deflateBound(&s, uLong(ownSize)) + 64);
    s.next_in = const_cast<unsigned char*>(own);
    s.avail_in = uInt(ownSize);
    size_t produced = 0;
    const int flush = piece.last ? Z_FINISH : Z_SYNC_FLUSH;
    while (ok) {
        s.next_out = piece.output.data.get() + produced;
        s.avail_out = uInt(piece.output.capacity - produced);
        const int rc = deflate(&s, flush);
        produced = piece.output.capacity - s.avail_out;
        if (rc == Z_STREAM_ERROR) {
            ok = false;
        } else if (piece.last ? rc == Z_STREAM_END : (s.avail_in == 0 && s.avail_out > 0)) {
            break;
        } else if (s.avail_out == 0) {
            Buffer larger;
            larger.reserve(piece.output.capacity * 2);
            std::memcpy(larger.data.get(), piece.output.data.get(), produced);
            piece.output = std::move(larger);
        }
    }
    piece.output.size = produced;
    piece.adler = adler32(adler32(0, nullptr, 0), own, uInt(ownSize));
    piece.ok = ok;
}

void parallelDeflate::workerLoop(Deflater& deflater) {
    for (;;) {
        std::shared_ptr<Piece> piece;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            work_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (stopping_) return;
            piece = std::move(queue_.front());
            queue_.pop_front();
        }
        compressPiece(*piece, deflater);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            piece->done = true;
        }
        done_.notify_all();
    }
}

bool parallelDeflate::collectOldest() {
    std::shared_ptr<Piece> piece = std::move(inFlight_.front());
    inFlight_.pop_front();
    {
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [&] { return piece->done; });
    }
    // The worker is done with the piece: its buffers serve later pieces.
    const uLong length = uLong(piece->input.size - piece->prefix);
    collected_ += int64_t(length);
    spareInputs_.push_back(std::move(piece->input));
    if (failed_) return false;
    adler_ = adler32_combine(adler_, piece->adler, z_off_t(length));
    const bool written =
        piece->ok && sink_(reinterpret_cast<const char*>(piece->output.data.get()), int64_t(piece->output.size));
    spareOutputs_.push_back(std::move(piece->output));
    if (!written) {
        failed_ = true;
        return false;
    }
    if (piece->last) {
        const unsigned char trailer[4] = {(unsigned char)(adler_ >> 24), (unsigned char)(adler_ >> 16),
                                          (unsigned char)(adler_ >> 8), (unsigned char)adler_};
        if (!sink_(reinterpret_cast<const char*>(trailer), 4)) failed_ = true;
    }
    return !failed_;
}

parallelDeflate::Buffer parallelDeflate::spareBuffer(std::vector<Buffer>& spares) {
    if (spares.empty()) return Buffer{};
    Buffer b = std::move(spares.back());
    spares.pop_back();
    b.size = 0;
    return b;
}

void parallelDeflate::submit(bool last) {
    auto piece = std::make_shared<Piece>();
    piece->level = level_;
    piece->last = last;
    piece->dictionary = dictionary_;
    const unsigned char* begin = current_.data.get();
    const unsigned char* end = begin + current_.size;
    // The next piece's dictionary: the last 32 KiB seen so far.
    if (current_.size >= size_t(dictionarySize)) {
        dictionary_.assign(end - dictionarySize, end);
    } else {
        dictionary_.insert(dictionary_.end(), begin, end);
        if (dictionary_.size() > size_t(dictionarySize))
            dictionary_.erase(dictionary_.begin(), dictionary_.end() - dictionarySize);
    }
    piece->input = std::move(current_);
    enqueue(std::move(piece));
    current_ = spareBuffer(spareInputs_);
    current_.reserve(size_t(pieceSize_));
}

void parallelDeflate::enqueue(std::shared_ptr<Piece> piece) {
    while (inFlight_.size() >= maxInFlight_ && !failed_) collectOldest();
    if (!piece->input.data) piece->input = spareBuffer(spareInputs_);
    if (piece->fill) piece->input.reserve(piece->prefix + piece->size);
    piece->output = spareBuffer(spareOutputs_);
    piece->output.reserve(deflateBound(nullptr, uLong(std::max(piece->input.size, piece->size))) + 64);
    inFlight_.push_back(piece);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(std::move(piece));
    }
    work_.notify_one();
    // Write out whatever is ready at the front without waiting.
    for (;;) {
        if (inFlight_.empty() || failed_) break;
        bool ready;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ready = inFlight_.front()->done;
        }
        if (!ready || !collectOldest()) break;
    }
}

void parallelDeflate::drain() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (const std::shared_ptr<Piece>& waiting : queue_) waiting->done = true;
    queue_.clear();
    done_.wait(lock, [this] {
        return std::all_of(inFlight_.begin(), inFlight_.end(), [](const auto& p) { return p->done; });
    });
    inFlight_.clear();
}

bool parallelDeflate::startStream() {
    if (finished_ || failed_) return false;
    if (!headerWritten_) {
        unsigned char h[2];
        header(level_, h);
        headerWritten_ = true;
        if (!sink_(reinterpret_cast<const char*>(h), 2)) {
            failed_ = true;
            return false;
        }
    }
    return true;
}

bool parallelDeflate::write(const char* data, int64_t size) {
    if (!startStream()) return false;
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    while (size > 0 && !failed_) {
        const int64_t room = pieceSize_ - int64_t(current_.size);
        const int64_t take = std::min(room, size);
        std::memcpy(current_.data.get() + current_.size, p, size_t(take));
        current_.size += size_t(take);
        p += take;
        size -= take;
        if (int64_t(current_.size) == pieceSize_) submit(false);
    }
    return !failed_;
}

int64_t parallelDeflate::readFrom(int fd, int64_t count) {
    if (!startStream()) return -1;
    int64_t total = 0;
    while (count > 0 && !failed_) {
        const int64_t room = pieceSize_ - int64_t(current_.size);
        const ssize_t got = ::read(fd, current_.data.get() + current_.size, size_t(std::min(room, count)));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return -1;
        if (got == 0) break;
        current_.size += size_t(got);
        total += got;
        count -= got;
        if (int64_t(current_.size) == pieceSize_) submit(false);
    }
    return failed_ ? -1 : total;
}

bool parallelDeflate::compressWhole(int64_t total, const Fill& fill, const std::function<void(int64_t)>& collected) {
    if (total < 0 || current_.size > 0 || !startStream()) {
        failed_ = true;
        return false;
    }
    finished_ = true;
    // The pieces write would cut: whole ones, then the rest (perhaps
    // nothing) as the last.
    const int64_t whole = total / pieceSize_;
    // The buffers of every piece that will be under way at once, made
    // before the workers start touching memory: made while they fault
    // their pages in, each one held the process's memory map against them.
    for (int64_t n = std::min<int64_t>(int64_t(maxInFlight_), whole + 1); n > 0; --n) {
        spareInputs_.push_back(Buffer{});
        spareInputs_.back().reserve(size_t(std::min<int64_t>(total, pieceSize_ + dictionarySize)));
        spareOutputs_.push_back(Buffer{});
        spareOutputs_.back().reserve(deflateBound(nullptr, uLong(std::min<int64_t>(total, pieceSize_))) + 64);
    }
    int64_t told = -1;
    auto tell = [&] {
        if (collected && collected_ != told) collected(told = collected_);
    };
    for (int64_t k = 0; k <= whole && !failed_; ++k) {
        auto piece = std::make_shared<Piece>();
        piece->level = level_;
        piece->last = k == whole;
        piece->fill = &fill;
        piece->offset = k * pieceSize_;
        piece->size = size_t(k < whole ? pieceSize_ : total - piece->offset);
        // An empty last piece ends the stream the same with or without a
        // dictionary: it fetches nothing.
        piece->prefix = piece->size == 0 ? 0 : size_t(std::min<int64_t>(piece->offset, dictionarySize));
        enqueue(std::move(piece));
        tell();
    }
    while (!inFlight_.empty() && !failed_) {
        collectOldest();
        tell();
    }
    // Nothing fetches through fill once this returns.
    drain();
    return !failed_;
}

bool parallelDeflate::finish() {
    if (finished_) return !failed_;
    if (!startStream()) return false;  // the header, when nothing was written yet
    finished_ = true;
    submit(true);
    while (!inFlight_.empty() && !failed_) collectOldest();
    return !failed_;
}
