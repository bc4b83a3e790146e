/*
 * Keeps a map and one file in step. Edits go straight to the map except while its text is being
 * built or a save runs, when they wait in a queue that is replayed afterwards. Saves turn the
 * whole map into one text, skip the write if that text and the file's stamp match what was last
 * known, and otherwise replace the file, either on the calling thread or on a thread whose result
 * is collected later. Loads and saves take a decoder or encoder, so plain and enciphered stores
 * share one path, and the known text is the deciphered one.
 */
#include "foundation/filehash.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <optional>
#include <thread>

#include <sys/stat.h>

#include "foundation/assertions.h"
#include "foundation/errors.h"
#include "foundation/logger.h"
#include "platform/cipher.h"
#include "platform/files.h"
#include "platform/storewrites.h"
#include "platform/task.h"

// A write beside the loop: the text, and the answer the thread leaves.
// The thread tells the loop it has ended; alive says whether the store is
// still there to hear it.
struct fileHash::besideWrite {
    QByteArray text;
    // The thread fills ok and error, and they are read only after the join, which is what makes
    // the unlocked access sound.
    bool ok = false;
    QString error;
    std::thread thread;
    // The posted callback holds this weakly and checks it before touching the store; collecting
    // the write sets it false, so a late callback does nothing.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

fileHash::fileHash(QString file_, QString fileType_) : fileType(std::move(fileType_)), file(std::move(file_)) {}

// The join comes first because destroying a std::thread that is still joinable terminates the
// process. The text is then built afresh, so it includes edits made since the threaded write
// began.
fileHash::~fileHash() {
    // The last state asked for ends in the file: the write under way is
    // waited for, and one asked for meanwhile is made now.
    if (!beside_) return;
    collectBesideWrite();
    if (std::exchange(besideAgain_, false)) {
        const QByteArray text = hashStuff::serializeHash(*this);
        if (!unchangedSinceKnown(text)) {
            QString error;
            const bool ok = platform::writePrivateFileAtomic(file, text, &error);
            wrote(text, ok, error);
        }
    }
}

// Each queued "set" has exactly one entry in commandQueueSetValues, in the same order; "delete"
// and "clear" add none. doQueue relies on this pairing.
void fileHash::set(const QString& key, const Value& value) {
    if (!amSaving) return aHash::set(key, value);
    commandQueue.append(QStringLiteral("set,") + key);
    commandQueueSetValues.push_back(value);
}

void fileHash::delete_(const QString& key) {
    if (!amSaving) return aHash::delete_(key);
    commandQueue.append(QStringLiteral("delete,") + key);
}

void fileHash::clear() {
    if (!amSaving) return aHash::clear();
    // Edits queued before a clear would have no effect once it applies.
    commandQueue.clear();
    // The values go together with the commands, or the next queued set would be given the value of
    // a dropped one.
    commandQueueSetValues.clear();
    commandQueue.append(QStringLiteral("clear"));
}

// Edits are taken from the front until none is left. During saveWith amSaving is still true here,
// so an edit made while this yields joins the end and is applied in the same call.
void fileHash::doQueue() {
    while (!commandQueue.isEmpty()) {
        const QString edit = commandQueue.takeFirst();
        // Only the first comma separates, so a key may hold commas: "set,a,b" gives the verb "set"
        // and the key "a,b". "clear" has no comma and gets an empty key.
        const qsizetype comma = edit.indexOf(',');
        const QString verb = comma < 0 ? edit : edit.left(comma);
        const QString key = comma < 0 ? QString() : edit.mid(comma + 1);
        // Applied to the map itself: nothing is queued anew and no listener is told twice.
        if (verb == QLatin1String("set")) {
            Value v;
            if (!commandQueueSetValues.empty()) {
                v = commandQueueSetValues.front();
                commandQueueSetValues.erase(commandQueueSetValues.begin());
            }
            aHash::set(key, v);
        } else if (verb == QLatin1String("delete")) {
            aHash::delete_(key);
        } else if (verb == QLatin1String("clear")) {
            aHash::clear();
        }
        platform::syncYield();
    }
}

// Decoding comes before the map is touched, so an unreadable or undecodable file leaves the
// entries as they were. An empty path throws.
bool fileHash::loadWith(const Decoder& decode) {
    if (file.isEmpty()) {
        assertionStuff::assert_(false, QStringLiteral("Nil file in FileHash Load!"));
        throw NilObjectException("Nil file in FileHash Load!");
    }
    if (!QFileInfo::exists(file)) return true;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
        appLog(3, QStringLiteral("fileHash.load"), "cannot read " + f.fileName() + ": " + f.errorString());
        return false;
    }
    const QByteArray bytes = f.readAll();
    f.close();
    const std::optional<QByteArray> text = decode(bytes);
    if (!text) {
        appLog(3, QStringLiteral("fileHash.load"), "cannot decipher " + file);
        return false;
    }
    // Known only when the map is now what the file holds.
    const bool wasEmpty = len() == 0 && commandQueue.isEmpty();
    hashStuff::unserializeHash(*this, *text);
    // Entries already present or queued would make the map differ from the file, and a later save
    // could then be skipped wrongly; forgetting the text forces that save to write.
    if (wasEmpty) know(*text);
    else knownText_.reset();
    return true;
}

