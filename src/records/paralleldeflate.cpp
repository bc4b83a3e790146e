#include "records/paralleldeflate.h"

#include <algorithm>
#include <cstring>
#include <zlib.h>

parallelDeflate::parallelDeflate(int level, Sink sink, int workers, int64_t pieceSize)
    : level_(level < 0 ? 6 : std::min(level, 9)),
      pieceSize_(std::max<int64_t>(pieceSize, dictionarySize)),
      maxInFlight_(0),
      sink_(std::move(sink)) {
    int n = workers > 0 ? workers : int(std::thread::hardware_concurrency());
    n = std::clamp(n, 1, 32);
    const_cast<size_t&>(maxInFlight_) = size_t(2 * n);
    current_.reserve(size_t(pieceSize_));
    threads_.reserve(size_t(n));
    for (int i = 0; i < n; ++i) threads_.emplace_back([this] { workerLoop(); });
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

void parallelDeflate::compressPiece(Piece& piece) {
    z_stream s{};
    if (deflateInit2(&s, piece.level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return;
    bool ok = true;
    if (!piece.dictionary.empty())
        ok = deflateSetDictionary(&s, piece.dictionary.data(), uInt(piece.dictionary.size())) == Z_OK;
    // Room for the worst case and the sync flush's marker; grown if ever short.
    piece.output.resize(deflateBound(&s, uLong(piece.input.size())) + 64);
    s.next_in = piece.input.data();
    s.avail_in = uInt(piece.input.size());
    size_t produced = 0;
    const int flush = piece.last ? Z_FINISH : Z_SYNC_FLUSH;
    while (ok) {
        s.next_out = piece.output.data() + produced;
        s.avail_out = uInt(piece.output.size() - produced);
        const int rc = deflate(&s, flush);
        produced = piece.output.size() - s.avail_out;
        if (rc == Z_STREAM_ERROR) {
            ok = false;
        } else if (piece.last ? rc == Z_STREAM_END : (s.avail_in == 0 && s.avail_out > 0)) {
            break;
        } else if (s.avail_out == 0) {
            piece.output.resize(piece.output.size() * 2);
        }
    }
    deflateEnd(&s);
    piece.output.resize(produced);
    piece.adler = adler32(adler32(0, nullptr, 0), piece.input.data(), uInt(piece.input.size()));
    piece.ok = ok;
    // The input is no longer needed: free it before the writer takes the output.
    std::vector<unsigned char>().swap(piece.input);
    std::vector<unsigned char>().swap(piece.dictionary);
}

void parallelDeflate::workerLoop() {
    for (;;) {
        std::shared_ptr<Piece> piece;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            work_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (stopping_) return;
            piece = std::move(queue_.front());
            queue_.pop_front();
        }
        compressPiece(*piece);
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
    if (failed_) return false;
    const uLong length = uLong(piece->adlerLength);
    adler_ = adler32_combine(adler_, piece->adler, z_off_t(length));
    if (!piece->ok || !sink_(reinterpret_cast<const char*>(piece->output.data()), int64_t(piece->output.size()))) {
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

void parallelDeflate::submit(bool last) {
    auto piece = std::make_shared<Piece>();
    piece->level = level_;
    piece->last = last;
    piece->dictionary = dictionary_;
    piece->adlerLength = current_.size();
    // The next piece's dictionary: the last 32 KiB seen so far.
    if (current_.size() >= size_t(dictionarySize)) {
        dictionary_.assign(current_.end() - dictionarySize, current_.end());
    } else {
        dictionary_.insert(dictionary_.end(), current_.begin(), current_.end());
        if (dictionary_.size() > size_t(dictionarySize))
            dictionary_.erase(dictionary_.begin(), dictionary_.end() - dictionarySize);
    }
    piece->input.swap(current_);
    current_.clear();
    current_.reserve(size_t(pieceSize_));
    while (inFlight_.size() >= maxInFlight_ && !failed_) collectOldest();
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

bool parallelDeflate::write(const char* data, int64_t size) {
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
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    while (size > 0 && !failed_) {
        const int64_t room = pieceSize_ - int64_t(current_.size());
        const int64_t take = std::min(room, size);
        current_.insert(current_.end(), p, p + take);
        p += take;
        size -= take;
        if (int64_t(current_.size()) == pieceSize_) submit(false);
    }
    return !failed_;
}

bool parallelDeflate::finish() {
    if (finished_) return !failed_;
    if (!write(nullptr, 0)) return false;  // the header, when nothing was written yet
    finished_ = true;
    if (failed_) return false;
    submit(true);
    while (!inFlight_.empty() && !failed_) collectOldest();
    return !failed_;
}
