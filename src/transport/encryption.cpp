#include "transport/encryption.h"

#include "foundation/betastuff.h"

QByteArray RLencryption::encryptBlock(const QByteArray& data) { return data; }

std::optional<QByteArray> RLencryption::decryptBlock(const QByteArray& data) { return data; }

QByteArray RLencryption::encryptForSend(const QByteArray& data) {
    const QByteArray c = encryptBlock(data);
    return QByteArray::number(c.size()) + '.' + c;
}

QByteArray RLencryption::sealBlock(const QByteArray& data, const QByteArray& ad) { return ad + data; }

std::optional<QByteArray> RLencryption::openBlock(const QByteArray& data, const QByteArray& ad) {
    if (!data.startsWith(ad)) return std::nullopt;
    return data.mid(ad.size());
}

// 16 bytes, the same on every node: the pass phrase alone decides the key.
const QByteArray RLencryptionStandard::kSalt = QByteArrayLiteral("Kavimo-net-key-1");

RLencryptionStandard::RLencryptionStandard(const QString& pass) : password(pass) {}

const platform::cipher::Key& RLencryptionStandard::key() {
    // Derived once per object; platform::cipher also caches per pass phrase,
    // so every cipher made for the same phrase pays the Argon2id cost once.
    if (!key_) key_ = platform::cipher::deriveKey(password.toUtf8(), kSalt);
    return *key_;
}

QByteArray RLencryptionStandard::encryptBlock(const QByteArray& data) {
    return platform::cipher::seal(key(), data);
}

std::optional<QByteArray> RLencryptionStandard::decryptBlock(const QByteArray& data) {
    return platform::cipher::open(key(), data);
}

QByteArray RLencryptionStandard::sealBlock(const QByteArray& data, const QByteArray& ad) {
    return platform::cipher::seal(key(), data, ad);
}

std::optional<QByteArray> RLencryptionStandard::openBlock(const QByteArray& data, const QByteArray& ad) {
    return platform::cipher::open(key(), data, ad);
}
