/*
 * Derives keys from passphrases or random keys, and seals and opens data with XChaCha20-Poly1305,
 * all through libsodium. Deriving from a passphrase is slow on purpose, so KeyCache remembers
 * results and can take its first missing one from a KeyAhead, which starts the work early in a
 * thread or a child process. That thread publishes its result in a State under a mutex; blocked
 * callers are woken by the condition variable, waiting tasks through the Qt event loop. Sealed
 * data is the nonce, the encrypted text and the tag, in that order.
 */
#include "platform/cipher.h"

#include <sodium.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <condition_variable>
#include <mutex>
#include <stdexcept>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>

namespace platform::cipher {

namespace {
void ensureInit() {
    // A static local is initialised once even with several threads calling. sodium_init gives 1
    // when the library was already set up, hence the test for zero or more.
    static const bool ok = sodium_init() >= 0;
    if (!ok) throw std::runtime_error("libsodium failed to initialise");
}

// crypto_pwhash reads a salt of fixed length, so a longer one is cut and a shorter one filled with
// zeros. keyId pads in the same way, so that an id stands for the salt actually used.
QByteArray paddedSalt(const QByteArray& salt) {
    QByteArray s = salt.left(saltBytes);
    s.append(QByteArray(saltBytes - s.size(), '\0'));
    return s;
}

// What a derived key is found by: a hash of salt and phrase, never the phrase.
QByteArray keyId(const QByteArray& passphrase, const QByteArray& salt) {
    ensureInit();
    QByteArray id(crypto_generichash_BYTES, '\0');
    // The salt's fixed length keeps the border with the phrase clear: salt "a" with phrase "bc"
    // and salt "ab" with phrase "c" give different material.
    QByteArray material = paddedSalt(salt) + passphrase;
    crypto_generichash(reinterpret_cast<unsigned char*>(id.data()), size_t(id.size()),
                       reinterpret_cast<const unsigned char*>(material.constData()), size_t(material.size()), nullptr,
                       0);
    // This buffer holds the phrase in the clear, so it is zeroed before its memory is given back.
    sodium_memzero(material.data(), size_t(material.size()));
    return id;
}
}  // namespace

Key deriveKey(const QByteArray& passphrase, const QByteArray& salt) {
    ensureInit();
    const QByteArray s = paddedSalt(salt);
    Key k{};
    // The algorithm and both limits shape the key. deriveInChild must use the same ones, or the
    // same phrase would give another key there.
    if (crypto_pwhash(k.data(), k.size(), passphrase.constData(), size_t(passphrase.size()),
                      reinterpret_cast<const unsigned char*>(s.constData()), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                      crypto_pwhash_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2ID13) != 0)
        throw std::runtime_error("key derivation ran out of memory");
    return k;
}

// A random key needs no slow derivation: it keys one BLAKE2b hash over the context followed by the
// salt. Lengths outside libsodium's 16 to 64 bytes give none.
std::optional<Key> keyOfRandomKey(QByteArrayView randomKey, QByteArrayView context, QByteArrayView salt) {
    ensureInit();
    if (randomKey.size() < qsizetype(crypto_generichash_KEYBYTES_MIN) ||
        randomKey.size() > qsizetype(crypto_generichash_KEYBYTES_MAX))
        return std::nullopt;
    crypto_generichash_state state;
    Key k{};
    const bool ok = crypto_generichash_init(&state, reinterpret_cast<const unsigned char*>(randomKey.data()),
                                            size_t(randomKey.size()), k.size()) == 0 &&
                    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(context.data()),
                                              size_t(context.size())) == 0 &&
                    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(salt.data()),
                                              size_t(salt.size())) == 0 &&
                    crypto_generichash_final(&state, k.data(), k.size()) == 0;
    sodium_memzero(&state, sizeof state);
    if (ok) return k;
    wipe(k);
    return std::nullopt;
}

void wipe(Key& key) { sodium_memzero(key.data(), key.size()); }

KeyCache::~KeyCache() { clear(); }

void KeyCache::clear() {
    // Clearing the vector would release the memory with the keys still in it, so they are zeroed
    // first.
    for (entry& e : entries_) wipe(e.key);
    entries_.clear();
}

