/*
 * Opens, upgrades and saves the user's identity, an enciphered file whose key lives in a separate
 * file, and checks the password and administrator code kept in it. make prepares the object,
 * initializes it from the data folder and hands over to construct, which asks for a missing name,
 * fills in the defaults and saves again when an older form was found. load and save share key_,
 * fetched through installationKey::obtain when still empty, and mustRewrite_, which load raises
 * and a successful save clears.
 */
#include "settings/useridentity.h"

#include <sodium.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <optional>

#include "foundation/logger.h"
#include "foundation/privatefilehash.h"
#include "platform/alerts.h"
#include "platform/cipher.h"
#include "platform/fileio.h"
#include "platform/osusername.h"
#include "settings/settingsfiles.h"

namespace {
const QString kTag = QStringLiteral("userIdentity");
const QString kPassword = QStringLiteral("password");
const QString kName = QStringLiteral("name");

// The static local runs sodium_init once, even when several threads arrive together. The test is
// >= 0 because the library returns 1 when it was already initialized.
void ensureSodium() {
    static const bool ok = sodium_init() >= 0;
    (void)ok;
}
}  // namespace

namespace installationKey {

// The buffer holds one byte more than a key, so a file that is too long shows itself: 40 bytes on
// disk read as 33, not 32, and count as invalid. An empty file gives 0 and is invalid too, while a
// failed open or read leaves invalid false.
QByteArray readKey(const QString& file, bool& invalid) {
    invalid = false;
    const int fd = platform::fileio::openForReading(file);
    if (fd < 0) return {};
    QByteArray bytes(keyBytes + 1, '\0');
    const int64_t n = platform::fileio::readSome(fd, bytes.data(), bytes.size());
    platform::fileio::closeChecked(fd);
    QByteArray key = n == keyBytes ? bytes.left(keyBytes) : QByteArray();
    // The key was copied out above, so the read buffer can be wiped whatever the outcome.
    sodium_memzero(bytes.data(), size_t(bytes.size()));
    if (!key.isEmpty()) return key;
    invalid = n >= 0;
    return {};
}

QString keyFile(const QString& configFolder) {
    return QDir(configFolder).filePath(QStringLiteral("kavimo5/identity.key"));
}

QByteArray obtain(const QString& file, bool make) {
    const QFileInfo info(file);
    // exists() follows links and is false for a dangling one; the second test makes such a link
    // count as a key file that can't be read, so no new key is made over it.
    if (info.exists() || info.isSymLink()) {
        bool invalid = false;
        QByteArray key = readKey(file, invalid);
        if (!key.isEmpty()) return key;
        // A key that merely can't be read now may still be the right one, so it stays in place and
        // no other is made.
        if (!invalid) {
            appLog(3, kTag, "cannot read the installation key " + file);
            return {};
        }
        // A damaged file is renamed to a free name, not deleted, and if that fails the function
        // stops before making a new key. This happens even when make is false.
        const QString aside = info.dir().filePath(settingsFiles::freeName(info.dir(), info.fileName() + ".unreadable"));
        if (!QFile::rename(file, aside)) {
            appLog(3, kTag, "cannot set aside the damaged installation key " + file);
            return {};
        }
        appLog(3, kTag, "the damaged installation key was set aside as " + aside);
    }
    if (!make) return {};
    const QString folder = info.absolutePath();
    // Only a folder created here is restricted to its owner; one that already exists keeps its
    // permissions.
    if (!QFileInfo(folder).isDir()) {
        if (!QDir().mkpath(folder)) {
            appLog(3, kTag, "cannot create folder " + folder);
            return {};
        }
        platform::fileio::setPermissions(folder, 0700);
    }
    // Written whole under a temporary name, then linked into place, so the key
    // file is never seen half written and a key made meanwhile elsewhere wins.
    const QString temp = QDir(folder).filePath("." + info.fileName() + "-" +
                                               QString::fromLatin1(platform::cipher::randomBytes(6).toHex()));
    const int fd = platform::fileio::createExclusive(temp, 0600);
    if (fd < 0) {
        appLog(3, kTag, "cannot create the installation key in " + folder);
        return {};
    }
    QByteArray key = platform::cipher::randomBytes(keyBytes);
    bool ok = platform::fileio::writeAll(fd, key.constData(), key.size());
    // The call stands to the left of && so that it runs even after a failed write. The same order
    // below makes sure the descriptor is closed on each path.
    ok = ::fsync(fd) == 0 && ok;
    ok = platform::fileio::closeChecked(fd) && ok;
    const QByteArray tempName = QFile::encodeName(temp), fileName = QFile::encodeName(info.absoluteFilePath());
    const bool linked = ok && ::link(tempName.constData(), fileName.constData()) == 0;
    // errno is saved before unlink, which may change it. It tells something about the link only
    // when ok is true, since otherwise link was not called.
    const int linkError = errno;
    ::unlink(tempName.constData());
    if (linked) return key;
    sodium_memzero(key.data(), size_t(key.size()));
    // EEXIST means that a key file appeared under the final name in the meantime. Its key is
    // returned in place of the one just wiped, so both makers end up enciphering with the same
    // key.
    if (ok && linkError == EEXIST) {
        bool invalid = false;
        return readKey(file, invalid);
    }
    appLog(3, kTag, "cannot write the installation key " + file);
    return {};
}

}  // namespace installationKey

