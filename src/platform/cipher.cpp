#include "platform/cipher.h"

#include <sodium.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <condition_variable>
#include <mutex>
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

// What a derived key is found by: a hash of salt and phrase, never the phrase.
QByteArray keyId(const QByteArray& passphrase, const QByteArray& salt) {
    ensureInit();
    QByteArray id(crypto_generichash_BYTES, '\0');
    QByteArray material = paddedSalt(salt) + passphrase;
    crypto_generichash(reinterpret_cast<unsigned char*>(id.data()), size_t(id.size()),
                       reinterpret_cast<const unsigned char*>(material.constData()), size_t(material.size()), nullptr,
                       0);
    sodium_memzero(material.data(), size_t(material.size()));
    return id;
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
    const QByteArray id = keyId(passphrase, salt);
    for (const entry& e : entries_)
        if (e.id == id) return e.key;
    std::optional<Key> ahead;
    if (auto a = std::exchange(ahead_, nullptr)) ahead = a->take(passphrase, salt);
    entries_.push_back({id, ahead ? *ahead : deriveKey(passphrase, salt)});
    if (ahead) wipe(*ahead);
    return entries_.back().key;
}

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

KeyAhead::KeyAhead(Source source) : state_(std::make_shared<State>()) {
    thread_ = std::thread([state = state_, source = std::move(source)] {
        WorkerThreadScope worker;
        QByteArray phrase, salt;
        std::exception_ptr failure;
        std::optional<Key> key;
        QByteArray id;
        try {
            if (source(phrase, salt)) {
                id = keyId(phrase, salt);
                key = deriveKey(phrase, salt);
            }
        } catch (...) {
            failure = std::current_exception();
        }
        sodium_memzero(phrase.data(), size_t(phrase.size()));
        {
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
                    if (auto s = weak.lock()) s->resumeWaiting();
                },
                Qt::QueuedConnection);
    });
}

KeyAhead::~KeyAhead() {
    if (thread_.joinable()) thread_.join();
}

bool KeyAhead::ready() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->done;
}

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
