#include "platform/cipher.h"

#include <sodium.h>

#include <stdexcept>

namespace platform::cipher {

namespace {
void ensureInit() {
    static const bool ok = sodium_init() >= 0;
    if (!ok) throw std::runtime_error("libsodium failed to initialise");
}

QByteArray paddedSalt(const QByteArray& salt) {
    QByteArray s = salt.left(saltBytes);
    s.append(QByteArray(saltBytes - s.size(), '\0'));
    return s;
}
}  // namespace

Key deriveKey(const QByteArray& passphrase, const QByteArray& salt) {
    ensureInit();
    const QByteArray s = paddedSalt(salt);
    Key k{};
    if (crypto_pwhash(k.data(), k.size(), passphrase.constData(), size_t(passphrase.size()),
                      reinterpret_cast<const unsigned char*>(s.constData()), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                      crypto_pwhash_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2ID13) != 0)
        throw std::runtime_error("key derivation ran out of memory");
    return k;
}

void wipe(Key& key) { sodium_memzero(key.data(), key.size()); }

KeyCache::~KeyCache() { clear(); }

void KeyCache::clear() {
    for (entry& e : entries_) wipe(e.key);
    entries_.clear();
}

Key KeyCache::derive(const QByteArray& passphrase, const QByteArray& salt) {
    ensureInit();
    QByteArray id(crypto_generichash_BYTES, '\0');
    QByteArray material = paddedSalt(salt) + passphrase;
    crypto_generichash(reinterpret_cast<unsigned char*>(id.data()), size_t(id.size()),
                       reinterpret_cast<const unsigned char*>(material.constData()), size_t(material.size()), nullptr,
                       0);
    sodium_memzero(material.data(), size_t(material.size()));
    for (const entry& e : entries_)
        if (e.id == id) return e.key;
    entries_.push_back({id, deriveKey(passphrase, salt)});
    return entries_.back().key;
}

void sealTo(const Key& key, QByteArrayView plain, QByteArrayView ad, char* out) {
    ensureInit();
    auto* o = reinterpret_cast<unsigned char*>(out);
    randombytes_buf(o, nonceBytes);
    crypto_aead_xchacha20poly1305_ietf_encrypt(
        o + nonceBytes, nullptr, reinterpret_cast<const unsigned char*>(plain.data()), size_t(plain.size()),
        reinterpret_cast<const unsigned char*>(ad.data()), size_t(ad.size()), nullptr, o, key.data());
}

bool openTo(const Key& key, QByteArrayView sealed, QByteArrayView ad, char* out) {
    ensureInit();
    if (sealed.size() < nonceBytes + tagBytes) return false;
    const auto* s = reinterpret_cast<const unsigned char*>(sealed.data());
    return crypto_aead_xchacha20poly1305_ietf_decrypt(reinterpret_cast<unsigned char*>(out), nullptr, nullptr,
                                                      s + nonceBytes, size_t(sealed.size() - nonceBytes),
                                                      reinterpret_cast<const unsigned char*>(ad.data()),
                                                      size_t(ad.size()), s, key.data()) == 0;
}

QByteArray seal(const Key& key, const QByteArray& plain, const QByteArray& ad) {
    QByteArray out(nonceBytes + plain.size() + tagBytes, Qt::Uninitialized);
    sealTo(key, plain, ad, out.data());
    return out;
}

std::optional<QByteArray> open(const Key& key, const QByteArray& sealed, const QByteArray& ad) {
    if (sealed.size() < nonceBytes + tagBytes) return std::nullopt;
    QByteArray out(sealed.size() - nonceBytes - tagBytes, Qt::Uninitialized);
    if (!openTo(key, sealed, ad, out.data())) return std::nullopt;
    return out;
}

QByteArray randomBytes(int n) {
    ensureInit();
    QByteArray b(n, '\0');
    randombytes_buf(b.data(), size_t(n));
    return b;
}

}  // namespace platform::cipher