const QString userIdentity::passTimeKey = QStringLiteral("\"passTime\"");

userIdentity::userIdentity(QString keyFile, platform::Desktop& desktop)
    : keyFile_(std::move(keyFile)), desktop_(desktop) {}

userIdentity::~userIdentity() {
    if (!key_.isEmpty()) sodium_memzero(key_.data(), size_t(key_.size()));
}

std::shared_ptr<userIdentity> userIdentity::make(const QString& dataFolder, const QString& keyFile, namePrompt& prompt,
                                                 platform::Desktop& desktop,
                                                 std::shared_ptr<platform::cipher::KeyAhead> ahead) {
    auto id = std::make_shared<userIdentity>(keyFile, desktop);
    if (ahead) id->expectKey(std::move(ahead));
    const QFileInfo existing(QDir(dataFolder).filePath(QString::fromLatin1(fileName)));
    // Measured before initialize touches the file. A missing and an empty file both count as a
    // first launch, and setAside can still raise the flag later.
    id->firstLaunch = !existing.exists() || existing.size() == 0;
    id->initialize(dataFolder, nullptr, QString::fromLatin1(fileName), QString::fromLatin1(prefsFileType), QString());
    id->construct(prompt, dataFolder);
    return id;
}

namespace {
// The head of the identity file (magic and salt) when it is the form of a
// key text, the one whose key takes a tenth of a second; plain reads (a Qt
// object made here, before the application object, would take this thread
// for the program's main thread).
std::optional<QByteArray> passphraseFormHead(const QString& file) {
    const int fd = platform::fileio::openForReading(file);
    if (fd < 0) return std::nullopt;
    QByteArray head(fileHashCipher::headBytes, '\0');
    const int64_t n = platform::fileio::readSome(fd, head.data(), head.size());
    platform::fileio::closeChecked(fd);
    if (n != head.size() || !head.startsWith(fileHashCipher::magic)) return std::nullopt;
    return head;
}
}  // namespace

std::shared_ptr<platform::cipher::KeyAhead> userIdentity::deriveKeyAhead(const QString& dataFolder,
                                                                         const QString& keyFile,
                                                                         platform::cipher::KeyAhead::Beside where) {
    const QString file = QDir(dataFolder).filePath(QString::fromLatin1(fileName));
    // Only the earlier form has a key worth deriving ahead; the current one
    // opens in microseconds, with no thread or process beside.
    if (!passphraseFormHead(file)) return nullptr;
    // The paths are captured by value because the source can run after this function has returned.
    // It reads the head again and takes the key through readKey, not obtain, so working beside the
    // main thread it never creates or renames a key file. The salt is whatever follows the magic
    // in the head.
    auto source = [file, keyFile](QByteArray& phrase, QByteArray& salt) {
        const std::optional<QByteArray> head = passphraseFormHead(file);
        if (!head) return false;
        bool invalid = false;
        phrase = installationKey::readKey(keyFile, invalid);
        salt = head->mid(qsizetype(qstrlen(fileHashCipher::magic)));
        return !phrase.isEmpty();
    };
    return std::make_shared<platform::cipher::KeyAhead>(std::move(source), where);
}