Key KeyCache::derive(const QByteArray& passphrase, const QByteArray& salt) {
    const QByteArray id = keyId(passphrase, salt);
    for (const entry& e : entries_)
        if (e.id == id) return e.key;
    std::optional<Key> ahead;
    // The early result gets one chance: ahead_ is emptied before take() is called, which may block
    // until the derivation ends. If take() throws, nothing is cached and the next call derives the
    // key itself; if the phrase or salt differs, the key is derived here.
    if (auto a = std::exchange(ahead_, nullptr)) ahead = a->take(passphrase, salt);
    entries_.push_back({id, ahead ? *ahead : deriveKey(passphrase, salt)});
    if (ahead) wipe(*ahead);
    return entries_.back().key;
}

// Shared by the KeyAhead and its thread. The mutex guards every field except waiting.
struct KeyAhead::State {
    mutable std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    bool taken = false;
    std::exception_ptr failure;
    QByteArray id;
    std::optional<Key> key;
    // The tasks awaiting the end, touched on the loop only.
    std::vector<std::shared_ptr<TaskState>> waiting;

    ~State() {
        if (key) wipe(*key);
    }
    // On the loop, once the thread has ended.
    void resumeWaiting() {
        for (auto& task : std::exchange(waiting, {})) resumeLater(std::move(task));
    }
};

namespace {

// Whether this process runs one thread only (a fork copies the calling thread
// alone: locks another thread held stay held in the child).
bool singleThreaded() {
    // Linux lists each thread of the process as an entry here. When the folder cannot be opened
    // the answer is no, which rules out the fork.
    DIR* tasks = ::opendir("/proc/self/task");
    if (!tasks) return false;
    int threads = 0;
    while (const dirent* e = ::readdir(tasks))
        if (e->d_name[0] != '.') ++threads;
    ::closedir(tasks);
    return threads == 1;
}

// What the child sends: 1 and the key, or 0 when the derivation failed.
constexpr size_t childAnswerBytes = 1 + std::tuple_size_v<Key>;

// The child's whole life: the derivation, its answer on the pipe, the end.
// Nothing of the parent's runs here (no exit handlers, no stdio buffers).
[[noreturn]] void deriveInChild(const QByteArray& passphrase, const QByteArray& salt, int answerFd, pid_t parent) {
    // The parent gone (even before this line), nobody waits for the key.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The signal comes only for a parent that dies after the prctl call; an earlier death shows as
    // a changed parent id, so this check has to come second.
    if (::getppid() != parent) ::_exit(1);
    // Starts as zeros, so the first byte still says "failed" unless the derivation succeeds.
    std::array<unsigned char, childAnswerBytes> answer{};
    const QByteArray s = paddedSalt(salt);
    if (crypto_pwhash(answer.data() + 1, answer.size() - 1, passphrase.constData(), size_t(passphrase.size()),
                      reinterpret_cast<const unsigned char*>(s.constData()), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                      crypto_pwhash_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2ID13) == 0)
        answer[0] = 1;
    size_t sent = 0;
    // A write may take only part of the answer or be interrupted by a signal; the loop goes on
    // from where it stopped.
    while (sent < answer.size()) {
        const ssize_t n = ::write(answerFd, answer.data() + sent, answer.size() - sent);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        sent += size_t(n);
    }
    sodium_memzero(answer.data(), answer.size());
    ::_exit(sent == answer.size() ? 0 : 1);
}

// The child's answer, read on the waiting thread; the child is reaped.
std::optional<Key> readChildAnswer(int answerFd, pid_t child) {
    std::array<unsigned char, childAnswerBytes> answer{};
    size_t got = 0;
    while (got < answer.size()) {
        const ssize_t n = ::read(answerFd, answer.data() + got, answer.size() - got);
        if (n < 0 && errno == EINTR) continue;
        // Zero means the child closed its end or died. The read can see this only because the
        // parent closed its own copy of the write end after the fork.
        if (n <= 0) break;
        got += size_t(n);
    }
    ::close(answerFd);
    // Done before the answer is judged, so a throw below leaves no zombie. The exit status is not
    // needed: the answer's length and first byte tell enough.
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    if (got != answer.size()) {
        sodium_memzero(answer.data(), answer.size());
        throw std::runtime_error("the key derivation's process ended without an answer");
    }
    if (answer[0] != 1) {
        sodium_memzero(answer.data(), answer.size());
        throw std::runtime_error("key derivation ran out of memory");
    }
    Key key{};
    std::copy(answer.begin() + 1, answer.end(), key.begin());
    sodium_memzero(answer.data(), answer.size());
    return key;
}

}  // namespace

