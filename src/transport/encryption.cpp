#include "transport/encryption.h"

#include <cstring>
#include <typeinfo>

#include "foundation/betastuff.h"

QByteArray RLencryption::encryptBlock(const QByteArray& data) { return data; }

std::optional<QByteArray> RLencryption::decryptBlock(const QByteArray& data) { return data; }

QByteArray RLencryption::encryptForSend(const QByteArray& data) { return frame(encryptBlock(data)); }

QByteArray RLencryption::frame(const QByteArray& sealed) {
    const QByteArray length = QByteArray::number(sealed.size());
    QByteArray out;
    out.reserve(length.size() + 1 + sealed.size());
    return out.append(length).append('.').append(sealed);
}

QByteArray RLencryption::sealBlock(const QByteArray& data, const QByteArray& ad) { return ad + data; }

std::optional<QByteArray> RLencryption::openBlock(const QByteArray& data, const QByteArray& ad) {
    if (!data.startsWith(ad)) return std::nullopt;
    return data.mid(ad.size());
}

namespace {
// Sets out to `size` bytes, keeping its memory when it is big enough.
char* reuse(QByteArray& out, qsizetype size) {
    if (!out.isDetached() || out.capacity() < size) out = QByteArray(size, Qt::Uninitialized);
    else out.resize(size);
    return out.data();
}
}  // namespace

void RLencryption::sealFramedInto(QByteArrayView data, const QByteArray& ad, QByteArray& out) {
    const QByteArray framed = frame(sealBlock(data.toByteArray(), ad));
    std::memcpy(reuse(out, framed.size()), framed.constData(), size_t(framed.size()));
}

bool RLencryption::openInto(QByteArrayView data, const QByteArray& ad, QByteArray& out) {
    const auto plain = openBlock(data.toByteArray(), ad);
    if (!plain) return false;
    if (!plain->isEmpty()) std::memcpy(reuse(out, plain->size()), plain->constData(), size_t(plain->size()));
    else out.clear();
    return true;
}

// The base holds nothing, so workers may have one of their own; a derived
// cipher says for itself.
std::shared_ptr<RLencryption> RLencryption::forWorkers() {
    if (typeid(*this) != typeid(RLencryption)) return nullptr;
    return std::make_shared<RLencryption>();
}

// 16 bytes, the same on every node: the pass phrase alone decides the key.
const QByteArray RLencryptionStandard::kSalt = QByteArrayLiteral("Kavimo-net-key-1");

RLencryptionStandard::RLencryptionStandard(const QString& pass) : password(pass) {}

RLencryptionStandard::~RLencryptionStandard() {
    if (key_) platform::cipher::wipe(*key_);
}

const platform::cipher::Key& RLencryptionStandard::key() {
    // Derived once per object, on the thread that first needs it; the
    // workers' copies get it from here (forWorkers).
    if (!key_) key_ = platform::cipher::deriveKey(password.toUtf8(), kSalt);
    return *key_;
}

std::shared_ptr<RLencryption> RLencryptionStandard::forWorkers() {
    // The key is derived here, on the caller's thread, and copied.
    auto copy = std::make_shared<RLencryptionStandard>(password);
    copy->key_ = key();
    return copy;
}

QByteArray RLencryptionStandard::encryptBlock(const QByteArray& data) { return platform::cipher::seal(key(), data); }

std::optional<QByteArray> RLencryptionStandard::decryptBlock(const QByteArray& data) {
    return platform::cipher::open(key(), data);
}

QByteArray RLencryptionStandard::sealBlock(const QByteArray& data, const QByteArray& ad) {
    return platform::cipher::seal(key(), data, ad);
}

std::optional<QByteArray> RLencryptionStandard::openBlock(const QByteArray& data, const QByteArray& ad) {
    return platform::cipher::open(key(), data, ad);
}

void RLencryptionStandard::sealFramedInto(QByteArrayView data, const QByteArray& ad, QByteArray& out) {
    namespace C = platform::cipher;
    const qsizetype sealed = C::nonceBytes + data.size() + C::tagBytes;
    const QByteArray length = QByteArray::number(sealed);
    char* at = reuse(out, length.size() + 1 + sealed);
    std::memcpy(at, length.constData(), size_t(length.size()));
    at[length.size()] = '.';
    C::sealTo(key(), data, ad, at + length.size() + 1);
}

bool RLencryptionStandard::openInto(QByteArrayView data, const QByteArray& ad, QByteArray& out) {
    namespace C = platform::cipher;
    if (data.size() < C::nonceBytes + C::tagBytes) return false;
    const qsizetype plain = data.size() - C::nonceBytes - C::tagBytes;
    if (plain == 0) {
        // Nothing to write into: the tag alone is checked.
        char none = 0;
        if (!C::openTo(key(), data, ad, &none)) return false;
        out.clear();
        return true;
    }
    return C::openTo(key(), data, ad, reuse(out, plain));
}
