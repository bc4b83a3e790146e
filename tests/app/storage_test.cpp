// The storage folder and the one-time import, in temporary folders.
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/appstorage.h"
#include "common/testutil.h"
#include "foundation/filehash.h"
#include "platform/alerts.h"
#include "settings/startupitems.h"
#include "settings/useridentity.h"

namespace {

// A private set of folders for one test, with a fake desktop that answers the questions and keeps
// the alerts. Only the base folder is created up front; the key file, resources and program
// folders are just paths until something makes them.
struct storageFixture {
    storageFixture() : base(dir.filePath("data")), keyFile(dir.filePath("config/kavimo5/identity.key")) {
        QDir().mkpath(base);
    }
    // Each call stands for a new run of the program over the same folders. The quit callback
    // writes into this fixture, so the fixture must outlive the storage object.
    appStorage make() {
        return appStorage(appStorage::parts{base, desktop.fake, keyFile, dir.filePath("res"), dir.filePath("bin"),
                                            [this](int status) { quitStatus = status; }});
    }
    QString old(const QString& rel = QString()) const { return QDir(base).filePath("Kavimo/" + rel); }
    // Without an argument the path ends in a slash, which is why a comparison with
    // getFolderStorage() chops one character.
    QString storage(const QString& rel = QString()) const { return QDir(base).filePath("Kavimo 5/" + rel); }

    // The previous version's folder: an identity under the old key, networking,
    // messages, and its general settings with a value of a kind we don't know.
    void makeOldFolder(const QString& name = "Ann Lee") {
        QDir().mkpath(old("Data/messages"));
        QDir().mkpath(old("Preferences"));
        fileHash id(old("Data/identity"));
        // A missing name is left out of the file altogether, not stored as an empty value.
        if (!name.isEmpty()) id.set("name", Value(name));
        id.set("password", Value("secret"));
        id.set("usePassword", Value(true));
        // A failed assertion leaves only this helper; the calling test goes on.
        ASSERT_TRUE(id.saveEncrypted(userIdentity::legacyKeyText));
        fileHash net(old("Data/networking"));
        net.set("listenPort", Value(int32_t(3762)));
        net.set("useRendezvous", Value(true));
        net.set("IPscanningRanges", Value("10.0.0.1-10.0.0.9"));
        ASSERT_TRUE(net.save());
        testutil::writeFile(old("Data/messages/123"), "message body");
        testutil::writeFile(old("Preferences/preferences"),
                            "logLevel\r\ni5\r\nstartupState\r\nostus.bt\\nbt\r\nmystery\r\nozzzz.whatever\r\n");
    }

    // Must stay ahead of base and keyFile: members are built in the order of declaration, and both
    // take their paths from this folder.
    QTemporaryDir dir;
    QString base, keyFile;
    platform::ScopedFakeDesktop desktop;
    // -1 means the quit callback was never called.
    int quitStatus = -1;
};

// The permission bits alone, without the file type. The struct starts zeroed, so a path that can't
// be read gives 0 and matches none of the expected modes.
mode_t modeOf(const QString& path) {
    struct stat st {};
    ::stat(path.toLocal8Bit().constData(), &st);
    return st.st_mode & 0777;
}

}  // namespace

TEST(Storage, FirstRunWithoutAnOldFolderMakesAPrivateFolderAndAsksNothing) {
    storageFixture f;
    appStorage s = f.make();
    EXPECT_EQ(s.getFolderStorage(), f.storage().chopped(1));
    EXPECT_TRUE(QFileInfo(f.storage()).isDir());
    EXPECT_EQ(modeOf(f.storage()), 0700u);
    EXPECT_TRUE(f.desktop.fake.questions.isEmpty());
    EXPECT_TRUE(f.desktop.fake.alerts.isEmpty());
    EXPECT_EQ(s.getFolderData(), f.storage("Data"));
    EXPECT_TRUE(QFileInfo(f.storage("Data")).isDir());
}

TEST(Storage, AnswerNoMakesAnEmptyFolderAndSwitchesOffTheOldLaunchAtLogin) {
    storageFixture f;
    f.makeOldFolder();
    // The bytes before the question, to show later that answering no leaves the old identity
    // untouched.
    const QByteArray oldIdentity = testutil::readFile(f.old("Data/identity"));
    appStorage s = f.make();
    // The answer has to be waiting before getFolderStorage() runs, because the question is asked
    // inside that call.
    f.desktop.fake.answers = {false};
    s.getFolderStorage();
    EXPECT_EQ(f.desktop.fake.questions,
              QStringList({"1:Would you like to import your Kavimo 4 messages and settings?:yesNo"}));
    EXPECT_TRUE(QDir(f.storage()).isEmpty());
    // Only "startupState" changed in the old settings; the rest is as written.
    EXPECT_EQ(testutil::visible(testutil::readFile(f.old("Preferences/preferences"))).toStdString(),
              testutil::visible("logLevel\r\ni5\r\nstartupState\r\nostus.bf\\nbf\\n\r\nmystery\r\nozzzz.whatever\r\n")
                  .toStdString());
    EXPECT_EQ(testutil::readFile(f.old("Data/identity")), oldIdentity);
    // The next run asks nothing.
    appStorage next = f.make();
    next.getFolderStorage();
    // Both runs share the fixture's desktop, so one question in total means the second run added
    // none.
    EXPECT_EQ(f.desktop.fake.questions.size(), 1);
}