void userIdentity::construct(namePrompt& prompt, const QString& dataFolder) {
    QString entered;
    // make has initialized the store without defaults, so a name found here came from the file and
    // no question is asked. On Cancel the return comes before the defaults and before any save.
    if (!defined(kName)) {
        entered = OSuserName::OSUserName();
        if (!prompt.askName(entered, QString())) {
            userCancel = true;
            return;
        }
    }
    auto defaults = std::make_shared<aHash>();
    getDefaults(*defaults);
    if (!defined(kName)) defaults->set(kName, Value(entered));
    initialize(dataFolder, defaults, QString::fromLatin1(fileName), QString::fromLatin1(prefsFileType), QString());
    settingsFiles::makePrivate(file);
    // A password an earlier version kept as text becomes a digest at once.
    const QString stored = get(kPassword).toString();
    // The earlier forms (a key text's, or the legacy key) are written anew in
    // the form of the installation key, even when nothing else changed.
    bool rewrite = mustRewrite_;
    if (rewrite) forgetWhatWasRead();
    if (!stored.isEmpty() && !isPasswordDigest(stored.toUtf8())) {
        set_(kPassword, Value(QString::fromLatin1(passwordDigest(stored))));
        rewrite = true;
    }
    // A failed write is logged by the store; the next start rewrites the file again.
    if (rewrite) (void)save();
}

// The name is passed on only when the store has one; otherwise construct adds the name just
// entered to the same defaults.
void userIdentity::getDefaults(hash& d) {
    d.set(kPassword, Value(""));
    d.set("usePassword", Value(false));
    d.set("onLaunch", Value(false));
    d.set("onLaunchOnce", Value(false));
    d.set("onInactive", Value(false));
    d.set("onHiding", Value(false));
    d.set(passTimeKey, Value(int32_t(0)));
    if (defined(kName)) d.set(kName, get(kName));
}

bool userIdentity::load() {
    const QFileInfo info(file);
    // An empty file is what an interrupted first save leaves: no identity yet.
    if (!info.exists() || info.size() == 0) return true;
    // No key is made while loading: a fresh random key could not open a file that already exists.
    if (key_.isEmpty()) key_ = installationKey::obtain(keyFile_, false);
    if (!key_.isEmpty() && loadEncrypted(key_)) {
        // The file opened under the right key but in an older form, so construct is told to save
        // it again.
        if (formRead() != QByteArray(fileHashCipher::randomKeyMagic)) mustRewrite_ = true;
        return true;
    }
    if (loadEncrypted(QByteArray(legacyKeyText))) {
        mustRewrite_ = true;
        return true;
    }
    // Neither key opened the file. Trying a plain open separates a file that can't be read at all,
    // which must stay where it is, from one whose content did not decipher.
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return false;  // unreadable now; left as it is
    f.close();
    const QFileInfo keyInfo(keyFile_);
    // A damaged key that obtain renamed no longer exists at this point, so that case goes on to
    // setAside. A key file still in place keeps the identity from being moved.
    if (key_.isEmpty() && (keyInfo.exists() || keyInfo.isSymLink())) {
        // The key is there but could not be read: the identity may well be fine.
        appLog(3, kTag, QStringLiteral("the identity stays closed until the installation key can be read"));
        return false;
    }
    setAside();
    return true;
}

void userIdentity::setAside() {
    const QFileInfo info(file);
    const QString aside = settingsFiles::freeName(info.dir(), QString::fromLatin1(unreadableName));
    if (!QFile::rename(file, info.dir().filePath(aside))) {
        appLog(3, kTag, "cannot set aside the unreadable identity " + file);
        return;
    }
    appLog(3, kTag, "the identity did not open and was set aside as " + aside);
    // Reached only after the rename succeeded, so the user is never told of a kept copy that does
    // not exist.
    firstLaunch = true;
    desktop_.systemAlert(2, QStringLiteral("Your identity file could not be read."),
                         QStringLiteral("It has been kept as \"%1\" in the data folder. Kavimo starts as it does the "
                                        "first time: please enter your name again.")
                             .arg(aside));
}

