// Authenticated encryption for enciphered stores and network traffic, on
// libsodium: XChaCha20-Poly1305 with a random nonce per sealed piece, keys
// derived from a pass phrase with Argon2id, or from a random key with keyed
// BLAKE2b.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <array>
#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "platform/task.h"

namespace platform::cipher {

using Key = std::array<unsigned char, 32>;
constexpr int saltBytes = 16;   // crypto_pwhash_SALTBYTES
constexpr int nonceBytes = 24;  // XChaCha20-Poly1305 nonce
constexpr int tagBytes = 16;    // Poly1305 tag

// Derives the key of a pass phrase with Argon2id and the given 16-byte salt
// (a shorter salt is padded with zeros). Each call pays the full cost: an
// object that derives again and again holds a KeyCache.
Key deriveKey(const QByteArray& passphrase, const QByteArray& salt);

// The key of a random key (16 to 64 bytes of a good random source, never a
// text a person chose): libsodium's keyed BLAKE2b (crypto_generichash) of
// the context followed by the salt. A random key has nothing to stretch, so
// this costs microseconds where deriveKey costs a tenth of a second and
// 64 MiB. Nothing when the random key's size is outside those bounds.
std::optional<Key> keyOfRandomKey(QByteArrayView randomKey, QByteArrayView context, QByteArrayView salt);

class KeyAhead;

// The keys one object has derived, kept for that object alone and used on its
// thread: asking again for the same pass phrase and salt is cheap. Entries
// are found by a hash of phrase and salt, so the phrase itself is not kept;
// the keys are wiped when the cache is cleared or goes.
class KeyCache {
public:
    KeyCache() = default;
    KeyCache(const KeyCache&) = delete;
    KeyCache& operator=(const KeyCache&) = delete;
    ~KeyCache();
    Key derive(const QByteArray& passphrase, const QByteArray& salt);
    // A key derived ahead, taken by the next derivation this cache must make
    // when it is that derivation's key (see KeyAhead::take).
    void expect(std::shared_ptr<KeyAhead> ahead) { ahead_ = std::move(ahead); }
    void clear();
    int size() const { return int(entries_.size()); }

private:
    struct entry {
        QByteArray id;
        Key key;
    };
    std::vector<entry> entries_;
    std::shared_ptr<KeyAhead> ahead_;
};

// A key derived on a thread of its own from the moment it is made, for the
// one who needs it later: the derivation's tenth of a second passes beside
// the loop. The source runs on that thread and gives the pass phrase and the
// salt (false: nothing to derive). The phrase is wiped once derived, the key
// when taken or when this goes; going waits for the thread.
//
// Beside::childProcess derives in a child process forked at once, the thread
// only waiting for its answer on a pipe; the source then runs here, on the
// caller's thread. The derivation maps and fills its 64 MiB in one call, and
// while it does, every other mapping of the same process waits (the kernel
// holds the process's memory map meanwhile): the libraries, fonts and windows
// a program loads at its start. In a process of its own it holds up nobody.
// Forking is safe only in a process of one thread: with more, the derivation
// runs on the thread as before.
class KeyAhead {
public:
    using Source = std::function<bool(QByteArray& passphrase, QByteArray& salt)>;
    enum class Beside { thread, childProcess };
    explicit KeyAhead(Source source, Beside where = Beside::thread);
    ~KeyAhead();
    KeyAhead(const KeyAhead&) = delete;
    KeyAhead& operator=(const KeyAhead&) = delete;

    // Whether the thread has ended.
    bool ready() const;
    // Whether the key is (or was) derived in a child process.
    bool inChildProcess() const { return child_ > 0; }
    // Once: the key when it is the one of this phrase and salt, after the
    // thread has ended (waiting for it). What failed on the thread (the
    // source or the derivation) is thrown here, to the one who needed the key.
    std::optional<Key> take(const QByteArray& passphrase, const QByteArray& salt);

    struct State;
    // co_await derived(): the task goes on, on the loop, once the thread has
    // ended; the loop runs meanwhile.
    struct Awaiter {
        std::shared_ptr<State> state;
        bool await_ready() const;
        template <class P>
        void await_suspend(std::coroutine_handle<P> h) {
            auto task = h.promise().state;
            task->handle = h;
            wait(std::move(task));
        }
        void await_resume() const noexcept {}

    private:
        void wait(std::shared_ptr<TaskState> task);
    };
    Awaiter derived() const { return {state_}; }

private:
    std::shared_ptr<State> state_;
    int child_ = -1;
    std::thread thread_;
};

// Overwrites the key with zeros in a way the compiler keeps.
void wipe(Key& key);

// nonce || ciphertext || tag. `ad` is authenticated but not enciphered.
QByteArray seal(const Key& key, const QByteArray& plain, const QByteArray& ad = {});
// The same with the nonce given (nonceBytes of it), for bytes that must come
// out the same each time; a nonce is never used twice with one key.
QByteArray sealWithNonce(const Key& key, QByteArrayView nonce, const QByteArray& plain, const QByteArray& ad = {});
// The plain text, or nothing when the piece is short or fails authentication.
std::optional<QByteArray> open(const Key& key, const QByteArray& sealed, const QByteArray& ad = {});

// The same two into memory of the caller's (nonceBytes + plain size + tagBytes
// bytes at out, or the sealed size less those at out), so that a buffer can
// be reused piece after piece; open tells whether the piece passed.
void sealTo(const Key& key, QByteArrayView plain, QByteArrayView ad, char* out);
bool openTo(const Key& key, QByteArrayView sealed, QByteArrayView ad, char* out);

QByteArray randomBytes(int n);

}  // namespace platform::cipher
