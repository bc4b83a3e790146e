// Authenticated encryption for enciphered stores and network traffic, on
// libsodium: XChaCha20-Poly1305 with a random nonce per sealed piece, keys
// derived from a pass phrase with Argon2id.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <array>
#include <optional>
#include <vector>

namespace platform::cipher {

using Key = std::array<unsigned char, 32>;
constexpr int saltBytes = 16;   // crypto_pwhash_SALTBYTES
constexpr int nonceBytes = 24;  // XChaCha20-Poly1305 nonce
constexpr int tagBytes = 16;    // Poly1305 tag

// Derives the key of a pass phrase with Argon2id and the given 16-byte salt
// (a shorter salt is padded with zeros). Each call pays the full cost: an
// object that derives again and again holds a KeyCache.
Key deriveKey(const QByteArray& passphrase, const QByteArray& salt);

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
    void clear();
    int size() const { return int(entries_.size()); }

private:
    struct entry {
        QByteArray id;
        Key key;
    };
    std::vector<entry> entries_;
};

// Overwrites the key with zeros in a way the compiler keeps.
void wipe(Key& key);

// nonce || ciphertext || tag. `ad` is authenticated but not enciphered.
QByteArray seal(const Key& key, const QByteArray& plain, const QByteArray& ad = {});
// The plain text, or nothing when the piece is short or fails authentication.
std::optional<QByteArray> open(const Key& key, const QByteArray& sealed, const QByteArray& ad = {});

// The same two into memory of the caller's (nonceBytes + plain size + tagBytes
// bytes at out, or the sealed size less those at out), so that a buffer can
// be reused piece after piece; open tells whether the piece passed.
void sealTo(const Key& key, QByteArrayView plain, QByteArrayView ad, char* out);
bool openTo(const Key& key, QByteArrayView sealed, QByteArrayView ad, char* out);

QByteArray randomBytes(int n);

}  // namespace platform::cipher