std::optional<fileHash::fileStamp> fileHash::stampOf(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return std::nullopt;
    fileStamp s;
    s.size = qint64(st.st_size);
    // Seconds and nanoseconds become one number: 5 s and 7 ns give 5000000007.
    s.ctimeNs = qint64(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec;
    s.inode = quint64(st.st_ino);
    return s;
}

// Must run after the read or write it records, since replacing the file changes its stamp. If the
// file can't be examined, nothing is known and the next save writes.
void fileHash::know(const QByteArray& text) {
    const std::optional<fileStamp> now = stampOf(file);
    if (!now) {
        knownText_.reset();
        return;
    }
    knownText_ = text;
    knownStamp_ = *now;
}

// The text is compared first, so the file is examined only when the map matches. A file replaced
// or removed by someone else fails the stamp test and is written again.
bool fileHash::unchangedSinceKnown(const QByteArray& text) const {
    if (!knownText_ || *knownText_ != text) return false;
    const std::optional<fileStamp> now = stampOf(file);
    return now && *now == knownStamp_;
}

bool fileHash::load() {
    return loadWith([](const QByteArray& b) { return std::optional<QByteArray>(b); });
}

void fileHash::wrote(const QByteArray& text, bool ok, const QString& error) {
    if (ok) {
        know(text);
        platform::storeWritten(file);
    } else {
        // After a failure the same text must not count as saved, so the next save tries again.
        knownText_.reset();
        appLog(3, QStringLiteral("fileHash.save"), "cannot write " + file + ": " + error);
        platform::storeWriteFailed(file, error);
    }
}

QByteArray fileHash::textForSave() {
    amSaving = true;
    // Lowers the flag even if serializing throws; otherwise every later edit would be queued and
    // every save folded into one that isn't running.
    struct Reset {
        bool& f;
        ~Reset() { f = false; }
    } reset{amSaving};
    QByteArray text = hashStuff::serializeHash(*this);
    reset.f = false;
    doQueue();
    return text;
}

bool fileHash::collectBesideWrite() {
    if (!beside_) return true;
    // beside_ is emptied before the join and the report, so savePending and a new save see no
    // write under way from here on.
    std::unique_ptr<besideWrite> w = std::move(beside_);
    *w->alive = false;
    w->thread.join();
    wrote(w->text, w->ok, w->error);
    return w->ok;
}

void fileHash::saveBesideTheLoop() {
    if (file.isEmpty()) {
        assertionStuff::assert_(false, QStringLiteral("Nil file in FileHash save!"));
        throw NilObjectException("Nil file in FileHash save!");
    }
    // Without an application there is no loop to bring the answer back. With a saveWith running,
    // save() only sets needSave and that save makes another pass.
    if (!QCoreApplication::instance() || amSaving) {
        (void)save();  // the answer is reported as any save's
        return;
    }
    if (beside_) {
        // One flag is enough for any number of requests: three saves asked for during a write lead
        // to one more write, of the map as it is then.
        besideAgain_ = true;
        return;
    }
    besideAgain_ = false;
    QByteArray text = textForSave();
    if (unchangedSinceKnown(text)) return;
    auto w = std::make_unique<besideWrite>();
    w->text = std::move(text);
    besideWrite* raw = w.get();
    std::weak_ptr<bool> alive = w->alive;
    // The store owns the record before the thread starts, and frees it only after joining, so the
    // raw pointer stays valid for the thread's whole life.
    beside_ = std::move(w);
    // The thread uses its own copy of the path and the finished text, never the map; this is only
    // passed on to the callback that runs on the loop.
    raw->thread = std::thread([this, raw, alive, path = file] {
        {
            platform::WorkerThreadScope worker;
            raw->ok = platform::writePrivateFileAtomic(path, raw->text, &raw->error);
        }
        platform::postToLoop([this, alive] {
            const std::shared_ptr<bool> still = alive.lock();
            if (!still || !*still) return;  // waited for and reported already
            collectBesideWrite();
            if (std::exchange(besideAgain_, false)) saveBesideTheLoop();
        });
    });
}

bool fileHash::finishSaves() {
    bool ok = collectBesideWrite();
    // The follow-up's answer replaces the first one, as only the last write decides what the file
    // holds.
    if (std::exchange(besideAgain_, false)) ok = save();
    return ok;
}

bool fileHash::savePending() const { return beside_ != nullptr || besideAgain_; }

bool fileHash::saveWith(const Encoder& encode, const char* nilFileText) {
    if (file.isEmpty()) {
        assertionStuff::assert_(false, QString::fromLatin1(nilFileText));
        throw NilObjectException(nilFileText);
    }
    // A write beside the loop goes first; this one writes the map as it is now.
    if (beside_ && !amSaving) {
        // Two writers on one path could finish in either order and leave the older text in place.
        // The answer is dropped here because wrote has already reported it.
        collectBesideWrite();
        besideAgain_ = false;
    }
    if (amSaving) {
        needSave = true;
        return true;
    }
    amSaving = true;
    struct Reset {
        bool& f;
        ~Reset() { f = false; }
    } reset{amSaving};
    bool ok = false;
    // One pass per request: a save asked for during a pass sets needSave, and the next pass
    // includes the edits doQueue has just applied. The result is that of the last pass.
    for (;;) {
        // The text is built before the file is touched, and the file is replaced in one step.
        const QByteArray text = hashStuff::serializeHash(*this);
        if (unchangedSinceKnown(text)) {
            ok = true;
        } else {
            QString error;
            ok = platform::writePrivateFileAtomic(file, encode(text), &error);
            wrote(text, ok, error);
        }
        doQueue();
        if (!needSave) break;
        needSave = false;
    }
    return ok;
}

bool fileHash::save() {
    return saveWith([](const QByteArray& text) { return text; }, "Nil file in FileHash save!");
}

bool fileHash::saveEncrypted(const QByteArray& keyText) {
    // The salt is made once and then reused, so that keys_ can serve later saves without the slow
    // derivation.
    if (cipherSalt_.isEmpty()) cipherSalt_ = platform::cipher::randomBytes(platform::cipher::saltBytes);
    const QByteArray salt = cipherSalt_;
    return saveWith([&](const QByteArray& text) { return fileHashCipher::encipher(keyText, salt, text, &keys_); },
                    "Nil file in FileHash encryptedSave!");
}

bool fileHash::saveUnderRandomKey(const QByteArray& randomKey) {
    // Checked before saveWith, because encipherUnderRandomKey answers a wrong size with empty
    // bytes, which would then replace the store's contents.
    if (randomKey.size() != fileHashCipher::randomKeyBytes) {
        appLog(3, QStringLiteral("fileHash.save"), "no key of the right size to write " + file);
        return false;
    }
    if (cipherSalt_.isEmpty()) cipherSalt_ = platform::cipher::randomBytes(platform::cipher::saltBytes);
    const QByteArray salt = cipherSalt_;
    return saveWith(
        [&](const QByteArray& text) { return fileHashCipher::encipherUnderRandomKey(randomKey, salt, text); },
        "Nil file in FileHash encryptedSave!");
}

bool fileHash::loadEncrypted(const QByteArray& keyText) {
    return loadWith([&](const QByteArray& bytes) {
        QByteArray salt, form;
        auto plain = fileHashCipher::decipher(keyText, bytes, &salt, &keys_, &form);
        // Salt and form are taken over only from a file that opened, so a failed load leaves the
        // next save's salt alone.
        if (plain) {
            cipherSalt_ = salt;
            formRead_ = form;
        }
        return plain;
    });
}

void selfLoadFileHash::selfLoad() {
    if (QFileInfo::exists(file)) {
        // A file that exists but can't be read gets no defaults, so it isn't overwritten here.
        load();
    } else {
        setDefault();
        (void)
            save();  // a failed write is logged (level 3); memory holds the whole file, written again at the next save
    }
}

namespace fileHashCipher {

// The magic and salt are authenticated with the text, so neither can be swapped.
namespace {
platform::cipher::Key keyOf(const QByteArray& keyText, const QByteArray& salt, platform::cipher::KeyCache* keys) {
    return keys ? keys->derive(keyText, salt) : platform::cipher::deriveKey(keyText, salt);
}

std::optional<platform::cipher::Key> keyOfRandom(const QByteArray& randomKey, const QByteArray& salt) {
    if (randomKey.size() != randomKeyBytes) return std::nullopt;
    return platform::cipher::keyOfRandomKey(randomKey, QByteArrayView(randomKeyContext), salt);
}
}  // namespace

QByteArray encipher(const QByteArray& keyText, const QByteArray& salt, const QByteArray& plain,
                    platform::cipher::KeyCache* keys) {
    const QByteArray head = QByteArray(magic) + salt;
    platform::cipher::Key key = keyOf(keyText, salt, keys);
    QByteArray sealed = head + platform::cipher::seal(key, plain, head);
    platform::cipher::wipe(key);
    return sealed;
}

QByteArray encipherUnderRandomKey(const QByteArray& randomKey, const QByteArray& salt, const QByteArray& plain,
                                  QByteArrayView nonce) {
    std::optional<platform::cipher::Key> key = keyOfRandom(randomKey, salt);
    if (!key) return {};
    const QByteArray head = QByteArray(randomKeyMagic) + salt;
    QByteArray sealed = head + (nonce.isEmpty() ? platform::cipher::seal(*key, plain, head)
                                                : platform::cipher::sealWithNonce(*key, nonce, plain, head));
    platform::cipher::wipe(*key);
    return sealed;
}

// The magic selects how keyText is used: as a text to derive from, or as the random key itself,
// which must have the exact size. A short file, an unknown magic or a failed opening gives none,
// and the out parameters are set only on success.
std::optional<QByteArray> decipher(const QByteArray& keyText, const QByteArray& file, QByteArray* saltOut,
                                   platform::cipher::KeyCache* keys, QByteArray* magicOut) {
    const qsizetype magicLen = qsizetype(qstrlen(magic));
    // Ties the literal 4 in headBytes to the salt size; both magics must stay four characters long
    // for the salt to begin at magicLen.
    static_assert(headBytes == 4 + platform::cipher::saltBytes);
    if (file.size() < headBytes) return std::nullopt;
    const QByteArray head = file.left(headBytes);
    const QByteArray salt = head.mid(magicLen);
    std::optional<platform::cipher::Key> key;
    if (head.startsWith(magic)) key = keyOf(keyText, salt, keys);
    else if (head.startsWith(randomKeyMagic)) key = keyOfRandom(keyText, salt);
    if (!key) return std::nullopt;
    // The head is passed exactly as read, since sealing authenticated those same bytes; a changed
    // magic or salt makes the opening fail.
    auto plain = platform::cipher::open(*key, file.mid(headBytes), head);
    platform::cipher::wipe(*key);
    if (plain && saltOut) *saltOut = salt;
    if (plain && magicOut) *magicOut = head.left(magicLen);
    return plain;
}

}  // namespace fileHashCipher