TEST(Storage, AnswerYesCopiesTheOldFolderPrivatelyKeepingOnlyTheNameAndTurningRendezvousOff) {
    storageFixture f;
    f.makeOldFolder();
    appStorage s = f.make();
    f.desktop.fake.answers = {true};
    s.getFolderStorage();
    EXPECT_EQ(testutil::readFile(f.storage("Data/messages/123")), "message body");
    // Files end up at 0600 and folders at 0700, so only the owner can read the imported messages.
    EXPECT_EQ(modeOf(f.storage("Data/messages/123")), 0600u);
    EXPECT_EQ(modeOf(f.storage("Data/messages")), 0700u);
    EXPECT_TRUE(QFileInfo(f.old("Data/messages/123")).exists());  // the old folder stays

    // The identity: enciphered under this installation's key, the name alone.
    const QByteArray key = installationKey::obtain(f.keyFile, false);
    ASSERT_FALSE(key.isEmpty());
    fileHash id(f.storage("Data/identity"));
    ASSERT_TRUE(id.loadEncrypted(key));
    // Three entries went into the old identity: name, password and usePassword. Only the name may
    // survive, so the old password doesn't carry over.
    EXPECT_EQ(id.len(), 1);
    EXPECT_EQ(id.get("name").toString(), "Ann Lee");
    // The same copied file must refuse the old key; otherwise it would merely have been copied as
    // it was.
    fileHash legacy(f.storage("Data/identity"));
    EXPECT_FALSE(legacy.loadEncrypted(userIdentity::legacyKeyText));

    // Of the three network settings only useRendezvous changes, from true to false; the port and
    // the scanning ranges come through as written.
    fileHash net(f.storage("Data/networking"));
    ASSERT_TRUE(net.load());
    EXPECT_FALSE(net.get("useRendezvous").toBool());
    EXPECT_EQ(net.get("listenPort").toInt(), 3762);
    EXPECT_EQ(net.get("IPscanningRanges").toString(), "10.0.0.1-10.0.0.9");
    // The copied settings still carry their launch at login; the old ones don't.
    EXPECT_TRUE(testutil::readFile(f.old("Preferences/preferences")).contains("ostus.bf\\nbf"));
}

TEST(Storage, AnImportedIdentityWithoutANameKeepsNoNameSoTheFirstStartAsksForOne) {
    storageFixture f;
    f.makeOldFolder(QString());
    appStorage s = f.make();
    f.desktop.fake.answers = {true};
    s.getFolderStorage();
    fileHash id(f.storage("Data/identity"));
    // The identity must still exist and open with the new key although no entry is left to keep.
    ASSERT_TRUE(id.loadEncrypted(installationKey::obtain(f.keyFile, false)));
    EXPECT_FALSE(id.defined("name"));
    EXPECT_FALSE(id.defined("password"));
}

TEST(Storage, AFolderThatCantBeMadeShowsTheStopAlertWithTheBasePathAndQuits) {
    storageFixture f;
    // A plain file where a parent folder is needed makes creation fail for every user, even one
    // whom permissions wouldn't stop.
    testutil::writeFile(f.dir.filePath("plainfile"), "x");
    // Changed before make(), which hands the path to the storage object.
    f.base = f.dir.filePath("plainfile/base");
    appStorage s = f.make();
    EXPECT_EQ(s.getFolderStorage(), QString());
    EXPECT_EQ(
        f.desktop.fake.alerts,
        QStringList({"0:Unable to create the storage folder. Please ensure you have write permissions to the folder: " +
                     f.base}));
    // The callback only notes the status, so getFolderStorage() returns and its empty result can
    // be checked too.
    EXPECT_EQ(f.quitStatus, 1);
    // The data folder is empty as well, not a relative "Data" that would land in the current
    // folder.
    EXPECT_EQ(s.getFolderData(), QString());
}

TEST(Storage, AFolderRemovedDuringTheRunIsMadeAgainWithoutAnyQuestion) {
    storageFixture f;
    appStorage s = f.make();
    // Settles the storage folder while no old folder exists; what follows happens within the same
    // run.
    s.getFolderStorage();
    f.makeOldFolder();  // an old folder that appears later changes nothing
    QDir(f.storage()).removeRecursively();
    EXPECT_EQ(s.getFolderData(), f.storage("Data"));
    EXPECT_TRUE(QFileInfo(f.storage("Data")).isDir());
    EXPECT_TRUE(f.desktop.fake.questions.isEmpty());
    // The folder comes back bare: the old messages that appeared meanwhile are not imported behind
    // the user's back.
    EXPECT_TRUE(QDir(f.storage("Data")).isEmpty());
}

TEST(Storage, TheDictionaryFolderIsTheResourcesFolderWhenItExists) {
    storageFixture f;
    appStorage s = f.make();
    // The program folder serves while the resources folder is missing. The same object changes its
    // answer once that folder exists, so the choice is made at each call and not remembered.
    EXPECT_EQ(s.getDictionaryFolder(), f.dir.filePath("bin"));
    QDir().mkpath(f.dir.filePath("res"));
    EXPECT_EQ(s.getDictionaryFolder(), f.dir.filePath("res"));
}
