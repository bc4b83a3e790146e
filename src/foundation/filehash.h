// The in-memory map bound to one file: settings, the identity, the list of
// known users and the node's small stores.
//
// A save writes the whole map. Writing it yields between entries, so code
// that runs meanwhile may change the store: such edits are queued and
// applied, oldest first, once the file has been written, and a save asked
// for meanwhile makes the running save write once more. A plain store may
// also be saved beside the loop: the text is made on the loop, the write and
// its syncs go to a thread of their own.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <memory>
#include <vector>

#include "foundation/hash.h"
#include "platform/cipher.h"

class fileHash : public aHash {
public:
    // The key text of enciphered stores when the settings give none.
    static constexpr const char* defaultEncryptedStoreKey = "pelmonk";

    // An empty map bound to the file (a path) and the file-type name; nothing is read.
    explicit fileHash(QString file, QString fileType = QStringLiteral("????"));

    void set(const QString& key, const Value& value) override;
    void delete_(const QString& key) override;
    void clear() override;

    // Adds the file's entries to the map (the map is not emptied first). A
    // missing file changes nothing and is no failure; false when the file
    // exists but could not be read.
    virtual bool load();
    // Writes the whole map to the file in one step (temporary file renamed
    // over the old one). False when the file could not be written; the old
    // file is then whole, the failure is logged and the services' listener
    // of store writes hears of it (as of each write that succeeds). A save
    // asked for while one runs is folded into the running one and answers
    // true at once; the running save answers for the write. Nothing is
    // written (and the answer is true) when the map's text is the one the
    // file was last read with or written with and the file is as it was
    // left then.
    [[nodiscard]] virtual bool save();
    // The same write, with the file written and synced on a thread of its
    // own while the loop goes on: the text is made now; the answer comes
    // back to the loop, where a failure is logged and the services' listener
    // of store writes hears of it (and of a success) as of a save's. A save
    // asked for while one is on its thread follows it, with the map as it is
    // then (so the last state is the one that ends in the file). save(),
    // finishSaves() and the store's end wait for the write on its thread
    // first. Without an event loop it is save().
    void saveBesideTheLoop();
    // Waits for the write on its thread and writes what was asked for
    // meanwhile; false when the last write failed (reported as above).
    [[nodiscard]] bool finishSaves();
    // Whether a write beside the loop is under way or asked for.
    bool savePending() const;
    ~fileHash() override;
    fileHash(const fileHash&) = delete;
    fileHash& operator=(const fileHash&) = delete;
    // The same through the cipher. The load reads either form of the
    // enciphered file (see fileHashCipher) with the given key: a key text,
    // or a random key of fileHashCipher::randomKeyBytes. A file that does not
    // open with the key adds nothing and gives false.
    bool loadEncrypted(const QByteArray& keyText);
    // Writes the form of a key text ("KVS1", Argon2id).
    [[nodiscard]] bool saveEncrypted(const QByteArray& keyText);
    // Writes the form of a random key ("KVS2"); false, and nothing written,
    // when the key is not fileHashCipher::randomKeyBytes long.
    [[nodiscard]] bool saveUnderRandomKey(const QByteArray& randomKey);
    // The form of the enciphered file the last load read; none before one did.
    std::optional<QByteArray> formRead() const { return formRead_; }
    // Applies the edits deferred during a save.
    virtual void doQueue();