// The source runs on the calling thread if a child is wanted and the process has one thread;
// otherwise the new thread calls it. A thread is started in each case, if only to read the child's
// answer, so the end is reported in one way.
KeyAhead::KeyAhead(Source source, Beside where) : state_(std::make_shared<State>()) {
    // In a child process: the phrase and salt read here, the child forked
    // before any thread of this object exists.
    QByteArray phrase, salt;
    bool toDerive = false;
    std::exception_ptr failure;
    int answerFd = -1;
    if (where == Beside::childProcess && singleThreaded()) {
        try {
            toDerive = source(phrase, salt);
            // The child calls crypto_pwhash without initialising the library, so that must happen
            // before the fork.
            if (toDerive) ensureInit();
        } catch (...) {
            // Not thrown here: the thread passes it on to the State, and take() throws it.
            failure = std::current_exception();
            toDerive = false;
        }
        // Already asked, so the thread must not call it again, even if it gave no phrase.
        source = nullptr;
        int fds[2] = {-1, -1};
        if (toDerive && ::pipe2(fds, O_CLOEXEC) == 0) {
            // Read before the fork, for the child to compare with its parent's id.
            const pid_t parent = ::getpid();
            const pid_t child = ::fork();
            if (child == 0) {
                ::close(fds[0]);
                deriveInChild(phrase, salt, fds[1], parent);
            }
            ::close(fds[1]);
            if (child > 0) {
                child_ = int(child);
                answerFd = fds[0];
            } else {
                ::close(fds[0]);
            }
        }
    }
    // No child (no pipe, no fork): the thread derives the read phrase's key.
    const bool deriveRead = toDerive && child_ < 0;
    thread_ = std::thread([state = state_, source = std::move(source), phrase, salt, deriveRead, failure,
                           child = child_, answerFd]() mutable {
        WorkerThreadScope worker;
        std::optional<Key> key;
        QByteArray id;
        try {
            if (child > 0 || deriveRead || (source && source(phrase, salt))) {
                // The child sends the key alone, so the id is worked out here on either path.
                id = keyId(phrase, salt);
                key = child > 0 ? readChildAnswer(answerFd, pid_t(child)) : deriveKey(phrase, salt);
            }
        } catch (...) {
            // An exception leaving the thread would end the program, so it is kept for take().
            failure = std::current_exception();
        }
        sodium_memzero(phrase.data(), size_t(phrase.size()));
        {
            // The result is stored under the same lock as done, so whoever sees done set sees the
            // result too.
            std::lock_guard<std::mutex> lock(state->mutex);
            state->done = true;
            state->failure = failure;
            state->id = id;
            state->key = key;
        }
        if (key) wipe(*key);
        state->ended.notify_all();
        // The tasks that await the end go on from the loop; before there is
        // a loop nobody awaits, and whoever comes finds the end at once.
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(
                app,
                [weak = std::weak_ptr<State>(state)] {
                    // The queued call holds the State weakly, so that it does not keep an unused
                    // key in memory after the last owner has gone.
                    if (auto s = weak.lock()) s->resumeWaiting();
                },
                Qt::QueuedConnection);
    });
    sodium_memzero(phrase.data(), size_t(phrase.size()));
}

// Blocks until the derivation has ended, since a thread cannot be stopped midway.
KeyAhead::~KeyAhead() {
    if (thread_.joinable()) thread_.join();
}

bool KeyAhead::ready() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->done;
}

// Blocks until the derivation ends. Only the first call gets the key or the failure; later ones
// get none. A first call with another phrase or salt uses up the chance as well, and the key is
// wiped.
std::optional<Key> KeyAhead::take(const QByteArray& passphrase, const QByteArray& salt) {
    const QByteArray id = keyId(passphrase, salt);
    std::unique_lock<std::mutex> lock(state_->mutex);
    state_->ended.wait(lock, [this] { return state_->done; });
    if (state_->taken) return std::nullopt;
    state_->taken = true;
    if (state_->failure) std::rethrow_exception(state_->failure);
    std::optional<Key> key = std::exchange(state_->key, std::nullopt);
    if (key && state_->id == id) return key;
    if (key) wipe(*key);
    return std::nullopt;
}