bool userIdentity::save() {
    // Unlike load, saving may create the key. Once obtained it stays in key_ for later saves,
    // until the destructor wipes it.
    if (key_.isEmpty()) key_ = installationKey::obtain(keyFile_, true);
    if (key_.isEmpty()) {
        appLog(3, kTag, QStringLiteral("no installation key: the identity was not saved"));
        return false;
    }
    const bool ok = savePrivately(*this, [this] { return saveUnderRandomKey(key_); });
    // After a failed save the flag stays up, so the older form is still known to need rewriting.
    if (ok) mustRewrite_ = false;
    return ok;
}

bool userIdentity::isPasswordDigest(const QByteArray& stored) {
    return stored.startsWith(crypto_pwhash_argon2id_STRPREFIX) || stored.startsWith(crypto_pwhash_argon2i_STRPREFIX);
}

// crypto_pwhash_str picks a new salt on each call, so the same password gives a different text
// every time and two digests can't be compared for equality. The UTF-8 copy is wiped before the
// throw, so it is cleared on failure as well.
QByteArray userIdentity::passwordDigest(const QString& password) {
    ensureSodium();
    QByteArray text = password.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    const int rc = crypto_pwhash_str(out, text.constData(), size_t(text.size()), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                     crypto_pwhash_MEMLIMIT_INTERACTIVE);
    sodium_memzero(text.data(), size_t(text.size()));
    if (rc != 0) throw std::runtime_error("password digest ran out of memory");
    return QByteArray(out);
}

void userIdentity::storePassword(const QString& password) {
    set(kPassword, Value(password.isEmpty() ? QString() : QString::fromLatin1(passwordDigest(password))));
}

const QString userIdentity::adminCodeKey = QStringLiteral("adminCode");

void userIdentity::storeAdminCode(const QString& code) {
    if (code.isEmpty()) delete_(adminCodeKey);
    else set(adminCodeKey, Value(QString::fromLatin1(passwordDigest(code))));
}

bool userIdentity::hasAdminCode() { return isPasswordDigest(get(adminCodeKey).textBytes()); }

bool userIdentity::adminCodeMatches(const QString& text) {
    ensureSodium();
    const QByteArray stored = get(adminCodeKey).textBytes();
    // crypto_pwhash_str output fits in crypto_pwhash_STRBYTES with its closing zero, so a longer
    // stored text can't be one of its digests. An empty entry is refused before any hashing.
    if (!isPasswordDigest(stored) || stored.size() >= crypto_pwhash_STRBYTES || text.isEmpty()) return false;
    QByteArray given = text.toUtf8();
    const bool ok = crypto_pwhash_str_verify(stored.constData(), given.constData(), size_t(given.size())) == 0;
    sodium_memzero(given.data(), size_t(given.size()));
    return ok;
}

bool userIdentity::passwordMatches(const QString& text) {
    ensureSodium();
    const QByteArray stored = get(kPassword).textBytes();
    // With no password stored, only the empty text matches.
    if (stored.isEmpty()) return text.isEmpty();
    QByteArray given = text.toUtf8();
    bool ok = false;
    bool renew = false;
    // The sizes are compared first because sodium_memcmp reads the same number of bytes from both
    // sides; "abc" against "abcd" must fail before it runs.
    if (!isPasswordDigest(stored)) {
        // A password an earlier version kept as text.
        ok = stored.size() == given.size() &&
             sodium_memcmp(stored.constData(), given.constData(), size_t(given.size())) == 0;
        renew = ok;
    } else if (stored.size() < crypto_pwhash_STRBYTES) {
        ok = crypto_pwhash_str_verify(stored.constData(), given.constData(), size_t(given.size())) == 0;
        // A new digest needs the password itself, which is known to be right only after a
        // successful check, so renewal depends on ok.
        renew = ok && crypto_pwhash_str_needs_rehash(stored.constData(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                                     crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0;
    }
    sodium_memzero(given.data(), size_t(given.size()));
    if (renew) {
        storePassword(text);
        (void)save();  // a failure is logged by the store; the next good check renews it again
    }
    return ok;
}
