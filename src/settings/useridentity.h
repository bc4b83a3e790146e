// Who the user is on the network and how the password lock behaves: the user
// name, the lock password (kept only as a salted Argon2id digest) and when
// the password is asked. The file "identity" in the data folder, enciphered
// under a random key of this installation kept in a file of its own in the
// user's settings folder.
#pragma once

#include <QByteArray>
#include <QString>
#include <memory>

#include "foundation/preferences.h"
#include "platform/cipher.h"

namespace platform {
class Desktop;
}

// The user-name dialog: shows the proposed name (all of it selected); with an
// empty title the welcome, else the title. True on OK with the entered name
// in `name`; false on Cancel, `name` unchanged.
class namePrompt {
public:
    virtual ~namePrompt() = default;
    virtual bool askName(QString& name, const QString& title) = 0;
};

// The installation's file key: 32 random bytes in a file readable by the user
// alone, made at first need. Its content is never shown or logged.
namespace installationKey {
constexpr int keyBytes = 32;
// "kavimo5/identity.key" in the user's settings folder (XDG_CONFIG_HOME).
QString keyFile(const QString& configFolder);
// The key of the file; with `make`, a missing key file is made first. A key
// file of the wrong size is set aside (a new one is then made when asked
// for). Empty when there is no key.
QByteArray obtain(const QString& file, bool make);
// The key of the file as it stands, only read (any thread); `invalid` tells
// a file that was read but holds no key of the right size from one that
// could not be read. Empty when there is no key.
QByteArray readKey(const QString& file, bool& invalid);
}  // namespace installationKey

class userIdentity : public preferences {
public:
    static constexpr const char* fileName = "identity";
    // Key text of identity files written by earlier versions; only ever read.
    static constexpr const char* legacyKeyText = "pelmonk";
    // Where an identity file that opens under neither key is moved.
    static constexpr const char* unreadableName = "identity.unreadable";
    static const QString passTimeKey;  // "passTime" with a double quote before and after

    // Opens the identity on the data folder, asks for the name on the first
    // start (the proposed name is the system user's full name), fills the
    // defaults and saves when anything was added. When the user cancels,
    // userCancel is set and nothing is written.
    // With `ahead` (see deriveKeyAhead), the file's key is the one derived
    // there when it fits the file, so the opening does not derive it again.
    static std::shared_ptr<userIdentity> make(const QString& dataFolder, const QString& keyFile, namePrompt& prompt,
                                              platform::Desktop& desktop,
                                              std::shared_ptr<platform::cipher::KeyAhead> ahead = nullptr);
    // Starts deriving the key of an identity file of the earlier form
    // ("KVS1", Argon2id) in the data folder on a thread of its own (or in a
    // child process, see KeyAhead): the installation key (only read, never
    // made or set aside) with the file's salt. Nothing is derived while
    // either is missing. None when the file is missing or of another form:
    // the current form's key takes microseconds.
    static std::shared_ptr<platform::cipher::KeyAhead> deriveKeyAhead(
        const QString& dataFolder, const QString& keyFile,
        platform::cipher::KeyAhead::Beside where = platform::cipher::KeyAhead::Beside::thread);
    userIdentity(QString keyFile, platform::Desktop& desktop);
    ~userIdentity() override;

    // The seven fixed keys with their defaults, then "name" when the store holds one.
    void getDefaults(hash& defaults);

    // Enciphered load: the installation key first, then the legacy key. A
    // file of the earlier form (Argon2id of the installation key or of the
    // legacy key) is rewritten in the installation key's form once the
    // identity is made. A file that opens under neither is moved aside, the user is told,
    // and the start goes on as a first start. While a key file is there but
    // can't be read, the identity is left closed and untouched (false).
    bool load() override;
    // Enciphered save under the installation key (made at first need), in the
    // form of a random key ("KVS2": the installation key is 32 random bytes,
    // nothing to stretch), into a file readable by the user alone.
    [[nodiscard]] bool save() override;

    // Stores the password's digest under "password" (a new salt each time;
    // the empty text stores the empty text), telling the key's listeners.
    // The caller saves.
    void storePassword(const QString& password);
    // Whether the text is the password. After a successful check a digest of
    // older limits or form (or a password of an earlier version kept as
    // text) is replaced by a new digest and the identity is saved.
    bool passwordMatches(const QString& text);
    // The administrator code, kept only as an Argon2id digest under
    // "adminCode" (a new salt each time). The empty text removes it. The
    // caller saves.
    void storeAdminCode(const QString& code);
    // Whether an administrator code is set.
    bool hasAdminCode();
    // Whether the text is the administrator code, exactly (letter case and
    // blanks count); false while none is set.
    bool adminCodeMatches(const QString& text);
    static const QString adminCodeKey;  // "adminCode"

    // A stored "password" in digest form (as opposed to an earlier version's plain text).
    static bool isPasswordDigest(const QByteArray& stored);
    // The digest text of a password under the current limits.
    static QByteArray passwordDigest(const QString& password);

    bool firstLaunch = false;
    bool userCancel = false;

private:
    void construct(namePrompt& prompt, const QString& dataFolder);
    void setAside();

    QString keyFile_;
    platform::Desktop& desktop_;
    QByteArray key_;
    bool mustRewrite_ = false;
};
using userIdentityPtr = std::shared_ptr<userIdentity>;