bool KeyAhead::Awaiter::await_ready() const {
    std::lock_guard<std::mutex> lock(state->mutex);
    return state->done;
}

// Must run on the loop. If done is still false here, the thread has yet to queue its call to
// resumeWaiting, which cannot run before this returns, so a task added now is found by it.
void KeyAhead::Awaiter::wait(std::shared_ptr<TaskState> task) {
    bool done = false;
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        done = state->done;
    }
    // Ended between the two looks: the end's call to the loop may have found
    // no one waiting, so the task goes on from the loop by itself.
    if (done) resumeLater(std::move(task));
    else state->waiting.push_back(std::move(task));
}

namespace {
// Seals plain after the nonce already at the start of out.
void sealAfterNonce(const Key& key, QByteArrayView plain, QByteArrayView ad, char* out) {
    // The nonce is read from the start of the buffer, and the encrypted text and tag are written
    // behind it. ad is covered by the tag but not stored, so opening needs the same ad again.
    auto* o = reinterpret_cast<unsigned char*>(out);
    crypto_aead_xchacha20poly1305_ietf_encrypt(
        o + nonceBytes, nullptr, reinterpret_cast<const unsigned char*>(plain.data()), size_t(plain.size()),
        reinterpret_cast<const unsigned char*>(ad.data()), size_t(ad.size()), nullptr, o, key.data());
}
}  // namespace

// out must have room for nonceBytes + plain.size() + tagBytes. Each call draws a new random nonce,
// so sealing the same text twice gives different bytes.
void sealTo(const Key& key, QByteArrayView plain, QByteArrayView ad, char* out) {
    ensureInit();
    randombytes_buf(out, nonceBytes);
    sealAfterNonce(key, plain, ad, out);
}

// out needs sealed.size() - nonceBytes - tagBytes bytes. A wrong key, another ad or a changed byte
// makes the tag fail and gives false; out must not be used then.
bool openTo(const Key& key, QByteArrayView sealed, QByteArrayView ad, char* out) {
    ensureInit();
    // Checked first, as the subtraction below would turn negative and become a huge size.
    if (sealed.size() < nonceBytes + tagBytes) return false;
    const auto* s = reinterpret_cast<const unsigned char*>(sealed.data());
    return crypto_aead_xchacha20poly1305_ietf_decrypt(reinterpret_cast<unsigned char*>(out), nullptr, nullptr,
                                                      s + nonceBytes, size_t(sealed.size() - nonceBytes),
                                                      reinterpret_cast<const unsigned char*>(ad.data()),
                                                      size_t(ad.size()), s, key.data()) == 0;
}

// The same inputs give the same bytes. The caller must not use one nonce for two different texts
// under one key.
QByteArray sealWithNonce(const Key& key, QByteArrayView nonce, const QByteArray& plain, const QByteArray& ad) {
    ensureInit();
    if (nonce.size() != nonceBytes) throw std::invalid_argument("a nonce of the wrong size");
    // Left unset because every byte is written: the nonce by the copy, the rest by the encryption.
    QByteArray out(nonceBytes + plain.size() + tagBytes, Qt::Uninitialized);
    std::copy(nonce.begin(), nonce.end(), out.begin());
    sealAfterNonce(key, plain, ad, out.data());
    return out;
}

QByteArray seal(const Key& key, const QByteArray& plain, const QByteArray& ad) {
    QByteArray out(nonceBytes + plain.size() + tagBytes, Qt::Uninitialized);
    sealTo(key, plain, ad, out.data());
    return out;
}

std::optional<QByteArray> open(const Key& key, const QByteArray& sealed, const QByteArray& ad) {
    // Checked here as well as in openTo, before the size is used to allocate. With the cipher's
    // 24-byte nonce and 16-byte tag, 45 sealed bytes give 5 of text, and exactly 40 give an empty
    // text, which is not the same as none.
    if (sealed.size() < nonceBytes + tagBytes) return std::nullopt;
    QByteArray out(sealed.size() - nonceBytes - tagBytes, Qt::Uninitialized);
    if (!openTo(key, sealed, ad, out.data())) return std::nullopt;
    return out;
}

// n must not be negative, as it is turned into an unsigned size.
QByteArray randomBytes(int n) {
    ensureInit();
    QByteArray b(n, '\0');
    randombytes_buf(b.data(), size_t(n));
    return b;
}

}  // namespace platform::cipher