    QString fileType;
    QString file;
    QStringList commandQueue;
    bool amSaving = false;
    bool needSave = false;
    std::vector<Value> commandQueueSetValues;

protected:
    // The file's bytes for the whole-map text, and back.
    using Encoder = std::function<QByteArray(const QByteArray&)>;
    using Decoder = std::function<std::optional<QByteArray>(const QByteArray&)>;
    bool saveWith(const Encoder& encode, const char* nilFileText);
    bool loadWith(const Decoder& decode);
    // The key derived ahead for the next enciphered load or save (see KeyCache::expect).
    void expectKey(std::shared_ptr<platform::cipher::KeyAhead> ahead) { keys_.expect(std::move(ahead)); }
    // The next save writes the file even when the map's text is the one read
    // (the file is to be written in another form or under another key).
    void forgetWhatWasRead() { knownText_.reset(); }

private:
    // The file as this store last read or wrote it: its whole-map text and
    // its stamp (size, change time, inode).
    struct fileStamp {
        qint64 size = -1, ctimeNs = 0;
        quint64 inode = 0;
        bool operator==(const fileStamp& o) const { return size == o.size && ctimeNs == o.ctimeNs && inode == o.inode; }
    };
    static std::optional<fileStamp> stampOf(const QString& path);
    bool unchangedSinceKnown(const QByteArray& text) const;
    void know(const QByteArray& text);
    // The whole-map text, made with the map's edits deferred meanwhile.
    QByteArray textForSave();
    // The result of one write of the text, as a save reports it.
    void wrote(const QByteArray& text, bool ok, const QString& error);
    // Waits for the write on its thread, if any, and reports it; its answer.
    bool collectBesideWrite();
    struct besideWrite;
    std::unique_ptr<besideWrite> beside_;
    bool besideAgain_ = false;  // a save beside the loop asked for while one runs

    QByteArray cipherSalt_;               // the salt of the enciphered file, kept across saves
    std::optional<QByteArray> formRead_;  // the magic of the enciphered file last read
    // The keys this store derived from its key text, wiped when it goes.
    platform::cipher::KeyCache keys_;
    std::optional<QByteArray> knownText_;
    fileStamp knownStamp_;
};
using fileHashPtr = std::shared_ptr<fileHash>;

// A fileHash that loads its file, or writes its default entries when the file
// is missing. Made in two steps so that a subclass's setDefault, load and
// save run: construct, then selfLoad() (make<T>() does both).
class selfLoadFileHash : public fileHash {
public:
    using fileHash::fileHash;

    // Loads the file when it exists; otherwise fills the defaults and saves.
    void selfLoad();
    // Fills the default entries; nothing in the base class.
    virtual void setDefault() {}

    template <class T = selfLoadFileHash, class... A>
    static std::shared_ptr<T> make(A&&... args) {
        auto h = std::make_shared<T>(std::forward<A>(args)...);
        h->selfLoad();
        return h;
    }
};

// The enciphered store file: magic, salt, then nonce, cipher text and tag;
// the magic and salt are authenticated with the text. Two forms, told by the
// magic:
// - "KVS1": the key is Argon2id of a key text and the salt, for a text a
//   person may have chosen (a tenth of a second and 64 MiB to derive);
// - "KVS2": the key is keyed BLAKE2b under a random key of randomKeyBytes,
//   of randomKeyContext followed by the salt (microseconds).
namespace fileHashCipher {
constexpr const char* magic = "KVS1";
constexpr const char* randomKeyMagic = "KVS2";
constexpr const char* randomKeyContext = "Kavimo-store-2";
constexpr int randomKeyBytes = 32;
constexpr int headBytes = 4 + platform::cipher::saltBytes;
// The "KVS1" form; keys, when given, keeps the derived key for the next call of its owner.
QByteArray encipher(const QByteArray& keyText, const QByteArray& salt, const QByteArray& plain,
                    platform::cipher::KeyCache* keys = nullptr);
// The "KVS2" form, empty when the key is not randomKeyBytes long. The nonce
// is random unless given (for bytes known in advance).
QByteArray encipherUnderRandomKey(const QByteArray& randomKey, const QByteArray& salt, const QByteArray& plain,
                                  QByteArrayView nonce = {});
// The text of a file of either form: "KVS1" with the key text (keys as
// above), "KVS2" with the random key; magicOut is the form's magic.
std::optional<QByteArray> decipher(const QByteArray& keyText, const QByteArray& file, QByteArray* salt = nullptr,
                                   platform::cipher::KeyCache* keys = nullptr, QByteArray* magicOut = nullptr);
}  // namespace fileHashCipher
