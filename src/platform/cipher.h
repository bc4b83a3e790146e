// Authenticated encryption for enciphered stores and network traffic, on
// libsodium: XChaCha20-Poly1305 with a random nonce per sealed piece, keys
// derived from a pass phrase with Argon2id.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <array>
#include <optional>

namespace platform::cipher {

using Key = std::array<unsigned char, 32>;
constexpr int saltBytes = 16;   // crypto_pwhash_SALTBYTES
constexpr int nonceBytes = 24;  // XChaCha20-Poly1305 nonce
constexpr int tagBytes = 16;    // Poly1305 tag

// Derives the key of a pass phrase with Argon2id and the given 16-byte salt.
// Derivations are cached in memory, so asking again for the same pair is cheap.
Key deriveKey(const QByteArray& passphrase, const QByteArray& salt);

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
