/*
 * Creates, reopens and damages a user identity on disk and checks what the next opening makes of
 * it. An opening goes through userIdentity::make, which works from the key file and the identity
 * file, asks for a name on a first start and rewrites a file found in an earlier form. "KVS1" and
 * "KVS2" mark the earlier and the current form, and the salt follows directly after those four
 * bytes. Folder, key file, prompt and desktop belong to the fixture, so two openings in one test
 * act as two launches on the same data.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <sodium.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/alerts.h"
#include "platform/osusername.h"
#include "settings/useridentity.h"
#include "settingsfixture.h"

using settingstest::SettingsTest;
using testutil::readFile;

namespace {

// Stands in for the name dialog. It notes the suggested name and the title before it answers, so a
// cancelled question is recorded too. With no answer set it returns false and leaves the name as
// it was, which the identity takes as a cancel.
class FakePrompt : public namePrompt {
public:
    bool askName(QString& name, const QString& title) override {
        asked << name;
        titles << title;
        if (!answer) return false;
        name = *answer;
        return true;
    }
    std::optional<QString> answer;
    QStringList asked, titles;
};

class IdentityTest : public SettingsTest {
protected:
    // The base SetUp runs first because the paths below are built on its folder. The data folder
    // is created here, but neither the key file nor the identity file, so a test begins as a first
    // start unless it writes them itself.
    void SetUp() override {
        SettingsTest::SetUp();
        dataFolder = dir.filePath("Data");
        QDir().mkpath(dataFolder);
        keyFile = installationKey::keyFile(dir.filePath("config"));
        identityFile = QDir(dataFolder).filePath("identity");
    }
    // Every call builds a new identity from the files, so what a second call returns has been
    // through the disk and not just through memory.
    userIdentityPtr open() { return userIdentity::make(dataFolder, keyFile, prompt, desktop); }
    // The identity file's text under the installation key, or none.
    std::optional<QByteArray> plainText() {
        return fileHashCipher::decipher(installationKey::obtain(keyFile, false), readFile(identityFile));
    }
    // Writes an identity file as an earlier version did, under the legacy key.
    void writeLegacy(std::initializer_list<std::pair<const char*, Value>> pairs) {
        // The caller may give just some of the settings; the opening under test has to add the
        // others.
        fileHash legacy(identityFile, "prefs");
        for (const auto& [k, v] : pairs) legacy.set(k, v);
        ASSERT_TRUE(legacy.saveEncrypted(userIdentity::legacyKeyText));
    }
    // Writes the identity file's text again in the earlier form of the
    // installation key ("KVS1", Argon2id), as the last version wrote it.
    void writeEarlierForm(const QString& file) {
        // The text must be deciphered before saveEncrypted writes to the same path, and the key
        // file must still be intact at that point. A failed ASSERT ends this helper alone, not the
        // test that called it.
        const QByteArray key = installationKey::obtain(keyFile, false);
        auto text = fileHashCipher::decipher(key, readFile(file));
        ASSERT_TRUE(text);
        fileHash earlier(file, "prefs");
        hashStuff::unserializeHash(earlier, *text);
        ASSERT_TRUE(earlier.saveEncrypted(key));
        ASSERT_TRUE(readFile(file).startsWith("KVS1"));
    }

    QString dataFolder, keyFile, identityFile;
    FakePrompt prompt;
    platform::FakeDesktop desktop;
};

// Makes a password digest with a chosen cost and algorithm, which storePassword gives no way to
// pick. libsodium ends the string with a zero byte inside the buffer, so the returned array stops
// there and carries no padding.
QByteArray digestWith(const char* password, unsigned long long ops, size_t mem, int alg) {
    char out[crypto_pwhash_STRBYTES];
    EXPECT_EQ(crypto_pwhash_str_alg(out, password, strlen(password), ops, mem, alg), 0);
    return QByteArray(out);
}

}  // namespace

TEST_F(IdentityTest, FirstStartAsksThenSecondStartIsSilent) {
    storetest::WriteCounter writes;
    prompt.answer = QStringLiteral("Ann Example");
    auto id = open();
    // The name suggested to the user is the one the operating system knows.
    EXPECT_EQ(prompt.asked, QStringList{OSuserName::OSUserName()});
    EXPECT_EQ(prompt.titles, QStringList{QString()});
    EXPECT_TRUE(id->firstLaunch);
    EXPECT_FALSE(id->userCancel);
    // All eight settings reach the disk in a single write, not one write per setting.
    EXPECT_EQ(writes.count(identityFile), 1);

    // The order is part of the check, since nthKey gives the keys by position. The quotes around
    // passTime belong to the key itself, which is why the bare word is not defined further down.
    const QStringList keys = {"password",   "usePassword", "onLaunch",     "onLaunchOnce",
                              "onInactive", "onHiding",    "\"passTime\"", "name"};
    ASSERT_EQ(id->len(), 8);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(id->nthKey(i), keys[i]);
    EXPECT_EQ(id->get("name").toString(), "Ann Example");
    EXPECT_EQ(id->get(userIdentity::passTimeKey).toInt(), 0);
    EXPECT_FALSE(id->defined("passTime"));

    // Enciphered under the installation key, both files private to the user.
    const QByteArray bytes = readFile(identityFile);
    EXPECT_TRUE(bytes.startsWith("KVS2"));
    EXPECT_FALSE(bytes.contains("Ann Example"));
    auto text = plainText();
    ASSERT_TRUE(text);
    // In the deciphered text a setting takes two lines, the key and then the value with a type
    // letter in front: "s" and the name for a string.
    EXPECT_TRUE(text->contains("name\r\nsAnn Example\r\n"));
    EXPECT_EQ(settingstest::fileMode(identityFile), 0600);
    EXPECT_EQ(settingstest::fileMode(keyFile), 0600);
    EXPECT_EQ(settingstest::fileMode(QFileInfo(keyFile).absolutePath()), 0700);
    EXPECT_EQ(QFileInfo(keyFile).size(), installationKey::keyBytes);
    EXPECT_FALSE(fileHashCipher::decipher(userIdentity::legacyKeyText, bytes));

    // Emptied so that the check after the second opening sees new questions alone. The write
    // counter is left running, so its count of 1 at the end means that the second opening wrote
    // nothing.
    prompt.asked.clear();
    auto again = open();
    EXPECT_TRUE(prompt.asked.isEmpty());
    EXPECT_FALSE(again->firstLaunch);
    EXPECT_EQ(again->get("name").toString(), "Ann Example");
    EXPECT_EQ(writes.count(identityFile), 1);
    EXPECT_TRUE(desktop.alerts.isEmpty());
}

TEST_F(IdentityTest, CancelledFirstStartWritesNothingAndAsksAgain) {
    // The prompt has no answer yet, so this opening is cancelled. No file is left behind, and the
    // next opening is therefore a first launch again.
    auto id = open();
    EXPECT_TRUE(id->userCancel);
    EXPECT_TRUE(id->firstLaunch);
    EXPECT_FALSE(QFileInfo::exists(identityFile));
    EXPECT_EQ(id->len(), 0);

    prompt.answer = QStringLiteral("Bo");
    auto next = open();
    // The list was not cleared in between: one question from the cancelled start and one from this
    // one.
    EXPECT_EQ(prompt.asked.size(), 2);
    EXPECT_FALSE(next->userCancel);
    EXPECT_TRUE(next->firstLaunch);
    EXPECT_EQ(next->get("name").toString(), "Bo");
}

TEST_F(IdentityTest, LegacyFileWithPlainPasswordIsMigrated) {
    // Three of the eight settings are given, with the password as plain text. The opening has to
    // fill in the other five, replace the password by its digest and change the key, all without
    // asking for a name.
    writeLegacy({{"name", Value("Carol")}, {"password", Value("old secret")}, {"usePassword", Value(true)}});
    auto id = open();
    EXPECT_TRUE(prompt.asked.isEmpty());
    EXPECT_FALSE(id->firstLaunch);
    EXPECT_EQ(id->get("name").toString(), "Carol");
    EXPECT_TRUE(id->get("usePassword").toBool());
    EXPECT_EQ(id->len(), 8);

    const QByteArray bytes = readFile(identityFile);
    // The legacy key must stop working on the file, otherwise the migration would have left it
    // readable to whoever knows that key.
    EXPECT_FALSE(fileHashCipher::decipher(userIdentity::legacyKeyText, bytes));
    auto text = plainText();
    ASSERT_TRUE(text);
    EXPECT_FALSE(text->contains("old secret"));
    EXPECT_TRUE(userIdentity::isPasswordDigest(id->get("password").textBytes()));
    EXPECT_TRUE(id->get("password").textBytes().startsWith("$argon2id$"));

    EXPECT_TRUE(id->passwordMatches("old secret"));
    // One changed letter case and an empty password must both fail, so the check really compares
    // against the digest.
    EXPECT_FALSE(id->passwordMatches("old secreT"));
    EXPECT_FALSE(id->passwordMatches(""));

    // Opened again, the file reads under the installation key and nothing is rewritten.
    storetest::WriteCounter writes;
    // The counter was made after the migration, so a count of 0 speaks for this second opening
    // alone.
    auto again = open();
    EXPECT_EQ(writes.count(identityFile), 0);
    EXPECT_TRUE(again->passwordMatches("old secret"));
    EXPECT_FALSE(log.has("old secret"));
}

// Files of the earlier form, under the installation key or the legacy key,
// with every setting there (nothing to fill in or turn into a digest): read,
// and written at once in the installation key's form, the same settings in.
TEST_F(IdentityTest, EarlierFormIsReadAndWrittenAnewInTheInstallationKeysForm) {
    // Made once with the current limits, so that the password check at the end of each round has
    // no reason to renew it.
    const QByteArray digest = userIdentity::passwordDigest("pass word");
    const std::pair<const char*, Value> settings[] = {
        {"password", Value(QString::fromLatin1(digest))},
        {"usePassword", Value(true)},
        {"onLaunch", Value(true)},
        {"onLaunchOnce", Value(false)},
        {"onInactive", Value(true)},
        {"onHiding", Value(false)},
        {"\"passTime\"", Value(int32_t(15))},
        {"name", Value("Jo Earlier")},
    };
    for (const bool legacyKey : {false, true}) {
        SCOPED_TRACE(legacyKey ? "legacy key" : "installation key");
        // The second round needs a fresh identity file. The key file of the first round stays, and
        // the opening must move from the legacy key to it.
        QFile::remove(identityFile);
        {
            fileHash earlier(identityFile, "prefs");
            for (const auto& [k, v] : settings) earlier.set(k, v);
            const QByteArray key =
                legacyKey ? QByteArray(userIdentity::legacyKeyText) : installationKey::obtain(keyFile, true);
            ASSERT_TRUE(earlier.saveEncrypted(key));
        }
        // Read before the opening, because the rewrite must carry the same salt over into the new
        // form.
        const QByteArray salt = readFile(identityFile).mid(4, platform::cipher::saltBytes);
        // Created after the earlier file was saved, so the one write counted below is the
        // conversion done by the opening.
        storetest::WriteCounter writes;
        auto id = open();
        EXPECT_TRUE(prompt.asked.isEmpty());
        EXPECT_FALSE(id->firstLaunch);
        EXPECT_EQ(writes.count(identityFile), 1);
        ASSERT_EQ(id->len(), 8);
        for (const auto& [k, v] : settings) EXPECT_TRUE(id->get(k).same(v)) << k;

        const QByteArray bytes = readFile(identityFile);
        EXPECT_TRUE(bytes.startsWith("KVS2" + salt));
        EXPECT_FALSE(fileHashCipher::decipher(userIdentity::legacyKeyText, bytes));
        auto text = plainText();
        ASSERT_TRUE(text);
        EXPECT_TRUE(text->contains("name\r\nsJo Earlier\r\n"));
        EXPECT_EQ(settingstest::fileMode(identityFile), 0600);

        // Opened again: read as it is, nothing written.
        auto again = open();
        EXPECT_EQ(writes.count(identityFile), 1);
        EXPECT_EQ(again->get("name").toString(), "Jo Earlier");
        EXPECT_TRUE(again->passwordMatches("pass word"));
    }
    EXPECT_TRUE(desktop.alerts.isEmpty());
}

TEST_F(IdentityTest, StoredPasswordForm) {
    prompt.answer = QStringLiteral("Dan");
    auto id = open();
    // A new identity has no password, and then an empty one matches while any other text fails.
    EXPECT_TRUE(id->passwordMatches(""));
    EXPECT_FALSE(id->passwordMatches("x"));

    id->storePassword("tiger lily");
    const QByteArray first = id->get("password").textBytes();
    id->storePassword("tiger lily");
    const QByteArray second = id->get("password").textBytes();
    // Each digest gets its own random salt, so the same password stored twice gives two different
    // texts. Comparing digests for equality would therefore not work as a password check; both are
    // verified instead, with 10 as the length of "tiger lily".
    EXPECT_NE(first, second);
    for (const QByteArray& digest : {first, second}) {
        EXPECT_TRUE(digest.startsWith("$argon2id$"));
        EXPECT_EQ(crypto_pwhash_str_verify(digest.constData(), "tiger lily", 10), 0);
    }
    EXPECT_TRUE(id->passwordMatches("tiger lily"));
    EXPECT_FALSE(id->passwordMatches("tiger"));

    // Storing an empty password clears the setting rather than storing a digest of nothing, which
    // brings back the state of a new identity.
    id->storePassword("");
    EXPECT_TRUE(id->get("password").textBytes().isEmpty());
    EXPECT_TRUE(id->passwordMatches(""));
    EXPECT_FALSE(id->passwordMatches("tiger lily"));
}

TEST_F(IdentityTest, OlderDigestsRenewedOnlyAfterASuccessfulCheck) {
    prompt.answer = QStringLiteral("Eve");
    // The first digest has the current algorithm but the lowest limits, the second the older
    // Argon2i algorithm. Either difference alone must be enough for a renewal.
    struct Case {
        const char* what;
        QByteArray digest;
    } cases[] = {
        {"older limits",
         digestWith("pass word", crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN, crypto_pwhash_ALG_ARGON2ID13)},
        {"earlier form", digestWith("pass word", crypto_pwhash_argon2i_OPSLIMIT_INTERACTIVE,
                                    crypto_pwhash_argon2i_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2I13)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto id = open();
        // Puts the finished digest in directly, since storePassword would hash it as if it were a
        // password. In the second round this also replaces the digest renewed in the first.
        id->set_("password", Value(QString::fromLatin1(c.digest)));
        ASSERT_TRUE(id->save());

        storetest::WriteCounter writes;
        // A wrong password must change neither the digest nor the file. A new digest can be
        // computed only from the right password, and that is at hand only when a check succeeds.
        EXPECT_FALSE(id->passwordMatches("pass words"));
        EXPECT_EQ(id->get("password").textBytes(), c.digest);
        EXPECT_EQ(writes.count(identityFile), 0);

        EXPECT_TRUE(id->passwordMatches("pass word"));
        const QByteArray renewed = id->get("password").textBytes();
        EXPECT_NE(renewed, c.digest);
        EXPECT_TRUE(renewed.startsWith("$argon2id$"));
        // A result of 0 means that libsodium finds the digest in line with these limits and its
        // default algorithm.
        EXPECT_EQ(crypto_pwhash_str_needs_rehash(renewed.constData(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                                 crypto_pwhash_MEMLIMIT_INTERACTIVE),
                  0);
        EXPECT_EQ(writes.count(identityFile), 1);
        // Opens the file anew to show that the renewed digest was saved by the check itself,
        // without a call to save().
        EXPECT_EQ(open()->get("password").textBytes(), renewed);

        // A current digest is left as it is.
        EXPECT_TRUE(id->passwordMatches("pass word"));
        EXPECT_EQ(writes.count(identityFile), 1);
    }
}

TEST_F(IdentityTest, UndecipherableFileIsSetAsideWithAnAlert) {
    // The mark is that of a known form, so the file is turned down because the content does not
    // decipher, not because the form is unknown.
    const QByteArray junk = "KVS1" + QByteArray(80, 'x');
    testutil::writeFile(identityFile, junk);
    testutil::writeFile(QDir(dataFolder).filePath("identity.unreadable"), "an earlier one");
    prompt.answer = QStringLiteral("Fay");
    auto id = open();

    EXPECT_EQ(desktop.alerts.size(), 1);
    EXPECT_TRUE(desktop.alerts.value(0).startsWith("2:"));
    // "identity.unreadable" is already taken, so the file moves to the next free name, with " 2"
    // added. The file set aside earlier must keep its content.
    EXPECT_EQ(readFile(QDir(dataFolder).filePath("identity.unreadable 2")), junk);
    EXPECT_EQ(readFile(QDir(dataFolder).filePath("identity.unreadable")), QByteArray("an earlier one"));
    EXPECT_TRUE(id->firstLaunch);
    EXPECT_EQ(prompt.asked.size(), 1);
    EXPECT_EQ(id->get("name").toString(), "Fay");
    auto text = plainText();
    ASSERT_TRUE(text);
    EXPECT_TRUE(text->contains("sFay"));
}

TEST_F(IdentityTest, DamagedKeyFileIsSetAsideAndTheIdentityStartsOver) {
    prompt.answer = QStringLiteral("Gus");
    open();
    // Five bytes are not a key of keyBytes length. The key file is set aside and a new key made,
    // under which the old identity cannot be deciphered, so that file is set aside as well. The
    // user still gets one alert for both.
    testutil::writeFile(keyFile, "short");
    auto id = open();
    EXPECT_TRUE(QFileInfo::exists(keyFile + ".unreadable"));
    EXPECT_EQ(QFileInfo(keyFile).size(), installationKey::keyBytes);
    EXPECT_EQ(desktop.alerts.size(), 1);
    EXPECT_TRUE(id->firstLaunch);
    EXPECT_TRUE(QFileInfo::exists(QDir(dataFolder).filePath("identity.unreadable")));
}

TEST_F(IdentityTest, KeyThatCannotBeReadLeavesTheIdentityAlone) {
    prompt.answer = QStringLiteral("Ivy");
    open();
    const QByteArray before = readFile(identityFile);
    // A folder where the key file should be: there, but not readable as a key.
    ASSERT_TRUE(QFile::remove(keyFile));
    ASSERT_TRUE(QDir().mkpath(keyFile));
    // A key that cannot be read may be readable again later, unlike a damaged one. So nothing is
    // set aside and save() refuses; writing now would replace an identity that the real key could
    // still open.
    auto id = open();
    EXPECT_TRUE(desktop.alerts.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(QDir(dataFolder).filePath("identity.unreadable")));
    EXPECT_FALSE(id->save());
    EXPECT_EQ(readFile(identityFile), before);
}

TEST_F(IdentityTest, KeyDerivedAheadOpensTheSameIdentity) {
    prompt.answer = QStringLiteral("Hal");
    auto first = open();
    first->storePassword("secret");
    ASSERT_TRUE(first->save());
    // The current form has no key worth deriving ahead.
    EXPECT_EQ(userIdentity::deriveKeyAhead(dataFolder, keyFile), nullptr);
    // Puts the same settings back into the form whose key is derived with Argon2id, the slow step
    // that is worth starting early.
    writeEarlierForm(identityFile);
    const QByteArray before = readFile(identityFile);

    auto ahead = userIdentity::deriveKeyAhead(dataFolder, keyFile);
    ASSERT_NE(ahead, nullptr);
    auto id = userIdentity::make(dataFolder, keyFile, prompt, desktop, ahead);
    EXPECT_EQ(id->get("name").toString(), "Hal");
    EXPECT_FALSE(id->firstLaunch);
    EXPECT_TRUE(id->passwordMatches("secret"));
    // The opening took the key derived ahead (it is taken once); the file is
    // written anew in the current form, and saves keep the file's salt.
    const QByteArray salt = before.mid(4, platform::cipher::saltBytes);
    // Asked with the very key and salt the derivation was made for, so an empty result cannot come
    // from a mismatch and must mean that make() has used it.
    EXPECT_EQ(ahead->take(installationKey::obtain(keyFile, false), salt), std::nullopt);
    EXPECT_EQ(readFile(identityFile).left(4 + salt.size()), "KVS2" + salt);
    // A second write after the conversion, to show that the salt is kept on an ordinary save too.
    ASSERT_TRUE(id->setSave("onHiding", Value(true)));
    EXPECT_EQ(readFile(identityFile).left(4 + salt.size()), "KVS2" + salt);
    auto text = plainText();
    ASSERT_TRUE(text);
    EXPECT_TRUE(text->contains("sHal"));
    EXPECT_TRUE(desktop.alerts.isEmpty());
}

TEST_F(IdentityTest, KeyDerivedAheadInAChildProcessOpensTheSameIdentity) {
    prompt.answer = QStringLiteral("Hal");
    auto first = open();
    first->storePassword("secret");
    ASSERT_TRUE(first->save());
    writeEarlierForm(identityFile);
    const QByteArray salt = readFile(identityFile).mid(4, platform::cipher::saltBytes);
    // In a death test's child, a process of one thread, as the program is
    // when it starts the derivation.
    auto outcome = [&] {
        auto ahead =
            userIdentity::deriveKeyAhead(dataFolder, keyFile, platform::cipher::KeyAhead::Beside::childProcess);
        if (!ahead->inChildProcess()) return 2;
        auto id = userIdentity::make(dataFolder, keyFile, prompt, desktop, ahead);
        if (id->get("name").toString() != "Hal" || !id->passwordMatches("secret")) return 3;
        // The opening took the key from the child.
        if (ahead->take(installationKey::obtain(keyFile, false), salt) != std::nullopt) return 4;
        return 0;
    };
    // The lambda is called inside the macro, so the derivation and the opening both happen in the
    // child. Moved out of it, they would run in the test process.
    EXPECT_EXIT(std::exit(outcome()), testing::ExitedWithCode(0), "");
}

TEST_F(IdentityTest, KeyDerivedAheadOnlyReadsAndFallsBack) {
    // No identity yet: nothing to derive, and the first start goes as ever.
    auto none = userIdentity::deriveKeyAhead(dataFolder, keyFile);
    prompt.answer = QStringLiteral("Ida");
    auto first = userIdentity::make(dataFolder, keyFile, prompt, desktop, none);
    EXPECT_TRUE(first->firstLaunch);
    EXPECT_EQ(first->get("name").toString(), "Ida");

    // A key derived for another folder's identity is not used.
    const QString otherFolder = dir.filePath("Other");
    QDir().mkpath(otherFolder);
    // Both folders share one key file, so the two derivations differ by the salt of the identity
    // file and not by the installation key.
    ASSERT_TRUE(userIdentity::make(otherFolder, keyFile, prompt, desktop)->save());
    writeEarlierForm(QDir(otherFolder).filePath("identity"));
    auto other = userIdentity::deriveKeyAhead(otherFolder, keyFile);
    ASSERT_NE(other, nullptr);
    auto id = userIdentity::make(dataFolder, keyFile, prompt, desktop, other);
    EXPECT_EQ(id->get("name").toString(), "Ida");
    EXPECT_FALSE(id->firstLaunch);

    // A damaged key file is left where it is: only the opening sets it aside.
    writeEarlierForm(identityFile);
    testutil::writeFile(keyFile, "short");
    auto damaged = userIdentity::deriveKeyAhead(dataFolder, keyFile);
    ASSERT_NE(damaged, nullptr);
    // Neither the broken key nor a made-up salt may yield a derived key.
    EXPECT_EQ(damaged->take("short", QByteArray(platform::cipher::saltBytes, 'x')), std::nullopt);
    EXPECT_EQ(readFile(keyFile), QByteArray("short"));
    EXPECT_FALSE(QFileInfo::exists(keyFile + ".unreadable"));
}

TEST_F(IdentityTest, NoPasswordNameOrKeyInTheClear) {
    prompt.answer = QStringLiteral("Hal Secretname");
    auto id = open();
    id->storePassword("correct horse");
    ASSERT_TRUE(id->save());
    // Runs a check as well, so that anything a password check writes to the log is covered by the
    // searches below.
    EXPECT_TRUE(id->passwordMatches("correct horse"));
    const QByteArray digest = id->get("password").textBytes();
    const QByteArray key = readFile(keyFile);

    const QByteArray bytes = readFile(identityFile);
    for (const QByteArray& secret : {QByteArray("correct horse"), digest, QByteArray("Hal Secretname"), key})
        EXPECT_FALSE(bytes.contains(secret));
    // The key is raw bytes, which a log could show in more than one way: it is searched for as hex
    // here and, after the loop, as one character per byte.
    for (const QByteArray& secret : {QByteArray("correct horse"), digest, key.toHex(), QByteArray("lemontig")})
        EXPECT_FALSE(log.has(QString::fromLatin1(secret)));
    EXPECT_FALSE(log.text.contains(QString::fromLatin1(key)));
}
